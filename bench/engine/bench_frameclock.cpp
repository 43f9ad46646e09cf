// Frame pacing of QtFrameClock in a shown window that repaints at every frame,
// as the reading view does while the text moves: 600 frames, dt percentiles.
#include "engine/qtframeclock.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace lisorel;

namespace {

class ScrollingWindow final : public QRasterWindow {
public:
    double offset = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        painter.setPen(Qt::white);
        for (int line = 0; line < 30; ++line)
            painter.drawText(40, int(line * 40 - offset) % height(), QStringLiteral("Il était une fois un lisorel"));
    }
};

// Takes the values by copy, so sorting leaves the caller's list in the order the frames came. The
// list must hold at least one value, which the caller ensures by giving up on a short run first.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank: with 600 values, p = 0.50 gives 299.5 + 0.5 = 300 and p = 0.99
    // gives 593.51, cut to 593.
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void QtFrameClockPacing(benchmark::State& state)
{
    constexpr size_t kFrames = 600;
    for (auto _ : state) {
        ScrollingWindow window;
        window.resize(900, 700);
        window.show();
        QtFrameClock clock(&window);
        std::vector<double> intervals;
        intervals.reserve(kFrames);
        QEventLoop loop;
        // Ends the wait after a minute even if the clock never fires; the size check after exec()
        // then tells this apart from a full run.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        clock.start([&](double dt, double) {
            // A call with a dt of zero has no interval to measure, but it still moves and repaints
            // the window.
            if (dt > 0)
                intervals.push_back(dt);
            window.offset += 2;
            window.update();
            // Both stop here, while the locals the callback captured by reference are still alive.
            if (intervals.size() == kFrames) {
                clock.stop();
                loop.quit();
            }
        });
        loop.exec();
        if (intervals.size() < kFrames) {
            state.SkipWithError("the clock did not deliver 600 frames within a minute");
            return;
        }
        state.counters["frames"] = double(intervals.size());
        state.counters["target_ms"] = clock.period() * 1000.0;
        state.counters["p50_ms"] = percentile(intervals, 0.50) * 1000.0;
        state.counters["p99_ms"] = percentile(intervals, 0.99) * 1000.0;
        state.counters["max_ms"] = *std::max_element(intervals.begin(), intervals.end()) * 1000.0;
    }
}
BENCHMARK(QtFrameClockPacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
