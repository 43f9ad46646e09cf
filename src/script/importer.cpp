#include "script/importer.h"

#include "script/codepages.h"
#include "script/rtf.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace lisorel {

namespace {

// A script's text is a few hundred kilobytes at most. RTF files may carry pictures, up
// to what the RTF reader takes; plain text is held to a size whose RTF (up to four
// bytes of escapes per byte of text) the reader still takes back when the script is loaded.
constexpr qint64 kMaxImportBytes = kMaxRtfInputBytes;
constexpr qint64 kMaxPlainTextBytes = kMaxRtfInputBytes / 4;

bool looksLikeRtf(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("rtf"))
        return true;
    const QByteArray head = bytes.left(6);
    for (char c : head)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return head.startsWith("{\\rtf");
}

QString decodeUtf16(const QByteArray& bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes.mid(2));
}

} // namespace

QString ScriptImporter::description(ImportError) { return QStringLiteral("Impossible de lire ce fichier."); }

QString ScriptImporter::decodePlainText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE"))
        return decodeUtf16(bytes, QStringConverter::Utf16LE);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeUtf16(bytes, QStringConverter::Utf16BE);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: the usual 8-bit encoding of French text, which keeps ’ “ ” … œ €.
    return decodeWindows1252(bytes);
}

AttributedText ScriptImporter::plainTextScript(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar(u'\r'), QChar(u'\n'));
    return AttributedText::plain(s.trimmed());
}

ScriptImporter::Result ScriptImporter::importFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result{std::nullopt, file.errorString(), std::nullopt};
    // Read with a bound: a device or a huge file must not exhaust memory.
    const QByteArray bytes = file.read(kMaxImportBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Result{std::nullopt, file.errorString(), std::nullopt};
    if (bytes.size() > kMaxImportBytes)
        return Result{std::nullopt, description(ImportError::unreadable), ImportError::unreadable};

    if (looksLikeRtf(path, bytes)) {
        AttributedText text = attributedFromRTF(bytes);
        if (!text.isEmpty())
            return Result{std::move(text), QString(), std::nullopt};
    }
    if (bytes.size() > kMaxPlainTextBytes)
        return Result{std::nullopt, description(ImportError::unreadable), ImportError::unreadable};
    return Result{plainTextScript(decodePlainText(bytes)), QString(), std::nullopt};
}

} // namespace lisorel
