/*
 * Tests what the engine hands to the display: the preview of the reader's next own line, the text
 * of the matched word and the pace of timed scrolling. Texts go in through the fixture's geometry
 * and a document load, then a zero-length tick lets the engine take up the layout. Only after that
 * can a word be turned into an offset, so the position is set last.
 */
#include "enginefixture.h"

namespace lisorel::test {
namespace {

using DisplayTest = EngineTest;

class OwnLineTest : public EngineTest {
protected:
    // Lays out one line per newline-separated row, 80 points apart, then puts `readingWord` at the
    // reading line. `tops` needs one entry per row, hence the count of newlines plus one.
    void loadDialogue(const QString& text, double readingWord = 0)
    {
        const int lines = int(text.count(QLatin1Char('\n'))) + 1;
        std::vector<double> tops;
        for (int l = 0; l < lines; ++l)
            tops.push_back(80.0 * l);
        geometry.setText(text, tops);
        engine().load(ScriptDocument::make(QStringLiteral("Dialogue"), clock.now()), text);
        engine().tick(0, clock.mediaTime());
        PrompterEngineTestAccess::setOffset(engine(), engine().offsetForWord(readingWord));
    }
};

// Words split at whitespace and a lone colon counts as one, so the four lines start at words 0, 5,
// 14 and 19.
const QString kDialogue = QStringLiteral(
    "MARIE : Bonjour à toi.\n"
    "PAUL : Salut Marie, comment vas-tu ce matin ?\n"
    "MARIE : Très bien merci.\n"
    "PAUL : un deux trois quatre cinq six sept huit neuf dix onze douze treize quatorze quinze seize");

TEST_F(OwnLineTest, PointsAtTheFirstSpokenWordOfTheNextOwnLine)
{
    loadDialogue(kDialogue);
    ASSERT_EQ(engine().speakers().size(), 2u);
    // Lower case on purpose: the name must match the label PAUL whatever its case.
    engine().settings().setMeSpeaker(QStringLiteral("paul"));
    const std::optional<OwnLine> next = engine().nextOwnLine();
    ASSERT_TRUE(next);
    EXPECT_EQ(engine().wordTexts()[next->firstWord], QStringLiteral("Salut"));
    // The ellipsis is added even though these seven words are the whole line.
    EXPECT_EQ(next->preview, QStringLiteral("Salut Marie, comment vas-tu ce matin ?…"));

    // Reading Marie's second line, Paul's last line is next: 14 words at most.
    loadDialogue(kDialogue, 15);
    const std::optional<OwnLine> last = engine().nextOwnLine();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->preview,
              QStringLiteral("un deux trois quatre cinq six sept huit neuf dix onze douze treize quatorze…"));
}

TEST_F(OwnLineTest, NoneInTheseCases)
{
    // Word 0 is in Marie's first line. She speaks again in the third, yet no preview is due while
    // she is reading.
    loadDialogue(kDialogue);
    engine().settings().setMeSpeaker(QStringLiteral("marie")); // reading her own line already
    EXPECT_FALSE(engine().nextOwnLine());
    engine().settings().setMeSpeaker(QStringLiteral("jeanne")); // nobody of that name
    EXPECT_FALSE(engine().nextOwnLine());
    engine().settings().setMeSpeaker(QString());
    EXPECT_FALSE(engine().nextOwnLine());

    // One speaker only.
    loadDialogue(QStringLiteral("MARIE : Bonjour.\nEt la suite du texte."));
    engine().settings().setMeSpeaker(QStringLiteral("marie"));
    EXPECT_FALSE(engine().nextOwnLine());

    // The next own line is a label alone at the end.
    loadDialogue(QStringLiteral("MARIE : Bonjour.\nPAUL : Salut.\nMARIE :"), 4);
    EXPECT_FALSE(engine().nextOwnLine());
}

TEST_F(DisplayTest, MatchedWordTextAndTimedPace)
{
    // Lines of 5 words, 125 points apart: 25 points a word.
    std::vector<double> tops;
    for (int l = 0; l < 40; ++l)
        tops.push_back(125.0 * l);
    loadTable(std::vector<int>(40, 5), tops);
    engine().tick(0, clock.mediaTime());
    PrompterEngineTestAccess::setMatchedWordIndex(engine(), 3);
    EXPECT_EQ(engine().matchedWordText(), QStringLiteral("mot3"));
    PrompterEngineTestAccess::setMatchedWordIndex(engine(), -1);
    EXPECT_FALSE(engine().matchedWordText());
    // 40 lines of 5 words make indexes 0 to 199, so 200 is the first one past the end.
    PrompterEngineTestAccess::setMatchedWordIndex(engine(), 200);
    EXPECT_FALSE(engine().matchedWordText());

    PrompterEngineTestAccess::setSpeed(engine(), 50);
    // 50 points a second over 25 points a word gives 2 words a second.
    EXPECT_DOUBLE_EQ(engine().timedWordsPerSecond(), 2);
    // Under one point a word the speed itself is the pace.
    loadTable({60, 60}, {0, 30});
    engine().tick(0, clock.mediaTime());
    PrompterEngineTestAccess::setSpeed(engine(), 50);
    // 60 words to 30 points is half a point a word; dividing would give 100.
    EXPECT_DOUBLE_EQ(engine().timedWordsPerSecond(), 50);
}

} // namespace
} // namespace lisorel::test
