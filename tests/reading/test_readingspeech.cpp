/*
 * Follows the voice from the key to the text: the screen chooses a recogniser through its
 * factories, the recogniser runs on a speech engine the tests control, and words or errors pushed
 * into that engine travel back to the prompter engine. Starts and results pass through the manual
 * scheduler, so a test has to call run or settle before it can see them. A recogniser is kept and
 * started again from one key press to the next, which the tests check by comparing pointers and
 * counting how many were made. The journal gives a second account of each switch and failure.
 */
#include "readingfixture.h"

#include "engine/prompterengine.h"
#include "speech/enginethread.h"
#include "speech/speechanalyzerrecognizer.h"

#include <QJsonArray>
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lisorel::test {
namespace {

// The screen is open before each test body begins, so its model has already been asked for once. A
// test that replaces the screen must leave an open one behind, since TearDown closes it.
class ReadingSpeechTest : public ReadingFixture {
protected:
    void SetUp() override
    {
        screen = makeScreen(addScript(QStringLiteral("Voix"),
                                      QStringLiteral("Bonjour à toutes et à tous, bienvenue dans cet épisode")));
        screen->appear();
    }
    void TearDown() override { screen->disappear(); }
    void run() { settle(services.scheduler); }
    PrompterEngine& engine() { return screen->engine(); }
    // Null when there is no recogniser yet or when it is of another type, so tests assert it
    // before using it.
    OnDeviceSpeechRecognizer* onDevice() const
    {
        return dynamic_cast<OnDeviceSpeechRecognizer*>(screen->speechService());
    }
    // The journal's events of one kind, each without its time and kind.
    std::vector<QJsonArray> events(const QString& kind)
    {
        std::vector<QJsonArray> out;
        for (const QJsonValue& event : engine().journal()->payload()[QStringLiteral("events")].toArray()) {
            QJsonArray items = event.toArray();
            if (items.at(1).toString() != kind)
                continue;
            // Takes off the time, then the kind: [time, "voice", 1] is returned as [1]. The time
            // is dropped so that events can be compared exactly.
            items.removeFirst();
            items.removeFirst();
            out.push_back(items);
        }
        return out;
    }

    std::unique_ptr<ReadingScreen> screen;
};

TEST_F(ReadingSpeechTest, TheVoiceKeyStartsStopsAndRestartsOneRecognizer)
{
    screen->toggleVoice();
    EXPECT_TRUE(engine().voiceOn());
    EXPECT_EQ(engine().voiceStatusText(), QStringLiteral("🎙"));
    EXPECT_FALSE(engine().voiceStatusIsError());
    run();
    ASSERT_TRUE(onDevice());
    EXPECT_TRUE(onDevice()->isListening());
    // Counts calls to the factory. It must stay at one through the whole test, off and on again
    // included.
    EXPECT_EQ(onDeviceMade, 1);
    // The recogniser builds its model from the script being read.
    EXPECT_EQ(onDevice()->scriptText, engine().sourceText());
    EXPECT_TRUE(onDevice()->contextualStrings.isEmpty());

    // What it hears reaches voice following.
    speech->text(QStringLiteral("bonjour à toutes"));
    run();
    EXPECT_EQ(engine().voiceTracking().lastHeardWords, (QStringList{"bonjour", "à", "toutes"}));

    screen->toggleVoice();
    EXPECT_FALSE(engine().voiceOn());
    EXPECT_FALSE(onDevice()->isListening());
    EXPECT_FALSE(engine().voiceStatusText());

    // The same recogniser, set up again: now with the script's vocabulary.
    AlignmentConfig config = engine().alignmentConfig();
    config.useScriptVocabulary = true;
    engine().applyAlignmentConfig(config);
    OnDeviceSpeechRecognizer* first = onDevice();
    screen->toggleVoice();
    run();
    EXPECT_EQ(onDevice(), first);
    EXPECT_EQ(onDeviceMade, 1);
    EXPECT_TRUE(onDevice()->isListening());
    EXPECT_EQ(onDevice()->contextualStrings, engine().scriptVocabulary());
    EXPECT_FALSE(onDevice()->contextualStrings.isEmpty());

    // The journal holds each switch, and each audio report with the call state first.
    EXPECT_EQ(events(QStringLiteral("voice")), (std::vector<QJsonArray>{{1}, {0}, {1}}));
    onDevice()->probe().send({QStringLiteral("level"), 12, -30.5});
    run();
    ASSERT_FALSE(events(QStringLiteral("audio")).empty());
    // The leading 0 is put in front by the screen and says that no call is joined; the rest is the
    // report as the probe sent it.
    EXPECT_EQ(events(QStringLiteral("audio")).back(), (QJsonArray{0, QStringLiteral("level"), 12, -30.5}));
}

// The recogniser looks for the reader where the line is as the voice starts,
// and again wherever the hand puts the text while it listens.
TEST_F(ReadingSpeechTest, TheRecognizerLooksForTheReaderFromTheLineAndFromWhereTheHandPutsIt)
{
    screen->toggleVoice();
    run();
    ASSERT_EQ(speech->runs.size(), 1u);
    // The same request is asked again after the voice has gone off, to show that it is no longer
    // told anything. The fake engine's list of runs keeps it alive until then.
    RecognitionRequest& request = *speech->runs.back()->request;
    // The place is where the current word starts in the text, not the number of the word.
    EXPECT_EQ(request.takeReaderPlace(), engine().words()[std::size_t(engine().matchedWordIndex())].start);
    EXPECT_EQ(request.takeReaderPlace(), std::nullopt) << "taken once";

    engine().jumpToStart();
    // A move by hand while listening sets a new place, although the first one has been taken. The
    // start of the text is 0.
    EXPECT_EQ(request.takeReaderPlace(), 0);

    // With the voice off, the hand places no one.
    screen->toggleVoice();
    engine().jumpToStart();
    EXPECT_EQ(request.takeReaderPlace(), std::nullopt);
}

TEST_F(ReadingSpeechTest, TheModelIsPreparedForTheScriptAsTheScreenOpens)
{
    // Before any V: the recogniser is chosen and its model prepared for the text shown.
    ASSERT_EQ(speech->prepared.size(), 1u);
    EXPECT_EQ(speech->prepared[0].scriptText, engine().sourceText());
    EXPECT_TRUE(onDevice());
    EXPECT_FALSE(onDevice()->isListening());

    screen->toggleVoice();
    run();
    EXPECT_TRUE(onDevice()->isListening());
    // Compares the whole request for a model, not just its text. If the two differed, the work
    // done at opening would be wasted and the first press would wait for a second model.
    EXPECT_EQ(speech->prepared.back(), speech->prepared[0]) << "the start asks for the same model";
    EXPECT_EQ(onDeviceMade, 1);
}

TEST_F(ReadingSpeechTest, ForATextLaidOutInStepsTheModelIsPreparedOnceTheTextIsShown)
{
    // Both are made from the whole text in the background: one after the other.
    screen->disappear();
    QString text;
    // Grows the text by whole lines until it reaches the size from which the controller lays it
    // out in steps, so the test keeps up if that limit changes.
    while (text.size() < PrompterTextController::kLaidOutInStepsFrom)
        text += QStringLiteral("Bonjour à toutes et à tous, bienvenue dans cet épisode.\n");
    screen = makeScreen(addScript(QStringLiteral("Long"), text));
    // Counts requests for this text alone, because SetUp has already had a model prepared for its
    // own short script.
    const auto preparedForIt = [&] {
        return std::count_if(speech->prepared.begin(), speech->prepared.end(),
                             [&](const RecognitionVocabulary& v) { return v.scriptText == engine().sourceText(); });
    };
    screen->appear();
    // What the screen's view asks as it appears.
    PrompterTextController& controller = engine().textController();
    controller.update(screen->attributedText(), 700, Qt::white, engine().settings().coloringOptions(),
                      engine().fontSize());
    run();
    ASSERT_TRUE(controller.isPreparing());
    EXPECT_EQ(preparedForIt(), 0);
    // The layout works in the background and not on the manual scheduler, so the real event loop
    // has to turn until it ends, for a minute at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPreparing(); }, 60'000));
    run();
    EXPECT_EQ(preparedForIt(), 1);
}

// An engine on a thread of its own whose preparation waits until the test opens a gate.
struct GatedEngine final : SpeechEngine {
    // Shared by the test and the engine's thread. Both flags are guarded by the one mutex and are
    // only ever set, so a wait that begins late still finds them.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
        // Takes the flag as a member pointer, so that one function serves both. The lock is
        // released before the waiting threads are woken, so they can take it straight away.
        void set(bool Gate::*flag)
        {
            {
                std::lock_guard guard(mutex);
                this->*flag = true;
            }
            changed.notify_all();
        }
        // Gives the flag's value at the end of the wait, false after a timeout. With a limit of
        // zero it simply reads the flag.
        bool waitFor(bool Gate::*flag, std::chrono::seconds limit)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, limit, [&] { return this->*flag; });
        }
    };
    explicit GatedEngine(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    void prepare(const RecognitionVocabulary&, Done done) override
    {
        // The work holds its own share of the gate and does not use the engine object, which may
        // be destroyed while the work still waits.
        thread.post([gate = gate, done] {
            gate->set(&Gate::entered);
            // The limit lets the thread end on its own even if the gate is never opened.
            gate->waitFor(&Gate::open, std::chrono::seconds(120));
            if (done)
                done(std::nullopt);
        });
    }
    std::unique_ptr<RecognitionTask> recognize(std::shared_ptr<RecognitionRequest> request,
                                               ResultHandler handler) override
    {
        return ResultChannel::task(std::make_shared<ResultChannel>(std::move(request), std::move(handler)));
    }
    std::shared_ptr<Gate> gate;
    EngineThread thread;
};

