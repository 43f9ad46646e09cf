/*
 * Checks how heard speech moves the text. Partial transcripts enter through handleHeard, are cut
 * down to their fresh words and go to the aligner; an accepted word then sets the matched index,
 * the scroll target and the pace. The frame and run calls drive what depends on time, such as
 * holding and coasting. State that has no public getter is read through voice() and
 * PrompterEngineTestAccess, and the journal entries show what was decided.
 */
#include "voicefixture.h"

#include <QRegularExpression>

namespace lisorel::test {
namespace {

// Empty parts are skipped, so an empty text gives an empty list and not a list with one empty
// word.
QStringList list(const char* words) { return QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

TEST(TranscriptDeltaTest, FreshWordsAfterTheStaleOnes)
{
    // Stale words are those at the start of the transcript that must not count again. An absent
    // value means there are none, which differs from an empty list: a transcript equal to its
    // stale words yields no fresh value at all.
    struct Case {
        const char* words;
        std::optional<const char*> stale;
        std::optional<const char*> fresh;
        std::optional<const char*> staleAfter;
    };
    for (const Case& c : {
             Case{"bonjour à tous", std::nullopt, "bonjour à tous", std::nullopt},
             Case{"bonjour à tous", "bonjour à", "tous", "bonjour à"},
             Case{"bonjour à", "bonjour à", std::nullopt, "bonjour à"},
             // Revised or restarted: all of it counts again and the stale words go.
             Case{"bonsoir à tous", "bonjour à", "bonsoir à tous", std::nullopt},
             Case{"bonjour", "bonjour à", "bonjour", std::nullopt},
         }) {
        SCOPED_TRACE(c.words);
        // Carries an absent text over as absent, so the comparison can tell it from an empty list.
        const auto opt = [](std::optional<const char*> text) {
            return text ? std::optional<QStringList>(list(*text)) : std::nullopt;
        };
        EXPECT_EQ(transcriptDelta(list(c.words), opt(c.stale)), (TranscriptDelta{opt(c.fresh), opt(c.staleAfter)}));
    }
}

TEST_F(VoiceTest, AnAcceptedWordSetsTheTargetUnderTheNextWordAndTellsTheSession)
{
    installJournal();
    // With five words to a line, words 0 to 4 share the first line and word 5 opens the second.
    loadWords(100, 5, 40); // lines 120 points apart
    startVoice();
    std::vector<std::pair<int, int>> told;
    QObject::connect(&engine(), &PrompterEngine::localVoicePosition, &engine(),
                     [&](int word, int hits) { told.emplace_back(word, hits); });
    engine().toggleHighlight();

    // Capitals are there on purpose: the preview is in lower case, while the journal keeps the
    // text as it was heard.
    engine().handleHeard(QStringLiteral("Maison Jardin voiture"));
    EXPECT_EQ(engine().heardPreview(), QStringLiteral("maison jardin voiture"));
    EXPECT_EQ(engine().matchedWordIndex(), 2);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, 2);
    EXPECT_EQ(told[0].second, engine().voiceFollower().aligner().lastBestHits());
    // Word 3 is on the first line: its top plus the drop to the reading line.
    EXPECT_EQ(engine().targetOffset(), 80);
    // The next word is on the same line, so no fast move is started.
    EXPECT_EQ(voice().voiceFastUntil, 0);
    EXPECT_EQ(engine().textController().highlightedRange(), engine().wordRange(2));
    EXPECT_EQ(events(QStringLiteral("heard")).back(), QJsonArray{QStringLiteral("Maison Jardin voiture")});
    EXPECT_EQ(events(QStringLiteral("match")).back(), (QJsonArray{2, told[0].second, 0}));

    // The last word of the line: the next word starts a new line, so the text
    // moves there at full speed for a moment.
    engine().handleHeard(QStringLiteral("maison jardin voiture montagne rivière"));
    EXPECT_EQ(engine().matchedWordIndex(), 4);
    EXPECT_EQ(engine().targetOffset(), 120 + 80);
    EXPECT_DOUBLE_EQ(voice().voiceFastUntil, clock.mediaTime() + 1.2);

    // Words heard that match nothing: a miss with the number of fresh words.
    engine().handleHeard(QStringLiteral("maison jardin voiture montagne rivière euh alors donc voilà bref enfin"));
    EXPECT_EQ(engine().matchedWordIndex(), 4);
    ASSERT_FALSE(events(QStringLiteral("miss")).empty());
    const QJsonArray miss = events(QStringLiteral("miss")).back();
    EXPECT_EQ(miss.at(0).toInt(), 4);
    EXPECT_EQ(miss.at(3).toInt(), 11);
    EXPECT_EQ(engine().heardPreview(), QStringLiteral("montagne rivière euh alors donc voilà bref enfin"));
}

TEST_F(VoiceTest, HeardWordsOfEachPartial)
{
    // One engine takes the whole series, so words kept from one partial could leak into the next.
    // After each partial the list must equal a full split of that text alone, even when a word
    // grows from "tou" to "tous" or the text becomes empty.
    loadWords(20);
    // Growing, revised at its end, ending in white space, shorter, restarted.
    for (const char* text : {"Bonjour", "Bonjour à", "Bonjour à tou", "Bonjour à tous ", "Bonjour à tous les",
                             "Bonjour à tous le", "Bonjour  à\ttous le monde", "Bonjour à", "Au revoir", "",
                             "au revoir\nmes amis", "au revoir\nmes amis et"}) {
        SCOPED_TRACE(text);
        engine().handleHeard(QString::fromUtf8(text));
        EXPECT_EQ(voice().lastHeardWords,
                  QString::fromUtf8(text).toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
    }
}

TEST_F(VoiceTest, WordsHeardBeforeAManualMoveAreStale)
{
    loadWords(100);
    startVoice();
    engine().handleHeard(QStringLiteral("maison jardin"));
    // Everything heard up to the move becomes stale, so old words cannot pull the text back from
    // where the reader put it.
    engine().scrollBy(800); // ten lines on: the reader moved the text by hand
    EXPECT_EQ(voice().staleHeardWords, list("maison jardin"));

    // While the hand is on the text, partials are shown but not aligned.
    const std::vector<QString> history = PrompterEngineTestAccess::alignerState(engine()).heardHistory;
    engine().handleHeard(QStringLiteral("maison jardin voiture"));
    EXPECT_EQ(engine().heardPreview(), QStringLiteral("maison jardin voiture"));
    EXPECT_EQ(PrompterEngineTestAccess::alignerState(engine()).heardHistory, history);

    // The manual state wears off with time; without its end the next partial would not be aligned
    // either.
    scheduler.advance(0.8);
    ASSERT_FALSE(engine().manualScrolling());
    // Only the word that extends the stale ones reaches the aligner.
    engine().handleHeard(QStringLiteral("maison jardin voiture"));
    EXPECT_EQ(PrompterEngineTestAccess::alignerState(engine()).heardHistory.back(), QStringLiteral("voiture"));
    EXPECT_EQ(PrompterEngineTestAccess::alignerState(engine()).heardHistory.size(), history.size() + 1);

    // A restarted transcript counts in full again.
    engine().handleHeard(QStringLiteral("rocher caillou"));
    EXPECT_EQ(voice().staleHeardWords, std::nullopt);
}

TEST_F(VoiceTest, PaceFollowsAcceptedWordsWithinBounds)
{
    struct Case {
        int words;
        double seconds;
        double pace;
    };
    // The pace starts at 2.3 and an accepted sample is blended in at 0.3: 5 words in 2 s give 0.75
    // + 1.61 = 2.36. A jump of 13 words, a gap of 4 s and one of 0.3 s leave the pace alone.
    // Twelve words in 0.5 s do count, but 0.3 × 24 + 1.61 = 8.81 is capped at 4.5.
    for (const Case& c : {Case{5, 2, 0.3 * 2.5 + 0.7 * 2.3}, Case{13, 2, 2.3}, Case{5, 4, 2.3}, Case{5, 0.3, 2.3},
                          Case{1, 1, 0.3 + 0.7 * 2.3}, Case{12, 0.5, 4.5}}) {
        SCOPED_TRACE(c.words);
        // A new engine brings the pace back to its starting value, so the rows do not build on
        // each other.
        m_engine.reset();
        loadWords(60);
        engine().updatePace(10);
        const double accepted = clock.mediaTime();
        clock.advance(c.seconds);
        engine().updatePace(10 + c.words);
        EXPECT_DOUBLE_EQ(engine().wordsPerSecond(), c.pace);
        // The sample moves on even when the pace was left alone, so the next word is measured from
        // here.
        EXPECT_EQ(voice().paceSample, (PaceSample{10 + c.words, accepted + c.seconds}));
    }

    // The same word again changes nothing, not even the accept time.
    const VoiceTracking before = voice();
    // Time has to pass first, or a rewritten accept time would equal the old one and go unnoticed.
    clock.advance(1);
    engine().updatePace(voice().paceSample->index);
    EXPECT_EQ(voice(), before);
}

TEST_F(VoiceTest, HoldWhileTheReaderSpeaksOffTheText)
{
    installJournal();
    loadWords(100);
    startVoice();
    engine().handleHeard(QStringLiteral("maison jardin voiture"));
    ASSERT_GT(voice().lastAcceptTime, 0);
    // Speech goes on without a match for more than 1.2 s: the text holds.
    for (int i = 0; i < 4; ++i) {
        run(0.4);
        engine().handleHeard(QStringLiteral("maison jardin voiture et puis euh") + QString(i, QLatin1Char('h')));
    }
    run(0.1);
    EXPECT_TRUE(engine().voiceHolding());
    EXPECT_TRUE(PrompterEngineTestAccess::alignerState(engine()).strictMode);
    EXPECT_EQ(events(QStringLiteral("hold")).back(), QJsonArray{1});

    // The next accepted word ends it silently.
    const std::size_t holds = events(QStringLiteral("hold")).size();
    // These words carry on the script after "voiture", so they are accepted and the hold and the
    // strict mode end in this call.
    engine().handleHeard(QStringLiteral("maison jardin voiture montagne rivière forêt"));
    EXPECT_FALSE(engine().voiceHolding());
    EXPECT_FALSE(PrompterEngineTestAccess::alignerState(engine()).strictMode);
    run(0.1);
    // The count is unchanged after more frames: this way of ending a hold writes no entry.
    EXPECT_EQ(events(QStringLiteral("hold")).size(), holds);

    // A manual move clears the accept time: a hold then ends with an entry.
    for (int i = 0; i < 4; ++i) {
        run(0.4);
        engine().handleHeard(QStringLiteral("maison jardin voiture montagne rivière forêt bla") + QString(i, QLatin1Char('a')));
    }
    ASSERT_TRUE(engine().voiceHolding());
    engine().scrollBy(10);
    // The check comes after a frame, where the end of the hold is worked out and journalled.
    frame(1.0 / 60);
    EXPECT_FALSE(engine().voiceHolding());
    EXPECT_EQ(events(QStringLiteral("hold")).back(), QJsonArray{0});
}

TEST_F(VoiceTest, CoastingCreepsAheadOnThePaceUpToItsLimit)
{
    installJournal();
    loadWords(100);
    startVoice();
    engine().handleHeard(QStringLiteral("maison jardin voiture montagne"));
    ASSERT_EQ(engine().matchedWordIndex(), 3);
    voice().lastEvidenceTime = clock.mediaTime();
    // Speech keeps coming, evidence stays fresh, no word is accepted.
    for (int i = 0; i < 40; ++i) {
        run(0.25);
        voice().lastSpeechTime = clock.mediaTime();
        voice().lastEvidenceTime = clock.mediaTime();
    }
    const auto coasts = events(QStringLiteral("coast"));
    ASSERT_FALSE(coasts.empty());
    // Never beyond the last accepted word + autoAdvanceMaxWords + 1.
    EXPECT_EQ(coasts.back(), QJsonArray{3 + 10 + 1});
    // Coasting goes word by word: each entry is one above the last, with no jumps or repeats.
    for (std::size_t i = 1; i < coasts.size(); ++i)
        EXPECT_EQ(coasts[i].at(0).toInt(), coasts[i - 1].at(0).toInt() + 1);
    EXPECT_EQ(engine().targetOffset(), lineOffset(14));

    // Without recent speech nothing coasts.
    const std::size_t count = coasts.size();
    // Gives the engine a fresh pace sample. The speech time is no longer stamped by hand, so it
    // grows old during the three seconds.
    engine().updatePace(20);
    run(3);
    EXPECT_EQ(events(QStringLiteral("coast")).size(), count);
}

TEST_F(VoiceTest, TheAlignerSeesTheWordsOnScreen)
{
    loadWords(100);
    engine().setViewportHeight(240);
    PrompterEngineTestAccess::setOffset(engine(), 160);
    // A frame of zero length updates the engine without moving the text.
    frame(0);
    EXPECT_FALSE(PrompterEngineTestAccess::alignerState(engine()).visibleRange);
    startVoice();
    frame(0);
    // Offset 160 is line 2 (words 10 …); 400 is line 5.
    EXPECT_EQ(PrompterEngineTestAccess::alignerState(engine()).visibleRange, (AlignmentEngine::WordRange{10, 25}));
}

TEST_F(VoiceTest, ToggleVoiceAndHighlight)
{
    installJournal();
    loadWords(100);
    PrompterEngineTestAccess::setOffset(engine(), lineOffset(20));
    // A target left from before, so that its removal by the toggle can be seen. Otherwise the text
    // would still head for 500 after following had begun.
    PrompterEngineTestAccess::setTargetOffset(engine(), 500.0);
    engine().toggleVoice();
    EXPECT_TRUE(engine().voiceOn());
    EXPECT_EQ(engine().targetOffset(), std::nullopt);
    EXPECT_EQ(voice().voiceStartTime, clock.mediaTime());
    // Following starts from the word at the current position, and the engine and the aligner must
    // agree on it.
    EXPECT_EQ(engine().matchedWordIndex(), engine().wordIndex());
    EXPECT_EQ(engine().voiceFollower().aligner().matchedIndex(), engine().wordIndex());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎙 Le texte suit ta voix"));
    EXPECT_EQ(events(QStringLiteral("voice")).back(), QJsonArray{1});

    engine().toggleHighlight();
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🖍 Mot reconnu en couleur"));
    // Three words in a row from a little beyond the starting point, enough for a match and so for
    // a coloured word.
    engine().handleHeard(engine().words()[25].text + QLatin1Char(' ') + engine().words()[26].text + QLatin1Char(' ')
                         + engine().words()[27].text);
    // Without a highlight here, the later check that it is gone would prove nothing.
    ASSERT_TRUE(engine().textController().highlightedRange());

    PrompterEngineTestAccess::setVoiceStatusText(engine(), QStringLiteral("Écoute…"));
    engine().toggleVoice();
    EXPECT_FALSE(engine().voiceOn());
    EXPECT_FALSE(engine().textController().highlightedRange());
    EXPECT_FALSE(engine().voiceStatusText());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🎙 Suivi de la voix coupé"));
    EXPECT_EQ(events(QStringLiteral("voice")).back(), QJsonArray{0});

    // Turning the voice off removed the colour from the text but left the option on, so this
    // toggle switches it off.
    engine().toggleHighlight();
    EXPECT_FALSE(engine().highlightOn());
    EXPECT_EQ(engine().toastMessage(), QStringLiteral("🖍 Mot reconnu sans couleur"));
}

TEST_F(VoiceTest, ScriptVocabulary)
{
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Words come longest first, and equal lengths keep the order of the text: "courte" before
    // "phrase". Spellings that differ only in case, or in how the accent is encoded, count once
    // and the first one stays. Quotes and punctuation are stripped.
    for (const Case& c : {
             Case{"Éléphant, éléphants ; ÉLÉPHANT", {QStringLiteral("éléphants"), QStringLiteral("Éléphant")}},
             Case{"« courte » phrase: longueur... (parenthèse)",
                  {QStringLiteral("parenthèse"), QStringLiteral("longueur"), QStringLiteral("courte"),
                   QStringLiteral("phrase")}},
             Case{"E\u0301toile étoile", {QString::fromUtf8("E\u0301toile")}},
             Case{"", {}},
         }) {
        SCOPED_TRACE(c.text);
        engine().load(ScriptDocument::make(QStringLiteral("Essai"), clock.now()), QString::fromUtf8(c.text));
        EXPECT_EQ(engine().scriptVocabulary(), c.expected);
    }
    // Zero padding gives 150 different words of equal length, mot0000 to mot0149, so neither
    // repeats nor length can explain the 100 that remain.
    QString many;
    for (int i = 0; i < 150; ++i)
        many += QStringLiteral("mot%1 ").arg(i, 4, 10, QLatin1Char('0'));
    engine().load(ScriptDocument::make(QStringLiteral("Essai"), clock.now()), many);
    EXPECT_EQ(engine().scriptVocabulary().size(), 100);
}

} // namespace
} // namespace lisorel::test
