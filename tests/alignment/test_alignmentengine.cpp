#include "alignment/alignmentengine.h"
#include "support/alignmentenginetestaccess.h"

#include "script/wordnormalization.h"
#include "script/scriptword.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

using namespace lisorel;

using Match = AlignmentEngine::Match;
using Candidate = AlignmentEngine::Candidate;

namespace {

AlignmentEngine::State& stateOf(AlignmentEngine& engine) { return AlignmentEngineTestAccess::state(engine); }
const AlignmentEngine::State& stateOf(const AlignmentEngine& engine)
{
    return AlignmentEngineTestAccess::state(engine);
}

// A script of n words: the given passages placed at their start index, "zz" (a
// short word no heard word matches) everywhere else.
QString scriptOf(int n, std::map<int, const char*> passages = {})
{
    QStringList words(n, QStringLiteral("zz"));
    for (const auto& [start, text] : passages) {
        const QStringList passage = QString::fromUtf8(text).split(' ');
        for (int i = 0; i < passage.size(); ++i)
            words[start + i] = passage[i];
    }
    return words.join(' ');
}

Match at(std::int64_t index, bool jumpedBack = false)
{
    return Match{index, jumpedBack};
}

struct Step {
    const char* heard = nullptr; // nullptr: only `before` and `check` run
    std::optional<Match> answer = std::nullopt;
    std::function<void(AlignmentEngine&)> before = {};
    std::function<void(const AlignmentEngine&)> check = {};
    int times = 1; // the same call made this many times, each with the same answer
};

struct Scenario {
    const char* name;
    QString script;
    std::vector<Step> steps;
    std::function<void(AlignmentConfig&)> configure = {};
};

// The host's re-synchronisation and lock after a manual move.
auto movedTo(std::int64_t w)
{
    return [w](AlignmentEngine& e) {
        e.resynchronize(w);
        e.lockAfterManualMove();
    };
}

const char* const passage4 = "maison jardin soleil fenêtre";

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table = {
        {"punctuation only is not a miss", "le petit chat dort",
         {{.heard = "… ! , « »", .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).consecutiveMisses, 0);
               EXPECT_TRUE(stateOf(e).heardHistory.empty());
           }}}},
        {"worked example: three words from the start", "le petit chat dort",
         {{.heard = "le petit chat", .answer = at(2), .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).matchedIndex, 2);
               EXPECT_EQ(stateOf(e).homeIndex, 2);
               EXPECT_EQ(stateOf(e).lastBestHits, 2);
           }}}},
        {"case and punctuation of the heard text do not matter", "Le petit chat, dort.",
         {{.heard = "LE Petit\u00a0chat !", .answer = at(2)}, {.heard = "petit\u2028chat\tdort", .answer = at(3)}}},
        {"a run of 3 without two hits does not move the home word", scriptOf(20, {{0, "le petit un deux"}}),
         {{.heard = "le petit un", .answer = at(2),
           .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).homeIndex, 0); }}}},
        {"a lone stop word or short word is never accepted", scriptOf(300, {{5, "dans"}, {120, "le"}}),
         {{.heard = "dans", .times = 6}, {.heard = "le", .times = 6}},
         [](AlignmentConfig& c) {
             c.wideSearchEnabled = true;
             c.missesBeforeWideSearch = 1;
             c.wideSearchMinConsecutive = 1;
         }},
        {"a single significant word one ahead is accepted", scriptOf(10, {{1, "maison"}}),
         {{.heard = "maison", .answer = at(1)}}},
        {"strict mode holds a single word and clears the pending jump", scriptOf(10, {{1, "maison"}}),
         {{.heard = "maison",
           .before = [](AlignmentEngine& e) {
               stateOf(e).strictMode = true;
               stateOf(e).pendingJump = 5;
           },
           .check = [](const AlignmentEngine& e) {
               EXPECT_FALSE(stateOf(e).pendingJump);
               EXPECT_TRUE(stateOf(e).strictMode);
               EXPECT_EQ(stateOf(e).consecutiveMisses, 1);
           }}}},
        {"strict mode accepts a run of two with two hits and ends itself", scriptOf(10, {{1, "maison jardin"}}),
         {{.heard = "maison jardin", .answer = at(2), .before = [](AlignmentEngine& e) { stateOf(e).strictMode = true; },
           .check = [](const AlignmentEngine& e) { EXPECT_FALSE(stateOf(e).strictMode); }}}},
        {"a far local jump is held, then confirmed within 4 words", scriptOf(40, {{17, "maison jardin zz soleil zz brille"}}),
         {{.heard = "maison jardin soleil", .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).pendingJump, 20);
               EXPECT_EQ(stateOf(e).consecutiveMisses, 1);
               EXPECT_EQ(stateOf(e).lastBestHits, 3);
           }},
          {.heard = "maison jardin soleil brille", .answer = at(22), .check = [](const AlignmentEngine& e) {
               EXPECT_FALSE(stateOf(e).pendingJump);
               EXPECT_EQ(stateOf(e).consecutiveMisses, 0);
           }}}},
        {"a held jump with two hits clears the pending one", scriptOf(40, {{17, "maison jardin zz soleil"}}),
         {{.heard = "maison jardin soleil", .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).pendingJump, 20); }},
          {.heard = "maison jardin", .check = [](const AlignmentEngine& e) { EXPECT_FALSE(stateOf(e).pendingJump); }},
          {.heard = "maison jardin soleil", .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).pendingJump, 20); }}}},
        {"back by 3 is a jump back, by 2 is not", scriptOf(20, {{5, passage4}}),
         {{.heard = passage4, .answer = at(8, true), .before = [](AlignmentEngine& e) { e.resynchronize(11); }},
          {.heard = "jardin soleil fenêtre", .answer = at(8, false), .before = [](AlignmentEngine& e) { e.resynchronize(10); }}}},
        {"only the last six heard words count", scriptOf(60, {{2, "voiture montagne rivière"}, {40, "maison jardin soleil fenêtre nuage cheval"}}),
         {{.heard = "voiture montagne rivière maison jardin soleil fenêtre nuage cheval",
           .answer = at(45),
           .before = [](AlignmentEngine& e) { e.resynchronize(30); },
           .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).heardHistory,
                         (std::vector<QString>{"maison", "jardin", "soleil", "fenêtre", "nuage", "cheval"}));
           }}}},
        {"the heard history keeps 30 words", "le petit chat dort",
         {{.heard = "un deux trois quatre cinq six sept huit neuf",
           .check = [](const AlignmentEngine& e) {
               ASSERT_LE(stateOf(e).heardHistory.size(), 30u);
               EXPECT_EQ(stateOf(e).heardHistory.front(), "quatre");
               EXPECT_EQ(stateOf(e).heardHistory.back(), "neuf");
           },
           .times = 6},
          {.check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).heardHistory.size(), 30u); }}}},
        {"an empty script records the tail and answers nothing", "",
         {{.heard = "bonjour", .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).heardHistory, std::vector<QString>{"bonjour"});
               EXPECT_EQ(stateOf(e).consecutiveMisses, 0);
           }}}},
        {"empty script words are skipped by scoring", "maison — jardin « soleil",
         {{.heard = "maison jardin soleil", .answer = at(4)}}},
        {"tolerance 0 takes prefixes but not one edit", "les chats mère dort",
         {{.heard = "les chat mere", .answer = at(1),
           .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).lastBestHits, 1); }}},
         [](AlignmentConfig& c) { c.matchTolerance = 0; }},
        {"visible range after the second miss; its accept moves the home word and reports its hits",
         scriptOf(120, {{70, "maison jardin soleil"}}),
         {{.heard = "maison jardin soleil",
           .answer = at(72),
           .before = [](AlignmentEngine& e) {
               stateOf(e).consecutiveMisses = 1;
               stateOf(e).recoverAfterLock = true;
               stateOf(e).visibleRange = AlignmentEngine::WordRange{60, 80};
           },
           .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).homeIndex, 72);
               EXPECT_FALSE(stateOf(e).recoverAfterLock);
               EXPECT_EQ(stateOf(e).lastBestHits, 3);
           }}}},
        {"visible range waits for the second miss", scriptOf(120, {{70, "maison jardin soleil"}}),
         {{.heard = "maison jardin soleil",
           .before = [](AlignmentEngine& e) { stateOf(e).visibleRange = AlignmentEngine::WordRange{60, 80}; }},
          {.heard = "maison jardin soleil", .answer = at(72)}}},
        {"home window when the home word lies outside the local window", scriptOf(200, {{12, passage4}}),
         {{.heard = passage4,
           .answer = at(15, true),
           .before = [](AlignmentEngine& e) {
               stateOf(e).matchedIndex = 100;
               stateOf(e).homeIndex = 10;
               stateOf(e).consecutiveMisses = 1;
           },
           .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).homeIndex, 15);
               EXPECT_EQ(stateOf(e).lastBestHits, 3);
           }}}},
        {"a lock accepts locally and counts down", "le petit chat dort",
         {{.heard = "le petit chat", .answer = at(2), .before = movedTo(0),
           .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).lockRemaining, 3); }}}},
        {"a lock narrows the look-behind to 10 words", scriptOf(100, {{35, passage4}}),
         {{.heard = passage4, .before = movedTo(50)},
          {.before = [](AlignmentEngine& e) {
               stateOf(e).lockRemaining = 0;
               stateOf(e).consecutiveMisses = 0;
           }},
          {.heard = passage4, .answer = at(38, true)}}},
        {"during a lock no widening search runs; the eighth miss recovers over the whole script",
         scriptOf(100, {{0, passage4}}),
         {{.heard = passage4, .before = [](AlignmentEngine& e) {
               movedTo(50)(e);
               stateOf(e).visibleRange = AlignmentEngine::WordRange{0, 10};
           }},
          {.heard = passage4,
           .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).lockRemaining, 4);
               EXPECT_FALSE(stateOf(e).recoverAfterLock);
           },
           .times = 6},
          {.heard = passage4, .answer = at(3, true), .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).lockRemaining, 0);
               EXPECT_FALSE(stateOf(e).recoverAfterLock);
               EXPECT_EQ(stateOf(e).homeIndex, 50);
               EXPECT_EQ(stateOf(e).lastBestHits, 3);
           }}},
         [](AlignmentConfig& c) {
             c.wideSearchEnabled = true;
             c.missesBeforeWideSearch = 1;
         }},
        {"a failed lock keeps searching the whole script until a clearing accept", scriptOf(400, {{380, passage4}}),
         {{.before = movedTo(100)},
          {.heard = "bonjour", .times = 8},
          {.check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).lockRemaining, 0);
               EXPECT_TRUE(stateOf(e).recoverAfterLock);
           }},
          {.heard = "bonjour", .check = [](const AlignmentEngine& e) { EXPECT_TRUE(stateOf(e).recoverAfterLock); }, .times = 3},
          {.heard = passage4, .answer = at(383),
           .check = [](const AlignmentEngine& e) { EXPECT_FALSE(stateOf(e).recoverAfterLock); }}}},
        {"a chain of weak extended candidates is accepted from its third on, leaving home and recovery",
         scriptOf(200, {{98, "maison jardin le"}, {103, "soleil fenêtre la"}, {108, "voiture montagne un"}}),
         {{.heard = "maison jardin le",
           .before = [](AlignmentEngine& e) {
               e.resynchronize(20);
               stateOf(e).consecutiveMisses = 1;
               stateOf(e).recoverAfterLock = true;
           },
           .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).extendedLast, 100);
               EXPECT_EQ(stateOf(e).extendedCount, 0);
           }},
          {.heard = "soleil fenêtre la", .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).extendedLast, 105);
               EXPECT_EQ(stateOf(e).extendedCount, 1);
           }},
          {.heard = "voiture montagne un", .answer = at(110), .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).homeIndex, 20);
               EXPECT_TRUE(stateOf(e).recoverAfterLock);
               EXPECT_EQ(stateOf(e).lastBestHits, 2);
               EXPECT_FALSE(stateOf(e).extendedLast);
               EXPECT_EQ(stateOf(e).extendedCount, 0);
           }}}},
        {"a chain step may be 12 words; one of 13 starts the chain again",
         scriptOf(200, {{98, "maison jardin le"}, {110, "soleil fenêtre la"}, {123, "voiture montagne un"},
                        {135, "rivière nuage le"}, {147, "cheval chemin la"}}),
         {{.heard = "maison jardin le",
           .before = [](AlignmentEngine& e) {
               e.resynchronize(20);
               stateOf(e).consecutiveMisses = 1;
           }},
          {.heard = "soleil fenêtre la", .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).extendedLast, 112);
               EXPECT_EQ(stateOf(e).extendedCount, 1);
           }},
          {.heard = "voiture montagne un", .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).extendedLast, 125);
               EXPECT_EQ(stateOf(e).extendedCount, 0);
           }},
          {.heard = "rivière nuage le"},
          {.heard = "cheval chemin la", .answer = at(149)}}},
        {"a weak candidate far from the home word does not join the chain",
         scriptOf(400, {{248, "maison jardin le"}}),
         {{.heard = "maison jardin le",
           .before = [](AlignmentEngine& e) {
               stateOf(e).matchedIndex = 200;
               stateOf(e).homeIndex = 20;
               stateOf(e).consecutiveMisses = 1;
               stateOf(e).extendedMisses = 2;
           },
           .check = [](const AlignmentEngine& e) {
               EXPECT_FALSE(stateOf(e).extendedLast);
               EXPECT_EQ(stateOf(e).extendedMisses, 0);
           }}}},
        {"three extended searches without two hits forget the chain", scriptOf(200),
         {{.heard = "bonjour",
           .before = [](AlignmentEngine& e) {
               if (stateOf(e).consecutiveMisses == 0) {
                   e.resynchronize(20);
                   stateOf(e).consecutiveMisses = 1;
                   stateOf(e).extendedLast = 100;
                   stateOf(e).extendedCount = 1;
               }
           },
           .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).extendedLast, 100); },
           .times = 2},
          {.heard = "bonjour", .check = [](const AlignmentEngine& e) {
               EXPECT_FALSE(stateOf(e).extendedLast);
               EXPECT_EQ(stateOf(e).extendedCount, 0);
               EXPECT_EQ(stateOf(e).extendedMisses, 0);
           }}}},
        {"the wide search joins after its misses and leaves the home word", scriptOf(1000, {{500, passage4}}),
         {{.heard = passage4}, {.heard = passage4, .answer = at(503), .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).homeIndex, 0);
               EXPECT_EQ(stateOf(e).lastBestHits, 3);
           }}},
         [](AlignmentConfig& c) {
             c.wideSearchEnabled = true;
             c.missesBeforeWideSearch = 2;
         }},
        // A position the reader is not at (a misheard opening matched far off):
        // after four misses in a row the reader is found wherever they read,
        // behind or ahead, and the home word moves there.
        {"without the wide search a far passage is found after four misses", scriptOf(1000, {{500, passage4}}),
         {{.heard = passage4, .times = 3},
          {.heard = passage4, .answer = at(503), .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).homeIndex, 503); }}}},
        // While the text is held (the reader speaks, nothing matches), three
        // script words heard in a row two lines back are an aside misheard: the
        // same candidate heard again does not confirm it; the reader's return to
        // the text moves the position, and so does reading on back there.
        {"in a hold, a few script words behind do not move the position",
         scriptOf(60, {{10, "maison jardin soleil fenêtre"}, {21, "voiture montagne rivière"}}),
         {{.before = [](AlignmentEngine& e) { e.resynchronize(20); }},
          {.heard = "maison jardin soleil", .before = [](AlignmentEngine& e) { stateOf(e).strictMode = true; }},
          {.heard = "maison jardin soleil bla", .before = [](AlignmentEngine& e) { stateOf(e).strictMode = true; },
           .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).matchedIndex, 20); }},
          {.heard = "bla voiture montagne", .answer = at(22), .before = [](AlignmentEngine& e) { stateOf(e).strictMode = true; }},
          {.heard = "maison jardin soleil fenêtre", .answer = at(13, true),
           .before = [](AlignmentEngine& e) { stateOf(e).strictMode = true; }}}},
        // Outside a hold, one misheard word behind is held like a big jump ahead.
        {"one word heard behind does not move the position", scriptOf(60, {{10, "maison"}}),
         {{.heard = "maison", .before = [](AlignmentEngine& e) { e.resynchronize(20); },
           .check = [](const AlignmentEngine& e) { EXPECT_EQ(stateOf(e).matchedIndex, 20); }}}},
        {"a far passage behind is found after four misses", scriptOf(1000, {{100, passage4}}),
         {{.before = [](AlignmentEngine& e) { e.resynchronize(700); }},
          {.heard = passage4, .times = 3},
          {.heard = passage4, .answer = at(103, true)}}},
        {"a jump held by the local window is confirmed by the visible range of the same call",
         scriptOf(60, {{18, "maison jardin soleil"}}),
         {{.heard = "maison jardin soleil",
           .answer = at(20),
           .before = [](AlignmentEngine& e) {
               stateOf(e).consecutiveMisses = 1;
               stateOf(e).visibleRange = AlignmentEngine::WordRange{10, 30};
           },
           .check = [](const AlignmentEngine& e) {
               EXPECT_EQ(stateOf(e).homeIndex, 20);
               EXPECT_FALSE(stateOf(e).pendingJump);
           }}},
         [](AlignmentConfig& c) { c.minConsecutiveForBigJump = 5; }},
    };
    return table;
}

} // namespace

