// Cost of one process() call, the way the reading engine makes it for every
// partial transcript: an accept by the local window, a miss that widens to the
// visible range, the home window and the extended window, and a miss that
// searches the whole script twice (recovery after a failed lock, wide search).

#include "alignment/alignmentengine.h"
#include "script/scriptword.h"
#include "support/alignmentenginetestaccess.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <random>
#include <string>

using namespace lisorel;

namespace {

AlignmentEngine::State& stateOf(AlignmentEngine& engine) { return AlignmentEngineTestAccess::state(engine); }

// A French-looking text: frequent short function words between content words
// drawn (Zipf-like) from a large vocabulary of made-up words built from syllables,
// with some punctuation attached as in a real script.
QString frenchLikeScript(int count, unsigned seed)
{
    static const char* const function[] = {
        "le", "la", "les", "de", "des", "du", "un", "une", "et", "à", "en", "que", "qui", "dans", "pour",
        "est", "il", "elle", "nous", "vous", "on", "ne", "pas", "plus", "sur", "avec", "ce", "cette", "son",
        "sa", "ses", "au", "aux", "mais", "comme", "tout", "très", "bien", "être", "avoir", "fait", "peut",
        "je", "tu", "se", "si", "y", "où", "donc", "alors", "quand", "encore", "aussi", "leur",
    };
    static const char* const syllables[] = {
        "ma", "ri", "on", "te", "lé", "pa", "ché", "vou", "dre", "gne", "mon", "tai", "ra", "si", "con",
        "ver", "sa", "tion", "men", "ble", "ter", "ro", "ca", "pi", "lu", "fé", "don", "nè", "gri", "clo",
        "bra", "vé", "mi", "sol", "tan", "por", "qué", "ju", "ste", "ville",
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> syllable(0, int(std::size(syllables)) - 1);
    QStringList vocabulary;
    for (int i = 0; i < 12000; ++i) {
        QString word;
        const int parts = 2 + i % 3;
        for (int k = 0; k < parts; ++k)
            word += QString::fromUtf8(syllables[syllable(random)]);
        vocabulary << word;
    }
    std::uniform_real_distribution<double> unit(0, 1);
    QStringList words;
    for (int i = 0; i < count; ++i) {
        QString word;
        if (unit(random) < 0.45) {
            word = QString::fromUtf8(function[int(unit(random) * unit(random) * double(std::size(function)))]);
        } else {
            // Zipf-like: small indexes are much more frequent.
            const double x = std::pow(unit(random), 3.0);
            word = vocabulary[int(x * double(vocabulary.size() - 1))];
        }
        if (i % 11 == 10)
            word += ',';
        if (i % 17 == 16)
            word += '.';
        if (i % 23 == 0)
            word[0] = word[0].toUpper();
        words << word;
    }
    return words.join(' ');
}

struct Fixture {
    AlignmentEngine engine;
    std::vector<ScriptWord> words;
    explicit Fixture(int count)
    {
        words = ScriptWord::tokenize(frenchLikeScript(count, 2026));
        engine.load(words);
    }
    // The script's own words from `from` to `to`, as a recogniser hands them over.
    QString heard(std::int64_t from, std::int64_t to) const
    {
        QStringList parts;
        for (std::int64_t i = from; i < to; ++i)
            parts << words[std::size_t(i)].text.toLower();
        return parts.join(' ');
    }
};

// Heard words that resemble the script's (its syllables) without reading it.
const QString improvised = QStringLiteral("alors euh tu vois le problème pas dans lampe");

void localAccept(benchmark::State& state)
{
    Fixture f(int(state.range(0)));
    const std::int64_t m = f.engine.wordCount() / 2;
    const QString heard = f.heard(m - 2, m + 4);
    for (auto _ : state) {
        f.engine.resynchronize(m);
        const auto answer = f.engine.process(heard);
        if (!answer)
            state.SkipWithError("not accepted");
        benchmark::DoNotOptimize(answer);
    }
}

// The miss cases must stay misses, or they would measure an accept.
bool expectMiss(benchmark::State& state, const Fixture& f, const std::optional<AlignmentEngine::Match>& answer)
{
    benchmark::DoNotOptimize(answer);
    if (!answer)
        return true;
    static std::string why;
    why = "accepted " + std::to_string(answer->index) + ": "
        + f.heard(std::max<std::int64_t>(answer->index - 5, 0), answer->index + 1).toStdString();
    state.SkipWithError(why.c_str());
    return false;
}

void missWithWidening(benchmark::State& state)
{
    Fixture f(int(state.range(0)));
    AlignmentEngine& e = f.engine;
    const std::int64_t m = e.wordCount() / 2;
    for (auto _ : state) {
        e.resynchronize(m);
        stateOf(e).homeIndex = std::max<std::int64_t>(m - 300, 0);
        stateOf(e).consecutiveMisses = 1;
        stateOf(e).visibleRange = AlignmentEngine::WordRange{m, m + 40};
        if (!expectMiss(state, f, e.process(improvised)))
            break;
    }
}

void missWithWholeScriptSearches(benchmark::State& state)
{
    Fixture f(int(state.range(0)));
    AlignmentEngine& e = f.engine;
    stateOf(e).config.wideSearchEnabled = true;
    stateOf(e).config.missesBeforeWideSearch = 1;
    const std::int64_t m = e.wordCount() / 2;
    for (auto _ : state) {
        e.resynchronize(m);
        stateOf(e).consecutiveMisses = 1;
        stateOf(e).recoverAfterLock = true;
        if (!expectMiss(state, f, e.process(improvised)))
            break;
    }
}

void load(benchmark::State& state)
{
    Fixture f(int(state.range(0)));
    for (auto _ : state)
        f.engine.load(f.words);
}

} // namespace

BENCHMARK(localAccept)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(missWithWidening)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(missWithWholeScriptSearches)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(load)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
