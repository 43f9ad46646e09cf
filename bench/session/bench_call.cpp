// The call: from both pages told to "join" to both peer connections up, two
// members through the real relay on loopback; and what a presence costs the
// bridge, with how many state messages it posts.
#include "callrelay.h"
#include "webenginetest.h"

#include "session/callbridge.h"
#include "session/ui/callview.h"
#include "support/faketransport.h"
#include "support/testservices.h"
#include "support/widgetbenchmain.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace lisorel;
using namespace lisorel::test;

namespace {

void BM_JoinToConnected(benchmark::State& state)
{
    CallRelay relay;
    if (!relay.isRunning())
        return state.SkipWithError("the relay program is not built");
    auto ana = relay.member("Ana");
    auto bob = relay.member("Bob");
    if (!CallRelay::meet(*ana, {bob.get()}))
        return state.SkipWithError("the room was not made");
    std::vector<double> seconds;
    for (auto _ : state) {
        auto a = std::make_unique<CallView>(ana->services(), *ana->session, relay.pageURL());
        auto b = std::make_unique<CallView>(bob->services(), *bob->session, relay.pageURL());
        a->show();
        b->show();
        // "join" is posted in the same turn as the page's "ready" is handled.
        if (!waitUntil([&] { return a->bridge().isReady() && b->bridge().isReady(); }, 30000))
            return state.SkipWithError("a page never got ready");
        QElapsedTimer clock;
        clock.start();
        if (!waitUntil([&] { return connectedCallPeers(a->page()) == 1 && connectedCallPeers(b->page()) == 1; },
                       30000))
            return state.SkipWithError("the pages did not connect");
        seconds.push_back(clock.nsecsElapsed() / 1e9);
        state.SetIterationTime(seconds.back());
        QPointer<QWebEngineView> webA = a->webView(), webB = b->webView();
        a.reset();
        b.reset();
        waitUntil([&] { return webA.isNull() && webB.isNull() && ana->session->othersInCall().isEmpty(); }, 15000);
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["median_ms"] = seconds[seconds.size() / 2] * 1000;
    state.counters["worst_ms"] = seconds.back() * 1000;
}
BENCHMARK(BM_JoinToConnected)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A presence of eight members reaching a ready page, every other one unchanged.
void BM_PresenceToPage(benchmark::State& state)
{
    TestServices services;
    FakeTransports transports;
    SharedSession session(services.services(), QStringLiteral("me"), transports.factory());
    test::joinRoom(session, transports, {});
    std::int64_t posted = 0;
    CallBridge bridge(services.services(), session, [&](const QString&, CallBridge::Done) { ++posted; });
    bridge.receive(QStringLiteral("{\"type\":\"ready\"}"));
    services.scheduler.runDue();
    QString frames[2];
    for (int f = 0; f < 2; ++f) {
        QList<SessionMember> members;
        for (int m = 0; m < 8; ++m)
            members.append({.id = QStringLiteral("p%1").arg(m), .name = QStringLiteral("Membre %1").arg(m),
                            .call = (m + f) % 2 == 0});
        frames[f] = encodeMessage(SessionMessage{.type = "presence", .members = members});
    }
    posted = 0;
    std::int64_t changes = 0;
    std::int64_t i = 0;
    for (auto _ : state) {
        // Changes on even steps, the same presence again on odd ones.
        const QString& frame = frames[(i / 2) % 2];
        changes += i % 2 == 0;
        transports.last().receive(frame);
        ++i;
    }
    state.counters["states_per_change"] = changes ? double(posted) / double(changes) : 0;
    state.counters["states_per_repeat"] = double(posted - changes) / double(std::max<std::int64_t>(i - changes, 1));
}
BENCHMARK(BM_PresenceToPage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    useTestWebEngine();
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
