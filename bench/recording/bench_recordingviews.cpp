// The format a take records with, over a camera listing 100 formats, and the
// recordings section drawn again for a library of 300 entries.

#include "recording/cameraformat.h"
#include "recording/ui/recordingssection.h"
#include "support/manualtime.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>

using namespace lisorel;

namespace {

void BM_TakeFormat(benchmark::State& state)
{
    std::vector<CameraFormat> formats;
    const int heights[] = {480, 720, 1080, 1440, 2160};
    // Heights repeat every 5 formats and rates every 8, so there are 40 distinct pairs, repeated
    // from i = 40 on. For i = 9 the size is 3840 by 2160 and the rate 5 + 63 % 56 = 12.
    for (int i = 0; i < 100; ++i)
        formats.push_back({QSize(heights[i % 5] * 16 / 9, heights[i % 5]), double(5 + (i * 7) % 56)});
    for (auto _ : state) {
        // An iteration's time covers three calls, one per quality.
        for (const RecordingQuality q : {RecordingQuality::Maximum, RecordingQuality::High, RecordingQuality::Standard})
            benchmark::DoNotOptimize(takeFormat(formats, q));
    }
}
BENCHMARK(BM_TakeFormat)->Unit(benchmark::kMicrosecond);

void BM_SectionRebuild(benchmark::State& state)
{
    ManualClock clock;
    ManualScheduler scheduler(&clock);
    MemoryDefaults defaults;
    MemoryCredentialStore credentials;
    RecordingsStore store(Services{clock, scheduler, defaults}, QString(), credentials);
    std::vector<Recording> items;
    for (int i = 0; i < 300; ++i) {
        Recording r;
        r.id = QUuid::createUuid();
        r.kind = i % 3 == 0 ? Recording::Kind::Received : Recording::Kind::Mine;
        r.title = QStringLiteral("Discours numéro ") + QString::number(i);
        r.take = i % 7 + 1;
        // The stride keeps insertion order from being date order: entry 12 lies 95028 s after the
        // base date, entry 13 only 102947 % 100000 = 2947 s.
        r.date = QDateTime(QDate(2025, 3, 14), QTime(10, 5), Qt::UTC).addSecs((i * 7919) % 100000);
        r.duration = 100 + i;
        r.person = QStringLiteral("Zoé");
        if (i % 3 == 0)
            r.temoinID = QStringLiteral("0123456789abcdef0123456789abcdef");
        items.push_back(r);
    }
    store.setItems(items);
    RecordingsSection section(store);
    section.resize(300, 800);
    section.show();
    for (auto _ : state) {
        section.model().rebuild();
        // repaint() paints at once, where update() would queue a paint for an event loop that is
        // not turned here. It does nothing on a hidden widget, hence the show() above.
        section.list()->viewport()->repaint();
    }
}
BENCHMARK(BM_SectionRebuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin. A value already
    // set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