TEST(AlignmentEngine, Scenarios)
{
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        AlignmentEngine engine;
        AlignmentConfig config;
        if (scenario.configure)
            scenario.configure(config);
        stateOf(engine).config = config.clamped();
        engine.load(ScriptWord::tokenize(scenario.script));
        int number = 0;
        for (const Step& step : scenario.steps) {
            for (int k = 0; k < step.times; ++k) {
                ++number;
                SCOPED_TRACE(testing::Message() << "call " << number << " " << (step.heard ? step.heard : "-"));
                if (step.before)
                    step.before(engine);
                if (step.heard) {
                    EXPECT_EQ(engine.process(QString::fromUtf8(step.heard)), step.answer);
                }
                if (step.check)
                    step.check(engine);
            }
        }
    }
}

TEST(AlignmentEngine, ScoresOfTheWorkedExample)
{
    AlignmentEngine engine;
    engine.load(ScriptWord::tokenize("le petit chat dort"));
    const std::vector<QString> tail{"le", "petit", "chat"};
    EXPECT_EQ(engine.score(tail, 0, 1, 4), (Candidate{2, 3.0, 3, 2, 2}));
    const std::optional<Candidate> second = engine.score(tail, 1, 2, 4);
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->score, 2.1);
    EXPECT_EQ(second->index, 2);
    EXPECT_EQ(engine.score(tail, 0, 4, 4)->index, 2);
    EXPECT_FALSE(engine.score(tail, 2, 2, 4));
    // Equal scores: the earlier start stays.
    engine.load(ScriptWord::tokenize("maison zz maison"));
    EXPECT_EQ(engine.score({"maison"}, 0, 3, 3)->index, 0);
    engine.resynchronize(2);
    EXPECT_EQ(engine.score({"maison"}, 0, 3, 3)->index, 2);
    // 50 words behind the position, three matches (3.0 − 1.0) tie with two
    // matches ahead of it (2.0): the earlier start still wins.
    engine.load(ScriptWord::tokenize(scriptOf(100, {{10, "maison jardin soleil"}, {98, "maison jardin"}})));
    engine.resynchronize(60);
    const std::optional<Candidate> tie = engine.score({"maison", "jardin", "soleil"}, 0, 100, 100);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->score, 2.0);
    EXPECT_EQ(tie->index, 12);
}

