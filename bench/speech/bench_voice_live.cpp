// Voice following as a reader gets it: each reading is played in real time
// into a private PulseAudio server's microphone (a pipe source fed at the
// audio's own pace), and the reading screen, V pressed, hears it through the
// application's own capture layer and recogniser; the figures come from the
// engine's matched word as it changed, on the clock.
//
// Sets are kept apart by speaker. "chosen" readings are the voices and texts
// the shipped settings were chosen on (espeak-ng's default French voice on
// lecture-choix.txt, the fr-CA speaker's "choix" prompts); "heldout" readings
// are voices and texts the choice never saw (espeak-ng's other French voices
// and variants on lecture-mesure.txt, the fr-CA speaker's "mesure" prompts).
// Each goes through four channels: as made, an 8 kHz telephone band, room
// noise and reverberation.
//
// A run takes as long as its readings: by default a few passages; --full runs
// every set on every channel (about 45 minutes; runs in separate processes,
// each with its own server, may go side by side with --benchmark_filter).
// Needs pulseaudio, pactl, espeak-ng and sox (and ffmpeg with
// asterisk-core-sounds-fr-g722 for the fr-CA sets).
#include "voicefollowing.h"

#include "base/clock.h"
#include "base/defaults.h"
#include "base/services.h"
#include "engine/prompterengine.h"
#include "engine/promptertextcontroller.h"
#include "journal/sessionjournal.h"
#include "reading/readingscreen.h"
#include "script/rtf.h"
#include "script/scriptstore.h"
#include "session/sharedsession.h"
#include "speech/ondevicespeechrecognizer.h"
#include "speech/pocketsphinxengine.h"
#include "speech/pulseaudioinput.h"
#include "speech/pulseserver.h" // tests/speech: the private sound server
#include "speech/speechrecognitionservice.h"
#include "support/faketransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace lisorel::bench {
namespace {

constexpr double kSourceRate = Reading::rate;
constexpr int kChunkFrames = 480; // 10 ms

double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the main loop until `done` holds or `seconds` have passed.
bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const double until = SystemClock::shared().mediaTime() + seconds;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || SystemClock::shared().mediaTime() > until)
            loop.quit();
    });
    tick.start();
    if (!done())
        loop.exec();
    return done();
}

