/*
 * RTF is read into attributed text and written back here. Fixture files and short inline samples
 * are parsed and compared with the expected characters and attributes, while round trips encode a
 * text with rtfData() and require the same runs from attributedFromRTF(). The later tests feed
 * empty, oversized and malformed input, for which the reader must return whatever text it can, or
 * none. Attributes are looked up by searching for a piece of the text, so each lookup concerns the
 * first place that piece occurs.
 */
#include "script/rtf.h"
#include "support/testsupport.h"
#include "textsamples.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace lisorel;
using lisorel::test::u8;

namespace {

AttributedText fixture(const char* name)
{
    return attributedFromRTF(lisorel::test::readFile(QStringLiteral(LISOREL_TEST_DATA "/rtf/") + QLatin1String(name)));
}

// Attributes of the first character of `needle` in the text.
TextAttributes at(const AttributedText& t, const char* needle)
{
    // A needle that is not found is reported here and position 0 is used instead, so the test
    // carries on. Some needles begin with a space or a comma, to land just outside a formatted
    // word.
    const qsizetype i = t.string().indexOf(u8(needle));
    EXPECT_GE(i, 0) << needle;
    return t.attributesAt(int(std::max<qsizetype>(i, 0)));
}

void expectSame(const AttributedText& back, const AttributedText& sample)
{
    EXPECT_EQ(back.string(), sample.string());
    // This ends the helper but not the calling test. It has to stop here, as the loop indexes both
    // run lists with the same counter.
    ASSERT_EQ(back.runs().size(), sample.runs().size());
    for (size_t i = 0; i < sample.runs().size(); ++i)
        EXPECT_TRUE(back.runs()[i] == sample.runs()[i]) << "run " << i << " at " << sample.runs()[i].start;
}

} // namespace

TEST(Rtf, CocoaStyleDocument)
{
    const AttributedText t = fixture("cocoa_style.rtf");
    EXPECT_EQ(t.string(), u8("Le titre\nMARIE : Aujourd’hui, l’été est là … «\u00A0déjà\u00A0» 😀.\nEn rouge et italique\n"
                             "Système souligné puis un lien fin."));
    const TextAttributes title = at(t, "titre");
    EXPECT_EQ(title.font, (TextFont{u8("Helvetica"), 24, true, false}));
    EXPECT_EQ(title.paragraph->alignment, ParagraphStyle::Alignment::Center);
    // No colour and black are kept apart: the title has none, while "Système" below has an
    // explicit black.
    EXPECT_FALSE(title.foreground);
    const TextAttributes body = at(t, "MARIE");
    EXPECT_EQ(body.font, (TextFont{u8("Helvetica"), 12, false, false}));
    EXPECT_EQ(body.paragraph->alignment, ParagraphStyle::Alignment::Natural);
    const TextAttributes red = at(t, "rouge");
    EXPECT_EQ(red.font, (TextFont{u8("Times"), 14, false, true}));
    EXPECT_EQ(red.foreground, QColor(251, 2, 7));
    const TextAttributes system = at(t, "Système");
    EXPECT_TRUE(system.font->isSystem());
    EXPECT_EQ(system.font->pointSize, 15);
    EXPECT_TRUE(system.underline);
    EXPECT_EQ(system.foreground, QColor(0, 0, 0));
    EXPECT_FALSE(at(t, "puis").underline);
    EXPECT_EQ(at(t, "un lien").link, u8("https://example.org/page"));
    // The needle begins with the space right after the link, so this checks that the link ends
    // with its field.
    EXPECT_TRUE(at(t, " fin.").link.isEmpty());
}