TEST(AlignmentEngine, ScoringSteps)
{
    struct Row {
        const char* name;
        const char* script;
        std::vector<QString> tail;
        Candidate expected; // score compared to within rounding
    };
    const Row rows[] = {
        {"one script word skipped", "maison zz jardin", {"maison", "jardin"}, {2, 1.3, 1, 2, 2}},
        {"two skipped right after a taken word", "maison zz zz jardin", {"maison", "jardin"}, {3, 1.2, 1, 2, 2}},
        {"two skipped need a taken word before", "zz zz jardin", {"jardin"}, {0, 0.05 - 0.8, 0, 0, 0}},
        {"a word added by the reader", "maison jardin", {"maison", "euh", "jardin"}, {1, 2.1, 1, 2, 2}},
        {"a misheard word breaks the run", "maison soleil jardin", {"maison", "bateau", "jardin"}, {2, 2.05, 1, 2, 2}},
        {"a walk ended by empty words ends on the last one", "zz — —", {"maison", "jardin"}, {2, 0.05 - 0.8, 0, 0, 0}},
        {"a short stop word is matched but not a hit", "le chat", {"le", "chat"}, {1, 2.0, 2, 1, 1}},
    };
    for (const Row& row : rows) {
        AlignmentEngine engine;
        engine.load(ScriptWord::tokenize(QString::fromUtf8(row.script)));
        const std::optional<Candidate> c = engine.score(row.tail, 0, 1, engine.wordCount());
        ASSERT_TRUE(c) << row.name;
        EXPECT_EQ(c->index, row.expected.index) << row.name;
        EXPECT_NEAR(c->score, row.expected.score, 1e-12) << row.name;
        EXPECT_EQ(c->run, row.expected.run) << row.name;
        EXPECT_EQ(c->hits, row.expected.hits) << row.name;
        EXPECT_EQ(c->recent, row.expected.recent) << row.name;
    }
}

