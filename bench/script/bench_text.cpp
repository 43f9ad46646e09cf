// Costs that grow with the script: tokenizing (every load and every edit while
// reading) and RTF conversion (every load and save). Both must grow linearly.
#include "script/rtf.h"
#include "script/scriptword.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextDocument>

using namespace lisorel;

namespace {

// French prose with the punctuation, accents and no-break spaces of a real script.
QString frenchText(int words, bool withEmoji = false)
{
    static const QStringList vocabulary = QString::fromUtf8(
        "Aujourd’hui, l’été est là : « déjà » ! MARIE : Je crois qu’il faut partir… Œuvre, cœur, "
        "peut-être ; c’est-à-dire 2024 — oui. Les élèves écoutaient attentivement le professeur qui "
        "expliquait la leçon ? Bien\u00A0sûr, répondit-elle.")
                                              .split(QLatin1Char(' '));
    QString out;
    out.reserve(words * 7);
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            out += (i % 23 == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
        out += vocabulary[i % vocabulary.size()];
        if (withEmoji && i % 500 == 0)
            out += QString::fromUtf8(" 😀");
    }
    return out;
}

void Tokenize(benchmark::State& state)
{
    const QString text = frenchText(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptWord::tokenize(text));
    // Seconds per 1 000 words (shown with an SI prefix: "u" is µs).
    state.counters["per_1000_words"] = benchmark::Counter(
        double(state.range(0)) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The walk alone, without building the words: what tokenize costs beyond normalisation.
void CountWords(benchmark::State& state)
{
    const QString text = frenchText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptWord::count(text));
}

// A formatted script of about `bytes` of RTF: runs of bold, italic, colour and sizes.
AttributedText formattedScript(qsizetype bytes)
{
    AttributedText t;
    TextAttributes plain = AttributedText::defaultAttributes();
    TextAttributes bold = plain;
    bold.font->bold = true;
    TextAttributes red = plain;
    red.foreground = QColor(200, 20, 20);
    red.font->pointSize = 30;
    ParagraphStyle centered;
    centered.alignment = ParagraphStyle::Alignment::Center;
    TextAttributes title = bold;
    title.paragraph = centered;
    const QString sentence = frenchText(20);
    int i = 0;
    // Each round adds lines for about half of what is missing, so few measurements are made.
    for (qsizetype size = 0; size < bytes; size = rtfData(t).size()) {
        const qsizetype lines = std::max<qsizetype>(1, (bytes - size) / 400);
        for (qsizetype k = 0; k < lines; ++k, ++i) {
            t.append(QStringLiteral("MARIE : "), i % 7 == 0 ? title : bold);
            t.append(sentence, i % 3 == 0 ? red : plain);
            t.append(QStringLiteral("\n"), plain);
        }
    }
    return t;
}

void ReadRtf(benchmark::State& state)
{
    const QByteArray rtf = rtfData(formattedScript(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(attributedFromRTF(rtf));
    state.SetBytesProcessed(int64_t(state.iterations()) * rtf.size());
    state.counters["rtf_kB"] = double(rtf.size()) / 1000.0;
}

void WriteRtf(benchmark::State& state)
{
    const AttributedText text = formattedScript(state.range(0));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray rtf = rtfData(text);
        size = rtf.size();
        benchmark::DoNotOptimize(rtf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["rtf_kB"] = double(size) / 1000.0;
}

// The editor and the reading view lay the text out through QTextDocument.
void WriteDocument(benchmark::State& state)
{
    const AttributedText text = formattedScript(state.range(0));
    for (auto _ : state) {
        QTextDocument document;
        text.writeTo(document);
        benchmark::DoNotOptimize(document.characterCount());
    }
}

void ReadDocument(benchmark::State& state)
{
    QTextDocument document;
    formattedScript(state.range(0)).writeTo(document);
    for (auto _ : state)
        benchmark::DoNotOptimize(AttributedText::fromDocument(document));
}

} // namespace

BENCHMARK(Tokenize)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->ArgNames({"words", "emoji"})->Unit(benchmark::kMillisecond);
BENCHMARK(CountWords)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRtf)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRtf)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteDocument)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadDocument)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