TEST(Rtf, WindowsStyleDocument)
{
    const AttributedText t = fixture("word_style.rtf");
    EXPECT_EQ(t.string(), u8("L’été arrive\nDu texte gras, italique, souligné et rouge ; les deux en bleu.\n"
                             "“Guillemets” – tiret — long • puce\ttab\u2028ligne\n"));
    const TextAttributes first = at(t, "arrive");
    EXPECT_EQ(first.font, (TextFont{u8("Calibri"), 11, false, false}));
    EXPECT_EQ(first.paragraph->alignment, ParagraphStyle::Alignment::Center);
    EXPECT_DOUBLE_EQ(first.paragraph->spacingAfter, 10);
    EXPECT_DOUBLE_EQ(first.paragraph->lineHeightMultiple, 1.15);
    const TextAttributes body = at(t, "Du texte");
    EXPECT_EQ(body.font, (TextFont{u8("Times New Roman"), 16, false, false}));
    ParagraphStyle justified;
    justified.alignment = ParagraphStyle::Alignment::Justified;
    justified.headIndent = 36;
    justified.firstLineHeadIndent = 18;
    justified.tailIndent = -18;
    justified.spacingBefore = 6;
    justified.spacingAfter = 10;
    justified.lineHeightMultiple = 1.15;
    // The whole style is compared at once, so fields not set above must have stayed at their
    // defaults.
    EXPECT_EQ(body.paragraph, justified);
    EXPECT_TRUE(at(t, "gras").font->bold);
    EXPECT_FALSE(at(t, ", italique").font->bold);
    EXPECT_TRUE(at(t, "italique").font->italic);
    EXPECT_TRUE(at(t, "souligné").underline);
    EXPECT_FALSE(at(t, " et rouge").underline);
    EXPECT_EQ(at(t, "rouge").foreground, QColor(255, 0, 0));
    EXPECT_FALSE(at(t, " ; ").foreground);
    const TextAttributes both = at(t, "les deux");
    EXPECT_TRUE(both.font->bold && both.font->italic);
    EXPECT_FALSE(both.foreground);
    EXPECT_EQ(at(t, "en bleu").foreground, QColor(0, 77, 187));
    EXPECT_TRUE(at(t, "en bleu").font->bold);
    // The attributes are those of the needle's first character, the full stop, so bold must have
    // ended with "bleu".
    EXPECT_FALSE(at(t, ".\n“").font->bold);
}

TEST(Rtf, WordLetterWithHeaderListAndField)
{
    const AttributedText t = fixture("word_letter.rtf");
    // The header, the document information and the tables are not text; the list
    // bullet is the Symbol font's own bullet.
    EXPECT_EQ(t.string(), u8("Madame, Monsieur,\nVoici la liste\u00A0:\n\u2022\tpremier élément\n"
                             "\u2022\tsecond – avec “guillemets” et l’apostrophe ‘bis’ — fin•\n"
                             "Voir le site.\u2028Ligne\tdeux, motcoupé et\u2011trait, sans format puis Calibri.\n"));
    EXPECT_EQ(at(t, "Madame").font, (TextFont{u8("Calibri"), 11, false, false}));
    EXPECT_EQ(at(t, "Voici").foreground, QColor(0, 0, 255));
    EXPECT_FALSE(at(t, "\n\u2022").foreground); // \cf0
    // The character has become the Unicode bullet, but the run keeps the family it was written in.
    EXPECT_EQ(at(t, "\u2022\tpremier").font->family, u8("Symbol"));
    const TextAttributes item = at(t, "premier");
    EXPECT_DOUBLE_EQ(item.paragraph->headIndent, 36);
    EXPECT_DOUBLE_EQ(item.paragraph->firstLineHeadIndent, 18);
    EXPECT_EQ(at(t, "le site").link, u8("https://exemple.fr/page"));
    EXPECT_TRUE(at(t, "le site").underline);
    EXPECT_TRUE(at(t, ".\u2028").link.isEmpty());
    // \plain goes back to the default font (\deff0) at 12 points, for its group only.
    EXPECT_EQ(at(t, "sans format").font, (TextFont{u8("Times New Roman"), 12, false, false}));
    EXPECT_EQ(at(t, " puis").font, (TextFont{u8("Calibri"), 11, false, false}));
    // A document from another writer must also survive our own: what was read is encoded, read
    // again and compared run by run.
    expectSame(attributedFromRTF(rtfData(t)), t);
}

