/*
 * Drives the prompter engine through the moves a reader makes by hand: scrolling, dragging,
 * seeking, jumping, playing and changing speed or layout. Each test puts the engine in a known
 * state through PrompterEngineTestAccess, makes the move, then checks the engine's state, its
 * toast and what it told others. The fixture collects the signals in two lists, while the journal
 * is read through events once installJournal has run. Timers run on the test scheduler, so a delay
 * passes only when a test advances it.
 */
#include "enginefixture.h"

#include "alignment/alignmentengine.h"

namespace lisorel::test {
namespace {

// The hundred-line table, with what the engine tells the room recorded.
class ManualTest : public EngineTest {
protected:
    // The text is loaded before the signals are connected, so the lists hold only what is sent
    // after loading.
    void SetUp() override
    {
        loadHundredLines();
        QObject::connect(&engine(), &PrompterEngine::localManualPosition, &engine(),
                         [this](int word) { manualPositions.push_back(word); });
        QObject::connect(&engine(), &PrompterEngine::playbackToggled, &engine(),
                         [this](bool running, std::optional<double> pos, std::optional<double> wps) {
                             playbacks.push_back({running, pos, wps});
                         });
    }
    void share() { engine().setSyncsTimedScrolling(true); }

    // One playbackToggled signal. An empty pos or wps means the engine sent none, and the
    // defaulted comparison lets a test check a whole signal at once.
    struct Playback {
        bool running;
        std::optional<double> pos, wps;
        bool operator==(const Playback&) const = default;
    };
    std::vector<int> manualPositions;
    std::vector<Playback> playbacks;
};

TEST_F(ManualTest, MovesByHandAreClampedPauseTheTextAndTellWhereTheReaderIs)
{
    installJournal();
    struct Case {
        double from, delta, to;
    };
    // Offsets are held between 0 and 8000: 20 - 50 = -30 becomes 0, 7990 + 100 = 8090 becomes
    // 8000, and 400 + 80 = 480 passes unchanged.
    for (const Case& c : {Case{20, -50, 0}, Case{7990, 100, 8000}, Case{400, 80, 480}}) {
        SCOPED_TRACE(c.from);
        // Set again on each pass, because the move of the pass before has paused the text.
        PrompterEngineTestAccess::setRunning(engine(), true);
        PrompterEngineTestAccess::setOffset(engine(), c.from);
        engine().scrollBy(c.delta);
        EXPECT_EQ(engine().offset(), c.to);
        EXPECT_FALSE(engine().running());
        EXPECT_TRUE(engine().manualScrolling());
        // The word told to others is looked up 80 above the new offset, not at the offset itself.
        const int word = engine().wordIndex(c.to - 80);
        EXPECT_EQ(manualPositions.back(), word);
        EXPECT_EQ(events(QStringLiteral("manual")).back(), QJsonArray{word});
    }
    // Not shared and no anchor: the pause is not told to the session.
    EXPECT_TRUE(playbacks.empty());

    // Manual scrolling lasts until 0.8 s after the last move.
    engine().scrollBy(10);
    scheduler.advance(0.5);
    // The second move restarts the delay: 0.79 s later, 1.29 s after the first move, manual
    // scrolling is still on, and the last 0.01 s completes the 0.8 s.
    engine().scrollBy(10);
    scheduler.advance(0.79);
    EXPECT_TRUE(engine().manualScrolling());
    scheduler.advance(0.01);
    EXPECT_FALSE(engine().manualScrolling());
}

TEST_F(ManualTest, DragAndMinimapSeek)
{
    PrompterEngineTestAccess::setOffset(engine(), 1000);
    engine().beginDrag();
    EXPECT_TRUE(engine().manualScrolling());
    engine().dragChanged(300); // the pointer went down: the text goes back
    EXPECT_EQ(engine().offset(), 700);
    // The argument is the whole distance since beginDrag, not the step since the last call: 1000 +
    // 2000 = 3000, where adding to the 700 above would give 2700.
    engine().dragChanged(-2000);
    EXPECT_EQ(engine().offset(), 3000);
    EXPECT_TRUE(manualPositions.empty());
    engine().endDrag();
    // The drag told nothing while it lasted; endDrag sends a single position, the final one.
    EXPECT_EQ(manualPositions, std::vector<int>{engine().wordIndex(3000 - 80)});
    scheduler.advance(0.8);
    EXPECT_FALSE(engine().manualScrolling());

    // A seek under way holds the text; only its end is told.
    engine().seekFromMinimap(5000, false);
    EXPECT_EQ(engine().offset(), 5000);
    EXPECT_TRUE(engine().manualScrolling());
    EXPECT_EQ(manualPositions.size(), 1u);
    // Two seconds is well past the 0.8 s delay, so an unfinished seek is not ended by the timer.
    // The delay starts with the call that passes true.
    scheduler.advance(2);
    EXPECT_TRUE(engine().manualScrolling());
    engine().seekFromMinimap(9000, true);
    // The seek is clamped like any scroll, from 9000 to 8000.
    EXPECT_EQ(engine().offset(), 8000);
    EXPECT_EQ(manualPositions.size(), 2u);
    scheduler.advance(0.8);
    EXPECT_FALSE(engine().manualScrolling());
}

TEST_F(ManualTest, WithTheVoiceOnAMoveMovesTheTargetAndRestartsTheAligner)
{
    PrompterEngineTestAccess::setRunning(engine(), true);
    engine().toggleVoice();
    PrompterEngineTestAccess::voice(engine()).lastHeardWords = {QStringLiteral("mot1"), QStringLiteral("mot2")};
    PrompterEngineTestAccess::voice(engine()).lastAcceptTime = 5;
    PrompterEngineTestAccess::setTargetOffset(engine(), 200.0);

    engine().scrollBy(800);
    EXPECT_TRUE(engine().running()); // following: no pause
    // The old target of 200 is not added to, which would give 1000.
    EXPECT_EQ(engine().targetOffset(), 800);
    // The aligner goes to the word at the target itself, without the 80 taken off for the
    // positions told to others.
    const int w = engine().wordIndex(800.0);
    EXPECT_EQ(engine().matchedWordIndex(), w);
    // Held by reference, so the checks after jumpToStart read the engine's live state.
    AlignmentEngine::State& aligner = PrompterEngineTestAccess::alignerState(engine());
    EXPECT_EQ(aligner.matchedIndex, w);
    EXPECT_EQ(aligner.lockRemaining, AlignmentEngine::lockAcceptedMatches);
    // What was heard before the move is recorded as stale and the accept time is cleared, so
    // matching starts afresh from the new word.
    EXPECT_EQ(PrompterEngineTestAccess::voice(engine()).staleHeardWords,
              (QStringList{QStringLiteral("mot1"), QStringLiteral("mot2")}));
    EXPECT_EQ(PrompterEngineTestAccess::voice(engine()).lastAcceptTime, 0);

    // Jumps to the start: target 0, aligner on word 0 under a lock, position 0
    // told without a "manual" entry.
    installJournal();
    // Cleared so that the full lock checked below must come from jumpToStart and not from the
    // scroll before it.
    aligner.lockRemaining = 0;
    engine().jumpToStart();
    EXPECT_EQ(engine().offset(), 0);
    EXPECT_EQ(engine().targetOffset(), 0);
    EXPECT_EQ(aligner.matchedIndex, 0);
    EXPECT_EQ(aligner.lockRemaining, AlignmentEngine::lockAcceptedMatches);
    EXPECT_EQ(manualPositions.back(), 0);
    EXPECT_TRUE(events(QStringLiteral("manual")).empty());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⇱ Début"));

    engine().jumpToEnd();
    EXPECT_EQ(engine().offset(), 8000);
    EXPECT_EQ(engine().targetOffset(), 8000);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⇲ Fin"));

    // Voice off: the start drops the target.
    engine().toggleVoice();
    engine().jumpToStart();
    EXPECT_EQ(engine().targetOffset(), std::nullopt);
}

TEST_F(ManualTest, APauseByHandStopsASharedPlayback)
{
    share();
    PrompterEngineTestAccess::setOffset(engine(), 400);
    PrompterEngineTestAccess::setRunning(engine(), true);
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{25, 2, clock.mediaTime()});
    // A move of 0 still counts as a move by hand: it pauses the text and drops the anchor, while
    // the offset stays at 400 for the position checked below.
    engine().scrollBy(0);
    EXPECT_FALSE(engine().timedAnchor());
    ASSERT_EQ(playbacks.size(), 1u);
    EXPECT_EQ(playbacks[0], (Playback{false, engine().fractionalWord(400), std::nullopt}));
}

TEST_F(ManualTest, PlayAndPause)
{
    struct Case {
        double offset;
        bool voice;
        const char* toast;
    };
    // The toast announces a launch only at offset 0 with the voice off; a later offset or the
    // voice makes it a resumption.
    for (const Case& c : {Case{0, false, "▶ Défilement lancé"}, Case{300, false, "▶ Reprise"}, Case{0, true, "▶ Reprise"}}) {
        SCOPED_TRACE(c.toast);
        PrompterEngineTestAccess::setRunning(engine(), false);
        PrompterEngineTestAccess::setOffset(engine(), c.offset);
        PrompterEngineTestAccess::setVoiceOn(engine(), c.voice);
        engine().togglePlay();
        EXPECT_TRUE(engine().running());
        EXPECT_EQ(engine().toastMessage(), QString::fromUtf8(c.toast));
    }
    // The last case left the text running, so this toggle pauses it.
    engine().togglePlay();
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("⏸ Pause"));
    // Not shared: the session hears the running state alone.
    EXPECT_EQ(playbacks.back(), (Playback{false, std::nullopt, std::nullopt}));