TEST_F(ReadingSpeechTest, ClosingWhileTheModelIsStillBeingBuiltDoesNotWaitForIt)
{
    auto gate = std::make_shared<GatedEngine::Gate>();
    ReadingScreen::Collaborators parts = collaborators();
    // Hands the screen a recogniser on the gated engine. The inner lambda copies the gate's
    // pointer, so the engine can be made at whatever time the recogniser asks for it.
    parts.recognizers.onDevice = [&] {
        return std::make_unique<OnDeviceSpeechRecognizer>(
            services.services(), [gate](SpeechError*) { return std::make_shared<GatedEngine>(gate); },
            device.factory());
    };
    auto reading = std::make_unique<ReadingScreen>(services.services(), *store, *session,
                                                   addScript(QStringLiteral("Long"), QStringLiteral("Un long texte")),
                                                   std::move(parts));
    reading->appear();
    reading->toggleVoice();
    run();
    // Makes sure the close happens during the preparation and not before it. A failure here leaves
    // the test before the watchdog thread exists, so no running thread is left unjoined.
    ASSERT_TRUE(gate->waitFor(&GatedEngine::Gate::entered, std::chrono::seconds(30)));

    // Should the close wait for the preparation, the gate opens after a while
    // all the same, so that the test ends.
    std::atomic<bool> closed{false};
    // Opens the gate after 300 steps of 100 ms, thirty seconds, or soon after the close is done,
    // whichever comes first.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->set(&GatedEngine::Gate::open);
    });
    reading->disappear();
    // Destroying the screen is part of what is measured, as a wait could sit in a destructor as
    // well as in disappear.
    reading.reset();
    // Read before closed is set: from then on the watchdog opens the gate in any case. If it is
    // still shut here, the close returned without the model being ready.
    const bool heldWhileClosing = !gate->waitFor(&GatedEngine::Gate::open, std::chrono::seconds(0));
    closed = true;
    // The watchdog uses closed and gate by reference, so it has to end before they go out of
    // scope.
    watchdog.join();
    EXPECT_TRUE(heldWhileClosing) << "the close waited for the model";
}

