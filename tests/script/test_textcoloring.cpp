#include "script/textcoloring.h"

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

using Lines = std::vector<std::vector<QString>>;

// Lines written as text, one per "|", words split on spaces.
Lines linesOf(const QString& text)
{
    Lines out;
    for (const QString& line : text.split(QLatin1Char('|'))) {
        std::vector<QString> words;
        for (const QString& w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words.push_back(w);
        out.push_back(words);
    }
    return out;
}

QString joined(const std::vector<QString>& names) { return QStringList(names.begin(), names.end()).join(QLatin1Char(',')); }

QString joined(const std::vector<int>& values)
{
    QStringList out;
    for (int v : values)
        out << QString::number(v);
    return out.join(QLatin1Char(','));
}

TEST(TextColoringDetect, SpeakersLabelsAndLinesTable)
{
    struct Case {
        const char* lines;
        const char* speakers;
        const char* lineSpeaker;
        const char* labelLength;
    };
    const Case cases[] = {
        // The colon form needs no repetition; labels may be one to three words.
        {"Marie : bonjour|Jean Paul: salut", "Marie,Jean Paul", "0,1", "2,2"},
        {"Intro sans nom|Marie: oui|suite de Marie|Paul: non", "Marie,Paul", "-1,0,0,1", "0,1,0,1"},
        {"Marie : bonjour", "", "-1", "0"},
        {"Marie : a|Marie : b", "", "-1,-1", "0,0"},
        {"Marie: a|marie: b", "", "-1,-1", "0,0"},                       // a lower-case name is no label
        {"MARIE : a|Marie : b|Paul : c", "MARIE,Paul", "0,0,1", "2,2,2"}, // case-insensitive, first spelling kept
        // Screenplay: names alone in capitals, one of them repeated.
        {"MARIE|Bonjour.|PAUL|Salut.|MARIE.|Ça va ?", "MARIE,PAUL", "0,0,1,1,0,0", "1,0,1,0,1,0"},
        {"MARIE|Bonjour.|PAUL|Salut.", "", "-1,-1,-1,-1", "0,0,0,0"},
        // Brackets: a word must follow; the closing word may carry a colon.
        {"(Marie) bonjour|[Paul] : salut|(Marie): re", "Marie,Paul", "0,1,0", "1,2,1"},
        {"(Marie)|(Paul)|(Marie)", "", "-1,-1,-1", "0,0,0"},
        // Dashes of three kinds.
        {"Marie — bonjour|Paul – salut|Marie - re", "Marie,Paul", "0,1,0", "2,2,2"},
        {"Marie —|Paul —|Marie —", "", "-1,-1,-1", "0,0,0"},
        // Never labels: more than 24 characters, four words, a lower-case start.
        {"Maximilienne Beauregardee: a|Paul: b", "", "-1,-1", "0,0"},
        {"Jean Paul Marie Louis: a|Paul: b", "", "-1,-1", "0,0"},
        {"jean: a|Paul: b", "", "-1,-1", "0,0"},
        // Apostrophes, dots, hyphens and digits inside names.
        {"D’Artagnan: a|Jean-Luc R2: b|M. O'Neil: c", "D’Artagnan,Jean-Luc R2,M. O'Neil", "0,1,2", "1,2,2"},
    };
    for (const Case& c : cases) {
        const auto d = TextColoring::detectSpeakers(linesOf(QString::fromUtf8(c.lines)));
        EXPECT_EQ(joined(d.speakers), QString::fromUtf8(c.speakers)) << c.lines;
        EXPECT_EQ(joined(d.lineSpeaker), c.lineSpeaker) << c.lines;
        EXPECT_EQ(joined(d.labelLength), c.labelLength) << c.lines;
    }
}

TEST(TextColoringDetect, NamesFollowCanonicalEquivalence)
{
    const QString composed = QStringLiteral("H\u00e9l\u00e8ne:");
    const QString decomposed = QStringLiteral("He\u0301le\u0300ne:");
    const auto d = TextColoring::detectSpeakers({{composed, "a"}, {"Paul:", "b"}, {decomposed, "c"}});
    ASSERT_EQ(d.speakers.size(), 2u);
    EXPECT_EQ(d.lineSpeaker, (std::vector<int>{0, 1, 0}));
}

TEST(TextColoringWords, SpeakerOfEveryWordAcrossLineBreakKinds)
{
    // CR LF counts once, a blank line advances, U+2028 and U+2029 cut lines too.
    const QString text = QStringLiteral("Avant tout\r\nMARIE : Bonjour à toi\n\nsuite\u2028Paul: Salut\u2029fin");
    const auto words = ScriptWord::tokenize(text);
    const auto s = TextColoring::wordSpeakers(text, words);
    EXPECT_EQ(joined(s.speakers), "MARIE,Paul");
    EXPECT_EQ(joined(s.wordSpeaker), "-1,-1,0,0,0,0,0,0,1,1,1");
    std::vector<bool> labels(words.size(), false);
    labels[2] = labels[3] = labels[8] = true;
    EXPECT_EQ(s.wordIsLabel, labels);
}

// --- Colours -----------------------------------------------------------------------------------

TEST(TextColoringColors, HexTable)
{
    const struct {
        const char* text;
        QRgb rgb;
    } reads[] = {{"#ff8000", qRgb(255, 128, 0)}, {"#FF8000", qRgb(255, 128, 0)}, {"#zz0000", qRgb(0, 0, 0)},
                 {"", qRgb(0, 0, 0)},             {"#", qRgb(0, 0, 0)},           {"#1ff8000", qRgb(255, 128, 0)},
                 {"# ff8000", qRgb(0, 0, 0)},     {"#0x12", qRgb(0, 0, 0)}};
    for (const auto& r : reads) {
        const QColor c = TextColoring::colorFromHex(QString::fromUtf8(r.text));
        EXPECT_EQ(c.rgba(), r.rgb) << r.text;
        EXPECT_EQ(c.alphaF(), 1.0f);
    }
    EXPECT_EQ(TextColoring::hexString(QColor(255, 128, 0)), "#ff8000");
    EXPECT_EQ(TextColoring::hexString(QColor::fromRgbF(0.5f, 0.0f, 1.0f)), "#8000ff");
    EXPECT_EQ(TextColoring::hexString(QColor::fromHsvF(0.0f, 1.0f, 1.0f)), "#ff0000"); // converted to RGB
    EXPECT_EQ(TextColoring::hexString(QColor()), "#000000");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(TextColoring::hexString(TextColoring::speakerColor(i + 6, true)), TextColoring::darkPalette()[size_t(i)]);
    EXPECT_EQ(TextColoring::hexString(TextColoring::speakerColor(1, false)), "#b85a00");
}

TEST(TextColoringColors, VividTable)
{
    const struct {
        QColor color;
        bool vivid;
    } cases[] = {
        {QColor(220, 30, 30), true},    {QColor(0, 98, 196), true},    {QColor(128, 128, 128), false},
        {QColor(20, 10, 10), false},    {QColor(250, 245, 245), false}, {QColor(140, 120, 120), false},
        {QColor(255, 255, 0), true},    {QColor(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextColoring::isVivid(c.color), c.vivid) << c.color.name().toStdString();
}

// --- apply -------------------------------------------------------------------------------------

TextAttributes withColor(QColor color, bool bold = false)
{
    TextAttributes a = AttributedText::defaultAttributes();
    a.foreground = color;
    a.font->bold = bold;
    return a;
}

QColor colorAt(const AttributedText& t, int position) { return t.attributesAt(position).foreground.value_or(QColor()); }

const QColor kBase(230, 230, 230);
const QColor kRed(220, 30, 30);
const QColor kGrey(128, 128, 128);

AttributedText authorText()
{
    // "rouge" vivid red, "gris" grey, "gras" bold in no colour, "rgras" bold inside red.
    AttributedText t;
    t.append("rouge ", withColor(kRed));
    t.append("gris ", withColor(kGrey));
    t.append("gras ", [] { TextAttributes a = AttributedText::defaultAttributes(); a.font->bold = true; return a; }());
    t.append("rgras", withColor(kRed, true));
    return t;
}

TEST(TextColoringApply, AuthorColoursAndBoldEmphasis)
{
    const AttributedText t = authorText();
    TextColoring::Options off;
    off.speakerColors = false;
    const AttributedText plain = TextColoring::apply(t, kBase, off);
    for (int p : {0, 6, 11, 16})
        EXPECT_EQ(colorAt(plain, p), kBase) << p;
    EXPECT_EQ(plain.attributesAt(11).strokeWidth, 0); // no weight, no tint: bold untouched
    EXPECT_TRUE(plain.attributesAt(11).font->bold);
    EXPECT_EQ(plain.string(), t.string());

    TextColoring::Options keep = off;
    keep.keepTextColors = true;
    keep.boldWeight = 8;
    keep.boldTint = "#00ff00";
    const AttributedText kept = TextColoring::apply(t, kBase, keep);
    EXPECT_EQ(colorAt(kept, 0), kRed);
    EXPECT_EQ(colorAt(kept, 6), kBase);
    EXPECT_EQ(colorAt(kept, 11), QColor(0, 255, 0)); // tinted bold
    EXPECT_EQ(colorAt(kept, 16), kRed);               // bold inside a kept colour keeps it
    EXPECT_DOUBLE_EQ(kept.attributesAt(11).strokeWidth, 0.05 * 24); // weight 8 acts as 5 %
    EXPECT_DOUBLE_EQ(kept.attributesAt(16).strokeWidth, 0.05 * 24);
    EXPECT_EQ(kept.attributesAt(0).strokeWidth, 0);
    // The outline thickens the glyph, so it is drawn in the glyph's own colour.
    EXPECT_EQ(kept.attributesAt(11).strokeColor.value_or(QColor()), QColor(0, 255, 0));
    EXPECT_EQ(kept.attributesAt(16).strokeColor.value_or(QColor()), kRed);

    keep.boldWeight = 2;
    keep.boldTint = "#pas-hexa";
    const AttributedText black = TextColoring::apply(t, kBase, keep);
    EXPECT_EQ(colorAt(black, 11), QColor(0, 0, 0));
    EXPECT_DOUBLE_EQ(black.attributesAt(11).strokeWidth, 0.02 * 24);
    EXPECT_TRUE(TextColoring::apply(AttributedText(), kBase, keep).isEmpty());
}

TEST(TextColoringApply, SpeakerLinesTakeTheirColourAndBoldLabels)
{
    AttributedText t;
    const TextAttributes normal = AttributedText::defaultAttributes();
    t.append("Titre\n", normal);
    t.append("Marie : Bonjour ", normal);
    t.append("vif", withColor(kRed));
    t.append(" et ", normal);
    t.append("gras", [] { TextAttributes a = AttributedText::defaultAttributes(); a.font->bold = true; return a; }());
    t.append("\nsuite\nPaul: Salut", normal);
    const QString s = t.string();

    TextColoring::Options o;
    o.keepTextColors = true;
    o.boldTint = "#00ff00";
    o.darkBackground = false;
    o.speakerOwn.insert("paul", "#123456");
    const AttributedText out = TextColoring::apply(t, kBase, o);
    const QColor marie = TextColoring::colorFromHex("#0062c4");
    EXPECT_EQ(colorAt(out, 0), kBase); // before the first label: nobody's
    EXPECT_EQ(colorAt(out, s.indexOf("Marie")), marie);
    EXPECT_EQ(colorAt(out, s.indexOf("Bonjour")), marie);
    EXPECT_EQ(colorAt(out, s.indexOf("vif")), kRed);               // a kept author colour wins
    EXPECT_EQ(colorAt(out, s.indexOf("gras")), QColor(0, 255, 0)); // so does a tinted bold run
    EXPECT_EQ(colorAt(out, s.indexOf("suite")), marie);            // unlabelled line: still Marie
    EXPECT_EQ(colorAt(out, s.indexOf("Salut")), QColor(0x12, 0x34, 0x56));
    // "Marie :" is the label: bold up to the colon word, not after.
    EXPECT_TRUE(out.attributesAt(s.indexOf("Marie")).font->bold);
    EXPECT_TRUE(out.attributesAt(s.indexOf(":")).font->bold);
    EXPECT_FALSE(out.attributesAt(s.indexOf("Bonjour")).font->bold);
    EXPECT_EQ(out.attributesAt(s.indexOf("Marie")).strokeWidth, 0); // labels get no stroke
    EXPECT_TRUE(out.attributesAt(s.indexOf("Paul")).font->bold);
    EXPECT_FALSE(out.attributesAt(s.indexOf("Salut")).font->bold);

    // Without a tint, a thickened bold run takes its speaker's colour, outline included.
    o.boldTint.clear();
    o.boldWeight = 3;
    const AttributedText thick = TextColoring::apply(t, kBase, o);
    const TextAttributes bold = thick.attributesAt(s.indexOf("gras"));
    EXPECT_EQ(bold.foreground.value_or(QColor()), marie);
    EXPECT_GT(bold.strokeWidth, 0);
    EXPECT_EQ(bold.strokeColor.value_or(QColor()), marie);

    o.speakerColors = false;
    const AttributedText none = TextColoring::apply(t, kBase, o);
    EXPECT_EQ(colorAt(none, s.indexOf("Bonjour")), kBase);
    EXPECT_FALSE(none.attributesAt(s.indexOf("Marie")).font->bold);
}

TEST(TextColoringApply, ColoursAgreeWithTheSpeakerOfEveryWord)
{
    // Line separators, CR LF, no-break spaces and a long line: what the screen
    // shows and what the engine calls the speaker of a word must be the same.
    const QString text = QStringLiteral(
        "MARIE\u00a0: un deux\u2028PAUL : trois\r\nquatre cinq six sept huit neuf dix\u2029MARIE : onze\u0085PAUL : douze");
    const AttributedText t = AttributedText::plain(text);
    const auto words = ScriptWord::tokenize(text);
    const auto speakers = TextColoring::wordSpeakers(text, words);
    ASSERT_EQ(speakers.speakers.size(), 2u);
    TextColoring::Options o;
    const AttributedText out = TextColoring::apply(t, kBase, o);
    const AttributedText withWords = TextColoring::apply(t, kBase, o, &words);
    EXPECT_EQ(out, withWords);
    for (size_t i = 0; i < words.size(); ++i) {
        const int s = speakers.wordSpeaker[i];
        const QColor expected = s < 0 ? kBase : TextColoring::speakerColor(s, true);
        EXPECT_EQ(colorAt(out, words[i].start), expected) << words[i].text.toStdString();
        EXPECT_EQ(out.attributesAt(words[i].start).font->bold, bool(speakers.wordIsLabel[i]))
            << words[i].text.toStdString();
    }
}

} // namespace
