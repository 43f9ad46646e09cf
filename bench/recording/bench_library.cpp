// Load and save of a full library: 300 takes, each with a 30 kB text, a
// 1 800-point time track and 20 notes (notes are saved on every keystroke).

#include "base/dates.h"
#include "recording/recordingsstore.h"
#include "support/manualtime.h"

#include <benchmark/benchmark.h>

#include "base/atomicfile.h"

#include <QTemporaryDir>

using namespace lisorel;

namespace {

Recording fullTake(int n)
{
    Recording r;
    r.id = QUuid::createUuid();
    r.title = QStringLiteral("Discours de fin d'année numéro ") + QString::number(n);
    r.take = n % 9 + 1;
    r.date = QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC).addSecs(n * 3600);
    r.duration = 1799.25;
    r.filePath = QStringLiteral("/home/zoe/Vidéos/") + r.title + QStringLiteral(".mov");
    r.bytes = 7'000'000'000 + n;
    r.person = QStringLiteral("Zoé");
    r.others = {QStringLiteral("Léo"), QStringLiteral("Inès")};
    QString text;
    while (text.size() < 30'000)
        text += QStringLiteral("Bonjour à toutes et à tous, merci d'être venus si nombreux ce soir. ");
    r.text = text;
    ReadingTrack track;
    for (int i = 0; i < 1800; ++i)
        track.push_back({i * 1.0 + 0.25, double(i * 3)});
    r.track = track;
    DerushNotes notes;
    for (int i = 0; i < 20; ++i) {
        DerushNote note;
        note.id = QUuid::createUuid();
        note.t = i * 61.37;
        note.t2 = i * 61.37 + 4.5;
        note.kind = DerushNote::Kind::coupe;
        note.text = QStringLiteral("Couper la reprise, trop lente, garder la deuxième");
        note.at = dateFromSecondsSince2001(763650000.125 + i);
        notes.push_back(note);
    }
    r.notes = notes;
    return r;
}

struct FullLibrary {
    FullLibrary()
    {
        std::vector<Recording> items;
        for (int i = 0; i < 300; ++i)
            items.push_back(fullTake(i));
        RecordingsStore store(services(), file(), credentials);
        store.setItems(items);
        store.save();
        store.flush();
    }
    Services services() { return {clock, scheduler, defaults}; }
    QString file() const { return folder.filePath(QStringLiteral("enregistrements.json")); }

    QTemporaryDir folder;
    ManualClock clock;
    ManualScheduler scheduler{&clock};
    MemoryDefaults defaults;
    MemoryCredentialStore credentials;
};

void BM_LoadLibrary(benchmark::State& state)
{
    FullLibrary library;
    for (auto _ : state) {
        RecordingsStore store(library.services(), library.file(), library.credentials);
        benchmark::DoNotOptimize(store.items().size());
    }
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keystrokes typed into a note of the entry in the middle, each saved, after
// the first save of the run (which encodes every entry).
struct NoteTyping {
    explicit NoteTyping(FullLibrary& library) : store(library.services(), library.file(), library.credentials)
    {
        keystroke();
        store.flush();
    }
    void keystroke()
    {
        store.change(edited, [&](Recording& r) {
            r.notes->at(0).text = QStringLiteral("Couper ici ") + QString::number(++count);
        });
    }

    RecordingsStore store;
    QUuid edited = store.items()[150].id;
    int count = 0;
};

// A keystroke in a note as the main thread lives it: the change and the save
// it asks for, the write itself running meanwhile on the writer thread.
void BM_KeystrokeInANote(benchmark::State& state)
{
    FullLibrary library;
    NoteTyping typing(library);
    for (auto _ : state)
        typing.keystroke();
    typing.store.flush();
}
BENCHMARK(BM_KeystrokeInANote)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A note typed into one entry, then the save that follows every keystroke,
// until it is on disk (CPU: every thread of the process).
void BM_SaveAfterANoteEdit(benchmark::State& state)
{
    FullLibrary library;
    NoteTyping typing(library);
    for (auto _ : state) {
        typing.keystroke();
        typing.store.flush();
    }
}
BENCHMARK(BM_SaveAfterANoteEdit)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The whole library encoded and written, as the first save of a run does on
// the writer thread.
void BM_SaveWholeLibrary(benchmark::State& state)
{
    FullLibrary library;
    RecordingsStore store(library.services(), library.file(), library.credentials);
    for (auto _ : state)
        benchmark::DoNotOptimize(writeFileAtomically(library.file(), encodeLibrary(store.items())));
}
BENCHMARK(BM_SaveWholeLibrary)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