TEST(Rtf, ListNumberingKeepsOnlyItsText)
{
    // In the first sample \'B7 stands in the marker text and again in the list description;
    // reading both would give two bullets. In the last, byte B7 is a middle dot in Wingdings, read
    // through the ordinary code page, but a bullet in Symbol. There 61 becomes α and AE an arrow,
    // and so does the unescaped letter "a" become α. The space after \'ae is text, since a hex
    // escape has no delimiter.
    const std::vector<std::pair<QByteArray, const char*>> cases = {
        // Word 95 and WordPad: the marker text, then its description.
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}{\\pntext\\f1\\'B7\\tab}"
         "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-720\\li720\\f0 Un\\par}",
         "\u2022\tUn\n"},
        // Some writers leave the description unstarred.
        {"{\\rtf1{\\pntext 1.\\tab}{\\pn\\pnlvlbody\\pndec{\\pntxta .}}Un\\par}", "1.\tUn\n"},
        // Only a font named Symbol reads its bytes as symbols.
        {"{\\rtf1{\\fonttbl{\\f0\\fcharset2 Wingdings;}{\\f1\\fcharset2 Symbol;}}\\f0\\'b7\\f1\\'b7\\'61\\'ae a}",
         "·•α→ α"},
    };
    for (const auto& [rtf, text] : cases)
        EXPECT_EQ(attributedFromRTF(rtf).string(), u8(text)) << rtf.constData();
}

TEST(Rtf, NestedGroupsSkippedDestinationsAndEscapes)
{
    const AttributedText t = fixture("nested.rtf");
    EXPECT_EQ(t.string(), u8("profond et  rien visible binaire éé x😀yéz\nfin"));
    EXPECT_TRUE(at(t, "profond").font->bold);
    EXPECT_EQ(at(t, "profond").font->family, u8("Times"));
    EXPECT_FALSE(at(t, " et").font->bold);
}

TEST(Rtf, CodePages)
{
    EXPECT_EQ(fixture("mac_roman.rtf").string(), u8("éè’ •\n"));
    // A font's charset overrides the document's code page: byte C0 is Cyrillic А under \f0 and
    // Latin À under \f1. In the double-byte sample, two escapes make one character, so
    // neighbouring bytes must be gathered before they are decoded.
    const std::vector<std::pair<QByteArray, const char*>> cases = {
        {"{\\rtf1\\ansi \\'e9\\'80\\'9c\\'81}", "é€œ\u0081"}, // 1252 by default
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", "Аб"},
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 Cyr;}{\\f1\\fcharset0 Lat;}}\\f0 \\'c0\\f1 \\'c0}", "АÀ"},
        {"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", "あ"}, // a double-byte code page
        {"{\\rtf1\\ansi\\ansicpg99999 \\'e9}", "é"},     // unknown: read as 1252
    };
    for (const auto& [rtf, text] : cases)
        EXPECT_EQ(attributedFromRTF(rtf).string(), u8(text)) << rtf.constData();
}

TEST(Rtf, RoundTripKeepsEveryAttribute)
{
    const AttributedText sample = lisorel::test::richSample();
    const QByteArray rtf = rtfData(sample);
    // Characters beyond ASCII have to be written as escapes. That is also why passing the bytes
    // through a UTF-8 string, as at the end of this test, cannot alter them.
    for (char c : rtf)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "the RTF must be 7-bit";
    expectSame(attributedFromRTF(rtf), sample);
    // It survives the trip through a UTF-8 string, as in a shared script.
    expectSame(attributedFromRTF(QString::fromUtf8(rtf).toUtf8()), sample);
}

