/*
 * Times how the reading screen paints its frames while text scrolls, how soon it shows a first
 * frame, and how long it takes to lay out a very long shared script. Each benchmark stores its
 * text through a ScreenBench, opens a view from it and pumps the event loop through a FrameMeter,
 * which intercepts the window's update requests to time them. The view must be shown before a
 * frame is awaited, and the bench must outlive the view. Iterations report their own time by hand,
 * so setup and teardown stay out of the figures.
 */
#include "reading/ui/readingscreenview.h"
#include "script/rtf.h"
#include "script/sharedscript.h"
#include "support/enginetestservices.h"
#include "support/faketransport.h"
#include "support/stallmeter.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <time.h>

namespace {

using namespace lisorel;

const QStringList& vocabulary()
{
    static const QStringList words = {
        QStringLiteral("Bonjour"), QStringLiteral("à"), QStringLiteral("tous"), QStringLiteral("aujourd'hui"),
        QStringLiteral("nous"), QStringLiteral("parlons"), QStringLiteral("de"), QStringLiteral("lecture"),
        QStringLiteral("et"), QStringLiteral("du"), QStringLiteral("texte"), QStringLiteral("qui"),
        QStringLiteral("défile"), QStringLiteral("doucement"), QStringLiteral("sous"), QStringLiteral("les"),
        QStringLiteral("yeux"), QStringLiteral("du"), QStringLiteral("lecteur.")};
    return words;
}

// Breaks the line after every 45th word. As the vocabulary has 19 words and 45 % 19 is 7, the
// second line starts at "lecture" instead of repeating the first.
QString script(int words)
{
    QString text;
    for (int i = 0; i < words; ++i) {
        text += vocabulary()[i % vocabulary().size()];
        text += (i % 45 == 44) ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return text;
}

// Times each repaint of a window: the whole of its dispatch (every dirty widget
// painted, then the flush to the display), and the area each widget painted.
class FrameMeter final : public QObject {
public:
    // The filter sits on the application, not the window, because paint events go to each child
    // widget separately and a filter on the window would miss them.
    explicit FrameMeter(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~FrameMeter() override { qApp->removeEventFilter(this); }

    // Runs the event loop until the window has repainted once; its seconds.
    double lastCpuSeconds() const { return m_lastCpuSeconds; }
    double nextFrame()
    {
        // Waits for the frame count to change, for at most about half a second. If no repaint
        // comes in that time, the result is the duration kept from the previous one, or 0 before
        // the first.
        const int before = m_frames;
        QElapsedTimer wait;
        wait.start();
        while (m_frames == before && wait.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return m_lastSeconds;
    }
    qint64 paintedPixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // These events arrive while the window's update request is being dispatched below.
        // Returning false lets the widget paint as usual; only its area is added up.
        if (event->type() == QEvent::Paint) {
            qint64 area = 0;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                area += qint64(rect.width()) * rect.height();
            paintedPixels += area;
            // The printing happens inside the timed dispatch, so turning the trace on lengthens
            // the measured frames.
            if (qEnvironmentVariableIsSet("LISOREL_BENCH_TRACE"))
                qInfo("%s %lld", qPrintable(watched->objectName() + QLatin1Char('/') + watched->metaObject()->className()), area);
            return false;
        }
        // The sendEvent() below passes through this same filter again. m_inside lets that second
        // pass reach the window; without it the filter would call itself endlessly.
        if (watched != m_window || event->type() != QEvent::UpdateRequest || m_inside)
            return false;
        m_inside = true;
        QElapsedTimer timer;
        const double cpu = threadCpuSeconds();
        timer.start();
        QCoreApplication::sendEvent(watched, event);
        m_lastSeconds = double(timer.nsecsElapsed()) / 1e9;
        m_lastCpuSeconds = threadCpuSeconds() - cpu;
        m_inside = false;
        ++m_frames;
        // The event was already delivered by the nested send, so it is swallowed here; letting it
        // through would dispatch the same request twice.
        return true;
    }

private:
    // Time this thread ran: what painting costs without the waits for the display
    // and for the other programs of a busy machine.
    static double threadCpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

    QObject* m_window;
    double m_lastCpuSeconds = 0;
    bool m_inside = false;
    int m_frames = 0;
    double m_lastSeconds = 0;
};

// French prose of at least `bytes` bytes of UTF-8, a line break every `perLine` words.
QString prose(qsizetype bytes, int perLine)
{
    QString text;
    qsizetype size = 0;
    for (int i = 0; size < bytes; ++i) {
        const QString& word = vocabulary()[i % vocabulary().size()];
        text += word;
        text += (i % perLine == perLine - 1) ? QLatin1Char('\n') : QLatin1Char(' ');
        // Counts UTF-8 bytes, not QChars: "à" takes two bytes, plus one for the space or line
        // break after it. The last word may carry the text a few bytes past the target.
        size += word.toUtf8().size() + 1;
    }
    return text;
}

// A stored script and all that a reading screen needs around it. Members are built in the order
// declared, so the folder and the services must stay above the store and the session, whose
// constructors use them.
struct ScreenBench {
    explicit ScreenBench(int words) : ScreenBench(AttributedText::plain(script(words))) {}
    explicit ScreenBench(const AttributedText& text)
        : store(services.services(), folder.path()),
          session(services.services(), QStringLiteral("BENCH"), transports.factory())
    {
        document = store.create(QStringLiteral("Bench"));
        document.rtfData = rtfData(text);
        store.saveNow(document);
    }
    std::unique_ptr<ReadingScreenView> open()
    {
        ReadingScreen::Collaborators parts;
        parts.engine = services.collaborators();
        parts.journalFolder = journals.path();
        auto screen =
            std::make_unique<ReadingScreen>(services.services(), store, session, document, std::move(parts));
        auto view = std::make_unique<ReadingScreenView>(std::move(screen));
        view->resize(1280, 800);
        return view;
    }
    QTemporaryDir folder;
    QTemporaryDir journals;
    test::EngineTestServices services;
    ScriptStore store;
    FakeTransports transports;
    SharedSession session;
    ScriptDocument document;
};

// Returns 0 for no samples. The rank is p times the count, capped at the last index: 600 samples
// give index 300 for p = 0.5, and p = 1.0 gives 600, capped to 599, the maximum.
double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(p * double(samples.size())))];
}

