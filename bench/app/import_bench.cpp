#include "app/ui/editorview.h"
#include "support/stallmeter.h"
#include "support/testservices.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <benchmark/benchmark.h>

using namespace lisorel;

namespace {

// French prose of at least `bytes` bytes of UTF-8, a line break every 12 words.
QByteArray prose(qsizetype bytes)
{
    static const QList<QByteArray> words = QByteArray("Aujourd’hui, l’été est là : « déjà » ! MARIE : Je crois "
                                                      "qu’il faut partir… Œuvre, cœur, peut-être ; c’est-à-dire "
                                                      "2024 — oui. Les élèves écoutaient attentivement le professeur.")
                                               .split(' ');
    QByteArray text;
    text.reserve(bytes + 64);
    for (int i = 0; text.size() < bytes; ++i) {
        text += words[i % words.size()];
        text += (i % 12 == 11) ? '\n' : ' ';
    }
    return text;
}

// An editor shown on a new script of its own store, as a user first sees it.
struct ShownEditor {
    ShownEditor()
    {
        editor.resize(1000, 800);
        editor.show();
    }
    QTemporaryDir storeFolder;
    test::TestServices services;
    ScriptStore store{services, storeFolder.path()};
    ScriptSharing sharing{services, store};
    const ScriptDocument doc = store.create(QStringLiteral("Sans titre"));
    EditorView editor{services, store, sharing, doc.id};
};

void BM_ImportPlainText(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("texte.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(prose(state.range(0) * 1'000'000)) < 0) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    double stall = 0;
    for (auto _ : state) {
        ShownEditor shown;
        ScriptStore& store = shown.store;
        const ScriptDocument& doc = shown.doc;
        EditorView& editor = shown.editor;
        QCoreApplication::processEvents();

        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        editor.importFile(path);
        // Done once the text is stored and the editor has laid it out to its last line.
        while (store.script(doc.id)->rtfData.isEmpty() || store.isPending(doc.id)
               || editor.textEditor()->document()->lastBlock().layout()->lineCount() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stall = std::max(stall, meter.longestSeconds());
    }
    state.counters["longest_stall_ms"] = stall * 1e3;
    state.SetLabel(std::to_string(state.range(0)) + " MB of prose, a line every 12 words");
}
BENCHMARK(BM_ImportPlainText)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A script as long as a "script" message may carry, from a peer, shown in the
// editor in place of a short one: until it is laid out to its last line.
void BM_ShowPeerScript(benchmark::State& state)
{
    const AttributedText text = AttributedText::plain(QString::fromUtf8(prose(state.range(0))));
    double stall = 0;
    for (auto _ : state) {
        ShownEditor editorShown;
        EditorView& editor = editorShown.editor;
        RichTextEditor& shown = *editor.textEditor();
        shown.applyExternalText(AttributedText::plain(QStringLiteral("Bonjour à tous")), true);
        QCoreApplication::processEvents();

        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        shown.applyExternalText(text, true);
        while (shown.document()->lastBlock().layout()->lineCount() == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stall = std::max(stall, meter.longestSeconds());
    }
    state.counters["longest_stall_ms"] = stall * 1e3;
    state.SetLabel(std::to_string(state.range(0)) + " bytes of prose, a line every 12 words");
}
BENCHMARK(BM_ShowPeerScript)->Arg(1'000'000)->Arg(2'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
