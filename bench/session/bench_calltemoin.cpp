// What filming the témoin costs the call page: four members in a call through
// the real relay on loopback (four tiles on each page), the CPU of the whole
// process with its web engine processes, without and with the témoin filmed.
#include "callrelay.h"
#include "webenginetest.h"

#include "session/callbridge.h"
#include "session/ui/callview.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// CPU seconds of this process and of every process below it.
double treeCpuSeconds()
{
    // The kernel gives process times in clock ticks, so dividing by this rate turns them into
    // seconds.
    const double tick = double(sysconf(_SC_CLK_TCK));
    QMap<qint64, qint64> parents;
    QMap<qint64, double> cpu;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing of /proc and this open; it is then left out rather
        // than treated as an error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The second field is the program's name in parentheses and may itself hold spaces or
        // parentheses, so splitting starts after the last one. From there index 0 is the state, 1
        // the parent's pid, 11 and 12 the user and system ticks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parents[pid] = fields[1].toLongLong();
        cpu[pid] = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    double total = 0;
    for (auto it = cpu.constBegin(); it != cpu.constEnd(); ++it) {
        // Climbs from each process towards the root and counts it if this process is met on the
        // way, itself included. An unknown parent reads as 0, which ends the climb just as pid 1
        // does.
        for (qint64 p = it.key(); p > 1; p = parents.value(p, 0)) {
            if (p == getpid()) {
                total += it.value();
                break;
            }
        }
    }
    return total;
}

void BM_FourTilesFilmed(benchmark::State& state)
{
    const bool filmed = state.range(0) == 1;
    QTemporaryDir data;
    CallRelay relay({QStringLiteral("--data"), data.filePath(QStringLiteral("temoins"))});
    if (!relay.isRunning())
        return state.SkipWithError("the relay program is not built");
    std::vector<std::unique_ptr<CallRelay::Member>> members;
    for (const char* name : {"Ana", "Bob", "Chloé", "Dan"})
        members.push_back(relay.member(QString::fromUtf8(name)));
    if (!CallRelay::meet(*members[0], {members[1].get(), members[2].get(), members[3].get()}))
        return state.SkipWithError("the room was not made");
    // Declared after the relay and the members, so the views are destroyed before the services and
    // sessions they were built on.
    std::vector<std::unique_ptr<CallView>> views;
    for (auto& m : members) {
        views.push_back(std::make_unique<CallView>(m->services(), *m->session, relay.pageURL()));
        views.back()->resize(480, 360);
        views.back()->show();
    }
    const bool connected = waitUntil(
        [&] {
            // With four members, a fully connected page has three peers; the measure waits until
            // this holds for all four.
            return std::all_of(views.begin(), views.end(), [](auto& v) { return connectedCallPeers(v->page()) == 3; });
        },
        60000);
    if (!connected)
        return state.SkipWithError("the pages did not connect");
    // Set by the signal and never cleared, which is enough because the benchmark is registered for
    // a single iteration.
    bool ready = false;
    QObject::connect(members[0]->session.get(), &SharedSession::temoinAvailable,
                     [&](const QString&, const std::optional<QString>&, const std::optional<QDateTime>&,
                         const QString&) { ready = true; });
    for (auto _ : state) {
        if (filmed && !members[0]->session->startTemoin("Banc", "Ana", "Bonjour", [] { return 0; }))
            return state.SkipWithError("the témoin did not start");
        const double before = treeCpuSeconds();
        // The condition is never true, so the wait runs its full ten seconds and serves as the
        // measuring window.
        waitUntil([] { return false; }, 10000);
        const double spent = treeCpuSeconds() - before;
        // Average cores in use over the window: 15 CPU seconds in 10 s gives 1.5.
        state.counters["cpu_cores"] = spent / 10.0;
        if (filmed) {
            // Stopping and waiting for the result come after the second CPU reading, so their cost
            // stays out of the counter.
            members[0]->session->stopTemoin();
            if (!waitUntil([&] { return ready; }, 60000))
                return state.SkipWithError("the témoin was not sent");
        }
    }
}
BENCHMARK(BM_FourTilesFilmed)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    useTestWebEngine();
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
