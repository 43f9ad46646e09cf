// An 8 MB script: the main thread's CPU time to select it (its editor made
// and filled, as the main window does, until it shows the text) and for each
// keystroke's save (the editor's save and the store's debounced write, until
// the text is on disk), and the memory the reading screen holds once the whole
// text is laid out. The longest stall is the widest gap between two turns of
// the event loop meanwhile.
#include "app/scriptsharing.h"
#include "app/ui/editorview.h"
#include "app/ui/richtexteditor.h"
#include "reading/ui/readingscreenview.h"
#include "script/rtf.h"
#include "support/largetextbench.h"
#include "support/stallmeter.h"
#include "support/testservices.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <optional>
#include <time.h>

using namespace lisorel;
using lisorel::bench::statusKilobytes;

namespace {

constexpr qsizetype kScriptBytes = 8'000'000;

// Seconds of CPU this thread has used.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// French prose with a speaker now and then and some bold, as an RTF file of
// about kScriptBytes.
const QByteArray& largeScriptRtf()
{
    static const QByteArray rtf = [] {
        static const char* const words[] = {
            "Aujourd'hui,", "l'été",      "est",    "là",     ":",          "«",
            "déjà",         "»",          "!",      "Je",     "crois",      "qu'il",
            "faut",         "partir…",    "Œuvre,", "cœur,",  "peut-être",  ";",
            "c'est-à-dire", "oui.",       "Les",    "élèves", "écoutaient", "attentivement",
            "le",           "professeur."};
        TextAttributes normal = AttributedText::defaultAttributes();
        TextAttributes bold = normal;
        bold.font->bold = true;
        AttributedText text;
        QString line;
        for (int i = 0; text.length() < kScriptBytes / 2; ++i) {
            line = (i % 4 == 0) ? QStringLiteral("MARIE : ") : QString();
            for (int k = 0; k < 12; ++k)
                line += QString::fromUtf8(words[(i * 12 + k) % std::size(words)]) + QLatin1Char(' ');
            text.append(line, normal);
            text.append(QStringLiteral("important\n"), bold);
        }
        QByteArray data = rtfData(text);
        while (data.size() < kScriptBytes) {
            text.append(text.mid(0, text.length() / 4));
            data = rtfData(text);
        }
        return data;
    }();
    return rtf;
}

// Whether the editor laid its text out to the end: Qt lays a long text out in
// steps, from the event loop, once it is shown.
bool laidOut(const EditorView& editor)
{
    const QTextBlock last = editor.textEditor()->document()->lastBlock();
    return last.layout() && last.layout()->lineCount() > 0;
}

// Turns the event loop until the editor laid its text out.
void waitForLayout(const EditorView& editor)
{
    while (!laidOut(editor))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A store holding a short script, selected, and the large one.
struct Library {
    Library() : store(services, folder.path()), sharing(services, store)
    {
        small = store.create(QStringLiteral("Court")).id;
        ScriptDocument doc = store.create(QStringLiteral("Très long"));
        doc.rtfData = largeScriptRtf();
        store.saveNow(doc);
        large = doc.id;
        store.setSelectedID(small);
    }
    QTemporaryDir folder;
    test::TestServices services;
    ScriptStore store;
    ScriptSharing sharing;
    QUuid small, large;
};

// One selection of the large script, from the short one; with `meter`, the
// event loop's longest stall meanwhile.
struct Selection {
    double shownCpu = 0;
    double layoutCpu = 0;
    double stall = 0;
    bool shown = false;
};
Selection selectLarge(Library& library, bool meter)
{
    Selection result;
    library.store.setSelectedID(library.small);
    std::optional<bench::StallMeter> stalls;
    if (meter)
        stalls.emplace();
    const double before = threadCpuSeconds();
    library.store.setSelectedID(library.large);
    auto editor = std::make_unique<EditorView>(library.services, library.store, library.sharing, library.large);
    editor->resize(1000, 800);
    editor->show();
    while (editor->isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    const double shown = threadCpuSeconds();
    result.shownCpu = shown - before;
    result.shown = editor->textEditor()->document()->characterCount() >= EditorView::kLongText;
    waitForLayout(*editor);
    result.layoutCpu = threadCpuSeconds() - shown;
    if (stalls)
        result.stall = stalls->longestSeconds();
    editor.reset();
    QCoreApplication::processEvents();
    return result;
}

// The CPU figure is taken without the stall meter, whose timer turns the event
// loop every 2 ms while the text is read on a pool thread (about a fifth of the
// figure); the stall is measured on one more selection after them.
void BM_SelectLargeScript(benchmark::State& state)
{
    Library library;
    double layout = 0;
    for (auto _ : state) {
        const Selection selection = selectLarge(library, false);
        state.SetIterationTime(selection.shownCpu);
        if (!selection.shown)
            state.SkipWithError("the text was not shown");
        layout = std::max(layout, selection.layoutCpu);
    }
    state.counters["longest_stall_ms"] = selectLarge(library, true).stall * 1e3;
    state.counters["then_layout_cpu_ms"] = layout * 1e3;
    state.SetLabel(std::to_string(largeScriptRtf().size() / 1000)
                   + " kB of RTF; main thread CPU until shown; then the layout to the end, in steps");
}
BENCHMARK(BM_SelectLargeScript)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KeystrokeSaveInLargeScript(benchmark::State& state)
{
    Library library;
    library.store.setSelectedID(library.large);
    EditorView editor(library.services, library.store, library.sharing, library.large);
    editor.resize(1000, 800);
    editor.show();
    QCoreApplication::processEvents();
    while (editor.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waitForLayout(editor);
    editor.textEditor()->moveCursor(QTextCursor::Start);
    double stall = 0;
    for (auto _ : state) {
        bench::StallMeter meter;
        const double before = threadCpuSeconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(editor.textEditor(), &press);
        library.services.scheduler.advance(ScriptStore::kSaveDelay); // the debounced write
        while (library.store.isPending(library.large) && library.store.isWritingInBackground())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        state.SetIterationTime(threadCpuSeconds() - before);
        stall = std::max(stall, meter.longestSeconds());
        if (library.store.isPending(library.large))
            state.SkipWithError("the keystroke was not written");
    }
    state.counters["longest_stall_ms"] = stall * 1e3;
    state.SetLabel("typed at the start; main thread CPU, the write included");
}
BENCHMARK(BM_KeystrokeSaveInLargeScript)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReadingScreenOnLargeScript(benchmark::State& state)
{
    bench::LongScriptShelf shelf(largeScriptRtf());
    malloc_trim(0); // what earlier benchmarks freed is not counted
    const double before = statusKilobytes("VmRSS:");
    double held = 0;
    for (auto _ : state) {
        auto view = shelf.openReadingScreen();
        QCoreApplication::processEvents();
        malloc_trim(0);
        held = statusKilobytes("VmRSS:") - before;
        view.reset();
        QCoreApplication::processEvents();
        malloc_trim(0);
    }
    state.counters["held_MB"] = held / 1e3;
    state.counters["peak_MB"] = statusKilobytes("VmHWM:") / 1e3;
    state.SetLabel("resident memory the open screen adds, the whole text laid out");
}
BENCHMARK(BM_ReadingScreenOnLargeScript)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return lisorel::bench::runWidgetBenchmarks(argc, argv); }
