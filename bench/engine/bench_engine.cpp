/*
 * Measures what the prompter engine costs per frame, per heard partial transcript, per paint, per
 * layout and per position lookup, on generated scripts. The global operator new is replaced by a
 * counting one, and the frame and paint benchmarks read its counter before and after the call they
 * measure. Many benchmarks start from LoadedEngine, which loads and lays out the text and holds a
 * clock moved by hand, so the engine sees simulated time however fast the loop runs. runFrames
 * drives the tick benchmarks, and HeardReading supplies the words for those that follow a voice.
 */
#include "engine/prompterengine.h"
#include "engine/promptertextcontroller.h"
#include "reading/ui/promptertextview.h"
#include "support/enginetestservices.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// Every heap allocation of the process is counted, so a benchmark can report
// how many a frame or a paint makes (the goal is none in the steady state).
namespace {
// One total for all threads: what another thread allocates during a measured span is counted in it
// too.
std::atomic<long long> g_allocations{0};
}

// The default array new calls this one, so arrays are counted as well; direct calls to malloc are
// not.
void* operator new(std::size_t size)
{
    // Relaxed order is enough, since the counter guards no other data and only its differences are
    // used.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it to
// free. The sized form has no use for the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace lisorel;

// The 18 words of the vocabulary come round in order, so every phrase recurs through the script. A
// line ends after each 40 words: 10 000 words make 250 lines, the last one closed by its line
// break.
QString script(int words)
{
    static const QStringList vocabulary = {
        QStringLiteral("bonjour"), QStringLiteral("à"), QStringLiteral("tous"), QStringLiteral("aujourd'hui"),
        QStringLiteral("nous"), QStringLiteral("parlons"), QStringLiteral("de"), QStringLiteral("lecture"),
        QStringLiteral("et"), QStringLiteral("du"), QStringLiteral("texte"), QStringLiteral("qui"),
        QStringLiteral("défile"), QStringLiteral("doucement"), QStringLiteral("sous"), QStringLiteral("les"),
        QStringLiteral("yeux"), QStringLiteral("lecteur.")};
    QString text;
    for (int i = 0; i < words; ++i) {
        text += vocabulary[i % vocabulary.size()];
        text += (i % 40 == 39) ? QStringLiteral("\n") : QStringLiteral(" ");
    }
    return text;
}

PrompterTextController::Text attributed(const QString& text)
{
    return std::make_shared<const AttributedText>(AttributedText::plain(text));
}

// An engine with a 10 000-word script laid out at 700 points and 64 points.
struct LoadedEngine : test::EngineTestServices {
    // The clock and the other services are in the base class, so they are built before the engine
    // and outlive it.
    std::unique_ptr<PrompterEngine> engine;

    explicit LoadedEngine(int words)
    {
        engine = makeEngine();
        const QString text = script(words);
        engine->load(ScriptDocument::make(QStringLiteral("Banc"), clock.now()), text);
        // The controller gets the same characters as load() did, so that the engine's words and
        // the laid-out text agree.
        engine->textController().update(attributed(text), 700, Qt::white, engine->settings().coloringOptions(), 64);
        // A tick of zero length takes the engine through its first frame here, outside the
        // measured ones.
        engine->tick(0, clock.mediaTime());
    }
};

// Times every frame by itself, for the median and the worst frame.
void runFrames(benchmark::State& state, LoadedEngine& loaded, const std::function<void(int)>& beforeFrame)
{
    std::vector<double> micros;
    micros.reserve(std::size_t(state.max_iterations));
    int frame = 0;
    long long allocations = 0;
    for (auto _ : state) {
        // Runs before the stopwatch starts and before the counter is read, so its work is missing
        // from all four counters. It still falls within the benchmark library's own time per
        // iteration.
        beforeFrame(frame++);
        const auto start = std::chrono::steady_clock::now();
        const long long before = g_allocations.load(std::memory_order_relaxed);
        // The clock moves by the same sixtieth of a second that tick() is told, so the frame
        // length and the media time agree.
        loaded.clock.advance(1.0 / 60);
        loaded.engine->tick(1.0 / 60, loaded.clock.mediaTime());
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        const auto end = std::chrono::steady_clock::now();
        // Stored after both readings are taken, so keeping the sample adds nothing to the frame's
        // figures.
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    // The percentiles are read by position in the sorted times. With 20 000 frames the median is
    // entry 10 000 and the 99th percentile entry 19 800. At least one frame must have run, or
    // there is no entry to read and the average divides by zero.
    std::sort(micros.begin(), micros.end());
    state.counters["allocs_per_frame"] = double(allocations) / double(micros.size());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["worst_us"] = micros.back();
}

void BM_TickFixedSpeed(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    PrompterEngineTestAccess::setRunning(*loaded.engine, true);
    runFrames(state, loaded, [](int) {});
}
// 20 000 frames of a sixtieth of a second are about 333 seconds of simulated reading.
BENCHMARK(BM_TickFixedSpeed)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The engine following a reader's voice, heard word by word: each call of
// nextPartial gives the recogniser's next partial transcript (every seventh
// word misheard), which starts afresh every `utterance` words.
class HeardReading {
public:
    HeardReading(PrompterEngine& engine, int utterance) : m_utterance(utterance)
    {
        PrompterEngineTestAccess::setRunning(engine, true);
        engine.toggleVoice();
        // The words come from the engine's own list, so what is heard follows its word order.
        // Lower case and the removed full stop make them look like recognised speech.
        for (const ScriptWord& word : engine.words()) {
            QString text = word.text.toLower();
            text.remove(QLatin1Char('.'));
            m_script.push_back(text);
        }
    }
    QString nextPartial()
    {
        // The check comes before the new word is added: with an utterance of 60, the 60th call
        // returns 60 words and the 61st returns one. The place in the script is kept.
        if (m_transcript.size() >= m_utterance)
            m_transcript.clear();
        // After the last word the reading goes on from the first. The script must have at least
        // one word, or the remainder has a zero divisor.
        const QString& word = m_script[m_word % m_script.size()];
        // Counting from zero, words 6, 13, 20 and so on get an added "x". The transcript keeps the
        // misheard form until it is cleared.
        m_transcript.push_back(m_word % 7 == 6 ? word + QStringLiteral("x") : word);
        ++m_word;
        return m_transcript.join(QLatin1Char(' '));
    }

private:
    QStringList m_script;
    QStringList m_transcript;
    int m_word = 0;
    int m_utterance;
};

void BM_TickVoiceFollowing(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    HeardReading reading(*loaded.engine, 60);
    // A word heard every 0.4 s, as voice following gets it: new targets, the
    // pace, the hold and coasting all at work; the partials are not timed.
    runFrames(state, loaded, [&](int frame) {
        // 24 frames at 60 per second are 0.4 s. Over 20 000 frames this gives 834 words, well
        // short of the script's end.
        if (frame % 24 == 0)
            loaded.engine->handleHeard(reading.nextPartial());
    });
}
BENCHMARK(BM_TickVoiceFollowing)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// One partial transcript through voice following, the aligner included, as the
// transcript grows word by word up to `range(0)` words before the recogniser
// starts a new utterance.
void BM_HandleHeard(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    HeardReading reading(*loaded.engine, int(state.range(0)));
    std::vector<double> micros;
    micros.reserve(std::size_t(state.max_iterations));
    for (auto _ : state) {
        // Building the growing transcript is left out of the library's time as well as the
        // stopwatch's. The separate stopwatch also keeps the cost of pausing and resuming out of
        // the counters.
        state.PauseTiming();
        const QString text = reading.nextPartial();
        // Without this step all words would be heard at the same instant, and no pace could be
        // drawn from them.
        loaded.clock.advance(0.4);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        loaded.engine->handleHeard(text);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["worst_us"] = micros.back();
    // Shows where following ended. After 9000 words heard, an index far from 9000 tells that the
    // place was lost and that the times are those of a failed reading.
    state.counters["matched_word"] = loaded.engine->matchedWordIndex();
}
BENCHMARK(BM_HandleHeard)->Arg(60)->Arg(1000)->ArgNames({"utterance"})->Iterations(9000)->Unit(benchmark::kMicrosecond);

void BM_TimedPlayback(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    PrompterEngineTestAccess::setRunning(*loaded.engine, true);
    // The anchor carries the clock's present media time, so the first measured frame lies a
    // sixtieth of a second after it.
    PrompterEngineTestAccess::setTimedAnchor(*loaded.engine, TimedAnchor{100, 2.5, loaded.clock.mediaTime()});
    runFrames(state, loaded, [](int) {});
}
BENCHMARK(BM_TimedPlayback)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// One paint of the reading view's visible part, with the recognised word shown.
void BM_Paint(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    PrompterTextController& controller = loaded.engine->textController();
    // With argument 1 word 2000 is highlighted, and it lies within the painted part. With 0 the
    // highlight is set on the first word and then cleared, so the paint shows none.
    controller.highlightWord(loaded.engine->wordRange(state.range(0) ? 2000 : 0));
    if (!state.range(0))
        controller.highlightWord(std::nullopt);
    QImage image(700, 1000, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // Word 2000 starts 300 points below the top edge of the picture. The shift by -top brings that
    // part of the text to row 0, and the clip, in text coordinates, covers exactly the 700 by 1000
    // picture.
    const double top = *loaded.engine->wordTop(2000) - 300;
    painter.translate(0, -top);
    const QRectF clip(0, top, 700, 1000);
    controller.draw(painter, clip); // first paint: glyph caches
    long long allocations = 0;
    long long paints = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        controller.draw(painter, clip);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++paints;
    }
    state.counters["allocs_per_paint"] = double(allocations) / double(paints);
}
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->ArgNames({"highlight"})->Unit(benchmark::kMicrosecond);

// The text view repainting a screenful as the text moves one frame further:
// after the first pass every band is a copy.
void BM_ViewPaint(benchmark::State& state)
{
    test::TestServices services;
    PrompterTextController controller(services);
    PrompterTextView view(controller);
    PrompterTextView::Inputs inputs;
    inputs.attributedText = attributed(script(10000));
    inputs.columnWidth = 700;
    inputs.fontSize = 64;
    view.setInputs(inputs);
    QImage image(700, 1000, QImage::Format_ARGB32_Premultiplied);
    // Starts well down the text and moves one point per paint up to 20 599, then jumps back to 20
    // 000.
    int top = 20000;
    long long allocations = 0;
    long long paints = 0;
    // No paint goes before the loop, so the average includes the first pass, in which the bands
    // are still to be made.
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        view.render(&image, QPoint(), QRegion(0, top, 700, 1000));
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++paints;
        top = 20000 + int(paints % 600); // ten seconds of reading, then again
    }
    state.counters["allocs_per_paint"] = double(allocations) / double(paints);
}
BENCHMARK(BM_ViewPaint)->Unit(benchmark::kMicrosecond);

// The reading view's per-frame update with unchanged inputs: cache tests only.
void BM_UnchangedUpdate(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    PrompterTextController& controller = loaded.engine->textController();
    // One object is kept for the whole run, and the update before the loop takes it in. Every
    // measured call then repeats the previous one with the same pointer and the same values.
    const PrompterTextController::Text source = attributed(script(10000));
    const TextColoring::Options options = loaded.engine->settings().coloringOptions();
    controller.update(source, 700, Qt::white, options, 64);
    long long allocations = 0;
    long long updates = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(controller.update(source, 700, Qt::white, options, 64));
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++updates;
    }
    state.counters["allocs_per_update"] = double(allocations) / double(updates);
}
BENCHMARK(BM_UnchangedUpdate);

// A new text laid out in full: coloured copy, document and line table.
void BM_Layout(benchmark::State& state)
{
    test::TestServices services;
    PrompterTextController controller(services);
    const QString text = script(int(state.range(0)));
    const TextColoring::Options options;
    // Each pass hands over a newly made text object with the same characters, and making it is
    // part of the time.
    for (auto _ : state) {
        controller.update(attributed(text), 700, Qt::white, options, 64);
        benchmark::DoNotOptimize(controller.usedHeight());
    }
    state.counters["lines"] = double(controller.lineFragments().size());
}
BENCHMARK(BM_Layout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The coloured copy at the reading size of a formatted script: one bold word in
// ten, so about 2 000 runs for 10 000 words.
void BM_FormattedCopy(benchmark::State& state)
{
    test::TestServices services;
    PrompterTextController controller(services);
    const QString text = script(int(state.range(0)));
    AttributedText formatted = AttributedText::plain(text);
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font = TextFont{QString(), 24, true, false};
    int word = 0;
    // Steps from word to word: for "bonjour à" the first word is 0 to 7 and the next starts at 8,
    // past the single separator. Positions count UTF-16 units, as QString does.
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        // Words 0, 10, 20 and so on turn bold, without the space after them. Each bold run is
        // followed by a plain one, so 1000 words give about 200 runs.
        if (word++ % 10 == 0)
            formatted.setAttributes(int(start), int(end - start), bold);
        start = end + 1;
    }
    const TextColoring::Options options;
    for (auto _ : state) {
        // A new source object for each pass, so that no pass repeats the pointer of a source still
        // held from the one before.
        const auto source = std::make_shared<const AttributedText>(formatted);
        benchmark::DoNotOptimize(controller.normalizedText(source, Qt::white, options, 64));
    }
    state.counters["runs"] = double(formatted.runs().size());
}
BENCHMARK(BM_FormattedCopy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WordTop(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded.engine->wordTop(i));
        // 7919 shares no factor with 10 000, so the steps 0, 7919, 5838, 3757 reach each word once
        // before coming back to 0. Neighbouring lookups lie far apart, and the index stays below
        // 10 000.
        i = (i + 7919) % 10000;
    }
}
BENCHMARK(BM_WordTop);

void BM_WordIndex(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    const double height = loaded.engine->contentHeight();
    double y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded.engine->wordIndex(y));
        y += 997.3;
        // One subtraction is enough as long as the text is taller than one step. The remainder
        // carries over, so the next round falls on other heights.
        if (y > height)
            y -= height;
    }
}
BENCHMARK(BM_WordIndex);

void BM_FractionalWord(benchmark::State& state)
{
    LoadedEngine loaded(10000);
    const double height = loaded.engine->contentHeight();
    double y = 0;
    for (auto _ : state) {
        // A round trip from a height to a fractional word and back to an offset, so the time
        // covers both conversions.
        benchmark::DoNotOptimize(loaded.engine->offsetForWord(loaded.engine->fractionalWord(y)));
        y += 997.3;
        if (y > height)
            y -= height;
    }
}
BENCHMARK(BM_FractionalWord);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which chooses its platform when it is built. With
    // "offscreen" the widgets and fonts work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The benchmarks are called directly and app.exec() is never entered, so no event loop runs
    // around them.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