    // Shared: the anchor is set and sent with the pace in words a second.
    PrompterEngineTestAccess::setVoiceOn(engine(), false);
    share();
    PrompterEngineTestAccess::setOffset(engine(), 800);
    engine().togglePlay();
    const double pos = engine().fractionalWord(800);
    // The pace is the speed, 50 here, divided by the pixels a word takes around the position; at
    // 16 pixels a word it would be 50 / 16 = 3.125 words a second.
    const double wps = 50.0 / engine().pixelsPerWord(int(pos), 60);
    EXPECT_EQ(engine().timedAnchor(), (TimedAnchor{pos, wps, clock.mediaTime()}));
    EXPECT_EQ(playbacks.back(), (Playback{true, pos, wps}));
    engine().togglePlay();
    EXPECT_FALSE(engine().timedAnchor());
    // Pausing leaves the offset alone, so the position sent equals the one sent at the start, now
    // without a pace.
    EXPECT_EQ(playbacks.back(), (Playback{false, pos, std::nullopt}));
}

TEST_F(ManualTest, SpeedFontColumnAndReadingLine)
{
    installJournal();
    struct SpeedCase {
        double from, delta, to;
        const char* toast;
    };
    // The speed is held between 5 and 400, so 395 + 10 gives 400 and 12 - 10 gives 5. A fraction
    // is kept in the speed and the journal, but the toast shows 60 for 60.5.
    for (const SpeedCase& c : {SpeedCase{395, 10, 400, "Vitesse : 400"}, SpeedCase{12, -10, 5, "Vitesse : 5"},
                               SpeedCase{50.5, 10, 60.5, "Vitesse : 60"}}) {
        PrompterEngineTestAccess::setSpeed(engine(), c.from);
        engine().adjustSpeed(c.delta);
        EXPECT_EQ(engine().speed(), c.to);
        EXPECT_EQ(engine().toastMessage(), QString::fromUtf8(c.toast));
        EXPECT_EQ(events(QStringLiteral("speed")).back(), QJsonArray{c.to});
    }
    // A shared playback is re-anchored at the new pace.
    PrompterEngineTestAccess::setOffset(engine(), 800);
    PrompterEngineTestAccess::setRunning(engine(), true);
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{1, 1, 0});
    // The last case left the speed at 60.5, so it is now 50.5, the figure used for the pace below.
    // share() is not called: the anchor in place is enough for a new one to be set and told.
    engine().adjustSpeed(-10);
    ASSERT_FALSE(playbacks.empty());
    EXPECT_TRUE(playbacks.back().running);
    EXPECT_EQ(engine().timedAnchor()->time, clock.mediaTime());
    EXPECT_DOUBLE_EQ(*playbacks.back().wps, 50.5 / engine().pixelsPerWord(int(*playbacks.back().pos), 60));

    // Each entry is {{size, direction}, result}. Steps are 4 up from below 24 and down from 24 or
    // less, and 8 otherwise, so 24 goes down to 20 but up to 32. Only the sign of the direction
    // counts: -3 takes 64 to 56. Sizes stay within 8 and 140, so 136 + 8 = 144 becomes 140.
    const std::pair<std::pair<double, int>, double> fonts[] = {
        {{28, -1}, 20}, {{24, -1}, 20}, {{20, 1}, 24}, {{24, 1}, 32}, {{136, 1}, 140}, {{8, -1}, 8}, {{64, -3}, 56}};
    for (const auto& [from, to] : fonts) {
        PrompterEngineTestAccess::setFontSize(engine(), from.first);
        engine().adjustFontSize(from.second);
        EXPECT_EQ(engine().fontSize(), to) << from.first;
    }
    // A new size moves the lines, so the reading position is anchored to survive the next layout.
    EXPECT_TRUE(engine().relayoutAnchor());

    PrompterEngineTestAccess::setColWidth(engine(), 1550);
    engine().adjustColumnWidth(100);
    EXPECT_EQ(engine().colWidth(), 1600);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Colonne : 1600 px"));

    // The ratio is held between 0.08 and 0.6. The 0.29 case guards the percentage: 0.29 * 100 is
    // slightly below 29 in a double, so cutting off the fraction would show 28%.
    for (const auto& [ratio, stored, toast] : {std::tuple{0.65, 0.6, "Repère : 60%"}, std::tuple{0.05, 0.08, "Repère : 8%"},
                                               std::tuple{0.29, 0.29, "Repère : 29%"}}) {
        engine().setReadingLine(ratio);
        EXPECT_EQ(engine().cursorRatio(), stored);
        EXPECT_EQ(engine().toastMessage(), QString::fromUtf8(toast));
    }
    // With the voice on, the text stays where it is while the line moves.
    PrompterEngineTestAccess::setVoiceOn(engine(), true);
    PrompterEngineTestAccess::setTargetOffset(engine(), 1200.0);
    engine().setReadingLine(0.3);
    // The target of 1200 is replaced by the current offset; left in place, it would still be a
    // place for the text to move to.
    EXPECT_EQ(engine().targetOffset(), engine().offset());
}

