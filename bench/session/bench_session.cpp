// What one received relay frame costs the session, from the transport's
// delivery to the signal it ends in: a "position" through to followPosition,
// a "presence" of eight members, a 1.5 MB "script".
#include "session/sharedsession.h"
#include "support/faketransport.h"
#include "support/testservices.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace lisorel;

namespace {

const QString kText = QStringLiteral("un deux trois quatre cinq six sept huit neuf dix");

// A session joined to a room whose script it shares.
struct Joined {
    Joined()
    {
        // The local script is set before joining, and the room's script has the same text and
        // hash, so both sides already agree when the frames arrive.
        session.setLocalScript(kText, {}, {}, {}, false);
        test::joinRoom(session, transports, {},
                       SessionMessage{.script = SharedScript{.text = kText, .hash = scriptHash(kText), .from = "p2"}});
    }
    test::TestServices services;
    FakeTransports transports;
    // Built from the services and the transports, so it must stay declared after them; it is also
    // destroyed first.
    SharedSession session{services.services(), QStringLiteral("me"), transports.factory()};
};

// Delivers frames(i) one by one, timing each by itself; reports the median and
// the worst in microseconds.
template <class Frames>
void deliver(benchmark::State& state, Joined& joined, Frames frames)
{
    std::vector<double> micros;
    std::int64_t i = 0;
    for (auto _ : state) {
        // The frame is made before the clock starts, so encoding it is not counted in the
        // microseconds reported.
        const QString frame = frames(i++);
        const auto start = std::chrono::steady_clock::now();
        // Only the work done before this call returns is timed.
        joined.transports.last().receive(frame);
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    // The upper middle value for an even count: of 4 sorted times, index 2, the third.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["worst_us"] = micros.back();
}

void BM_Position(benchmark::State& state)
{
    Joined joined;
    std::int64_t followed = 0;
    QObject::connect(&joined.session, &SharedSession::followPosition, [&](qint64) { ++followed; });
    deliver(state, joined, [](std::int64_t i) {
        // The word alternates between 1 and 2 while seq keeps rising: i = 0 gives word 1, seq 1,
        // then i = 1 gives word 2, seq 2. No frame repeats the position before it.
        return encodeMessage(SessionMessage{.type = "position", .word = 1 + i % 2, .seq = i + 1,
                                            .source = PositionSource::Manual, .confidence = 1.0, .from = "p2"});
    });
    // One signal is expected for each frame; a frame ignored by the session would make the timing
    // meaningless, so the run is marked as an error.
    if (followed != std::int64_t(state.iterations()))
        state.SkipWithError("a position was not followed");
}
BENCHMARK(BM_Position);

void BM_PresenceOfEight(benchmark::State& state)
{
    Joined joined;
    QString frames[2];
    for (int f = 0; f < 2; ++f) {
        QList<SessionMember> members;
        // The two frames differ, so each delivery changes the member list: members 0, 3 and 6 are
        // reading in the first, 2 and 5 in the second, and rec flips for all eight.
        for (int m = 0; m < 8; ++m)
            members.append({.id = QStringLiteral("p%1").arg(m), .name = QStringLiteral("Membre %1").arg(m),
                            .reading = (m + f) % 3 == 0, .call = true, .temoin = false, .rec = f == 1});
        frames[f] = encodeMessage(SessionMessage{.type = "presence", .members = members});
    }
    deliver(state, joined, [&](std::int64_t i) { return frames[i % 2]; });
}
BENCHMARK(BM_PresenceOfEight);

void BM_Script1500KB(benchmark::State& state)
{
    Joined joined;
    std::int64_t offered = 0;
    QObject::connect(&joined.session, &SharedSession::roomScriptReceived,
                     [&](const SharedScript&, const QString&) { ++offered; });
    QString frames[2];
    for (int f = 0; f < 2; ++f) {
        QString text;
        // The number in each sentence is the length so far plus f, so the two texts differ from
        // their first sentence (0 against 1) and so do their hashes. The loop stops at the first
        // sentence that reaches 1.5 million UTF-16 units.
        while (text.size() < 1'500'000)
            text += QStringLiteral("Une phrase de plus dans ce très long texte, numéro %1. ").arg(text.size() + f);
        frames[f] = encodeMessage(SessionMessage{.type = "script", .text = text, .hash = scriptHash(text),
                                                 .title = "Long", .doc = "DOC", .from = "p2"});
    }
    // Alternating the prepared frames means a script never follows itself, and the large texts are
    // built and hashed only once.
    deliver(state, joined, [&](std::int64_t i) { return frames[i % 2]; });
    if (offered != std::int64_t(state.iterations()))
        state.SkipWithError("a script was not offered");
}
BENCHMARK(BM_Script1500KB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
