#include "script/importer.h"

#include "script/codepages.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace lisorel {

namespace {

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

QString ScriptImporter::description(ImportError error, qint64 limitBytes)
{
    if (error == ImportError::tooLarge)
        return QStringLiteral("Ce fichier est trop gros pour être importé (%1 Mo au plus).")
            .arg(limitBytes / (1024 * 1024));
    return QStringLiteral("Impossible de lire ce fichier.");
}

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
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Result{std::nullopt, file.errorString(), std::nullopt};
    const auto tooLarge = [](qint64 limit) {
        return Result{std::nullopt, description(ImportError::tooLarge, limit), ImportError::tooLarge};
    };
    const bool rtf = looksLikeRtf(path, bytes);
    if (bytes.size() > kMaxFileBytes)
        return tooLarge(rtf ? kMaxFileBytes : kMaxTextBytes);
    // Whatever its encoding, a plain text of more bytes has too long a text.
    if (!rtf && bytes.size() > 2 * kMaxTextBytes)
        return tooLarge(kMaxTextBytes);

    std::optional<AttributedText> text;
    if (rtf) {
        text = attributedFromRTF(bytes);
        if (text->isEmpty())
            text.reset();
    }
    if (!text)
        text = plainTextScript(decodePlainText(bytes));
    // Refused now rather than lost when the script is next read: a text whose RTF
    // the reader would not take back.
    if (text->string().toUtf8().size() > kMaxTextBytes || rtfData(*text).size() > kMaxRtfInputBytes)
        return tooLarge(kMaxTextBytes);
    return Result{std::move(text), QString(), std::nullopt};
}

} // namespace lisorel