TEST(AlignmentEngine, LoadResetsTheSearchButKeepsHostSettings)
{
    AlignmentEngine engine;
    engine.load(ScriptWord::tokenize("le petit chat dort"));
    stateOf(engine).config.lookAhead = 12;
    engine.process("le petit chat");
    stateOf(engine).strictMode = true;
    stateOf(engine).visibleRange = AlignmentEngine::WordRange{1, 3};
    engine.lockAfterManualMove();
    stateOf(engine).recoverAfterLock = true;
    stateOf(engine).pendingJump = 3;
    stateOf(engine).extendedLast = 2;
    stateOf(engine).extendedCount = stateOf(engine).extendedMisses = stateOf(engine).consecutiveMisses = 1;

    engine.load(ScriptWord::tokenize("un deux"));
    EXPECT_EQ(engine.words(), (std::vector<QString>{"un", "deux"}));
    EXPECT_EQ(stateOf(engine).matchedIndex, 0);
    EXPECT_EQ(stateOf(engine).homeIndex, 0);
    EXPECT_TRUE(stateOf(engine).heardHistory.empty());
    EXPECT_EQ(stateOf(engine).lockRemaining, 0);
    EXPECT_FALSE(stateOf(engine).recoverAfterLock);
    EXPECT_FALSE(stateOf(engine).pendingJump);
    EXPECT_FALSE(stateOf(engine).extendedLast);
    EXPECT_EQ(stateOf(engine).extendedCount + stateOf(engine).extendedMisses + stateOf(engine).consecutiveMisses, 0);
    EXPECT_TRUE(stateOf(engine).strictMode);
    EXPECT_EQ(stateOf(engine).visibleRange, (AlignmentEngine::WordRange{1, 3}));
    EXPECT_EQ(stateOf(engine).lastBestHits, 2);
    EXPECT_EQ(stateOf(engine).config.lookAhead, 12);

    // Re-synchronisation clamps to the list.
    stateOf(engine).pendingJump = 1;
    stateOf(engine).consecutiveMisses = 3;
    engine.resynchronize(99);
    EXPECT_EQ(stateOf(engine).matchedIndex, 1);
    EXPECT_EQ(stateOf(engine).homeIndex, 1);
    EXPECT_EQ(stateOf(engine).consecutiveMisses, 0);
    EXPECT_FALSE(stateOf(engine).pendingJump);
    engine.load({});
    engine.resynchronize(5);
    EXPECT_EQ(stateOf(engine).matchedIndex, 0);
}

