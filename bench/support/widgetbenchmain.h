#pragma once

#include "base/defaults.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace lisorel::bench {

// The main of a benchmark program that builds widgets: offscreen unless a
// platform is chosen, and an in-memory defaults store so that no run reads or
// writes the user's settings.
inline int runWidgetBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MemoryDefaults defaults;
    Defaults::setShared(&defaults);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

} // namespace lisorel::bench
