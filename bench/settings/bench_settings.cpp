// Goals: help window and sheet (any tab) under 100 ms to the first paint, a help
// page switch under 30 ms, a slider step (apply and rewrite the defaults file)
// under 16 ms.
#include "base/defaults.h"
#include "engine/prompterengine.h"
#include "support/enginetestservices.h"
#include "script/scriptdocument.h"
#include "settings/ui/helpguideview.h"
#include "settings/ui/settingsview.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace lisorel;

namespace {

// A reading engine whose defaults are a real file, as in the application.
struct EngineBench {
    QTemporaryDir folder;
    test::EngineTestServices services;
    FileDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<PrompterEngine> engine;

    EngineBench()
    {
        // A defaults file of a realistic size: the other settings are there too.
        for (int i = 0; i < 40; ++i)
            defaults.setValue(QStringLiteral("other.setting%1").arg(i), QStringLiteral("une valeur assez longue %1").arg(i));
        engine = std::make_unique<PrompterEngine>(Services{services.clock, services.scheduler, defaults},
                                                  services.collaborators());
        engine->load(ScriptDocument::make(QStringLiteral("Bench"), services.clock.now()),
                     QStringLiteral("MARIE : Bonjour.\nPAUL : Salut.\nJEANNE : Et moi ?"));
    }
};

void BM_HelpWindowFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        HelpGuideView view(QStringLiteral("0.1.0 (1)"));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_HelpWindowFirstPaint)->Unit(benchmark::kMillisecond);

void BM_HelpPageSwitch(benchmark::State& state)
{
    // The longest page, chosen at once (argument 0), once the window has had a
    // moment to prepare its pages (1), or seen before (2).
    const int when = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<HelpGuideView>(QStringLiteral("0.1.0 (1)"));
        view->show();
        view->grab();
        if (when >= 1)
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
        if (when == 2) {
            view->setSection(HelpSection::Derush);
            view->setSection(HelpSection::Start);
            view->grab();
        }
        state.ResumeTiming();
        view->setSection(HelpSection::Derush);
        benchmark::DoNotOptimize(view->grab());
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HelpPageSwitch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SheetFirstPaint(benchmark::State& state)
{
    EngineBench bench;
    const SettingsTab tab = kSettingsTabs[std::size_t(state.range(0))];
    state.SetLabel(kSettingsTabTitle.text(tab).toStdString());
    for (auto _ : state) {
        SettingsView sheet(*bench.engine, bench.defaults, {}, tab);
        benchmark::DoNotOptimize(sheet.grab());
    }
}
BENCHMARK(BM_SheetFirstPaint)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_SliderStep(benchmark::State& state)
{
    // A step of the bold slider and of an alignment slider: the engine applies
    // the value and the defaults file is written again.
    EngineBench bench;
    int step = 0;
    for (auto _ : state) {
        ++step;
        if (state.range(0) == 0) {
            bench.engine->settings().setBoldWeight(step % 6);
        } else {
            AlignmentConfig config = bench.engine->alignmentConfig();
            config.lookAhead = 10 + step % 140;
            bench.engine->applyAlignmentConfig(config);
        }
    }
    state.SetLabel(state.range(0) == 0 ? "gras" : "fenêtre en avant");
}
BENCHMARK(BM_SliderStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