TEST_F(ManualTest, TimeLeft)
{
    // Before a second of running: the speed.
    PrompterEngineTestAccess::setSpeed(engine(), 40);
    PrompterEngineTestAccess::setOffset(engine(), 4000);
    // The distance left over the speed: (8000 - 4000) / 40 = 100 s.
    EXPECT_DOUBLE_EQ(engine().remainingSeconds(), 100);
    EXPECT_EQ(engine().measuredPace(), std::nullopt);

    // Then the measured pace.
    PrompterEngineTestAccess::setElapsed(engine(), 65);
    // This distance over 65 s is a pace of 4000 / 30 a second, so the 4000 left take 30 s,
    // whatever the set speed. The total in the summary is 65 + 30 = 95 s, or 01:35.
    PrompterEngineTestAccess::setRunDistance(engine(), 65 * 4000.0 / 30);
    EXPECT_DOUBLE_EQ(engine().remainingSeconds(), 30);
    EXPECT_EQ(engine().timeSummaryText(), QStringLiteral("⏱ 01:05 écoulé · il reste ≈00:30 · durée totale ≈01:35"));

    // In a shared playback: the words left at the anchor's pace.
    PrompterEngineTestAccess::setRunning(engine(), true);
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{0, 5, 0});
    // The text has 500 words; those after the current position are divided by the anchor's 5 words
    // a second, which now takes precedence over the measured pace.
    EXPECT_DOUBLE_EQ(engine().remainingSeconds(), (500 - engine().fractionalWord(4000)) / 5);
}

} // namespace
} // namespace lisorel::test
