/*
 * Walks the grapheme boundaries of a text and collects each one after the start.
 */
#include "engine/characters.h"

#include <QTextBoundaryFinder>

namespace lisorel {

std::vector<qsizetype> characterEnds(const QString& text)
{
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Past the last boundary the finder returns -1: "ab" gives 1 and 2, an empty text nothing.
    while (finder.toNextBoundary() > 0)
        ends.push_back(finder.position());
    return ends;
}

} // namespace lisorel