// The text running at a fixed speed, one display frame after another.
void BM_FramePaint(benchmark::State& state)
{
    ScreenBench bench(int(state.range(0)));
    auto view = bench.open();
    view->show();
    // A window that isn't exposed gets no frames to time, so the run is skipped instead of
    // reporting empty waits.
    if (!QTest::qWaitForWindowExposed(view.get())) {
        state.SkipWithError("the reading screen was never shown");
        return;
    }
    PrompterEngine& engine = view->screen().engine();
    PrompterEngineTestAccess::setFontSize(engine, 64);
    PrompterEngineTestAccess::setSpeed(engine, 90);
    PrompterEngineTestAccess::setToastMessage(engine, std::nullopt);
    FrameMeter meter(view.get());
    double now = 2000;
    // A step of zero time, then one frame: the new font size and the cleared toast are painted
    // before the measured frames begin.
    engine.tick(0, now);
    meter.nextFrame();
    PrompterEngineTestAccess::setRunning(engine, true);
    std::vector<double> samples, cpu;
    // Drops the area painted by the warm-up frame, so the average covers the measured frames
    // alone.
    meter.paintedPixels = 0;
    for (auto _ : state) {
        // The engine gets a made-up clock that moves 1/60 s per iteration however long painting
        // takes, so every run scrolls through the same steps; 600 iterations make ten seconds of
        // reading.
        now += 1.0 / 60;
        engine.tick(1.0 / 60, now);
        const double seconds = meter.nextFrame();
        samples.push_back(seconds);
        cpu.push_back(meter.lastCpuSeconds());
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_p50_ms"] = percentile(cpu, 0.5) * 1e3;
    state.counters["cpu_p99_ms"] = percentile(cpu, 0.99) * 1e3;
    state.counters["p50_ms"] = percentile(samples, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(samples, 0.99) * 1e3;
    state.counters["max_ms"] = percentile(samples, 1.0) * 1e3;
    // Widgets lying over one another each count their own area, so this can exceed window_kpx,
    // which is 1024. The max() avoids dividing by zero when there are no samples.
    state.counters["painted_kpx_per_frame"] =
        double(meter.paintedPixels) / 1e3 / double(std::max<std::size_t>(samples.size(), 1));
    state.counters["window_kpx"] = 1280.0 * 800 / 1e3;
    state.SetLabel(std::to_string(state.range(0)) + " words, 64 pt, 1280x800 on " +
                   QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_FramePaint)->Arg(10000)->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);

// From building the screen to its first frame on the display.
void BM_FirstFrame(benchmark::State& state)
{
    ScreenBench bench(int(state.range(0)));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto view = bench.open();
        view->show();
        FrameMeter meter(view.get());
        meter.nextFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Closing the view and handling the events it leaves come after the time is taken, so
        // neither counts in this iteration nor spills into the next.
        view.reset();
        QCoreApplication::processEvents();
    }
    state.SetLabel(std::to_string(state.range(0)) + " words, 64 pt");
}
BENCHMARK(BM_FirstFrame)->Arg(10000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// A script as long as a "script" message may carry, received from a peer and
// stored as the receiver stores it: from building the screen to the first frame
// of the whole text laid out, and the longest the window went without painting.
// Prose, then one word a line (the most paragraphs).
void BM_OpenSharedScript(benchmark::State& state)
{
    const QString text = prose(state.range(0), int(state.range(1)));
    SharedScript shared;
    shared.text = text;
    shared.hash = scriptHash(text);
    ScreenBench bench(attributedFromSharedScript(shared));
    double stall = 0;
    for (auto _ : state) {
        // Made before the screen, so that a stall while it is being built counts too.
        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        auto view = bench.open();
        view->show();
        FrameMeter frames(view.get());
        // Hides the outer string of the same name until the end of the loop body. It refers into
        // the view's engine, so it must not be used after view.reset().
        const PrompterTextController& text = view->screen().engine().textController();
        // The character count keeps the loop waiting when nothing is being prepared but the
        // document is still nearly empty; the texts used here are far longer than 1000 characters.
        while (text.isPreparing() || text.document().characterCount() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frames.nextFrame();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stall = std::max(stall, meter.longestSeconds());
        state.counters["height_kpx"] = text.usedHeight() / 1e3;
        state.counters["lines"] = double(text.lineFragments().size());
        view.reset();
        QCoreApplication::processEvents();
    }
    state.counters["longest_stall_ms"] = stall * 1e3;
    state.SetLabel(std::to_string(text.toUtf8().size()) + " bytes, " + std::to_string(text.count(QLatin1Char('\n')) + 1) +
                   " lines, 64 pt");
}
// The third case never reaches its 1 << 30 words per line within two million bytes, so the whole
// text is a single paragraph.
BENCHMARK(BM_OpenSharedScript)->Args({2'000'000, 12})->Args({2'000'000, 1})->Args({2'000'000, 1 << 30})->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
