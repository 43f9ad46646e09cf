// The on-device recogniser on a French reading of the fixture script made by
// espeak-ng: real-time factor of decoding, word accuracy, latency from the end
// of a spoken word to the first partial transcript that holds it, and the
// longest stall of the main thread while decoding runs.
#include "base/services.h"
#include "speech/audioinput.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/pocketsphinxengine.h"
#include "speech/monofeed.h"
#include "speech/scriptlanguagemodel.h"
#include "speech/sphinxdecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <thread>

namespace lisorel {
namespace {

constexpr double rate = 48000;
// A calm reading pace, as in front of a prompter.
constexpr int wordsPerMinute = 150;

// espeak-ng's French reading of a text as mono float samples at 48 kHz.
std::vector<float> speak(const QString& text)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("fr"), QStringLiteral("-s"), QString::number(wordsPerMinute), QStringLiteral("--stdout"), text});
    espeak.waitForFinished(120000);
    const QByteArray wav = espeak.readAllStandardOutput();
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-t"), QStringLiteral("wav"), QStringLiteral("-"), QStringLiteral("-t"),
                                      QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("48000"),
                                      QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"),
                                      QStringLiteral("32"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-")});
    sox.write(wav);
    sox.closeWriteChannel();
    sox.waitForFinished(120000);
    const QByteArray raw = sox.readAllStandardOutput();
    std::vector<float> samples(std::size_t(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

struct Reading {
    QString text;
    QStringList words; // as the recogniser writes them
    std::vector<float> audio;
    std::vector<double> wordEnds; // seconds
};

// The reading, and where each word ends: where the sound of the reading of the
// text up to that word stops (its last word is said a little longer than within
// the sentence, so the ends are a little late and the latencies a little short).
const Reading& reading()
{
    static const Reading r = [] {
        Reading out;
        QFile file(QStringLiteral(LISOREL_TEST_DATA "/speech/lecture.txt"));
        file.open(QIODevice::ReadOnly);
        out.text = QString::fromUtf8(file.readAll()).trimmed();
        out.audio = speak(out.text);
        const QStringList raw = out.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        std::vector<std::thread> workers;
        std::vector<double> ends(std::size_t(raw.size()), 0);
        std::atomic<int> next{0};
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&] {
                for (int k; (k = next++) < raw.size();) {
                    // Where the sound of the prefix stops, not counting the silence espeak-ng adds.
                    const std::vector<float> prefix = speak(raw.mid(0, k + 1).join(u' '));
                    std::size_t last = prefix.size();
                    while (last > 0 && std::fabs(prefix[last - 1]) < 0.01f)
                        --last;
                    ends[std::size_t(k)] = double(last) / rate;
                }
            });
        for (auto& w : workers)
            w.join();
        for (qsizetype k = 0; k < raw.size(); ++k) {
            const QString w = recognizerWord(raw[k]);
            if (w.isEmpty())
                continue;
            out.words << w;
            out.wordEnds.push_back(ends[std::size_t(k)]);
        }
        return out;
    }();
    return r;
}

// Word errors of a transcript against the reference (substitutions, insertions, deletions).
int wordErrors(const QStringList& ref, const QStringList& hyp)
{
    std::vector<int> prev(std::size_t(hyp.size()) + 1), cur(prev.size());
    for (std::size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j)
            cur[std::size_t(j)] = std::min({prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1,
                                            prev[std::size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev.back();
}

// For each reference word matched exactly by the transcript, its place in the
// transcript (a minimal-edit alignment); −1 for the others.
std::vector<qsizetype> alignedPlaces(const QStringList& ref, const QStringList& hyp)
{
    const std::size_t n = std::size_t(ref.size()), m = std::size_t(hyp.size());
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (ref[qsizetype(i - 1)] == hyp[qsizetype(j - 1)] ? 0 : 1)});
    std::vector<qsizetype> place(n, -1);
    std::size_t i = n, j = m;
    while (i > 0 && j > 0) {
        const bool same = ref[qsizetype(i - 1)] == hyp[qsizetype(j - 1)];
        if (d[i][j] == d[i - 1][j - 1] + (same ? 0 : 1)) {
            if (same)
                place[i - 1] = qsizetype(j - 1);
            --i;
            --j;
        } else if (d[i][j] == d[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return place;
}

// The reading played as by a microphone, at `speed` times real time: every
// input made for a run takes up where the last one stopped, and what is played
// while none runs is lost.
struct Tape {
    Tape(const std::vector<float>& a, double s) : audio(a), speed(s) {}
    const std::vector<float>& audio;
    const double speed;
    std::atomic<std::size_t> position{0};
    std::chrono::steady_clock::time_point started;
    bool done() const { return position.load() >= audio.size(); }
    // Seconds of audio since the tape started, at this moment.
    double now() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * speed;
    }
};

class TapeInput final : public AudioInput {
public:
    explicit TapeInput(Tape& tape) : m_tape(tape) {}
    ~TapeInput() override { stop(); }
    std::optional<QString> enableVoiceProcessing() override { return QStringLiteral("non"); }
    AudioFormat inputFormat() override { return {rate, 1}; }
    void installTap(Tap tap) override { m_tap = std::move(tap); }
    void removeTap() override {}
    std::optional<SpeechError> start() override
    {
        m_running = true;
        m_thread = std::thread([this] {
            while (!m_stop && !m_tape.done()) {
                const std::size_t at = m_tape.position.fetch_add(tapBufferFrames);
                if (at >= m_tape.audio.size())
                    break;
                auto buffer = AudioBuffer::make({rate, 1}, tapBufferFrames);
                std::copy_n(m_tape.audio.data() + at, std::min<std::size_t>(tapBufferFrames, m_tape.audio.size() - at),
                            buffer->channel(0));
                const double due = double(at + tapBufferFrames) / rate / m_tape.speed;
                std::this_thread::sleep_until(m_tape.started + std::chrono::microseconds(qint64(due * 1e6)));
                m_tap(buffer);
            }
        });
        return std::nullopt;
    }
    void stop() override
    {
        m_stop = true;
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool isRunning() const override { return m_running; }
    void setConfigurationObserver(std::function<void()>) override {}
    QString defaultInputDeviceName() const override { return QStringLiteral("fichier"); }

private:
    Tape& m_tape;
    Tap m_tap;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_running = false;
};

struct Outcome {
    QStringList transcript; // every run's last text, joined
    std::vector<std::pair<double, QStringList>> partials; // seconds since the audio started, words
    double cpuSeconds = 0; // the process's processor time while listening
    double longestStall = 0; // longest gap between two turns of the main loop, seconds
};

double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Outcome listen(double speed)
{
    const Reading& r = reading();
    Tape tape(r.audio, speed);
    OnDeviceSpeechRecognizer recognizer(
        Services::process(), [](SpeechError* why) { return PocketSphinxEngine::make(Defaults::shared(), why); },
        [&tape] { return std::make_shared<TapeInput>(tape); });
    recognizer.scriptText = r.text;
    Outcome out;
    QStringList finished, current;
    QElapsedTimer sinceLast;
    bool started = false;
    recognizer.start(
        [&](const QString& text) {
            current = text.split(u' ', Qt::SkipEmptyParts);
            out.partials.emplace_back(tape.now(), finished + current);
            sinceLast.restart();
        },
        [&](std::optional<SpeechError>) { started = true; });
    // The tape starts once the model is ready, as a reader would.
    while (!started)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double cpuBefore = processorSeconds();
    tape.started = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer beat;
    QElapsedTimer gap;
    gap.start();
    beat.setInterval(5);
    quint64 lastRun = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        out.longestStall = std::max(out.longestStall, double(gap.nsecsElapsed()) / 1e9);
        gap.restart();
        if (recognizer.currentRun() != lastRun) {
            lastRun = recognizer.currentRun();
            finished += current;
            current.clear();
        }
        // Done once the audio is played and nothing new came for two seconds.
        if (tape.done() && sinceLast.isValid() && sinceLast.elapsed() > 2000)
            loop.quit();
    });
    beat.start();
    loop.exec();
    out.cpuSeconds = processorSeconds() - cpuBefore;
    recognizer.stop();
    out.transcript = finished + current;
    if (qEnvironmentVariableIsSet("LISOREL_BENCH_VERBOSE"))
        fprintf(stderr, "heard: %s\n", qPrintable(out.transcript.join(u' ')));
    return out;
}

// The decoder alone on one core: the reading at 16 kHz, a hypothesis read after
// every tap buffer as the engine does.
void BM_SphinxDecoding(benchmark::State& state)
{
    const Reading& r = reading();
    PocketSphinxEngine::Settings settings;
    settings.acousticModel = englishAcousticModel();
    PocketSphinxEngine engine(settings);
    const auto model = engine.scriptModel({r.text, {}}, nullptr);
    auto decoder = SphinxDecoder::create(*model);
    ChannelConverter to16k(SphinxDecoder::sampleRate);
    std::vector<std::vector<std::int16_t>> chunks;
    for (std::size_t at = 0; at + tapBufferFrames <= r.audio.size(); at += tapBufferFrames) {
        auto buffer = AudioBuffer::make({rate, 1}, tapBufferFrames);
        std::copy_n(r.audio.data() + at, tapBufferFrames, buffer->channel(0));
        auto mono = to16k.convert(*buffer);
        std::vector<std::int16_t> pcm(std::size_t(mono->frames));
        for (int i = 0; i < mono->frames; ++i)
            pcm[std::size_t(i)] = std::int16_t(std::lrint(std::clamp(mono->channel(0)[i], -1.0f, 1.0f) * 32767.0f));
        chunks.push_back(std::move(pcm));
    }
    for (auto _ : state) {
        decoder->startUtterance();
        for (const auto& pcm : chunks) {
            decoder->process(pcm.data(), pcm.size());
            benchmark::DoNotOptimize(decoder->hypothesis());
        }
        decoder->endUtterance();
    }
    const double audioSeconds = double(chunks.size() * tapBufferFrames) / rate;
    state.counters["real_time_factor"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SphinxDecoding)->Iterations(2)->Unit(benchmark::kSecond);

void BM_DecodeFixtureReading(benchmark::State& state)
{
    const Reading& r = reading();
    const double audioSeconds = double(r.audio.size()) / rate;
    Outcome o;
    for (auto _ : state)
        o = listen(5.0);
    state.counters["audio_s"] = audioSeconds;
    // Processor time of the whole process (decoder, capture, main loop) per second of audio.
    state.counters["real_time_factor"] = o.cpuSeconds / audioSeconds;
    state.counters["word_accuracy_pct"] =
        100.0 * (1.0 - double(wordErrors(r.words, o.transcript)) / double(r.words.size()));
    state.counters["main_stall_ms"] = o.longestStall * 1000.0;
}
BENCHMARK(BM_DecodeFixtureReading)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PartialLatencyInRealTime(benchmark::State& state)
{
    const Reading& r = reading();
    Outcome o;
    for (auto _ : state)
        o = listen(1.0);
    // Each reference word that the last transcript holds gets the time of the
    // first partial that already read, up to that word, as the transcript does.
    std::vector<double> latencies;
    const std::vector<qsizetype> places = alignedPlaces(r.words, o.transcript);
    for (std::size_t k = 0; k < places.size(); ++k) {
        const qsizetype j = places[k];
        if (j < 0)
            continue;
        for (const auto& [at, words] : o.partials) {
            if (words.size() > j && words.mid(0, j + 1) == o.transcript.mid(0, j + 1)) {
                latencies.push_back(at - r.wordEnds[k]);
                break;
            }
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto quantile = [&](double q) {
        return latencies.empty() ? -1.0 : latencies[std::size_t(q * double(latencies.size() - 1))] * 1000.0;
    };
    state.counters["words_timed"] = double(latencies.size());
    state.counters["latency_p50_ms"] = quantile(0.5);
    state.counters["latency_p95_ms"] = quantile(0.95);
    state.counters["main_stall_ms"] = o.longestStall * 1000.0;
    state.counters["word_accuracy_pct"] =
        100.0 * (1.0 - double(wordErrors(r.words, o.transcript)) / double(r.words.size()));
}
BENCHMARK(BM_PartialLatencyInRealTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace lisorel

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
