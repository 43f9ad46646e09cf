#pragma once

#include <QString>

#include <vector>

namespace lisorel {

// UTF-16 offsets of the ends of the characters of `text`, as the user sees
// them (grapheme clusters: a letter with its accents, an emoji).
std::vector<qsizetype> characterEnds(const QString& text);
inline qsizetype characterCount(const QString& text) { return qsizetype(characterEnds(text).size()); }

} // namespace lisorel
