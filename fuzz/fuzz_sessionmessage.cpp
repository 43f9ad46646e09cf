// Relay frames come from peers: reading one must never crash, what is read must
// be written and read back the same, and the session must take any frame, in
// any state, without crashing; what it hands on reaches a reading engine as a
// reading screen hands it, whose numbers must stay numbers.
#include "session/sessionmessage.h"
#include "session/sharedsession.h"
#include "support/enginetestservices.h"
#include "support/faketransport.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kText = QStringLiteral("un deux trois");

// The three words of the text, one a line, 80 points apart.
class ThreeLines final : public lisorel::TextGeometry {
public:
    std::optional<double> yPosition(int start, int length) const override
    {
        if (length <= 0 || start < 0 || start >= kText.size())
            return std::nullopt;
        return 80.0 * kText.left(start).count(QLatin1Char(' '));
    }
    std::vector<lisorel::MinimapLine> lineFragments() const override
    {
        return {{0, 80, 0, 20}, {80, 80, 0, 40}, {160, 80, 0, 50}};
    }
    double usedHeight() const override { return 240; }
    int textVersion() const override { return 1; }
};

// A reading engine on the session's time that hears what a shown reading screen
// hears, and moves one frame after each message.
struct Reader {
    explicit Reader(lisorel::test::EngineTestServices& services, lisorel::SharedSession& session)
        : engine(services.makeEngine(&geometry))
    {
        engine->load(lisorel::ScriptDocument::make(QStringLiteral("Essai"), services.clock.now()), kText);
        QObject::connect(&session, &lisorel::SharedSession::followPosition,
                         [this](qint64 word) { engine->followRemoteWord(word); });
        QObject::connect(&session, &lisorel::SharedSession::playbackReceived,
                         [this](const lisorel::PlaybackSync& p) { engine->applyRemotePlayback(p); });
    }
    // A frame; the engine's numbers are still numbers and its text in its place.
    void frame(double now)
    {
        engine->tick(1.0 / 60, now);
        if (!std::isfinite(engine->offset()) || !std::isfinite(engine->elapsed()) || !std::isfinite(engine->speed()))
            std::abort();
    }
    ThreeLines geometry;
    std::unique_ptr<lisorel::PrompterEngine> engine;
};

// A session joined to a room whose script matches, so that positions, playback
// and recordings are acted upon.
struct JoinedSession {
    JoinedSession()
    {
        session.setLocalScript(kText, {}, {}, {}, false);
        lisorel::test::joinRoom(session, transports, {},
                                lisorel::SessionMessage{.script = lisorel::SharedScript{
                                                            .text = kText, .hash = lisorel::scriptHash(kText), .from = "p2"}});
    }
    lisorel::test::EngineTestServices services;
    lisorel::FakeTransports transports;
    lisorel::SharedSession session{services.services(), QStringLiteral("me"), transports.factory()};
    Reader reader{services, session};
};

// The engine's text needs fonts: an application without a display.
QGuiApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz_sessionmessage";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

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

    application();
    static JoinedSession joined;
    joined.transports.last().receive(QString::fromUtf8(bytes));
    joined.reader.frame(joined.services.clock.mediaTime());
    // Timers that the frame armed (notices, reconnection, recordings) run too.
    joined.services.scheduler.advance(61);
    if (joined.session.state().kind != lisorel::SharedSession::State::Kind::Connected) {
        lisorel::test::joinRoom(joined.session, joined.transports, {});
        joined.transports.made.erase(joined.transports.made.begin(), joined.transports.made.end() - 1);
    }
    return 0;
}
