#include "derush/exports.h"

#include "derush/derushtext.h"


namespace lisorel {

namespace {

constexpr int kTitleCharacters = 40;
constexpr int kTitleBytes = 120;

bool isForbidden(char32_t c)
{
    static const std::u32string forbidden = U"\\/:*?\"<>|#%{}^~[]`";
    if (forbidden.find(c) != std::u32string::npos)
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString trimDotsSpacesDashes(const QString& text) { return trimCharacters(text, u". -"); }

// The file-name cleaning of take names, applied to an export's title: forbidden
// characters become spaces, white space is collapsed, the ends are trimmed, and a
// long title is cut at a word when that keeps more than half of it. The byte cap
// keeps the whole name within the 255 bytes of a Linux file name.
QString cleanTitle(const QString& title)
{
    QString replaced;
    for (const char32_t c : title.toUcs4()) {
        if (isForbidden(c))
            replaced += QLatin1Char(' ');
        else
            replaced += QString::fromUcs4(&c, 1);
    }
    QString result = trimDotsSpacesDashes(collapseWhiteSpace(replaced));
    if (characterCount(result) > kTitleCharacters) {
        QString kept = firstCharacters(result, kTitleCharacters);
        const qsizetype space = kept.lastIndexOf(QLatin1Char(' '));
        if (space >= 0 && characterCount(kept.left(space)) > kTitleCharacters / 2)
            kept = kept.left(space);
        result = trimDotsSpacesDashes(kept);
    }
    while (result.toUtf8().size() > kTitleBytes) {
        result = firstCharacters(result, characterCount(result) - 1);
        result = trimDotsSpacesDashes(result);
    }
    return result.isEmpty() ? QStringLiteral("Enregistrement") : result;
}

} // namespace

QString exportFileName(const QString& recordingTitle, ExportFormat format)
{
    const QString title = recordingTitle.isEmpty() ? QStringLiteral("Dérushage") : recordingTitle;
    return cleanTitle(title) + QStringLiteral(" — notes.") + exportExtension(format);
}

} // namespace lisorel