TEST_F(ReadingSpeechTest, TheColouredWordKeyAlsoStartsTheVoice)
{
    // State before the key, then state after it. The key turns on whatever is missing; when both
    // are on it takes the colour away, and it leaves the voice on in all four rows.
    struct Row {
        bool voice;
        bool highlight;
        bool voiceAfter;
        bool highlightAfter;
    };
    const Row rows[] = {
        {false, false, true, true},
        {false, true, true, true},
        {true, false, true, true},
        {true, true, true, false},
    };
    for (const Row& row : rows) {
        // Each row starts from what the previous one left, so the state is set first. The voice
        // goes before the colour, so that the second check sees anything the voice switch did to
        // it.
        if (engine().voiceOn() != row.voice)
            screen->toggleVoice();
        if (engine().highlightOn() != row.highlight)
            engine().toggleHighlight();
        // The screen's key, unlike the engine's toggleHighlight just above, which changes the
        // colour alone.
        screen->toggleHighlight();
        EXPECT_EQ(engine().voiceOn(), row.voiceAfter) << row.voice << row.highlight;
        EXPECT_EQ(engine().highlightOn(), row.highlightAfter) << row.voice << row.highlight;
        run();
    }
}

TEST_F(ReadingSpeechTest, AFailureEndsTheVoiceModeAsSwitchingItOffDoesWithoutAToast)
{
    const QString refused = speechServiceErrorText(SpeechServiceError::permissionDenied);
    // Set after the screen has opened, so it is the start asked for by V that fails and not the
    // preparation made at opening.
    speech->prepareError = SpeechError::of(SpeechServiceError::permissionDenied);
    screen->toggleVoice();
    PrompterEngineTestAccess::setHighlightOn(engine(), true);
    // Colours a word by hand, as nothing has been heard yet. The failure must remove it, just as
    // switching the voice off would.
    engine().textController().highlightWord(engine().wordRange(0));
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎙 Le texte suit ta voix"));
    run();
    EXPECT_FALSE(engine().voiceOn());
    EXPECT_EQ(engine().voiceStatusText(), QStringLiteral("🎙 ") + refused);
    EXPECT_TRUE(engine().voiceStatusIsError());
    // No toast of its own, and the one that said the voice was followed is gone.
    EXPECT_FALSE(engine().toastMessage());
    EXPECT_FALSE(engine().textController().highlightedRange());
    EXPECT_EQ(events(QStringLiteral("status")), (std::vector<QJsonArray>{{QStringLiteral("error"), refused}}));
    // The failure is written as a switch off, so the journal reads the same whether the reader or
    // an error ended the voice.
    EXPECT_EQ(events(QStringLiteral("voice")), (std::vector<QJsonArray>{{1}, {0}}));

    // The next V tries the same recogniser again.
    speech->prepareError.reset();
    screen->toggleVoice();
    run();
    EXPECT_TRUE(engine().voiceOn());
    EXPECT_EQ(onDeviceMade, 1);
    EXPECT_TRUE(onDevice()->isListening());
    EXPECT_FALSE(engine().voiceStatusIsError());

    // The dictation going away while listening ends the voice mode the same way.
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎙 Le texte suit ta voix"));
    // This error comes during a run and not from a start. The engine's code for a service that is
    // off is turned into the text for disabled dictation, and its own message is not shown.
    speech->error(SpeechError::engine(SpeechError::serviceOffCode, QStringLiteral("arrêt")));
    run();
    EXPECT_FALSE(engine().toastMessage());
    EXPECT_FALSE(engine().voiceOn());
    EXPECT_EQ(engine().voiceStatusText(),
              QStringLiteral("🎙 ") + speechServiceErrorText(SpeechServiceError::dictationDisabled));
    EXPECT_FALSE(onDevice()->isListening());
}

