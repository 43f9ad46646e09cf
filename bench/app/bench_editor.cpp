/*
 * Times single edits in a script editor: a typed letter, the same letter while a second editor has
 * the script open, and a whole text coming from outside. Each benchmark builds its own
 * EditorBench, whose store holds a script of the asked length before the editor opens it by id. In
 * the two-editor case both share that store and its services, and the scheduler is advanced by
 * hand.
 */
#include "app/ui/editorview.h"
#include "script/rtf.h"
#include "support/testservices.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lisorel;

namespace {

QString speech(int words)
{
    QString text;
    // Twelve words make a line: 500 words give 41 full lines and 8 words on a last, open one.
    for (int i = 0; i < words; ++i)
        text += (i % 12 == 11) ? QStringLiteral("phrase.\n") : QStringLiteral("parole ");
    return text;
}

// A store and an editor on a script of `words` words.
struct EditorBench {
    explicit EditorBench(int words)
        : store(services, folder.path()), sharing(services, store)
    {
        ScriptDocument doc = store.create(QStringLiteral("Bench"));
        doc.rtfData = rtfData(AttributedText::plain(speech(words)));
        // The editor below gets only the id, so the text must be in the store first.
        store.saveNow(doc);
        editor = std::make_unique<EditorView>(services, store, sharing, doc.id);
        editor->textEditor()->moveCursor(QTextCursor::End);
        id = doc.id;
    }
    // The order of the members matters: the store needs the folder and the services, the editor
    // needs the store and the sharing. Destruction runs backwards, so the editor goes first and
    // the folder last.
    QTemporaryDir folder;
    test::TestServices services;
    ScriptStore store;
    ScriptSharing sharing;
    std::unique_ptr<EditorView> editor;
    QUuid id;
};

void BM_Keystroke(benchmark::State& state)
{
    EditorBench bench(int(state.range(0)));
    QWidget* text = bench.editor->textEditor();
    // Sent straight to the widget, the key needs no focus. The script grows by one letter per
    // pass.
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(text, &press);
    }
    state.SetLabel(std::to_string(state.range(0)) + " words");
}
BENCHMARK(BM_Keystroke)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A keystroke while a second main window shows the same script: that window's
// editor takes up the text once the queue turns.
void BM_KeystrokeWithASecondWindow(benchmark::State& state)
{
    EditorBench bench(int(state.range(0)));
    EditorView second(bench.services, bench.store, bench.sharing, bench.id);
    QWidget* text = bench.editor->textEditor();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(text, &press);
        bench.services.scheduler.advance(0);
    }
    state.SetLabel(std::to_string(state.range(0)) + " words");
}
BENCHMARK(BM_KeystrokeWithASecondWindow)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_PeerEdit(benchmark::State& state)
{
    EditorBench bench(int(state.range(0)));
    const QString base = speech(int(state.range(0)));
    const AttributedText one = AttributedText::plain(base + QStringLiteral("fin"));
    const AttributedText two = AttributedText::plain(base + QStringLiteral("suite"));
    bool flip = false;
    for (auto _ : state) {
        // The first pass applies "fin", the next "suite", so each pass brings a real change.
        bench.editor->textEditor()->applyExternalText((flip = !flip) ? one : two);
    }
    state.SetLabel(std::to_string(state.range(0)) + " words");
}
BENCHMARK(BM_PeerEdit)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
