// What a call costs the main thread of the program: a main window in a séance
// of two through the real relay on loopback, its call panel open on the other
// member's (fake) camera. Measured: the share of one core the main thread
// spends while the call runs, and how many pixels of the main window outside
// the call's page are painted again each second.
#include "app/seanceapplication.h"
#include "app/ui/mainwindow.h"
#include "callrelay.h"
#include "session/ui/callpanel.h"
#include "session/ui/callview.h"
#include "support/widgetbenchmain.h"
#include "webenginetest.h"

#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace lisorel;
using namespace lisorel::test;

namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the pixels painted in the widgets of a window, the call's page aside.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* callView) : m_callView(callView) {}
    double pixels = 0;
    double callPixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            double area = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += double(r.width()) * r.height();
            if (!m_callView || !(widget == m_callView || m_callView->isAncestorOf(widget)))
                pixels += area;
            else
                callPixels += area;
        }
        return false;
    }

private:
    QPointer<QWidget> m_callView;
};

void BM_CallPanelOpen(benchmark::State& state)
{
    CallRelay relay;
    if (!relay.isRunning())
        return state.SkipWithError("the relay program is not built, or openssl is missing");
    QTemporaryDir folder;
    SeanceApplication seance(folder.path(), relay.relayURL(), QStringLiteral("Ana"));
    // Folded, the page goes on behind a strip of one pixel.
    seance.defaults.setValue(CallPanelSettings::foldedKey, state.range(0) == 1);
    const Services& services = seance.services;
    Application& application = seance.application;
    ScriptDocument doc = application.store().create(QStringLiteral("Discours du matin"));
    application.store().saveNow(doc);
    application.store().setSelectedID(doc.id);

    MainWindow window(services, application);
    window.callPage = relay.pageURL();
    window.resize(1600, 1000);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return state.SkipWithError("the window was not shown");

    auto bob = relay.member("Bob");
    SharedSession& session = application.session();
    session.connect();
    if (!waitUntil([&] { return session.roomCode().has_value(); }))
        return state.SkipWithError("no room");
    bob->session->join(*session.roomCode());
    if (!waitUntil([&] { return session.members().size() == 2; }))
        return state.SkipWithError("Bob did not join");
    CallView bobView(bob->services(), *bob->session, relay.pageURL());
    bobView.move(1400, 0);
    bobView.resize(360, 240);
    bobView.show();

    session.setCallPanelOpen(true);
    if (!window.callPanel())
        return state.SkipWithError("no call panel");
    CallView* anaView = window.callPanel()->callView();
    if (!waitUntil([&] { return connectedCallPeers(anaView->page()) == 1 && connectedCallPeers(bobView.page()) == 1; },
                   30000))
        return state.SkipWithError("the pages did not connect");
    if (!waitUntil(
            [&] {
                return evaluate(anaView->page(), "document.querySelector('.tile[data-peer] video').videoWidth").toInt()
                    > 0;
            },
            15000))
        return state.SkipWithError("no frames from the camera");

    PaintCounter painted(anaView);
    QList<QWidget*> watched = window.findChildren<QWidget*>();
    watched.append(&window);
    for (QWidget* widget : watched)
        widget->installEventFilter(&painted);
    constexpr double kSeconds = 10;
    for (auto _ : state) {
        painted.pixels = 0;
        const double cpu = threadCpuSeconds();
        waitUntil([] { return false; }, int(kSeconds * 1000));
        state.counters["main_thread_core_share"] = (threadCpuSeconds() - cpu) / kSeconds;
        state.counters["window_pixels_painted_per_s"] = painted.pixels / kSeconds;
        state.counters["call_pixels_painted_per_s"] = painted.callPixels / kSeconds;
    }
    for (QWidget* widget : watched)
        widget->removeEventFilter(&painted);
}
BENCHMARK(BM_CallPanelOpen)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    useTestWebEngine();
    return lisorel::bench::runWidgetBenchmarks(argc, argv);
}