TEST(Rtf, RoundTripOfOddCharacters)
{
    TextAttributes a = AttributedText::defaultAttributes();
    const QStringList texts = {u8("\\{}\\par ; {\\b x}"), u8("a\r\nb\rc\u2029d\u2028e\tf\u0001\u007F"),
                               u8("\uFFFF\uE000 \U0001F468\u200D\U0001F469"), u8("\n\n\n"), u8("fin\n")};
    for (const QString& s : texts) {
        const AttributedText t(s, a);
        expectSame(attributedFromRTF(rtfData(t)), t);
    }
    TextAttributes odd = a;
    // The name holds the semicolon that ends a font table entry, as well as braces and a
    // backslash. RTF counts sizes in half points, so 13.5 can be kept exactly.
    odd.font = TextFont{u8("Nom; {bizarre} é\\"), 13.5, false, true};
    odd.link = u8("https://exemple.fr/a b\"c?d=é");
    const AttributedText t(u8("lien"), odd);
    const AttributedText back = attributedFromRTF(rtfData(t));
    EXPECT_EQ(back.attributesAt(0).font, odd.font);
    // The address sits between quotes in the field instruction, so its own quote comes back as
    // %22, while the space and the é are unchanged.
    EXPECT_EQ(back.attributesAt(0).link, u8("https://exemple.fr/a b%22c?d=é"));
}

TEST(Rtf, EmptyAndRejectedInput)
{
    EXPECT_TRUE(attributedFromRTF(QByteArray()).isEmpty());
    EXPECT_TRUE(attributedFromRTF("pas du RTF").isEmpty());
    EXPECT_TRUE(attributedFromRTF("{\\rt").isEmpty());
    EXPECT_TRUE(attributedFromRTF(rtfData(AttributedText())).isEmpty());
    // An empty text still yields an RTF document, one that reads back as empty.
    EXPECT_FALSE(rtfData(AttributedText()).isEmpty());
    QByteArray huge = "{\\rtf1 ";
    // The header alone puts the total above the limit. Such input is refused whole, not cut to the
    // part that fits.
    huge += QByteArray(kMaxRtfInputBytes, 'a');
    EXPECT_TRUE(attributedFromRTF(huge).isEmpty());
}

TEST(Rtf, HostileInputIsBounded)
{
    struct Case {
        QByteArray rtf;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"{\\rtf1 a\\bin999999999 bc}", "a"},
        {"{\\rtf1 a\\bin-5 bc}", "abc"},
        {"{\\rtf1\\uc0 \\u-70000 x\\u99999 y\\u-1 z}", "xy\uFFFFz"},
        {"{\\rtf1 \\u-70000 x\\u233 ?z}", "éz"}, // an unreadable value still has its fallback skipped
        {"{\\rtf1 \\uc999999999\\u233 abcdefghijklmnopqrstuvwxyz}", "éqrstuvwxyz"}, // at most 16 fallback characters
        {"{\\rtf1 \\uc-3\\u233 x}", "éx"},
        {"{\\rtf1\\uc0 \\u55357 a\\u56832 b\\u55357 }", "\uFFFDa\uFFFDb\uFFFD"},
        {"{\\rtf1 \\fs99999999999999999 \\cf999999\\f-7\\strokec-9 texte}", "texte"},
        {"{\\rtf1 \\'zz\\' \\'4", "zz 4"}, // broken escapes are left as text
        {"{\\rtf1 abc", "abc"},
        {"{\\rtf1 vu{\\v cach\\'e9\\par} et \\v non\\v0 oui\\v\\plain  aussi}", "vu et oui aussi"},
        {"{\\rtf1 a}}}}} b", "a"},
        {"{\\rtf1 \\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa99999999999999999999 ok}", "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attributedFromRTF(c.rtf).string(), u8(c.text)) << c.rtf.constData();
    // The size is capped instead of overflowing or being dropped.
    EXPECT_EQ(attributedFromRTF("{\\rtf1 \\fs99999999999999999 x}").attributesAt(0).font->pointSize, 1638);

    // Deep nesting neither recurses nor grows without bound.
    QByteArray deep = "{\\rtf1 ";
    // Bold is set in the innermost of 200000 groups, and as many closing braces follow. The "y" is
    // then back in the outer group, so it must have neither bold nor a font: opening and closing
    // braces still pair up at that depth.
    deep += QByteArray(200000, '{') + "\\b x" + QByteArray(200000, '}') + " y}";
    const AttributedText t = attributedFromRTF(deep);
    EXPECT_EQ(t.string(), u8("x y"));
    EXPECT_TRUE(t.attributesAt(0).font->bold);
    EXPECT_FALSE(t.attributesAt(2).font);
}
