// Relay frames come from peers: reading one must never crash, what is read must
// be written and read back the same, and the session must take any frame, in
// any state, without crashing.
#include "session/sessionmessage.h"
#include "session/sharedsession.h"
#include "support/faketransport.h"
#include "support/testservices.h"

#include <cstdint>
#include <cstdlib>

namespace {

// A session joined to a room whose script matches, so that positions, playback
// and recordings are acted upon.
struct JoinedSession {
    JoinedSession()
    {
        const QString text = QStringLiteral("un deux trois");
        session.setLocalScript(text, {}, {}, {}, false);
        lisorel::test::joinRoom(session, transports, {},
                                lisorel::SessionMessage{.script = lisorel::SharedScript{
                                                            .text = text, .hash = lisorel::scriptHash(text), .from = "p2"}});
    }
    lisorel::test::TestServices services;
    lisorel::FakeTransports transports;
    lisorel::SharedSession session{services.services(), QStringLiteral("me"), transports.factory()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto message = lisorel::decodeMessage(bytes)) {
        // The first writing may replace what JSON cannot carry (a lone
        // surrogate); from then on writing and reading agree.
        const QString once = lisorel::encodeMessage(*message);
        const auto again = lisorel::decodeMessage(once);
        if (!again || lisorel::encodeMessage(*again) != once)
            std::abort();
    }

    static JoinedSession joined;
    joined.transports.last().receive(QString::fromUtf8(bytes));
    // Timers that the frame armed (notices, reconnection, recordings) run too.
    joined.services.scheduler.advance(61);
    if (joined.session.state().kind != lisorel::SharedSession::State::Kind::Connected) {
        lisorel::test::joinRoom(joined.session, joined.transports, {});
        joined.transports.made.erase(joined.transports.made.begin(), joined.transports.made.end() - 1);
    }
    return 0;
}
