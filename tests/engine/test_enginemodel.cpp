/*
 * Checks the engine's state outside the frame-by-frame movement: defaults, change signals, loading
 * a document, editing the text while reading, alignment settings, and starting and stopping. The
 * edit tests carry most of the weight. They load numbered words one to a line, put the reader on a
 * known word, change the text and check that position, matched word and timed anchor still refer
 * to the same words. An edit updates the words at once but the geometry later, so the engine holds
 * a relayout anchor in between.
 */
#include "enginefixture.h"

#include "alignment/alignmentengine.h"

#include <cmath>
#include <limits>

namespace lisorel::test {
namespace {

using EngineModelTest = EngineTest;

TEST_F(EngineModelTest, AnEmptyStoreGivesTheDefaults)
{
    PrompterEngine& e = engine();
    const PrompterSettings& s = e.settings();
    EXPECT_FALSE(s.mirrored());
    EXPECT_EQ(s.themePreset(), PrompterThemePreset::Dark);
    EXPECT_EQ(s.customTextColor(), QColor(0, 255, 255));
    EXPECT_EQ(s.customBackgroundColor(), QColor(Qt::white));
    EXPECT_EQ(s.boldWeight(), 0);
    EXPECT_EQ(s.boldTint(), QString());
    EXPECT_FALSE(s.keepTextColors());
    EXPECT_TRUE(s.speakerColors());
    EXPECT_TRUE(s.speakerOwn().isEmpty());
    EXPECT_FALSE(s.hideCursorLine());
    EXPECT_EQ(s.meSpeaker(), QString());
    EXPECT_TRUE(s.showMinimap());
    EXPECT_TRUE(s.showBigTimer());
    EXPECT_FALSE(s.showCamera());
    EXPECT_TRUE(s.showHeardWords());
    EXPECT_EQ(s.cameraSizeIndex(), 0);
    EXPECT_EQ(s.cameraOffset(), QSizeF(0, 0));
    EXPECT_EQ(s.hudMode(), HudMode::Small);
    EXPECT_EQ(s.catchUpForward(), CatchUpSpeed::Fast);
    EXPECT_EQ(s.catchUpBackward(), CatchUpSpeed::Normal);
    EXPECT_EQ(s.recordingQuality(), RecordingQuality::Maximum);
    EXPECT_EQ(e.alignmentConfig(), AlignmentConfig::defaults());
    // Reading state.
    EXPECT_EQ(e.speed(), 50);
    EXPECT_EQ(e.fontSize(), 64);
    EXPECT_EQ(e.colWidth(), 700);
    EXPECT_EQ(e.viewportHeight(), 800);
    // -1 stands for no word, since 0 is a valid index.
    EXPECT_EQ(e.voiceTracking().lastCoastIndex, -1);
    EXPECT_EQ(e.wordsPerSecond(), 2.3);
    EXPECT_FALSE(e.syncsTimedScrolling());
    EXPECT_EQ(e.scrollEngine().slowSpeed, 30);
    // A frame clock exists only between startEngine() and stopEngine().
    EXPECT_FALSE(e.frameClock());
    // Reading the settings writes nothing back.
    EXPECT_TRUE(defaults.value(QStringLiteral("prompter.hudMode")).isNull());
}

// NaN differs from itself, so setting it twice signals twice. Setting 0 first signals nothing,
// because that is already the offset.
TEST_F(EngineModelTest, ANaNAlwaysCountsAsAChange)
{
    QSignalSpy offsetChanged(&engine(), &PrompterEngine::offsetChanged);
    PrompterEngineTestAccess::setOffset(engine(), 0);
    EXPECT_EQ(offsetChanged.count(), 0);
    PrompterEngineTestAccess::setOffset(engine(), std::numeric_limits<double>::quiet_NaN());
    PrompterEngineTestAccess::setOffset(engine(), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(offsetChanged.count(), 2);
}

// QSizeF's own == is a fuzzy comparison that takes 5 and 5.000000000001 as equal. A setter relying
// on it would lose the second drag origin below.
TEST_F(EngineModelTest, SizesCompareByValue)
{
    // However small the difference, a new size is a change; the same one is not.
    PrompterSettings& settings = engine().settings();
    QSignalSpy offsetChanged(&settings, &PrompterSettings::cameraOffsetChanged);
    QSignalSpy originChanged(&engine(), &PrompterEngine::cameraDragOriginChanged);
    settings.setCameraOffset(QSizeF(0, 0));
    settings.setCameraOffset(QSizeF(1e-13, 0));
    settings.setCameraOffset(QSizeF(100, -40));
    settings.setCameraOffset(QSizeF(100, -40.0000000001));
    settings.setCameraOffset(QSizeF(100, -40.0000000001));
    // The first call repeats the default and the last repeats the value before it, which leaves
    // three changes out of five.
    EXPECT_EQ(offsetChanged.count(), 3);
    PrompterEngineTestAccess::setCameraDragOrigin(engine(), QSizeF(5, 5));
    PrompterEngineTestAccess::setCameraDragOrigin(engine(), QSizeF(5, 5.000000000001));
    PrompterEngineTestAccess::setCameraDragOrigin(engine(), QSizeF(5, 5.000000000001));
    PrompterEngineTestAccess::setCameraDragOrigin(engine(), std::nullopt);
    EXPECT_EQ(originChanged.count(), 3);
}

TEST_F(EngineModelTest, LoadTakesTheDocumentAndResetsThePosition)
{
    // Everything is given a value unlike its reset state first, so the checks after the load can
    // tell a reset from a field nobody touched.
    PrompterEngineTestAccess::setRunning(engine(), true);
    PrompterEngineTestAccess::setOffset(engine(), 300);
    PrompterEngineTestAccess::setTargetOffset(engine(), 400.0);
    PrompterEngineTestAccess::setMatchedWordIndex(engine(), 9);
    PrompterEngineTestAccess::setElapsed(engine(), 12);
    VoiceTracking& voice = PrompterEngineTestAccess::voice(engine());
    voice.lastHeardWords = QStringList{QStringLiteral("bonjour")};
    voice.staleHeardWords = QStringList{QStringLiteral("x")};

    ScriptDocument document = ScriptDocument::make(QStringLiteral("Interview"), clock.now());
    document.speed = 80;
    document.fontSize = 48;
    document.columnWidth = 600;
    document.cursorRatio = 0.3;
    const QString text = QStringLiteral("MARIE : Bonjour à tous.\nPAUL : Salut Marie !");
    engine().load(document, text);

    PrompterEngine& e = engine();
    EXPECT_EQ(e.scriptTitle(), QStringLiteral("Interview"));
    EXPECT_EQ(e.speed(), 80);
    EXPECT_EQ(e.fontSize(), 48);
    EXPECT_EQ(e.colWidth(), 600);
    EXPECT_EQ(e.cursorRatio(), 0.3);
    EXPECT_EQ(e.sourceText(), text);
    // Words split at whitespace, so the lone colons and the exclamation mark count: five words a
    // line.
    ASSERT_EQ(e.words().size(), 10u);
    EXPECT_EQ(e.wordTexts().first(), QStringLiteral("MARIE"));
    EXPECT_EQ(e.speakers().size(), 2u);
    EXPECT_EQ(e.wordSpeaker().size(), 10u);
    EXPECT_TRUE(e.wordIsLabel()[0]);
    EXPECT_FALSE(e.wordIsLabel()[2]);
    EXPECT_EQ(e.voiceFollower().aligner().wordCount(), 10);
    EXPECT_TRUE(e.voiceTracking().lastHeardWords.isEmpty());
    // Stale words are optional and become unset, whereas the last heard words become an empty
    // list.
    EXPECT_FALSE(e.voiceTracking().staleHeardWords);
    EXPECT_EQ(e.offset(), 0);
    EXPECT_FALSE(e.targetOffset());
    EXPECT_EQ(e.matchedWordIndex(), 0);
    EXPECT_EQ(e.elapsed(), 0);
    // Running is left as it was.
    EXPECT_TRUE(e.running());

    // An empty text is a valid document, and editing it to the same empty text counts as
    // formatting with nothing to mark.
    engine().load(document, QString());
    EXPECT_TRUE(e.words().empty());
    EXPECT_EQ(engine().textDidChange(QString()), (TextChange{std::nullopt, EditPlace::Formatting}));
}

class TextEditTest : public EngineTest {
protected:
    // Loads n words "w0" … one a line (tops 80 apart), and puts word `reading` at the reading line.
    void loadAndRead(int n, double reading)
    {
        QStringList words;
        for (int i = 0; i < n; ++i)
            words << QStringLiteral("w%1").arg(i);
        // The geometry gets the text before the load, and the tick makes the engine read it. Until
        // then offsetForWord() has no layout to work from.
        geometry.setText(words.join(QLatin1Char('\n')), tops(n));
        ScriptDocument document = ScriptDocument::make(QStringLiteral("Essai"), clock.now());
        engine().load(document, geometry.text);
        engine().tick(0, clock.mediaTime());
        PrompterEngineTestAccess::setOffset(engine(), engine().offsetForWord(reading));
        // Confirms that word to offset and back gives the same word. A failure ends this helper
        // alone, not the test that called it.
        ASSERT_NEAR(engine().fractionalWord(engine().offset()), reading, 1e-9);
    }
    static std::vector<double> tops(int n)
    {
        std::vector<double> t;
        for (int i = 0; i < n; ++i)
            t.push_back(80.0 * i);
        return t;
    }
    // The loaded text with words [from, to) replaced by `replacement`.
    QString replaced(int from, int to, const QStringList& replacement) const
    {
        QStringList words = engine_const().wordTexts();
        words.remove(from, to - from);
        for (int i = 0; i < replacement.size(); ++i)
            words.insert(from + i, replacement[i]);
        return words.join(QLatin1Char('\n'));
    }
    // Const access for replaced(). The engine must already have been built by a call to engine().
    const PrompterEngine& engine_const() const { return *m_engine; }
};

TEST_F(TextEditTest, WhereTheChangeLiesRelativeToTheReader)
{
    struct Case {
        int from, to;
        QStringList replacement;
        const char* where;
    };
    // The reader is on word 40 of 100.
    const std::vector<Case> cases = {
        {36, 37, {"neuf"}, "ici"},          // ends 3 words before: ne = r − 3
        {35, 36, {"neuf"}, "au-dessus"},    // one word earlier
        {65, 66, {"neuf"}, "ici"},          // starts 25 words after
        {66, 67, {"neuf"}, "en dessous"},   // one word later
        {40, 41, {"neuf"}, "ici"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where + std::to_string(c.from));
        m_engine.reset();
        loadAndRead(100, 40);
        const TextChange change = engine().textDidChange(replaced(c.from, c.to, c.replacement));
        EXPECT_EQ(editPlaceText(change.where), QString::fromUtf8(c.where));
        ASSERT_TRUE(change.changedRange);
        // The range is counted in the new text, so it picks out the replacement and not the word
        // that was there.
        EXPECT_EQ(engine().sourceText().mid(change.changedRange->start, change.changedRange->length),
                  QStringLiteral("neuf"));
    }
}

TEST_F(TextEditTest, PositionsMapThroughTheEdit)
{
    loadAndRead(60, 30.5);
    PrompterEngineTestAccess::setMatchedWordIndex(engine(), 30);
    PrompterEngineTestAccess::setTimedAnchor(engine(), TimedAnchor{45.25, 2, 7});
    PrompterEngineTestAccess::voice(engine()).lastHeardWords = {QStringLiteral("w29"), QStringLiteral("w30")};

    // Two words inserted before the reader and none removed.
    const TextChange change = engine().textDidChange(replaced(10, 10, {"un", "deux"}));
    EXPECT_EQ(change.where, EditPlace::Above);
    EXPECT_DOUBLE_EQ(engine().relayoutAnchor()->position, 32.5);
    EXPECT_DOUBLE_EQ(engine().relayoutAnchor()->until, clock.mediaTime() + 0.35);
    EXPECT_EQ(engine().matchedWordIndex(), 32);
    EXPECT_EQ(engine().voiceFollower().aligner().matchedIndex(), 32);
    // The aligner's home has to move as well, or the next match would be searched for around the
    // old place.
    EXPECT_EQ(PrompterEngineTestAccess::alignerState(engine()).homeIndex, 32);
    EXPECT_EQ(engine().timedAnchor(), (TimedAnchor{47.25, 2, 7}));
    // The words heard before the edit are kept as stale.
    EXPECT_EQ(engine().voiceTracking().staleHeardWords, (QStringList{QStringLiteral("w29"), QStringLiteral("w30")}));
    // A pure insertion marks its own words.
    EXPECT_EQ(engine().sourceText().mid(change.changedRange->start, change.changedRange->length),
              QStringLiteral("un\ndeux"));

    // The reading word itself replaced: the first replaced word, fraction dropped.
    const TextChange inside = engine().textDidChange(replaced(31, 34, {"autre"}));
    EXPECT_EQ(inside.where, EditPlace::Here);
    EXPECT_DOUBLE_EQ(engine().relayoutAnchor()->position, 31);
    EXPECT_EQ(engine().matchedWordIndex(), 31);
}

TEST_F(TextEditTest, TheReaderStaysOnTheirWordUntilTheNewTextIsShownHoweverLongItTakes)
{
    loadAndRead(1000, 250.5);
    const double before = engine().offset();
    const auto wordsAtTheTop = [](int n, const char* prefix) {
        QStringList words;
        for (int i = 0; i < n; ++i)
            words << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
        return words;
    };
    // The geometry is not updated here, so the engine has new words but still the old layout.
    engine().textDidChange(replaced(0, 0, wordsAtTheTop(190, "a")));
    // The old text stays shown while the new one is laid out, far longer than
    // the hold; a second edit arrives meanwhile.
    for (int frame = 0; frame < 8; ++frame) {
        if (frame == 4)
            engine().textDidChange(replaced(0, 0, wordsAtTheTop(10, "b")));
        clock.advance(0.25);
        engine().tick(1.0 / 60, clock.mediaTime());
        // Moving the offset now would shift the old text under the reader's eyes. The eight frames
        // last two seconds, much longer than the hold of 0.35.
        EXPECT_DOUBLE_EQ(engine().offset(), before) << "frame " << frame;
    }
    // 1000 words plus 190 and 10 make 1200, and w250 is now at 250 + 200 = 450.
    geometry.setText(engine().sourceText(), tops(1200));
    engine().tick(1.0 / 60, clock.mediaTime());
    EXPECT_EQ(engine().wordTexts().at(450), QStringLiteral("w250"));
    EXPECT_NEAR(engine().fractionalWord(engine().offset()), 450.5, 1e-9);
    // Held a moment from then on, as after any relayout.
    clock.advance(PrompterEngine::relayoutHold / 2);
    engine().tick(1.0 / 60, clock.mediaTime());
    EXPECT_TRUE(engine().relayoutAnchor());
}

TEST_F(TextEditTest, DeletionsAndAppendedWords)
{
    struct Case {
        int words;
        double reading;
        int from, to;
        QStringList replacement;
        const char* marked;
        const char* where;
    };
    const std::vector<Case> cases = {
        {20, 5, 8, 10, {}, "w10", "ici"},          // a deletion marks the word after it
        {20, 5, 18, 20, {}, "w17", "ici"},         // or the last word
        {40, 0, 40, 40, {"fin"}, "fin", "en dessous"},
        {20, 0, 20, 20, {"fin"}, "fin", "ici"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        m_engine.reset();
        // The last two cases differ only in length: with the reader on word 0, an addition at word
        // 40 is past the limit of 25, one at 20 is not.
        loadAndRead(c.words, c.reading);
        const TextChange change = engine().textDidChange(replaced(c.from, c.to, c.replacement));
        ASSERT_TRUE(change.changedRange);
        EXPECT_EQ(engine().sourceText().mid(change.changedRange->start, change.changedRange->length),
                  QString::fromUtf8(c.marked));
        EXPECT_EQ(editPlaceText(change.where), QString::fromUtf8(c.where));
    }
}

TEST_F(TextEditTest, AFormattingChangeKeepsThePosition)
{
    loadAndRead(20, 7.5);
    QString spaced = engine().sourceText();
    // Extra spaces change the text but not its words, so there is no range to mark.
    spaced.replace(QLatin1Char('\n'), QStringLiteral("  \n"));
    EXPECT_EQ(engine().textDidChange(spaced), (TextChange{std::nullopt, EditPlace::Formatting}));
    EXPECT_DOUBLE_EQ(engine().relayoutAnchor()->position, 7.5);
    // A second edit within the hold starts from the held position.
    PrompterEngineTestAccess::setOffset(engine(), 0);
    engine().textDidChange(replaced(0, 0, {"début"}));
    EXPECT_DOUBLE_EQ(engine().relayoutAnchor()->position, 8.5);
}

TEST_F(EngineModelTest, ApplyAlignmentConfigClampsNotifiesOnChangeAndSaves)
{
    QSignalSpy changed(&engine(), &PrompterEngine::alignmentConfigChanged);
    AlignmentConfig config;
    config.lookAhead = 999;
    config.wideSearchEnabled = true;
    engine().applyAlignmentConfig(config);
    EXPECT_EQ(changed.count(), 1);
    // The limit of 150 must reach three places: the engine, the aligner in use and the saved
    // settings.
    EXPECT_EQ(engine().alignmentConfig().lookAhead, 150);
    EXPECT_EQ(engine().voiceFollower().aligner().config().lookAhead, 150);
    EXPECT_EQ(AlignmentConfig::load(defaults).lookAhead, 150);
    // The same unclamped 999 again. It signals nothing, because the comparison is made after
    // clamping.
    engine().applyAlignmentConfig(config);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(EngineModelTest, StartAndStop)
{
    SessionJournal& journal = installJournal();
    (void)journal;
    engine().startEngine();
    ASSERT_TRUE(frames);
    EXPECT_TRUE(frames->isRunning());
    EXPECT_TRUE(engine().holdsDisplayAwake());
    EXPECT_EQ(displaySleep.holders(), 1);
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("Espace pour démarrer le défilement"));
    EXPECT_EQ(engine().settings().hudMode(), HudMode::Big);
    EXPECT_EQ(defaults.string(QStringLiteral("prompter.hudMode")), QStringLiteral("big"));

    // Frames reach the engine's tick.
    loadTable({5, 5}, {0, 80});
    frames->fire(clock.mediaTime());
    EXPECT_EQ(engine().contentHeight(), 160);

    // Stopping while stopped logs no "play".
    engine().stopEngine();
    EXPECT_FALSE(engine().frameClock());
    EXPECT_FALSE(engine().holdsDisplayAwake());
    EXPECT_EQ(displaySleep.holders(), 0);
    EXPECT_TRUE(events(QStringLiteral("play")).empty());

    engine().startEngine();
    engine().startEngine(); // a second start still holds once
    EXPECT_EQ(displaySleep.holders(), 1);
    // This writes the first play entry, and stopping a running engine writes the second.
    PrompterEngineTestAccess::setRunning(engine(), true);
    engine().stopEngine();
    EXPECT_FALSE(engine().running());
    const auto plays = events(QStringLiteral("play"));
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0], QJsonArray{1});
    EXPECT_EQ(plays[1], QJsonArray{0});
}

TEST_F(EngineModelTest, StopFinishesARunningTake)
{
    auto& camera = static_cast<FakeCameraPreviewModel&>(engine().camera());
    // Starts as true, so finding it false at the end proves that the signal came and carried
    // false.
    bool recording = true;
    QObject::connect(&engine(), &PrompterEngine::recordingChanged, [&](bool on) { recording = on; });
    camera.startRecording(RecordingQuality::High, nullptr);
    ASSERT_TRUE(camera.isRecording());
    engine().startEngine();
    engine().stopEngine();
    // Runs the work that is due before the checks, so that the end of the take has been handled by
    // then.
    scheduler.runDue();
    EXPECT_FALSE(camera.isRecording());
    EXPECT_FALSE(recording);
}

} // namespace
} // namespace lisorel::test