// Writes a microphone's samples into a pipe source, 10 ms at a time, each
// block when its last sample would have been captured: silence, then the
// reading once asked, then silence again.
class Microphone {
public:
    explicit Microphone(const QString& fifo)
    {
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            m_thread = std::thread([this] { feed(); });
    }
    ~Microphone()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // Starts the reading; its first sample's time on the process's clock comes
    // with readingStart() once it is said.
    void say(const std::vector<float>* audio)
    {
        m_audio = audio;
        m_saying = true;
    }
    bool said() const { return m_said; }
    std::optional<double> readingStart() const
    {
        const double t = m_start;
        return t > 0 ? std::optional<double>(t) : std::nullopt;
    }

private:
    void feed()
    {
        std::vector<float> block(kChunkFrames);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        std::size_t at = 0;
        while (!m_stop) {
            next.tv_nsec += long(1e9 * kChunkFrames / kSourceRate);
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            std::fill(block.begin(), block.end(), 0.0f);
            if (m_saying && !m_said) {
                const std::vector<float>& audio = *m_audio;
                if (at == 0)
                    m_start = SystemClock::shared().mediaTime() - kChunkFrames / kSourceRate;
                const std::size_t n = std::min<std::size_t>(kChunkFrames, audio.size() - at);
                std::copy_n(audio.data() + at, n, block.data());
                at += n;
                if (at >= audio.size())
                    m_said = true;
            }
            // Nobody records: the block is lost, as a microphone's would be.
            const char* bytes = reinterpret_cast<const char*>(block.data());
            std::size_t left = block.size() * sizeof(float);
            while (left > 0 && !m_stop) {
                const ssize_t w = ::write(m_fd, bytes, left);
                if (w <= 0)
                    break;
                bytes += w;
                left -= std::size_t(w);
            }
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_saying{false};
    std::atomic<bool> m_said{false};
    std::atomic<double> m_start{0};
    const std::vector<float>* m_audio = nullptr;
};

// The private server of the process, made by the first reading.
std::unique_ptr<test::PulseServer>& madeServer()
{
    static std::unique_ptr<test::PulseServer> made;
    return made;
}

// The private server and its microphone's FIFO, one for the process.
test::PulseServer* server(QString* fifo, QString* error)
{
    std::unique_ptr<test::PulseServer>& made = madeServer();
    static QString pipe;
    static QString why;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto s = std::make_unique<test::PulseServer>();
        why = s->start();
        if (why.isEmpty()) {
            pipe = s->addPipeSource(QStringLiteral("micro"), QStringLiteral("float32le"), int(kSourceRate), 1);
            if (pipe.isEmpty() || !s->setDefaultSource(QStringLiteral("micro")))
                why = QStringLiteral("the server takes no pipe source");
            else if (!waitUntil([] { return test::defaultIs("micro"); }, 5))
                why = QStringLiteral("the pipe source is not the default source");
        }
        if (why.isEmpty())
            made = std::move(s);
    }
    *error = why;
    *fifo = pipe;
    return made.get();
}

struct LiveFigures {
    Figures figures;
    QStringList heard;
};

// One reading through the microphone into a fresh reading screen; each
// reading gets a recogniser engine of its own, as the first reading after the
// application starts does.
std::optional<LiveFigures> readAloud(const Reading& r, QString* error)
{
    QString fifo;
    if (!server(&fifo, error))
        return std::nullopt;
    Services services = Services::process();
    QTemporaryDir dir;
    ScriptStore store(services, dir.filePath(QStringLiteral("textes")));
    ScriptDocument doc = store.create(QStringLiteral("Lecture"));
    doc.rtfData = rtfData(AttributedText::plain(r.script));
    store.saveNow(doc);
    FakeTransports transports;
    SharedSession session(services, QStringLiteral("BANC"), transports.factory());

    Microphone microphone(fifo);
    if (!microphone.isOpen()) {
        *error = QStringLiteral("the pipe source's FIFO does not open");
        return std::nullopt;
    }

    ReadingScreen::Collaborators parts;
    parts.journalFolder = dir.filePath(QStringLiteral("journaux"));
    std::shared_ptr<SpeechEngine> engineOfThisReading;
    Defaults* defaults = &services.defaults;
    parts.recognizers.onDevice = [services, defaults, &engineOfThisReading] {
        return std::make_unique<OnDeviceSpeechRecognizer>(
            services,
            [defaults, &engineOfThisReading](SpeechError* why) {
                if (!engineOfThisReading)
                    engineOfThisReading = settingsTried() ? engineWith(*settingsTried())(*defaults, why)
                                                          : PocketSphinxEngine::make(*defaults, why);
                return engineOfThisReading;
            },
            PulseAudioInput::factory());
    };
    ReadingScreen screen(services, store, session, *store.script(doc.id), std::move(parts));
    screen.setViewportSize(1280, 800);
    screen.appear();
    PrompterEngine& engine = screen.engine();
    engine.textController().update(screen.attributedText(), engine.colWidth(), Qt::white, TextColoring::Options{},
                                   engine.fontSize());

    std::vector<std::pair<double, int>> changes; // process clock, matched word
    QObject::connect(&engine, &PrompterEngine::matchedWordIndexChanged, &engine,
                     [&] { changes.emplace_back(SystemClock::shared().mediaTime(), engine.matchedWordIndex()); });

    const double pressed = SystemClock::shared().mediaTime();
    screen.toggleVoice();
    if (!waitUntil([&] { return screen.speechService() && screen.speechService()->isListening(); }, 180)) {
        *error = QStringLiteral("the recogniser does not start: ") + engine.voiceStatusText().value_or(QString());
        return std::nullopt;
    }
    const double listening = SystemClock::shared().mediaTime();
    waitUntil([] { return false; }, 0.5);
    const double cpuBefore = processorSeconds();
    microphone.say(&r.audio);
    waitUntil([&] { return microphone.said(); }, r.seconds() + 60);
    // What was heard last reaches the engine.
    waitUntil([] { return false; }, 1.0);
    const double cpu = processorSeconds() - cpuBefore;
    const std::optional<double> start = microphone.readingStart();
    if (!start || !microphone.said()) {
        *error = QStringLiteral("the reading was not said");
        return std::nullopt;
    }

    MatchTrace trace;
    for (const auto& [t, index] : changes)
        if (t >= *start)
            trace.matches.emplace_back(t - *start, index);
    LiveFigures out;
    const QJsonArray events = engine.journal()->payload()[QStringLiteral("events")].toArray();
    for (const QJsonValue& e : events)
        if (e.toArray().at(1).toString() == QStringLiteral("heard"))
            out.heard << e.toArray().at(2).toString();
    screen.toggleVoice();
    screen.disappear();

    out.figures = score(r, trace);
    out.figures.realTimeFactor = cpu / r.seconds();
    out.figures.secondsToListen = listening - pressed;
    // LISOREL_BENCH_TRACE: the matched word's changes on the reading's time
    // line and the words as said, then the journal's own events on the
    // journal's (what was heard, the runs' restarts), for a look at where the
    // line was lost.
    if (qEnvironmentVariableIsSet("LISOREL_BENCH_TRACE")) {
        for (const auto& [t, index] : trace.matches)
            fprintf(stderr, "%7.2f s  matched %d\n", t, index);
        for (const SpokenWord& w : r.words)
            fprintf(stderr, "said %d %.3f %.3f\n", w.index, w.start, w.end);
        for (const QJsonValue& e : events) {
            const QJsonArray event = e.toArray();
            fprintf(stderr, "journal %8.2f %s %s\n", event.at(0).toDouble(), qPrintable(event.at(1).toString()),
                    qPrintable(event.at(2).toVariant().toString()));
        }
    }
    return out;
}

// --- The sets ----------------------------------------------------------------

struct Voice {
    const char* group; // "chosen" or "heldout"
    const char* name;  // in the benchmark's name
    bool human;
    const char* espeakVoice;
    Half half;
};

const Voice kVoices[] = {
    {"chosen", "espeak-fr", false, "fr", Half::Choice},
    {"chosen", "frCA-choix", true, nullptr, Half::Choice},
    {"heldout", "espeak-fr-be", false, "fr-be", Half::Measure},
    {"heldout", "espeak-fr-ch", false, "fr-ch", Half::Measure},
    {"heldout", "espeak-fr+f2", false, "fr+f2", Half::Measure},
    {"heldout", "espeak-fr+m3", false, "fr+m3", Half::Measure},
    {"heldout", "frCA-mesure", true, nullptr, Half::Measure},
};

const Channel kChannels[] = {Channel::Wide, Channel::Narrow, Channel::Noise, Channel::Reverb};

// The readings of the default run: a voice chosen on and two held out, one of
// them also through the telephone band.
bool inShortRun(const Voice& v, Channel c)
{
    const QByteArray name = v.name;
    if (c == Channel::Wide)
        return name == "espeak-fr" || name == "espeak-fr-be" || name == "frCA-mesure";
    return c == Channel::Narrow && name == "espeak-fr-be";
}

std::optional<Reading> makeReading(const Voice& v, Channel c, QString* error)
{
    std::optional<Reading> base = v.human ? humanReading(v.half, error)
                                          : espeakReading(v.half, error, QString::fromLatin1(v.espeakVoice));
    if (!base)
        return std::nullopt;
    return throughChannel(*base, c, error);
}

void report(benchmark::State& state, const Reading& r, const LiveFigures& live)
{
    countFigures(state, r, live.figures);
    if (qEnvironmentVariableIsSet("LISOREL_BENCH_VERBOSE"))
        fprintf(stderr, "%s: %s\n", qPrintable(r.name),
                qPrintable((live.heard.mid(0, 6) + QStringList{QStringLiteral("…")}
                            + live.heard.mid(std::max<qsizetype>(0, live.heard.size() - 3)))
                               .join(QStringLiteral(" | "))));
}

void registerReadings(bool full)
{
    for (const Voice& v : kVoices)
        for (Channel c : kChannels) {
            if (!full && !inShortRun(v, c))
                continue;
            const std::string name = std::string("BM_LiveVoice/") + v.group + "/" + v.name + "/"
                + channelName(c).toStdString();
            benchmark::RegisterBenchmark(name.c_str(),
                                         [v, c](benchmark::State& state) {
                                             QString why;
                                             const std::optional<Reading> r = makeReading(v, c, &why);
                                             if (!r) {
                                                 state.SkipWithError(
                                                     ("the reading cannot be made here: " + why).toStdString().c_str());
                                                 return;
                                             }
                                             state.SetLabel(r->name.toStdString());
                                             std::optional<LiveFigures> f;
                                             for (auto _ : state)
                                                 f = readAloud(*r, &why);
                                             if (!f) {
                                                 state.SkipWithError(why.toStdString().c_str());
                                                 return;
                                             }
                                             report(state, *r, *f);
                                         })
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
        }
}

} // namespace
} // namespace lisorel::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool full = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0)
            full = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    QGuiApplication app(argc, argv);
    lisorel::MemoryDefaults defaults;
    lisorel::Defaults::setShared(&defaults);
    // The heard texts stay in the journal, for a look at what was heard.
    defaults.setValue(QStringLiteral("journal.shareText"), true);
    lisorel::bench::registerReadings(full);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server stops and its folder goes while the application is still there.
    lisorel::bench::madeServer().reset();
    return 0;
}
