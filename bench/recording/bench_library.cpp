// Load and save of a full library: 300 takes, each with a 30 kB text, a
// 1 800-point time track and 20 notes (notes are saved on every keystroke).

#include "base/dates.h"
#include "base/manualtime.h"
#include "recording/recordingsstore.h"

#include <benchmark/benchmark.h>

#include <QJsonObject>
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

// A note typed into one entry, then the save that follows every keystroke.
void BM_SaveAfterANoteEdit(benchmark::State& state)
{
    FullLibrary library;
    RecordingsStore store(library.services(), library.file(), library.credentials);
    const QUuid edited = store.items()[150].id;
    int keystroke = 0;
    for (auto _ : state) {
        store.change(edited, [&](Recording& r) {
            r.notes->at(0).text = QStringLiteral("Couper ici ") + QString::number(++keystroke);
        });
    }
}
BENCHMARK(BM_SaveAfterANoteEdit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole library encoded and written, as on the first save of a run.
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