TEST(AlignmentEngine, SignificantWords)
{
    AlignmentEngine engine;
    engine.load(ScriptWord::tokenize("chat chez très tres maison où le «» Être"));
    const bool expected[] = {true, false, false, false, true, false, false, false, false};
    for (std::int64_t i = 0; i < engine.wordCount(); ++i)
        EXPECT_EQ(engine.isSignificant(i), expected[i]) << engine.words()[std::size_t(i)].toStdString();
}

namespace {

// The grade of a heard word against a script word, rule by rule on plain
// strings, with a full Levenshtein table: no masks, no shortcuts.
double plainSimilarity(const QString& heard, const QString& script)
{
    if (heard.isEmpty() || script.isEmpty())
        return 0;
    if (heard.normalized(QString::NormalizationForm_C) == script.normalized(QString::NormalizationForm_C))
        return 1.0;
    auto characters = [](const QString& word) {
        QStringList out;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > start; end = finder.toNextBoundary()) {
            out << word.mid(start, end - start).normalized(QString::NormalizationForm_C);
            start = end;
        }
        return out;
    };
    const QStringList a = characters(heard), b = characters(script);
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype p = 0;
    while (p < n && a[p] == b[p])
        ++p;
    if (p >= 3 && p >= n - 1)
        return 0.9;
    if (a.size() < 3 || b.size() < 3)
        return 0;
    int d = 9;
    if (std::abs(a.size() - b.size()) <= 2) {
        std::vector<std::vector<int>> table(std::size_t(a.size() + 1), std::vector<int>(std::size_t(b.size() + 1)));
        for (qsizetype i = 0; i <= a.size(); ++i)
            for (qsizetype j = 0; j <= b.size(); ++j)
                table[i][j] = i == 0 ? int(j)
                    : j == 0         ? int(i)
                                     : std::min({table[i - 1][j] + 1, table[i][j - 1] + 1,
                                                 table[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        d = table[a.size()][b.size()];
    }
    if (d <= 1)
        return 0.7;
    if (d == 2 && a.size() >= 5)
        return 0.5;
    return 0;
}

// The scoring steps written plainly on strings, to check the prepared form against.
std::optional<Candidate> referenceScore(const std::vector<QString>& words, const std::vector<QString>& tail,
                                        std::int64_t lo, std::int64_t hi, std::int64_t matchedIndex, double threshold,
                                        const AlignmentEngine& engine, bool unbiased = false)
{
    // The random scripts draw from a small vocabulary: each pair is graded once.
    static QHash<QPair<QString, QString>, double> grades;
    auto similarity = [&](const QString& h, const QString& w) {
        auto found = grades.constFind({h, w});
        return found != grades.constEnd() ? *found : *grades.insert({h, w}, plainSimilarity(h, w));
    };
    auto matches = [&](const QString& h, std::int64_t p) { return similarity(h, words[p]) >= threshold; };
    auto empty = [&](std::int64_t p) { return words[p].isEmpty(); };
    auto significant = [&](std::int64_t p) { return engine.isSignificant(p); };
    const std::int64_t t = std::int64_t(tail.size()), L = std::int64_t(words.size());
    std::optional<Candidate> best;
    std::int64_t bestStart = 0;
    for (std::int64_t s = lo; s < hi; ++s) {
        std::int64_t i = 0, p = s, counted = 0, run = 0, maxRun = 0, hits = 0, recent = 0, lastEnd = -1;
        double total = 0;
        while (i < t && p < L) {
            while (p < L && empty(p))
                ++p;
            if (p >= L)
                break;
            const QString& h = tail[i];
            if (matches(h, p)) {
                counted++, run++;
                if (significant(p)) {
                    hits++;
                    if (i >= t - 3)
                        recent++;
                }
                total += similarity(h, words[p]);
                maxRun = std::max(maxRun, run);
                i++, p++, lastEnd = p;
            } else if (i < t - 1 && matches(tail[i + 1], p)) {
                total += 0.1, run = 0, i++;
            } else {
                const std::int64_t j = i++;
                if (p + 1 < L && !empty(p + 1) && matches(h, p + 1)) {
                    total += 0.3, counted++;
                    if (significant(p + 1)) {
                        hits++;
                        if (j >= t - 3)
                            recent++;
                    }
                    p += 2, lastEnd = p, run = 1, maxRun = std::max<std::int64_t>(maxRun, 1);
                } else if (lastEnd == p && p + 2 < L && significant(p + 2) && matches(h, p + 2)) {
                    total += 0.2, counted++, hits++;
                    if (j >= t - 3)
                        recent++;
                    p += 3, lastEnd = p, run = 1, maxRun = std::max<std::int64_t>(maxRun, 1);
                } else {
                    total += 0.05, counted++, run = 0, p++;
                }
            }
        }
        if (counted == 0)
            continue;
        double score = total - (counted == 1 ? 0.8 : 0)
            - (s < matchedIndex && !unbiased ? 0.02 * double(matchedIndex - s) : 0);
        // Unbiased, equal scores go to the start nearest the position.
        if (!best || score > best->score
            || (unbiased && score == best->score && std::abs(s - matchedIndex) < std::abs(bestStart - matchedIndex))) {
            best = Candidate{std::max((lastEnd >= 0 ? lastEnd : p) - 1, lo), score, maxRun, hits, recent};
            bestStart = s;
        }
    }
    return best;
}

// The aligner's call written step by step on the reference scoring, with every
// field of its own, to run side by side with the engine.
struct PlainAligner {
    enum Stage { local, range, recovery, extended, wide };

    PlainAligner(const AlignmentEngine& engine, const AlignmentConfig& config) : engine(engine), config(config) {}

    const AlignmentEngine& engine; // for the words and their significance only
    AlignmentConfig config;
    std::int64_t matchedIndex = 0, homeIndex = 0, consecutiveMisses = 0, extendedCount = 0, extendedMisses = 0,
                 lastBestHits = 0, lockRemaining = 0;
    std::optional<AlignmentEngine::WordRange> visibleRange;
    std::vector<QString> heardHistory;
    std::optional<std::int64_t> pendingJump, extendedLast;
    bool strictMode = false, recoverAfterLock = false;

    std::int64_t count() const { return engine.wordCount(); }

    std::optional<Candidate> score(const std::vector<QString>& tail, std::int64_t lo, std::int64_t hi,
                                   bool unbiased = false) const
    {
        if (lo >= hi)
            return std::nullopt;
        return referenceScore(engine.words(), tail, lo, hi, matchedIndex, config.similarityThreshold(), engine,
                              unbiased);
    }

    std::optional<Match> accept(const Candidate& c, Stage stage)
    {
        pendingJump.reset();
        const std::int64_t old = matchedIndex;
        matchedIndex = c.index;
        if (lockRemaining > 0)
            lockRemaining -= 1;
        strictMode = false;
        extendedLast.reset();
        consecutiveMisses = 0;
        extendedCount = 0;
        extendedMisses = 0;
        lastBestHits = c.recent;
        if (stage == local || stage == range || stage == recovery)
            recoverAfterLock = false;
        if ((stage == local && c.run >= 3 && c.hits >= 2) || stage == range)
            homeIndex = c.index;
        return Match{c.index, c.index < old - 2};
    }

    std::optional<Match> rule(const Candidate& c, Stage stage)
    {
        const std::int64_t jump = c.index - matchedIndex;
        const bool away = strictMode && (jump < -2 || jump > config.maxTrustedJump);
        bool confirmation;
        if (strictMode)
            confirmation = !(c.run >= 2 && c.hits >= 2);
        else
            confirmation = (jump > config.maxTrustedJump && c.run < config.minConsecutiveForBigJump)
                || (c.run == 1 && jump >= 3 && c.hits < 2);
        if (away && c.run < 4)
            confirmation = true;
        if (!strictMode && jump < -2 && c.run < config.minConsecutiveForBigJump)
            confirmation = true;
        if (!confirmation)
            return accept(c, stage);
        if (c.hits < (away ? 2 : config.minHitsForConfirmedJump)) {
            pendingJump.reset();
            return std::nullopt;
        }
        // Away from the position, only a candidate further on confirms.
        if (pendingJump
            && (away ? *pendingJump < c.index && c.index <= *pendingJump + 4 : std::abs(*pendingJump - c.index) <= 4))
            return accept(c, stage);
        pendingJump = c.index;
        return std::nullopt;
    }

    std::optional<Match> searchRange(const std::vector<QString>& tail, std::int64_t lo, std::int64_t hi)
    {
        const std::optional<Candidate> c = score(tail, lo, hi);
        if (!c || c->run < 3 || c->hits < 2)
            return std::nullopt;
        return rule(*c, range);
    }

    std::optional<Match> process(const QString& heard)
    {
        std::vector<QString> all;
        for (const QString& piece :
             heard.toLower().split(QRegularExpression(QStringLiteral("\\s+"),
                                                      QRegularExpression::UseUnicodePropertiesOption),
                                   Qt::SkipEmptyParts)) {
            const QString word = normalizeWord(piece);
            if (!word.isEmpty())
                all.push_back(word);
        }
        if (all.empty())
            return std::nullopt;
        const std::vector<QString> tail(all.end() - std::min<std::ptrdiff_t>(std::ptrdiff_t(all.size()), 6), all.end());
        heardHistory.insert(heardHistory.end(), tail.begin(), tail.end());
        while (heardHistory.size() > 30)
            heardHistory.erase(heardHistory.begin());
        const std::int64_t n = count();
        if (n == 0)
            return std::nullopt;

        const std::int64_t lb = lockRemaining > 0 ? std::min<std::int64_t>(config.lookBehind, 10) : config.lookBehind;
        std::optional<Candidate> c
            = score(tail, std::max<std::int64_t>(matchedIndex - lb, 0), std::min(matchedIndex + config.lookAhead, n));
        lastBestHits = c ? c->recent : 0;
        if (c && c->run > 0 && (c->hits > 0 || c->run >= 3))
            if (auto m = rule(*c, local))
                return m;
        consecutiveMisses += 1;
        if (consecutiveMisses >= 2 && lockRemaining <= 0) {
            if (visibleRange)
                if (auto m = searchRange(tail, std::max<std::int64_t>(visibleRange->lower, 0),
                                         std::min(visibleRange->upper + 1, n)))
                    return m;
            if (homeIndex < matchedIndex - lb || homeIndex > matchedIndex + config.lookAhead)
                if (auto m = searchRange(tail, std::max<std::int64_t>(homeIndex - config.lookBehind, 0),
                                         std::min(homeIndex + 2 * config.lookAhead, n)))
                    return m;
        }
        if (lockRemaining > 0 && consecutiveMisses >= 8) {
            lockRemaining = 0;
            recoverAfterLock = true;
        }
        if (recoverAfterLock) {
            c = score(tail, 0, n);
            if (c && c->run >= 4 && c->hits >= 3)
                if (auto m = rule(*c, recovery))
                    return m;
        }
        if (lockRemaining <= 0 && consecutiveMisses >= 4) {
            c = score(tail, 0, n, true);
            if (c && c->run >= 4 && c->hits >= 3)
                if (auto m = rule(*c, range))
                    return m;
        }
        if (lockRemaining <= 0 && consecutiveMisses >= 2) {
            const std::int64_t e = config.extendedLookBehind;
            c = score(tail, std::max<std::int64_t>(matchedIndex - e, 0),
                      std::min(matchedIndex + std::max(config.lookAhead, e), n));
            if (!c || c->hits < 2) {
                extendedMisses += 1;
                if (extendedMisses == 3) {
                    extendedLast.reset();
                    extendedCount = 0;
                    extendedMisses = 0;
                }
            } else if (c->run >= 4 && c->hits >= 3) {
                if (auto m = rule(*c, extended))
                    return m;
            } else if (std::abs(c->index - homeIndex) > e) {
                extendedMisses = 0;
            } else if (extendedLast && *extendedLast < c->index && c->index <= *extendedLast + 12) {
                extendedCount += 1;
                extendedLast = c->index;
                extendedMisses = 0;
                if (extendedCount >= 2)
                    if (auto m = rule(*c, extended))
                        return m;
            } else if (extendedLast == c->index) {
                extendedMisses = 0;
            } else {
                extendedLast = c->index;
                extendedCount = 0;
                extendedMisses = 0;
            }
        }
        if (config.wideSearchEnabled && lockRemaining <= 0 && consecutiveMisses >= config.missesBeforeWideSearch) {
            c = score(tail, 0, n);
            if (c && c->run > 0 && c->run >= config.wideSearchMinConsecutive && (c->hits > 0 || c->run >= 3))
                if (auto m = rule(*c, wide))
                    return m;
        }
        return std::nullopt;
    }
};

} // namespace

// Random scripts over a vocabulary of near neighbours (prefixes, one and two
// edits, stop words, empty words): the prepared scoring gives the same candidate
// as the plain steps, at every tolerance.
TEST(AlignmentEngine, PreparedScoringMatchesThePlainSteps)
{
    const QStringList words = QString::fromUtf8(
        "le la un chat chats chaton maison raison saison bateau gâteau râteau mère mer mere pain plein plains "
        "bain main lait laid dans pour pourtant très tres être etre jardin jardins jardinier « — 2024 l'été été cœur")
                                       .split(' ');
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // Words over a few letters: many pairs one or two edits apart, anagrams and
    // shared prefixes, whatever their first letters.
    QStringList letterWords;
    const QString letters = QString::fromUtf8("aeinrsté");
    while (letterWords.size() < 80) {
        QString w;
        for (std::size_t k = 1 + pick(7); k > 0; --k)
            w += letters[qsizetype(pick(std::size_t(letters.size())))];
        letterWords << w;
    }
    for (int round = 0; round < 800; ++round) {
        const QStringList& vocabulary = round % 4 == 3 ? letterWords : words;
        QStringList script;
        // Long scripts too, so that starts far behind the position are cut short.
        const std::size_t n = 1 + pick(round % 2 ? 60 : 700);
        for (std::size_t i = 0; i < n; ++i)
            script << vocabulary[qsizetype(pick(std::size_t(vocabulary.size())))];
        AlignmentEngine engine;
        stateOf(engine).config.matchTolerance = std::int64_t(round % 3);
        engine.load(ScriptWord::tokenize(script.join(' ')));
        std::vector<QString> tail;
        const std::size_t t = 1 + pick(6);
        while (tail.size() < t) {
            const QString w = normalizeWord(vocabulary[qsizetype(pick(std::size_t(vocabulary.size())))]);
            if (!w.isEmpty())
                tail.push_back(w);
        }
        engine.resynchronize(std::int64_t(pick(n)));
        const std::int64_t lo = std::int64_t(pick(n)), hi = lo + std::int64_t(pick(n - std::size_t(lo)) + 1);
        const std::optional<Candidate> expected = referenceScore(
            engine.words(), tail, lo, hi, stateOf(engine).matchedIndex, stateOf(engine).config.similarityThreshold(), engine);
        const std::optional<Candidate> actual = engine.score(tail, lo, hi, engine.wordCount());
        ASSERT_EQ(actual.has_value(), expected.has_value()) << round;
        if (expected) {
            EXPECT_EQ(actual->index, expected->index) << round;
            EXPECT_EQ(actual->score, expected->score) << round;
            EXPECT_EQ(actual->run, expected->run) << round;
            EXPECT_EQ(actual->hits, expected->hits) << round;
            EXPECT_EQ(actual->recent, expected->recent) << round;
        }
    }
}

// Random readings (passages near and far, misheard and improvised words, manual
// moves with their lock, strict mode, visible words) under random settings: every
// call answers and leaves its fields as the plain steps do.
TEST(AlignmentEngine, CallsMatchThePlainSteps)
{
    const QStringList vocabulary = QString::fromUtf8(
        "le la un chat chats chaton maison raison saison bateau gâteau râteau mère mer mere pain plein plains "
        "bain main lait laid dans pour pourtant très tres être etre jardin jardins jardinier « — 2024 l'été été "
        "soleil fenêtre voiture montagne rivière nuage cheval chemin")
                                       .split(' ');
    auto state = [](const auto& a) {
        return std::tie(a.matchedIndex, a.homeIndex, a.consecutiveMisses, a.pendingJump, a.extendedLast,
                        a.extendedCount, a.extendedMisses, a.strictMode, a.lastBestHits, a.recoverAfterLock,
                        a.lockRemaining, a.heardHistory);
    };
    std::mt19937 random(11);
    auto pick = [&](std::int64_t n) { return std::uniform_int_distribution<std::int64_t>(0, n - 1)(random); };
    auto word = [&] { return vocabulary[qsizetype(pick(vocabulary.size()))]; };
    for (int round = 0; round < 150; ++round) {
        QStringList script;
        const std::int64_t n = 1 + pick(round % 3 ? 150 : 700);
        for (std::int64_t i = 0; i < n; ++i)
            script << word();
        AlignmentConfig config;
        config.lookBehind = 5 + pick(56);
        config.lookAhead = 10 + pick(141);
        config.wideSearchEnabled = pick(2) == 1;
        config.missesBeforeWideSearch = 1 + pick(5);
        config.wideSearchMinConsecutive = 1 + pick(5);
        config.maxTrustedJump = pick(12);
        config.minConsecutiveForBigJump = 1 + pick(5);
        config.extendedLookBehind = 30 + pick(371);
        config.minHitsForConfirmedJump = 2 + pick(3);
        config.matchTolerance = pick(3);
        AlignmentEngine engine;
        stateOf(engine).config = config;
        engine.load(ScriptWord::tokenize(script.join(' ')));
        PlainAligner plain(engine, config);
        for (int call = 0; call < 80; ++call) {
            switch (pick(16)) {
            case 0: { // a manual move: re-synchronisation and lock
                const std::int64_t w = pick(n + 4) - 2;
                engine.resynchronize(w);
                engine.lockAfterManualMove();
                plain.matchedIndex = plain.homeIndex = std::clamp<std::int64_t>(w, 0, n - 1);
                plain.consecutiveMisses = 0;
                plain.pendingJump.reset();
                plain.lockRemaining = 4;
                plain.recoverAfterLock = false;
                break;
            }
            case 1:
                stateOf(engine).strictMode = plain.strictMode = !plain.strictMode;
                break;
            case 2: {
                const std::int64_t lower = pick(n);
                stateOf(engine).visibleRange = plain.visibleRange = AlignmentEngine::WordRange{lower, lower + pick(60)};
                break;
            }
            case 3:
                stateOf(engine).visibleRange = plain.visibleRange = std::nullopt;
                break;
            default:
                break;
            }
            // The script read near the position, read elsewhere, misheard, or improvised.
            QStringList heard;
            const std::int64_t kind = pick(5);
            if (kind < 3) {
                const std::int64_t from = kind == 0 ? plain.matchedIndex + pick(26) - 10 : pick(n);
                for (std::int64_t i = std::max<std::int64_t>(from, 0), end = i + 1 + pick(9); i < end && i < n; ++i) {
                    if (pick(6) == 0)
                        heard << word();
                    if (pick(6) != 0)
                        heard << script[qsizetype(i)].toUpper();
                }
            } else {
                for (std::int64_t k = 1 + pick(7); k > 0; --k)
                    heard << word();
            }
            const QString text = heard.join(pick(4) == 0 ? QStringLiteral("\u00a0 ") : QStringLiteral(" "));
            SCOPED_TRACE(testing::Message() << "round " << round << " call " << call << ": " << text.toStdString());
            ASSERT_EQ(engine.process(text), plain.process(text));
            ASSERT_EQ(state(stateOf(engine)), state(plain));
        }
    }
}

namespace {

// A cooking script of 226 words, read aloud by a synthetic voice.
const char* const kCookingScript =
    "Bonjour à toutes et à tous, et bienvenue dans cette nouvelle émission sur la cuisine de saison.\n"
    "Aujourd'hui, nous allons préparer ensemble une soupe de légumes et une tarte aux pommes pour le dessert.\n"
    "Commence par laver les carottes, les poireaux et les pommes de terre à l'eau froide.\n"
    "Épluche-les avec soin, puis coupe-les en morceaux de la même taille pour qu'ils cuisent en même temps.\n"
    "Dans une grande casserole, fais fondre un peu de beurre et ajoute un oignon émincé.\n"
    "Quand l'oignon devient doré, verse les légumes et couvre-les d'eau, avec une pincée de sel.\n"
    "Laisse cuire à feu doux pendant une demi-heure, en remuant de temps en temps avec une cuillère en bois.\n"
    "Pendant ce temps, prépare la pâte de la tarte avec de la farine, du beurre, un œuf et un peu de sucre.\n"
    "Étale la pâte dans un moule, et dispose les tranches de pomme en rosace bien serrée.\n"
    "Saupoudre le tout de cannelle et de sucre roux, puis enfourne pour quarante minutes.\n"
    "Quand la soupe est prête, mixe-la finement et goûte-la pour ajuster l'assaisonnement.\n"
    "Tu peux ajouter une cuillère de crème fraîche et quelques brins de ciboulette au moment de servir.\n"
    "La tarte sort du four, dorée et parfumée, et toute la cuisine sent bon la cannelle.\n"
    "Merci de nous avoir suivis, et à la semaine prochaine pour de nouvelles recettes.";

// One partial result as the recogniser gave it (its last words), and whether
// the host held the text then (speech without an accepted word).
struct Partial {
    const char* heard;
    bool held;
};

} // namespace

// Recorded partial results of a reader who stops after "un peu de sucre" (word
// 136) for an aside ("Attendez, je bois une gorgée d'eau, voilà, c'est reparti"),
// heard as script words, then reads on at "Étale la pâte": the aside leaves the
// position where it was, the return to the text moves it.
TEST(AlignmentEngine, AnAsideHeardAsScriptWordsDoesNotMoveThePosition)
{
    const Partial aside[] = {
        {"et un peu de sucre ensemble une soupe", true},
        {"un peu de sucre ensemble une du bois", true},
        {"peu de sucre ensemble une doux pendant une", true},
        {"un peu de sucre ensemble une soupe goûte-la", true},
        {"de sucre ensemble une doux pendant une bonjour", true},
        {"ensemble une doux pendant une le tout de", true},
        {"de sucre ensemble une doux pendant une aujourd'hui", true},
        {"sucre ensemble une doux pendant une aujourd'hui bois", true},
        {"ensemble une doux pendant une aujourd'hui nous allons", true},
        {"une doux pendant une aujourd'hui nous allons sucre", true},
        {"doux pendant une aujourd'hui nous allons sur la", true},
        {"pendant une aujourd'hui nous allons sur la cuisine", true},
        {"une aujourd'hui nous allons sur la cuisine sent", true},
        {"aujourd'hui nous allons sur la cuisine sent en", true},
    };
    const Partial back[] = {
        {"cuisine sent en temps une et dispose", true},
        {"sent en temps une et dispose les tranches", true},
        {"en temps une et dispose les tranches de", true},
        {"une et dispose les tranches de pomme", true},
    };
    AlignmentEngine engine;
    engine.load(ScriptWord::tokenize(QString::fromUtf8(kCookingScript)));
    ASSERT_EQ(engine.words()[136], "sucre");
    engine.resynchronize(136);
    // The words on screen from the reading line down, ten lines of seven.
    stateOf(engine).visibleRange = AlignmentEngine::WordRange{136, 206};
    for (const Partial& p : aside) {
        stateOf(engine).strictMode = p.held;
        EXPECT_EQ(engine.process(QString::fromUtf8(p.heard)), std::nullopt) << p.heard;
        EXPECT_EQ(stateOf(engine).matchedIndex, 136);
    }
    std::optional<Match> found;
    for (const Partial& p : back) {
        stateOf(engine).strictMode = p.held;
        if ((found = engine.process(QString::fromUtf8(p.heard))))
            break;
    }
    ASSERT_TRUE(found);
    EXPECT_GE(found->index, 145); // "dispose" or a word after it
    EXPECT_LE(found->index, 150);
    EXPECT_FALSE(found->jumpedBack);
}
