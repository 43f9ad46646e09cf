// The store at start-up and on save with a library of 1 000 scripts of 2 000
// words, and the reading-text colouring of long dialogue scripts.

#include "script/rtf.h"
#include "script/scriptstore.h"
#include "script/textcoloring.h"
#include "support/testservices.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>

using namespace lisorel;

namespace {

// A dialogue of `words` words: a speaker label every line or so, some bold.
AttributedText dialogue(int words)
{
    static const char* const names[] = {"MARIE :", "Paul :", "Léa :", "JEAN-LUC :"};
    static const char* const vocabulary[] = {"bonjour", "alors", "écoute", "demain", "la", "maison", "très",
                                             "peut-être", "vraiment,", "rien.", "tout", "ce", "que", "tu", "dis"};
    AttributedText text;
    TextAttributes normal = AttributedText::defaultAttributes();
    TextAttributes bold = normal;
    bold.font->bold = true;
    QString line;
    int written = 0;
    // The count is checked per line, and a line's label (2 words) and bold word (1) are added
    // regardless, so a text can run up to 2 words over. The sizes used here end exactly.
    for (int i = 0; written < words; ++i) {
        line = QString::fromUtf8(names[i % 4]) + QLatin1Char(' ');
        written += 2;
        // (i * 7) % 14 is 0 or 7, so lines alternate between 6 and 13 vocabulary words. With label
        // and bold word that is 9 + 16 = 25 words per pair, and 2000 words make 160 lines.
        const int length = 6 + (i * 7) % 14;
        for (int k = 0; k < length && written < words; ++k, ++written)
            line += QString::fromUtf8(vocabulary[(i * 31 + k * 17) % 15]) + QLatin1Char(' ');
        text.append(line, normal);
        text.append(QStringLiteral("important"), bold);
        text.append(QStringLiteral("\n"), normal);
        ++written;
    }
    return text;
}

// The store is declared last so that it is destroyed first, while the services and the temporary
// directory it was given still exist.
struct Library {
    QTemporaryDir dir;
    test::TestServices services;
    ManualClock& clock = services.clock;
    std::unique_ptr<ScriptStore> store;

    Library()
    {
        store = std::make_unique<ScriptStore>(services, dir.path());
        const QByteArray rtf = rtfData(dialogue(2000));
        std::vector<ScriptDocument> scripts;
        for (int i = 0; i < 1000; ++i) {
            ScriptDocument d = ScriptDocument::make(QStringLiteral("Script %1").arg(i), clock.now());
            d.rtfData = rtf;
            scripts.push_back(d);
        }
        store->setScripts(scripts);
        // Marks each script pending, so that the flush below puts its RTF on disk for the load
        // benchmark to read.
        for (const auto& d : scripts)
            store->update(d);
        store->flushPendingWrites();
    }
};

Library& library()
{
    // Built on the first call and then shared, so the setup is paid once and a run filtered to the
    // colouring benchmarks skips it. Callers fetch it before their timed loop.
    static Library lib;
    return lib;
}

void BM_StoreLoad1000Scripts(benchmark::State& state)
{
    Library& lib = library();
    for (auto _ : state) {
        // A second store on the directory the shared one has filled; its destruction is timed
        // along with its construction.
        ScriptStore store(lib.services, lib.dir.path());
        benchmark::DoNotOptimize(store.scripts().size());
    }
}
BENCHMARK(BM_StoreLoad1000Scripts)->Unit(benchmark::kMillisecond);

void BM_StoreSaveIndex1000Scripts(benchmark::State& state)
{
    Library& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->saveIndex());
}
BENCHMARK(BM_StoreSaveIndex1000Scripts)->Unit(benchmark::kMillisecond);

// Every script pending at once (the worst debounced write): 1 000 RTF files and the index.
void BM_StoreWriteAll1000Scripts(benchmark::State& state)
{
    Library& lib = library();
    for (auto _ : state) {
        state.PauseTiming();
        // Each flush leaves nothing pending, so the scripts are marked again every round, with the
        // clock stopped to time the writes alone.
        for (const auto& d : lib.store->scripts())
            lib.store->update(d);
        state.ResumeTiming();
        lib.store->flushPendingWrites();
    }
}
BENCHMARK(BM_StoreWriteAll1000Scripts)->Unit(benchmark::kMillisecond);

// One keystroke's debounced write in a large library: one RTF file and the index.
void BM_StoreWriteOneOf1000Scripts(benchmark::State& state)
{
    Library& lib = library();
    // A copy, so it does not depend on the store's own list while update() runs. Here the update
    // is timed too.
    const ScriptDocument doc = lib.store->scripts().front();
    for (auto _ : state) {
        lib.store->update(doc);
        lib.store->flushPendingWrites();
    }
}
BENCHMARK(BM_StoreWriteOneOf1000Scripts)->Unit(benchmark::kMillisecond);

void BM_Apply(benchmark::State& state)
{
    const AttributedText text = dialogue(int(state.range(0)));
    TextColoring::Options options;
    options.boldWeight = 3;
    options.boldTint = QStringLiteral("#ffcc00");
    options.keepTextColors = true;
    const QColor base(235, 235, 235);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextColoring::apply(text, base, options));
    state.SetComplexityN(state.range(0));
}
// Two sizes ten times apart let the linear fit show whether the cost per word stays constant.
BENCHMARK(BM_Apply)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_WordSpeakers(benchmark::State& state)
{
    const QString text = dialogue(int(state.range(0))).string();
    // Tokenized outside the loop, so only the speaker lookup is timed. The words must come from
    // this same text.
    const auto words = ScriptWord::tokenize(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextColoring::wordSpeakers(text, words));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WordSpeakers)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

// This main creates no Qt application object, so a benchmark that needs widgets or an event loop
// cannot simply be added here.
BENCHMARK_MAIN();
