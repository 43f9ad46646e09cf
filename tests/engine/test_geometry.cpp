#include "enginefixture.h"

#include "engine/wordgeometry.h"

#include <cmath>

namespace lisorel::test {
namespace {

struct Layout {
    TableGeometry table;
    std::vector<ScriptWord> words;
    Layout(const std::vector<int>& perLine, const std::vector<double>& tops) : table(perLine, tops)
    {
        words = ScriptWord::tokenize(table.text);
    }
    WordGeometry geometry(double fontSize = 64) const { return WordGeometry(words, &table, fontSize); }
};

// Three lines of five words at tops 0, 80 and 160, font size 64.
Layout threeLines() { return Layout({5, 5, 5}, {0, 80, 160}); }

TEST(WordGeometryTest, WorkedExamplesOfThreeLines)
{
    const Layout layout = threeLines();
    const WordGeometry g = layout.geometry();
    struct Case {
        double y;
        double fractional;
    };
    for (const Case& c : {Case{240, 10}, Case{200, 7.5}, Case{80, 0}, Case{120, 2.5}, Case{160, 5}}) {
        SCOPED_TRACE(c.y);
        EXPECT_DOUBLE_EQ(g.fractionalWord(c.y), c.fractional);
    }
    EXPECT_DOUBLE_EQ(g.offsetForWord(10, -1), 240);
    EXPECT_DOUBLE_EQ(g.offsetForWord(7.5, -1), 200);
}

TEST(WordGeometryTest, WordIndexPicksTheNearestLineTopWithTiesToTheLaterLine)
{
    const Layout layout = threeLines();
    const WordGeometry g = layout.geometry();
    struct Case {
        double y;
        int word;
    };
    // Halfway between 0 and 80 belongs to the later line, whose first word is 5.
    for (const Case& c : {Case{40, 5}, Case{39, 4}, Case{0, 0}, Case{-50, 0}, Case{120, 10}, Case{100, 9},
                          Case{1000, 14}}) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(g.wordIndex(c.y), c.word);
    }
}

TEST(WordGeometryTest, AWordIsReadWhenItsLineTopLiesALineAboveTheOffset)
{
    const Layout layout = threeLines();
    struct Case {
        double fontSize;
        int word;
        double offset;
        int lineStart;
    };
    for (const Case& c : {Case{64, 0, 80, 0}, Case{64, 7, 160, 5}, Case{64, 14, 240, 10}, Case{32, 12, 200, 10}}) {
        SCOPED_TRACE(c.word);
        const WordGeometry g = layout.geometry(c.fontSize);
        EXPECT_EQ(g.readingOffset(c.word), c.offset);
        EXPECT_EQ(g.readingWord(c.offset), c.lineStart);
    }
    EXPECT_FALSE(layout.geometry().readingOffset(-1));
    EXPECT_FALSE(layout.geometry().readingOffset(15));
}

TEST(WordGeometryTest, LineSpansAndTheLastLine)
{
    const Layout layout = threeLines();
    const WordGeometry g = layout.geometry();
    EXPECT_EQ(g.lineSpan(7), (LineSpan{5, 10, 80, 160}));
    // The last line's next top is one line of 1.35 × font size further down.
    EXPECT_EQ(g.lineSpan(12), (LineSpan{10, 15, 160, 160 + 1.35 * 64}));
    EXPECT_FALSE(g.lineSpan(-1));
    EXPECT_FALSE(g.lineSpan(15));
}

TEST(WordGeometryTest, FractionalWordIsContinuousOverOneWordLines)
{
    // Speaker labels and headings make one-word lines between longer ones.
    const Layout layout({1, 4, 1, 1, 6}, {0, 80, 160, 240, 320});
    const WordGeometry g = layout.geometry();
    double previous = g.fractionalWord(0);
    for (double y = 0; y <= 480; y += 0.5) {
        const double p = g.fractionalWord(y);
        ASSERT_GE(p, previous - 1e-9) << "at y " << y;
        // Never more than a line's words within half a point.
        ASSERT_LE(p - previous, 6 * 0.5 / 80 + 1e-9) << "at y " << y;
        previous = p;
    }
    // Inside the one-word line at 160 (word 5), a quarter of the way down.
    EXPECT_DOUBLE_EQ(g.fractionalWord(160 + 80 + 20), 5.25);
}

TEST(WordGeometryTest, OffsetForWordInvertsFractionalWord)
{
    const Layout layout({3, 1, 7, 2, 5}, {0, 70, 140, 230, 300});
    const WordGeometry g = layout.geometry();
    for (double y = 80; y < 380; y += 3.7) {
        SCOPED_TRACE(y);
        EXPECT_NEAR(g.offsetForWord(g.fractionalWord(y), -1), y, 1e-9);
    }
    // A one-word line divides by one.
    EXPECT_DOUBLE_EQ(g.offsetForWord(3.5, -1), 70 + 35 + 80);
}

TEST(WordGeometryTest, PixelsPerWord)
{
    const Layout layout = threeLines();
    const WordGeometry g = layout.geometry();
    // Words 0 … 10 around word 5 span tops 0 … 160.
    EXPECT_DOUBLE_EQ(g.pixelsPerWord(5, 10), 16);
    EXPECT_DOUBLE_EQ(g.pixelsPerWord(9, 4), (160 - 80) / 4.0);
    // The window is brought inside the text: words 4 … 14.
    EXPECT_DOUBLE_EQ(g.pixelsPerWord(14, 20), 16);
    // Equal tops give the fallback of 0.4 × font size.
    EXPECT_DOUBLE_EQ(g.pixelsPerWord(0, 2), 0.4 * 64);

    const Layout single({1}, {0});
    EXPECT_EQ(single.geometry().wordIndex(500), 0);
    EXPECT_DOUBLE_EQ(single.geometry().pixelsPerWord(0, 60), 0.4 * 64);
}

TEST(WordGeometryTest, WithoutLayoutEverythingFallsBack)
{
    Layout layout = threeLines();
    layout.table.laidOut = false;
    const WordGeometry g = layout.geometry();
    EXPECT_EQ(g.wordIndex(10), 14);
    EXPECT_EQ(g.wordIndex(0), 0);
    EXPECT_FALSE(g.lineSpan(3));
    EXPECT_DOUBLE_EQ(g.offsetForWord(3, 42), 42);
    EXPECT_DOUBLE_EQ(g.pixelsPerWord(3, 60), 0.4 * 64);
    EXPECT_DOUBLE_EQ(g.fractionalWord(300), 14);

    const std::vector<ScriptWord> none;
    const WordGeometry empty(none, &layout.table, 64);
    EXPECT_DOUBLE_EQ(empty.fractionalWord(300), 0);
    EXPECT_DOUBLE_EQ(empty.offsetForWord(3, 42), 0);
}

// --- The engine's relayout anchor and minimap ------------------------------------

using RelayoutTest = EngineTest;

TEST_F(RelayoutTest, AnchorKeepsTheFirstPositionAndExtendsItsTime)
{
    loadTable({5, 5, 5}, {0, 80, 160});
    engine().tick(0, clock.mediaTime());
    PrompterEngineTestAccess::setOffset(engine(), 200); // word 7.5
    engine().anchorReadingPosition();
    clock.advance(0.2);
    PrompterEngineTestAccess::setOffset(engine(), 240);
    engine().anchorReadingPosition();
    ASSERT_TRUE(engine().relayoutAnchor());
    EXPECT_DOUBLE_EQ(engine().relayoutAnchor()->position, 7.5);
    EXPECT_DOUBLE_EQ(engine().relayoutAnchor()->until, clock.mediaTime() + 0.35);

    // A new layout moves the lines; the frame puts word 7.5 back at the reading line.
    geometry.setLines({5, 5, 5}, {0, 100, 200});
    engine().tick(1.0 / 60, clock.mediaTime());
    EXPECT_DOUBLE_EQ(engine().offset(), 100 + 50 + 80);

    clock.advance(0.35);
    engine().tick(1.0 / 60, clock.mediaTime());
    EXPECT_FALSE(engine().relayoutAnchor());
}

TEST_F(RelayoutTest, AnchorRederivesTheFollowTarget)
{
    loadTable({5, 5, 5}, {0, 80, 160});
    PrompterEngineTestAccess::setVoiceOn(engine(), true);
    PrompterEngineTestAccess::setMatchedWordIndex(engine(), 4);
    engine().tick(0, clock.mediaTime());
    engine().anchorReadingPosition();
    engine().tick(0, clock.mediaTime());
    // The word after the matched one (word 5, top 80) just under the reading line.
    EXPECT_EQ(engine().targetOffset(), 80 + 80);

    PrompterEngineTestAccess::setVoiceOn(engine(), false);
    engine().tick(0, clock.mediaTime());
    EXPECT_FALSE(engine().targetOffset());
}

TEST_F(RelayoutTest, MinimapRebuildsOnlyWhenItsKeyChanges)
{
    loadTable({5, 5, 5}, {0, 80, 160});
    engine().tick(0, clock.mediaTime());
    EXPECT_EQ(engine().minimapVersion(), 1);
    EXPECT_EQ(engine().minimapLines(), geometry.lines);
    engine().tick(0.016, clock.mediaTime());
    EXPECT_EQ(engine().minimapVersion(), 1);

    geometry.height = 100.4; // rounds to 100 as 100.0 does
    geometry.laidOut = true;
    engine().tick(0.016, clock.mediaTime());
    const int afterFirst = engine().minimapVersion();
    geometry.height = 100.0;
    engine().tick(0.016, clock.mediaTime());
    EXPECT_EQ(engine().minimapVersion(), afterFirst);
    geometry.height = 100.6;
    engine().tick(0.016, clock.mediaTime());
    EXPECT_EQ(engine().minimapVersion(), afterFirst + 1);

    // Hidden: nothing changes, even for a new text.
    engine().settings().setShowMinimap(false);
    geometry.setLines({2}, {0});
    engine().tick(0.016, clock.mediaTime());
    EXPECT_EQ(engine().minimapVersion(), afterFirst + 1);
    EXPECT_EQ(engine().minimapLines().size(), 3u);
    // Turning it on again rebuilds at the next frame.
    engine().toggleMinimap();
    engine().tick(0.016, clock.mediaTime());
    EXPECT_EQ(engine().minimapLines().size(), 1u);
}

TEST_F(RelayoutTest, NoMinimapBeforeTheFirstText)
{
    geometry.laidOut = false;
    loadTable({5}, {0});
    engine().tick(0, clock.mediaTime());
    EXPECT_EQ(engine().minimapVersion(), 0);
    EXPECT_FALSE(engine().minimapKey());
}

} // namespace
} // namespace lisorel::test
