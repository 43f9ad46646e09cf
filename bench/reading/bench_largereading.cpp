// The reading screen on a script of about 8 MB of RTF, as the program meets it:
// opened on the stored script, its whole text laid out, then scrolled through
// by hand and played to the end, a frame painted at each stop, and last laid
// out again in a narrower column. Measured: the resident memory of the process
// at its peak (VmHWM, reset once the script is stored) once the text is shown
// (peak_open_MB), after the reading (peak_read_MB) and at the end (peak_MB);
// what the screen added to the memory before it (added_peak_MB); and what is
// resident once the text is shown (held_MB, over the memory before).
#include "reading/ui/readingscreenview.h"
#include "script/rtf.h"
#include "support/prompterenginetestaccess.h"
#include "support/largetextbench.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace lisorel;
using lisorel::bench::statusKilobytes;
using lisorel::bench::waitUntilLaidOut;

namespace {

constexpr qsizetype kRtfBytes = 8'000'000;

// Makes the peak (VmHWM) start again from the memory resident now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Dialogue in French with accents, signs, speakers and a bold word per line:
// at least kRtfBytes of RTF once stored.
QByteArray largeScript()
{
    static const QStringList words =
        QStringLiteral("Ce matin, la répétition commence tôt : « Êtes-vous prêts ? » demande la régisseuse. "
                       "Les comédiens répondent oui ! Puis chacun relit son rôle, à voix basse, en marchant "
                       "dans le couloir où l'écho déforme les phrases… Œdipe hésite ; Antigone sourit.")
            .split(QLatin1Char(' '));
    static const QStringList speakers = {QStringLiteral("LÉA : "), QStringLiteral("MARC : "), QString(),
                                         QStringLiteral("JEANNE : "), QString()};
    TextAttributes normal = AttributedText::defaultAttributes();
    TextAttributes bold = normal;
    bold.font->bold = true;
    AttributedText block;
    for (int line = 0; line < 400; ++line) {
        QString text = speakers[line % speakers.size()];
        for (int k = 0; k < 14; ++k)
            text += words[(line * 5 + k) % words.size()] + QLatin1Char(' ');
        block.append(text, normal);
        block.append(QStringLiteral("attention\n"), bold);
    }
    AttributedText script;
    QByteArray rtf;
    while (rtf.size() < kRtfBytes) {
        for (int i = 0; i < 10; ++i)
            script.append(block);
        rtf = rtfData(script);
    }
    return rtf;
}

void BM_ReadingScreenPeakOnLargeScript(benchmark::State& state)
{
    const QByteArray rtf = largeScript();
    bench::LongScriptShelf shelf(rtf);
    malloc_trim(0);
    const double before = statusKilobytes("VmRSS:");
    resetPeak();
    double held = 0, peakOpen = 0, peakRead = 0;
    double lines = 0;
    for (auto _ : state) {
        auto view = shelf.openReadingScreen();
        PrompterEngine& engine = view->screen().engine();
        view->repaint();
        peakOpen = statusKilobytes("VmHWM:");
        held = statusKilobytes("VmRSS:") - before;
        lines = double(engine.textController().lineFragments().size());

        // By hand: forty stops over the whole text, each painted.
        const double height = engine.textController().usedHeight();
        for (int stop = 1; stop <= 40; ++stop) {
            engine.scrollBy(height / 40);
            shelf.services.scheduler.advance(0.05);
            view->repaint();
        }
        // Played: back to the start, then frames at a high speed, a jump now and then.
        engine.jumpToStart();
        PrompterEngineTestAccess::setSpeed(engine, 4000);
        PrompterEngineTestAccess::setRunning(engine, true);
        double now = 1000;
        for (int frame = 0; frame < 600; ++frame) {
            now += 1.0 / 60;
            engine.tick(1.0 / 60, now);
            if (frame % 60 == 59)
                PrompterEngineTestAccess::setOffset(engine, height * (frame + 1) / 600);
            view->repaint();
        }
        peakRead = statusKilobytes("VmHWM:");
        // A narrower column: the whole text laid out again.
        engine.adjustColumnWidth(-100);
        waitUntilLaidOut(engine.textController());
        view->repaint();
        view.reset();
        QCoreApplication::processEvents();
    }
    state.counters["peak_open_MB"] = peakOpen / 1e3;
    state.counters["peak_read_MB"] = peakRead / 1e3;
    state.counters["peak_MB"] = statusKilobytes("VmHWM:") / 1e3;
    state.counters["added_peak_MB"] = (statusKilobytes("VmHWM:") - before) / 1e3;
    state.counters["held_MB"] = held / 1e3;
    state.counters["before_MB"] = before / 1e3;
    state.counters["lines"] = lines;
    state.SetLabel(std::to_string(rtf.size() / 1000) + " kB of RTF, 1280x800");
}
BENCHMARK(BM_ReadingScreenPeakOnLargeScript)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return lisorel::bench::runWidgetBenchmarks(argc, argv); }
