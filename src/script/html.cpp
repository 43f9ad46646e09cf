#include "script/html.h"

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace lisorel {

namespace {

// HTML comes from peers: no image, style sheet or other resource it names is
// ever read, whether from disk or from the network.
class ResourcelessDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// No script comes near this; larger fragments are refused rather than laid out.
constexpr qsizetype kMaxHtmlCharacters = 16 * 1024 * 1024;

} // namespace

std::optional<AttributedText> attributedFromHTML(const QString& html)
{
    if (html.size() > kMaxHtmlCharacters)
        return std::nullopt;
    ResourcelessDocument document;
    document.setHtml(QStringLiteral("<meta charset=\"utf-8\"><div>") + html + QStringLiteral("</div>"));
    const AttributedText read = AttributedText::fromDocument(document);
    // Families, sizes and paragraph styles of the HTML give way to ours; bold and italic stay.
    AttributedText out;
    for (const auto& run : read.runs()) {
        TextAttributes a = run.attributes;
        TextFont font = TextFont::system(24);
        if (a.font) {
            font.bold = a.font->bold;
            font.italic = a.font->italic;
        }
        a.font = font;
        a.paragraph.reset();
        out.appendPiece(read.string().mid(run.start, run.length), a);
    }
    return out;
}

} // namespace lisorel