TEST_F(ReadingSpeechTest, AVoiceSwitchedOffWhileItsRecognizerStartsStaysOff)
{
    // Off before the start came back: nothing listens and the status line stays empty.
    screen->toggleVoice();
    // Pressed again before run, so the start is still queued. When it comes back it must notice
    // that the voice is no longer wanted.
    screen->toggleVoice();
    run();
    EXPECT_FALSE(engine().voiceOn());
    EXPECT_FALSE(engine().voiceStatusText());
    ASSERT_TRUE(onDevice());
    EXPECT_FALSE(onDevice()->isListening());

    // Switched off while a start fails: the failure is told, the voice stays off, once.
    speech->prepareError = SpeechError::of(SpeechServiceError::permissionDenied);
    screen->toggleVoice();
    screen->toggleVoice();
    run();
    EXPECT_FALSE(engine().voiceOn());
    // Two presses on and two off. The failure that arrives afterwards finds the voice already off
    // and must not add a third 0.
    EXPECT_EQ(events(QStringLiteral("voice")), (std::vector<QJsonArray>{{1}, {0}, {1}, {0}}));
}

// Does not use the other fixture, as its screen is opened in SetUp with the default recognisers,
// and these tests need their own choice in place before the screen is made.
class ReadingAnalyzerTest : public ReadingFixture {};

