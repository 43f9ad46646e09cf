/*
 * Files are written to a temporary folder and imported from there, to check how their bytes become
 * text. The tables cover the encodings, the recognition of RTF, the failures and the size limits.
 * An import gives either a text or an error message, and a size refusal also sets an ImportError.
 * Every case goes through importFile() with a chosen name, since both name and content are under
 * test.
 */
#include "script/importer.h"
#include "script/rtf.h"
#include "support/testsupport.h"
#include "textsamples.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace lisorel;
using lisorel::test::u8;

namespace {

ScriptImporter::Result importBytes(const lisorel::test::TempFolder& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.file(name);
    lisorel::test::writeFile(path, bytes);
    return ScriptImporter::importFile(path);
}

QString importedText(const lisorel::test::TempFolder& folder, const QString& name, const QByteArray& bytes)
{
    const auto r = importBytes(folder, name, bytes);
    EXPECT_TRUE(r.ok()) << name.toStdString() << " " << r.error.toStdString();
    // A failed import also returns an empty string, so the check on ok() above is what tells it
    // from a file that is rightly empty.
    return r.text ? r.text->string() : QString();
}

} // namespace

TEST(Importer, PlainTextDecodingTable)
{
    lisorel::test::TempFolder folder;
    struct Case {
        QByteArray bytes;
        const char* text;
    };
    // Seven UTF-16 units make 14 bytes. The length is passed explicitly because the data holds
    // zero bytes, at which a plain C string would end. The units are taken in the machine's own
    // order, so this needs a little-endian host.
    const QByteArray utf16le = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"L’été\r\n"), 14);
    QByteArray utf16be = "\xFE\xFF";
    // The high byte goes first: Œ, U+0152, becomes 0x01 then 0x52.
    for (char16_t c : std::u16string(u"Œuvre €")) {
        utf16be += char(c >> 8);
        utf16be += char(c & 0xFF);
    }
    // Outer white space is removed at both ends, and "\r\n" and "\r" become "\n". The Windows-1252
    // row is not valid UTF-8 and has no byte-order mark, which leaves the single-byte reading.
    const std::vector<Case> cases = {
        {"  Bonjour\r\nle monde\rfin \r\n\r\n", "Bonjour\nle monde\nfin"},
        {"\xEF\xBB\xBFL\xE2\x80\x99\xC3\xA9t\xC3\xA9", "L’été"}, // the byte-order mark goes
        {"\xEF\xBB\xBF", ""},
        {utf16le, "L’été"},
        {utf16be, "Œuvre €"},
        // Windows-1252: ’ “ ” … œ € survive; the undefined bytes read as Latin-1.
        {"L\x92\xE9t\xE9 \x93oui\x94\x85 \x9C\x80 \x81\x8D\x8F\x90\x9D", "L’été “oui”… œ€ \u0081\u008D\u008F\u0090\u009D"},
        {"\n\n \t\n", ""},
        {"", ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("texte%1.txt").arg(i++);
        EXPECT_EQ(importedText(folder, name, c.bytes), u8(c.text)) << name.toStdString();
    }
    const auto r = importBytes(folder, QStringLiteral("a.txt"), "texte");
    EXPECT_EQ(*r.text, AttributedText::plain(u8("texte")));
}

TEST(Importer, RtfDetection)
{
    lisorel::test::TempFolder folder;
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    const AttributedText formatted(u8("Gras"), bold);
    const QByteArray rtf = rtfData(formatted);

    // The same bytes give the same formatted text under every name, so neither a missing extension
    // nor ".txt" prevents them from being read as RTF.
    for (const char* name : {"script.rtf", "SCRIPT.RTF", "sans-extension", "nom.txt"}) {
        const auto r = importBytes(folder, QLatin1String(name), rtf);
        ASSERT_TRUE(r.ok()) << name;
        EXPECT_EQ(*r.text, formatted) << name;
    }
    // The extension says RTF but the content reads as nothing: imported as plain text.
    EXPECT_EQ(importedText(folder, QStringLiteral("faux.rtf"), "Juste du texte\n"), u8("Juste du texte"));
    // This is well-formed RTF with no text in it. Its source is kept as plain text rather than
    // importing an empty script.
    EXPECT_EQ(importedText(folder, QStringLiteral("vide.rtf"), "{\\rtf1 }"), u8("{\\rtf1 }"));
    // Not RTF by content when the start is not ASCII.
    EXPECT_EQ(importedText(folder, QStringLiteral("bom.txt"), "\xEF\xBB\xBF{\\rtf1 x}"), u8("{\\rtf1 x}"));
}

TEST(Importer, Failures)
{
    lisorel::test::TempFolder folder;
    const auto missing = ScriptImporter::importFile(folder.file(QStringLiteral("absent.txt")));
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error.isEmpty());
    // A file that cannot be opened gives a message but no ImportError, so a caller has to test
    // ok() and not this field.
    EXPECT_FALSE(missing.importError);

    const auto directory = ScriptImporter::importFile(folder.path());
    EXPECT_FALSE(directory.ok());
    EXPECT_FALSE(directory.error.isEmpty());

    EXPECT_EQ(ScriptImporter::description(ScriptImporter::ImportError::unreadable), u8("Impossible de lire ce fichier."));
}

// A text too large for its RTF to be read back is refused with the limit, rather
// than lost when the script is next read; up to the limit it is taken.
TEST(Importer, SizeLimits)
{
    lisorel::test::TempFolder folder;
    constexpr qint64 text = ScriptImporter::kMaxTextBytes;
    const QString eight = u8("Ce fichier est trop gros pour être importé (8 Mo au plus).");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString refusal; // empty: imported
    };
    // The limit bears on the decoded text, not on the file: the "é" file is about half the limit
    // in bytes and still refused. The tabs file is exactly at the limit, 1 + (text - 2) + 1 bytes,
    // so its RTF form is what rules it out; the letters at both ends stop the tabs from being
    // trimmed. In the last row the RTF header and closing brace push the file past kMaxFileBytes.
    const std::vector<Case> cases = {
        {"limite.txt", QByteArray(text, 'a'), {}},
        {"enorme.txt", QByteArray(text + 1, 'a'), eight},
        {"latin1.txt", QByteArray(text / 2 + 1, '\xE9'), eight}, // é is two bytes of text
        {"tabs.txt", "a" + QByteArray(text - 2, '\t') + "b", eight}, // each tab is five bytes of RTF
        {"enorme.rtf", "{\\rtf1 " + QByteArray(ScriptImporter::kMaxFileBytes, 'a') + "}",
         u8("Ce fichier est trop gros pour être importé (32 Mo au plus).")},
    };
    for (const Case& c : cases) {
        const auto r = importBytes(folder, QLatin1String(c.name), c.bytes);
        EXPECT_EQ(r.ok(), c.refusal.isEmpty()) << c.name;
        EXPECT_EQ(r.error, c.refusal) << c.name;
        EXPECT_EQ(r.importError, c.refusal.isEmpty() ? std::nullopt : std::optional(ScriptImporter::ImportError::tooLarge))
            << c.name;
    }
}
