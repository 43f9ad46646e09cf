// Voice following on two readings of a script, each with a paragraph read
// twice, one skipped and an aside: French by espeak-ng and a real human voice
// (Debian's asterisk-core-sounds-fr-g722). Needs espeak-ng, sox, ffmpeg and
// those sounds; a set that cannot be made is reported as skipped.
#include "voicefollowing.h"

#include "speech/speechengine.h"

#include "base/defaults.h"
#include "reading/readingscreen.h"
#include "script/rtf.h"
#include "script/scriptstore.h"
#include "session/sharedsession.h"
#include "support/enginetestservices.h"
#include "support/faketransport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QRegularExpression>

#include <cmath>

namespace lisorel::bench {
namespace {

const Reading* reading(bool human, Half half = Half::Measure)
{
    static std::optional<Reading> readings[4];
    static QString errors[4];
    static bool made[4] = {false, false, false, false};
    const int k = (human ? 1 : 0) + (half == Half::Choice ? 2 : 0);
    if (!made[k]) {
        made[k] = true;
        readings[k] = human ? humanReading(half, &errors[k]) : espeakReading(half, &errors[k]);
    }
    if (!readings[k])
        fprintf(stderr, "%s\n", qPrintable(errors[k]));
    return readings[k] ? &*readings[k] : nullptr;
}

void report(benchmark::State& state, const Reading& r, const Figures& f)
{
    countFigures(state, r, f);
    state.counters["decode_p95_ms"] = std::isfinite(f.decodeP95) ? f.decodeP95 * 1000.0 : 1e9;
    if (qEnvironmentVariableIsSet("LISOREL_BENCH_VERBOSE"))
        fprintf(stderr, "%s: %s\n", qPrintable(r.name), qPrintable(f.heard));
}

// Follows the reading with engines from `maker` (after `warmUps` readings that
// are not measured) and reports the figures.
void follow(benchmark::State& state, const Reading* r, const EngineMaker& maker, int warmUps = 0)
{
    if (!r) {
        state.SkipWithError("the reading cannot be made here");
        return;
    }
    state.SetLabel(r->name.toStdString());
    QString why;
    for (int i = 0; i < warmUps; ++i)
        followReading(*r, maker, &why);
    std::optional<Figures> f;
    for (auto _ : state)
        f = followReading(*r, maker, &why);
    if (!f) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    report(state, *r, *f);
}

void BM_VoiceFollowing(benchmark::State& state)
{
    // A second reading may reuse the engine of the first, as the application does.
    std::shared_ptr<SpeechEngine> kept;
    const bool again = state.range(1) == 1;
    const EngineMaker maker = !again ? applicationEngine() : EngineMaker([&](const Defaults& d, SpeechError* why) {
        if (!kept)
            kept = applicationEngine()(d, why);
        return kept;
    });
    follow(state, reading(state.range(0) == 1), maker, again ? 1 : 0);
}
BENCHMARK(BM_VoiceFollowing)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"human", "again"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// What the engine's rules make of a recogniser that hears every word as said,
// the moment it ends: the ceiling of the figures above.
void BM_VoiceCeiling(benchmark::State& state)
{
    const Reading* r = reading(state.range(0) == 1);
    follow(state, r, r ? perfectHearing(*r) : EngineMaker());
}
BENCHMARK(BM_VoiceCeiling)->DenseRange(0, 1)->ArgName("human")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The asides of bench/speech/apartes.txt (1 …; 0: the reading's own) in
// espeak-ng's readings: the chosen voice on the choice half (voice 0) and the
// four held-out voices on the measure half (1-4), with two more voices (5-6)
// and four more asides (7-10) kept for checking rules made on the others;
// with the application's engine or the one LISOREL_SPEECH_SETTINGS sets.
// Offline, as the rest of this program; bench_voice_live measures the
// readings' own asides in real time.
void BM_Asides(benchmark::State& state)
{
    static const char* const voices[] = {"fr", "fr-be", "fr-ch", "fr+f2", "fr+m3", "fr+m5", "fr+f4"};
    static const QStringList asides = moreAsides();
    const int voice = int(state.range(0)), a = int(state.range(1));
    QString why;
    std::optional<Reading> r;
    if (a <= asides.size())
        r = espeakReading(voice == 0 ? Half::Choice : Half::Measure, &why, QString::fromLatin1(voices[voice]),
                          a == 0 ? QString() : asides[a - 1]);
    if (!r)
        fprintf(stderr, "%s\n", qPrintable(why.isEmpty() ? QStringLiteral("apartes.txt lacks asides") : why));
    follow(state, r ? &*r : nullptr, engineTried());
}
BENCHMARK(BM_Asides)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})
    ->ArgNames({"voice", "aside"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Settings tried on the choice half, from LISOREL_SPEECH_CHOOSE: keys and
// values, as "lw=8,10;wip=0.2,0.65;-beam=1e-48,1e-60" (the keys of
// setSetting); every combination runs on both sets.
void registerChoices(const QString& grid)
{
    // The measure half only to tell what each setting did there, never to choose.
    const Half half = qEnvironmentVariable("LISOREL_SPEECH_HALF") == QStringLiteral("mesure") ? Half::Measure : Half::Choice;
    std::vector<std::pair<QString, QStringList>> axes;
    for (const QString& axis : grid.split(u';', Qt::SkipEmptyParts)) {
        const QStringList kv = axis.split(u'=');
        if (kv.size() == 2)
            axes.emplace_back(kv[0].trimmed(), kv[1].split(u',', Qt::SkipEmptyParts));
    }
    std::vector<std::vector<std::pair<QString, QString>>> combos{{}};
    for (const auto& [key, values] : axes) {
        std::vector<std::vector<std::pair<QString, QString>>> next;
        for (const auto& c : combos)
            for (const QString& v : values) {
                auto more = c;
                more.emplace_back(key, v.trimmed());
                next.push_back(more);
            }
        combos = next;
    }
    for (const auto& combo : combos) {
        PocketSphinxEngine::Settings settings;
        QString name;
        for (const auto& [key, value] : combo) {
            name += key + u'=' + value + u' ';
            setSetting(settings, key, value);
        }
        for (bool human : {false, true}) {
            const std::string label = (human ? "human " : "espeak ") + name.trimmed().toStdString();
            benchmark::RegisterBenchmark(("BM_Choose/" + label).c_str(), [settings, human, half](benchmark::State& state) {
                follow(state, reading(human, half), engineWith(settings));
            })->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
        }
    }
}

// How well the forced alignment that times the human set's words does on the
// espeak-ng reading, whose word timings are known.
void BM_HumanSetTimings(benchmark::State& state)
{
    const Reading* r = reading(false);
    if (!r) {
        state.SkipWithError("the reading cannot be made here");
        return;
    }
    AlignmentCheck check;
    for (auto _ : state)
        check = checkForcedAlignment(*r);
    state.counters["words"] = check.words;
    state.counters["word_end_error_mean_ms"] = check.meanError * 1000.0;
    state.counters["word_end_error_max_ms"] = check.largestError * 1000.0;
}
BENCHMARK(BM_HumanSetTimings)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The cepstral mean of each set's voice on its choice half, and of both: what
// the engine starts a French voice with (c0 … c12), as made (0) and through
// the telephone band (1).
void BM_FrenchVoiceMean(benchmark::State& state)
{
    const bool narrow = state.range(0) != 0;
    std::vector<std::vector<float>> means;
    for (auto _ : state) {
        means.clear();
        for (bool human : {false, true})
            if (const Reading* r = reading(human, Half::Choice)) {
                QString error;
                if (!narrow)
                    means.push_back(speechCepstralMean(*r));
                else if (const auto band = throughChannel(*r, Channel::Narrow, &error))
                    means.push_back(speechCepstralMean(*band));
            }
    }
    if (means.size() != 2 || means[0].empty() || means[1].empty()) {
        state.SkipWithError("the readings cannot be made here");
        return;
    }
    QStringList shown[3];
    for (std::size_t i = 0; i < means[0].size(); ++i) {
        shown[0] << QString::number(means[0][i], 'f', 2);
        shown[1] << QString::number(means[1][i], 'f', 2);
        shown[2] << QString::number((means[0][i] + means[1][i]) / 2, 'f', 2);
    }
    fprintf(stderr, "espeak-ng: %s\nhuman:     %s\nboth:      %s\n", qPrintable(shown[0].join(u',')),
            qPrintable(shown[1].join(u',')), qPrintable(shown[2].join(u',')));
}
BENCHMARK(BM_FrenchVoiceMean)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A script of `count` words, sentences of a dozen, from the words of the two
// sets' texts (always the same script).
QString longScript(int count)
{
    QStringList pool;
    for (const char* name : {"lecture-choix.txt", "lecture-mesure.txt", "prompts.txt"}) {
        QFile f(QStringLiteral(LISOREL_BENCH_SPEECH_DATA "/") + QLatin1String(name));
        f.open(QIODevice::ReadOnly);
        for (const QString& w : QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("[\\s|]+")), Qt::SkipEmptyParts))
            if (!w.startsWith(u'#') && !w.contains(u'/'))
                pool << w.toLower().remove(QRegularExpression(QStringLiteral("[.,:;!?\"]")));
    }
    pool.removeAll(QString());
    QString text;
    quint32 seed = 7;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        text += pool[qsizetype(seed >> 8) % pool.size()];
        text += i % 12 == 11 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return text;
}

// The main thread's longest stall when the reader closes the reading screen
// right after V on a long script, while the recogniser is still preparing its
// model: the close itself, and every turn of the event loop for two seconds after.
void BM_CloseRightAfterVoice(benchmark::State& state)
{
    test::EngineTestServices services;
    QTemporaryDir dir;
    ScriptStore store(services.services(), dir.filePath(QStringLiteral("textes")));
    ScriptDocument doc = store.create(QStringLiteral("Long"));
    doc.rtfData = rtfData(AttributedText::plain(longScript(10000)));
    store.saveNow(doc);
    FakeTransports transports;
    SharedSession session(services.services(), QStringLiteral("BANC"), transports.factory());
    double close = 0, stall = 0;
    for (auto _ : state) {
        ReadingScreen::Collaborators parts;
        parts.engine = services.collaborators();
        parts.journalFolder = dir.filePath(QStringLiteral("journaux"));
        auto screen =
            std::make_unique<ReadingScreen>(services.services(), store, session, *store.script(doc.id), std::move(parts));
        screen->appear();
        screen->toggleVoice();
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QElapsedTimer t;
        t.start();
        screen->disappear();
        screen.reset();
        close = double(t.nsecsElapsed()) / 1e9;
        stall = close;
        QElapsedTimer gap, after;
        gap.start();
        after.start();
        while (after.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            stall = std::max(stall, double(gap.nsecsElapsed()) / 1e9);
            gap.restart();
        }
    }
    state.counters["close_ms"] = close * 1000.0;
    state.counters["longest_stall_ms"] = stall * 1000.0;
}
BENCHMARK(BM_CloseRightAfterVoice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace lisorel::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    lisorel::MemoryDefaults defaults;
    lisorel::Defaults::setShared(&defaults);
    if (const QString grid = qEnvironmentVariable("LISOREL_SPEECH_CHOOSE"); !grid.isEmpty())
        lisorel::bench::registerChoices(grid);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