TEST_F(ReadingAnalyzerTest, TheAnalyzerServesWhenInstalledAndTheOnDeviceOneReplacesItForGood)
{
    ReadingScreen::Collaborators parts = collaborators();
    // Shared with the recogniser through the factory, so an error set here later reaches a start
    // that is still to come.
    auto analyzerEngine = std::make_shared<FakeEngine>();
    int analyzers = 0;
    parts.recognizers.analyzerAvailable = [] { return true; };
    parts.recognizers.analyzer = [&]() -> std::unique_ptr<SpeechRecognitionService> {
        ++analyzers;
        return std::make_unique<SpeechAnalyzerRecognizer>(
            services.services(), [&](SpeechError*) { return analyzerEngine; }, device.factory());
    };
    AlignmentConfig vocabulary = AlignmentConfig::defaults();
    vocabulary.useScriptVocabulary = true;
    // Saved before the screen is built, so that the setting is there when the screen loads its
    // configuration.
    vocabulary.save(services.defaults);
    ReadingScreen screen(services.services(), *store, *session, addScript(QStringLiteral("A"), QStringLiteral("Bienvenue dans cet épisode consacré à la lecture")),
                         std::move(parts));
    screen.appear();

    screen.toggleVoice();
    settle(services.scheduler);
    EXPECT_EQ(analyzers, 1);
    // With the analyzer reported as available it is chosen first, so the service must not be the
    // on-device type.
    EXPECT_FALSE(dynamic_cast<OnDeviceSpeechRecognizer*>(screen.speechService()));
    EXPECT_TRUE(screen.speechService()->isListening());
    screen.toggleVoice();

    // Its start fails: the on-device recogniser takes over, without the vocabulary, silently.
    analyzerEngine->prepareError = SpeechError::engine(5, QStringLiteral("modèle illisible"));
    screen.toggleVoice();
    settle(services.scheduler);
    auto* fallback = dynamic_cast<OnDeviceSpeechRecognizer*>(screen.speechService());
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->isListening());
    // The setting is on, yet this takeover start goes without the vocabulary. The next start
    // through the key, below, has it again.
    EXPECT_TRUE(fallback->contextualStrings.isEmpty());
    EXPECT_EQ(fallback->scriptText, screen.engine().sourceText());
    EXPECT_EQ(screen.engine().voiceStatusText(), QStringLiteral("🎙"));
    EXPECT_FALSE(screen.engine().voiceStatusIsError());
    EXPECT_TRUE(screen.engine().voiceOn());

    // From now on the on-device recogniser is the one, with the vocabulary again.
    screen.toggleVoice();
    screen.toggleVoice();
    settle(services.scheduler);
    EXPECT_EQ(screen.speechService(), fallback);
    // analyzerAvailable still returns true, so a count of one shows that the screen remembers the
    // failure and does not try the analyzer again.
    EXPECT_EQ(analyzers, 1);
    EXPECT_FALSE(fallback->contextualStrings.isEmpty());
    screen.disappear();
    EXPECT_FALSE(fallback->isListening());
}

} // namespace
} // namespace lisorel::test
