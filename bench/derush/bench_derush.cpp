// The derush window follows the player ten times a second: the notes list and the
// read-text panel must each take a small part of that tenth. Exports run on the
// main thread while the user waits. Every keystroke in a note writes the library.
#include "derush/exports.h"
#include "derush/ui/noteslist.h"
#include "derush/ui/readtextpanel.h"
#include "derush/derushviewmodel.h"
#include "recording/recordingslibrary.h"
#include "recording/credentialstore.h"
#include "recording/recordingsstore.h"
#include "derush/derushfakes.h"

#include "base/defaults.h"
#include "support/testservices.h"
#include "support/widgetbenchmain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// French prose of about `bytes` UTF-8 bytes, in sentences of about twelve words.
QString takeText(int bytes)
{
    static const QStringList words = QString::fromUtf8(
        "Aujourd’hui nous allons parler de l’été qui arrive, « déjà » ; les élèves écoutaient le professeur "
        "qui expliquait la leçon avec patience et beaucoup de précision")
                                         .split(' ');
    QString text;
    int i = 0;
    while (text.toUtf8().size() < bytes) {
        text += words[i % words.size()];
        text += (++i % 12 == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
        if (i % 60 == 0)
            text += QLatin1Char('\n');
    }
    return text;
}

// A track of `points` entries over the whole text and a movie of `seconds`.
TimeTrack takeTrack(const QString& text, int points, double seconds)
{
    const auto words = DerushText(text, {}).wordCount();
    TimeTrack track;
    for (int k = 0; k < points; ++k)
        track.push_back({seconds * k / points, qsizetype(words * k / points)});
    return track;
}

DerushNotes manyNotes(int count, double seconds)
{
    DerushNotes notes;
    const DerushNote::Kind kinds[] = {DerushNote::Kind::coupe, DerushNote::Kind::note, DerushNote::Kind::debut,
                                      DerushNote::Kind::fin, DerushNote::Kind::generale};
    for (int k = 0; k < count; ++k) {
        DerushNote note;
        note.id = QUuid::createUuid();
        note.kind = kinds[k % 5];
        if (note.kind != DerushNote::Kind::generale)
            note.t = seconds * k / count;
        if (note.kind == DerushNote::Kind::coupe)
            note.t2 = *note.t + 2.5;
        note.text = QStringLiteral("Une remarque « %1 » sur ce moment ; à revoir.").arg(k);
        note.status = DerushNote::Status(k % 4);
        note.at = QDateTime::currentDateTimeUtc();
        notes.push_back(note);
    }
    return notes;
}

// One take of 30 kB with its track and notes, reviewed by a model over fakes.
struct Review {
    explicit Review(int notes, int textBytes = 30000, int points = 1800, double seconds = 900)
    {
        DerushEntry entry;
        entry.id = id;
        entry.title = QStringLiteral("Mon discours");
        entry.text = takeText(textBytes);
        entry.track = takeTrack(*entry.text, points, seconds);
        entry.notes = manyNotes(notes, seconds);
        library.entries.push_back(entry);
        library.movies[id] = QStringLiteral("/films/prise.mov");
        model = std::make_unique<DerushViewModel>(
            services.services(), library, id,
            [this, seconds](const QString&) { return std::make_unique<FakePlayer>(services.clock, seconds); }, dialogs);
        model->setupPlayer();
    }
    TestServices services;
    FakeLibrary library;
    FakeDialogs dialogs;
    QUuid id = QUuid::createUuid();
    std::unique_ptr<DerushViewModel> model;
};

// Reports the median and the worst of the timed iterations.
void reportTimes(benchmark::State& state, std::vector<double>& seconds)
{
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
    state.counters["worst_ms"] = seconds.back() * 1e3;
}

// Times each 0.1 s tick of the review's clock, the widgets' updates included.
void timeTicks(benchmark::State& state, Review& review)
{
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        review.services.scheduler.advance(DerushViewModel::kTickInterval);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count());
    }
    reportTimes(state, times);
}

void NotesListTick(benchmark::State& state)
{
    Review review(int(state.range(0)));
    NotesColumn column(*review.model);
    column.resize(340, 700);
    column.show();
    QApplication::processEvents();
    review.model->togglePlayback();
    timeTicks(state, review);
}
BENCHMARK(NotesListTick)->Arg(500)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMillisecond);

void Export(benchmark::State& state)
{
    const auto format = ExportFormat(state.range(0));
    const QString text = takeText(30000);
    const auto derushText = std::make_shared<const DerushText>(text, takeTrack(text, 1800, 900));
    const DerushNotes notes = manyNotes(1000, 900);
    const ReadTextLookups lookups = ReadTextLookups::of(derushText);
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writeExport(buffer, format, notes, QStringLiteral("Mon discours"), lookups);
        benchmark::DoNotOptimize(buffer.data().size());
    }
    state.SetLabel(exportExtension(format).toStdString() + ", 1000 notes, 30 kB text, 1800 points");
}
BENCHMARK(Export)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void ReadTextTick(benchmark::State& state)
{
    // About 2 000 sentences of twelve words: 24 000 words of about 8 bytes.
    const int sentences = int(state.range(0));
    Review review(0, sentences * 12 * 8, sentences * 2, sentences * 4.0);
    ReadTextPanel panel(*review.model);
    panel.resize(320, 700);
    panel.show();
    QApplication::processEvents();
    state.counters["sentences"] = double(review.model->derushText()->sentences().size());
    review.model->togglePlayback();
    timeTicks(state, review);
}
BENCHMARK(ReadTextTick)->Arg(2000)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMillisecond);

// One keystroke in a note of the take under review, through the recordings
// store, which writes the whole library file after it; with the take alone and
// with a full library of 300 takes of the same size.
void Keystroke(benchmark::State& state)
{
    const int notes = int(state.range(0));
    const int entries = int(state.range(1));
    TestServices services;
    QTemporaryDir folder;
    MemoryCredentialStore credentials;
    RecordingsStore store(services.services(), folder.filePath("enregistrements.json"), credentials);
    std::vector<Recording> items;
    const QString text = takeText(30000);
    std::vector<std::array<double, 2>> track;
    for (const TrackPoint& p : takeTrack(text, 1800, 900))
        track.push_back({p.time, double(p.word)});
    for (int i = 0; i < entries; ++i) {
        Recording r;
        r.id = QUuid::createUuid();
        r.title = QStringLiteral("Mon discours");
        r.take = i + 1;
        r.date = QDateTime::currentDateTimeUtc();
        r.filePath = folder.filePath("prise.mov");
        r.text = text;
        r.track = track;
        r.notes = manyNotes(i + 1 == entries ? notes : 20, 900);
        items.push_back(r);
    }
    const QUuid reviewed = items.back().id;
    store.setItems(items);
    store.save();
    FakeDialogs dialogs;
    RecordingsLibrary library(store);
    DerushViewModel model(services.services(), library, reviewed,
                          [&](const QString&) { return std::make_unique<FakePlayer>(services.clock, 900); }, dialogs);
    NotesColumn column(model);
    column.resize(340, 700);
    column.show();
    QApplication::processEvents();
    NoteRow* row = column.list()->rows().front();
    row->textField()->setFocus();
    for (auto _ : state)
        row->textField()->insertPlainText(QStringLiteral("a"));
    state.SetLabel(std::to_string(notes) + " notes, " + std::to_string(entries) + " takes in the library file");
}
BENCHMARK(Keystroke)->Args({500, 1})->Args({500, 300})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
