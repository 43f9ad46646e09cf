/*
 * Turns JSON command lines into calls on the shared session, and the session's signals into JSON
 * event lines. handleLine parses one line, run carries it out, and an "ok" or "error" line answers
 * it. The signal handlers set up at construction write their event at once, so what a command sets
 * off directly comes before its "ok", while a state line caused by a change waits for the next
 * turn of the event loop. The transport factory made here wraps each transport, so that its frames
 * can be written too when the user asks for them.
 */
#include "session/sessionctl/sessioncontrol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace lisorel {

namespace {

// The word for the "state" field. The switch has no default, so a compiler can warn when a new
// kind is not handled; a value outside the five gives an empty string.
QString stateName(SharedSession::State::Kind kind)
{
    switch (kind) {
    case SharedSession::State::Kind::Idle:
        return QStringLiteral("idle");
    case SharedSession::State::Kind::Connecting:
        return QStringLiteral("connecting");
    case SharedSession::State::Kind::Connected:
        return QStringLiteral("connected");
    case SharedSession::State::Kind::Reconnecting:
        return QStringLiteral("reconnecting");
    case SharedSession::State::Kind::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The word for the "match" field, built on the same pattern as stateName.
QString matchName(SharedSession::ScriptMatch::Kind kind)
{
    switch (kind) {
    case SharedSession::ScriptMatch::Kind::None:
        return QStringLiteral("none");
    case SharedSession::ScriptMatch::Kind::Same:
        return QStringLiteral("same");
    case SharedSession::ScriptMatch::Kind::Different:
        return QStringLiteral("different");
    }
    return {};
}

// An empty optional becomes JSON null, so the key stays in the line. A value that is there is kept
// even when it is 0 or an empty text: a position of 0 is written as 0, an absent one as null.
template <class T>
QJsonValue optionalValue(const std::optional<T>& value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// Wall-clock milliseconds since the epoch, for the "at" fields of the recording events. The value
// follows adjustments of the system clock, so the gap between two events is not strictly
// monotonic.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Wraps a transport and reports every frame that goes through it.
class LoggingTransport final : public SessionTransport {
public:
    using Log = std::function<void(const QString& direction, const QString& text)>;

    // The parameter has been moved from by the time the body runs, so the connections below must
    // go through m_inner.
    LoggingTransport(std::shared_ptr<SessionTransport> inner, Log log) : m_inner(std::move(inner)), m_log(std::move(log))
    {
        // The inner transport may outlive this one (it is deleted later): its
        // signals are heard only while this one is there.
        QObject::connect(m_inner.get(), &SessionTransport::opened, this, [this] { emit opened(); });
        // Logged before it is passed on, so the frame's line comes ahead of the events the session
        // emits while handling it.
        QObject::connect(m_inner.get(), &SessionTransport::messageReceived, this, [this](const QString& text) {
            m_log(QStringLiteral("in"), text);
            emit messageReceived(text);
        });
        QObject::connect(m_inner.get(), &SessionTransport::closed, this,
                         [this](const std::optional<QString>& reason) { emit closed(reason); });
    }

    // This name hides QObject::connect inside the class, which is why the constructor writes that
    // one out in full.
    void connect(const QUrl& url) override { m_inner->connect(url); }
    void send(const QString& text) override
    {
        // Logged first, so the line stands before anything the sending sets off. It tells that the
        // session handed the frame over, not that it reached the relay.
        m_log(QStringLiteral("out"), text);
        m_inner->send(text);
    }
    void close() override { m_inner->close(); }
    bool failedForGood() const override { return m_inner->failedForGood(); }

private:
    // Shared ownership keeps the inner transport alive for as long as this wrapper forwards to it.
    std::shared_ptr<SessionTransport> m_inner;
    Log m_log;
};

} // namespace

SessionControl::SessionControl(SharedSession& session, Output output, QObject* parent)
    : QObject(parent), m_session(session), m_output(std::move(output))
{
    // Comes after the members are set, since the handlers connected here write through m_output.
    watchSession();
}

// The factory can outlive this control: it holds only a guarded pointer, and once the control is
// gone the transports still work but no frame is written. Each call makes one inner transport and
// one wrapper around it.
TransportFactory SessionControl::loggingFactory(TransportFactory inner)
{
    const QPointer<SessionControl> self(this);
    return [self, inner = std::move(inner)]() -> std::shared_ptr<SessionTransport> {
        // Deleted later, as the inner one: the session may let it go inside one of its signals.
        auto* transport = new LoggingTransport(inner(), [self](const QString& direction, const QString& text) {
            // The switch is read at each frame, so the "frames" command also acts on a transport
            // that is already open.
            if (self && self->m_showFrames)
                self->emitLine(QStringLiteral("frame"), {{QStringLiteral("dir"), direction}, {QStringLiteral("text"), text}});
        });
        // Between the last release and the actual deletion the wrapper still exists, and so keeps
        // its hold on the inner transport.
        return std::shared_ptr<SessionTransport>(transport, [](SessionTransport* t) { t->deleteLater(); });
    };
}

void SessionControl::emitLine(const QString& event, QJsonObject fields)
{
    // Insert replaces an existing key, so a field named "event" in the arguments would lose to the
    // event's own name.
    fields.insert(QStringLiteral("event"), event);
    m_output(fields);
}

// A snapshot read from the session at the time of the call, with every key present whatever the
// state. Without a room script both "roomScriptHash" and "roomScriptFrom" are null; with one whose
// sender is unknown, only the second is.
QJsonObject SessionControl::stateLine() const
{
    QJsonArray members;
    for (const SessionMember& m : m_session.members()) {
        members.append(QJsonObject{{QStringLiteral("id"), m.id},
                                   {QStringLiteral("name"), m.name},
                                   {QStringLiteral("reading"), m.reading},
                                   {QStringLiteral("rec"), m.rec.value_or(false)}});
    }
    const auto& state = m_session.state();
    const auto& roomScript = m_session.roomScript();
    return QJsonObject{
        {QStringLiteral("event"), QStringLiteral("state")},
        {QStringLiteral("state"), stateName(state.kind)},
        {QStringLiteral("message"), state.message},
        {QStringLiteral("status"), m_session.statusText()},
        {QStringLiteral("room"), optionalValue(m_session.roomCode())},
        {QStringLiteral("myID"), m_session.myID()},
        {QStringLiteral("members"), members},
        {QStringLiteral("match"), matchName(m_session.scriptMatch().kind)},
        {QStringLiteral("roomScriptHash"), roomScript ? QJsonValue(roomScript->hash) : QJsonValue()},
        {QStringLiteral("roomScriptFrom"), roomScript ? optionalValue(roomScript->from) : QJsonValue()},
        {QStringLiteral("lastError"), optionalValue(m_session.lastError())},
        {QStringLiteral("localRecording"), m_session.localRecording()},
    };
}

void SessionControl::watchSession()
{
    // One line per burst of changes, written once the session has finished
    // handling what caused them, so that each line is a consistent picture.
    auto report = [this] {
        // Three changes in a row give one line: the first sets the flag and starts the timer, the
        // other two return here, and the line shows the values after all three.
        if (m_stateLinePending)
            return;
        m_stateLinePending = true;
        // With this control as context, the timer's call is dropped if the control is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the line is written, so a change that comes during the writing gets a
            // line of its own.
            m_stateLinePending = false;
            m_output(stateLine());
        });
    };
    // The list works only because these signals share one signature; a signal with other
    // parameters needs its own connect.
    for (auto signal : {&SharedSession::stateChanged, &SharedSession::roomCodeChanged, &SharedSession::membersChanged,
                        &SharedSession::roomScriptChanged, &SharedSession::localScriptChanged,
                        &SharedSession::lastErrorChanged, &SharedSession::myIDChanged,
                        &SharedSession::localRecordingChanged})
        QObject::connect(&m_session, signal, this, report);
    // A notice that is cleared also fires this signal, but writes nothing.
    QObject::connect(&m_session, &SharedSession::noticeChanged, this, [this] {
        if (m_session.notice())
            emitLine(QStringLiteral("notice"), {{QStringLiteral("text"), *m_session.notice()}});
    });

    // It stands in for a shown reading screen: a recording for all reaches it
    // at once and never waits in the session.
    m_screen = m_session.registerScreen();
    using S = SharedSession;
    QObject::connect(&m_session, &S::followPosition, this,
                     [this](qint64 word) { emitLine(QStringLiteral("follow"), {{QStringLiteral("word"), word}}); });
    // Fields the sender left out are written as null, which a reader can tell from a real 0.
    QObject::connect(&m_session, &S::playbackReceived, this, [this](const PlaybackSync& p) {
        emitLine(QStringLiteral("playback"), {{QStringLiteral("running"), p.running},
                                              {QStringLiteral("pos"), optionalValue(p.pos)},
                                              {QStringLiteral("wps"), optionalValue(p.wps)},
                                              {QStringLiteral("elapsed"), p.elapsed},
                                              {QStringLiteral("el"), optionalValue(p.el)}});
    });
    QObject::connect(&m_session, &S::voiceModeReceived, this,
                     [this](bool voice) { emitLine(QStringLiteral("voiceMode"), {{QStringLiteral("voice"), voice}}); });
    QObject::connect(&m_session, &S::roomScriptReceived, this, [this](const SharedScript& script, const QString& name) {
        emitLine(QStringLiteral("roomScript"), {{QStringLiteral("text"), script.text},
                                                {QStringLiteral("hash"), script.hash},
                                                {QStringLiteral("title"), optionalValue(script.title)},
                                                {QStringLiteral("doc"), optionalValue(script.doc)},
                                                {QStringLiteral("from"), optionalValue(script.from)},
                                                {QStringLiteral("name"), name}});
    });
    QObject::connect(&m_session, &S::recordPrepareRequested, this, [this](const QString& prep) {
        emitLine(QStringLiteral("recordPrepare"), {{QStringLiteral("prep"), prep}});
        // The event line is already out when the reply goes. With automatic replies off, the
        // answer has to come from a "reply" command carrying the same "prep" text.
        if (m_autoReady)
            m_session.replyPrepare(prep, true, QString());
    });
    // Nothing is recorded here: the handler only marks this member as recording. It does so at
    // once, and the countdown is reported without being waited for.
    QObject::connect(&m_session, &S::recordStartRequested, this, [this](int countdown) {
        emitLine(QStringLiteral("recordStart"), {{QStringLiteral("countdown"), countdown}, {QStringLiteral("at"), nowMs()}});
        m_session.setLocalRecording(true);
    });
    QObject::connect(&m_session, &S::recordStopRequested, this, [this] {
        emitLine(QStringLiteral("recordStop"), {{QStringLiteral("at"), nowMs()}});
        m_session.setLocalRecording(false);
    });
    // Only reported: unlike a stop, a cancel leaves the local recording mark as it was.
    QObject::connect(&m_session, &S::recordCancelled, this, [this](const QString& message) {
        emitLine(QStringLiteral("recordCancel"), {{QStringLiteral("message"), message}});
    });
    QObject::connect(&m_session, &S::recordWaiting, this, [this](const QStringList& names) {
        emitLine(QStringLiteral("recordWaiting"), {{QStringLiteral("names"), QJsonArray::fromStringList(names)}});
    });
    // The two unnamed arguments are left out of the line.
    QObject::connect(&m_session, &S::temoinAvailable, this,
                     [this](const QString& token, const std::optional<QString>&, const std::optional<QDateTime>&,
                            const QString& name) {
                         emitLine(QStringLiteral("temoin"), {{QStringLiteral("token"), token}, {QStringLiteral("name"), name}});
                     });
}

// Each line that is not blank gets exactly one answer, "ok" or "error"; a blank one gets none.
void SessionControl::handleLine(const QByteArray& line)
{
    if (line.trimmed().isEmpty())
        return;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    // Malformed text gives a null document, which is no object either, so this one test refuses
    // both bad JSON and a valid array.
    if (!document.isObject()) {
        emitLine(QStringLiteral("error"), {{QStringLiteral("message"), QStringLiteral("commande illisible : une ligne JSON objet est attendue")}});
        return;
    }
    const QJsonObject args = document.object();
    // A missing "cmd", or one that is not a string, becomes an empty text, which run refuses as an
    // unknown command.
    const QString command = args.value(QLatin1String("cmd")).toString();
    if (const auto error = run(command, args)) {
        emitLine(QStringLiteral("error"), {{QStringLiteral("cmd"), command}, {QStringLiteral("message"), *error}});
        return;
    }
    // The command was accepted and passed to the session. Its effect may come later: "join" is
    // answered without waiting for the relay to seat this member.
    emitLine(QStringLiteral("ok"), {{QStringLiteral("cmd"), command}});
}

// Runs one command; an error text when it cannot.
std::optional<QString> SessionControl::run(const QString& command, const QJsonObject& args)
{
    // These readers treat a field of the wrong type like an absent one. Where a command has a
    // default, a mistyped field therefore takes it silently: "countdown" given as the text "5"
    // counts as 3.
    auto string = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = args.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    auto number = [&](const char* key) -> std::optional<double> {
        const QJsonValue v = args.value(QLatin1String(key));
        return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
    };
    auto integer = [&](const char* key) -> std::optional<qint64> {
        const QJsonValue v = args.value(QLatin1String(key));
        const qint64 a = v.toInteger(0);
        // toInteger gives back its default when the number is not whole, so two defaults tell a
        // real 0 from a failure. For 0 both calls give 0 and it is accepted; for 2.5 they give 0
        // and 1, and it is refused.
        if (!v.isDouble() || (a == 0 && v.toInteger(1) != 0))
            return std::nullopt;
        return a;
    };
    auto boolean = [&](const char* key) -> std::optional<bool> {
        const QJsonValue v = args.value(QLatin1String(key));
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    };
    auto missing = [](const char* key) { return QStringLiteral("champ manquant ou mal typé : ") + QLatin1String(key); };

    if (command == QLatin1String("server")) {
        const auto url = string("url");
        if (!url)
            return missing("url");
        m_session.setServerURL(*url);
    } else if (command == QLatin1String("name")) {
        const auto name = string("name");
        if (!name)
            return missing("name");
        m_session.setDisplayName(*name);
    } else if (command == QLatin1String("create")) {
        m_session.connect();
    } else if (command == QLatin1String("join")) {
        const auto code = string("code");
        if (!code)
            return missing("code");
        m_session.join(*code);
    } else if (command == QLatin1String("leave")) {
        m_session.leave();
    } else if (command == QLatin1String("script")) {
        const auto text = string("text");
        if (!text)
            return missing("text");
        // Only the text is required; the other fields are passed on as empty optionals when
        // absent, and "edit" counts as false.
        m_session.setLocalScript(*text, string("title"), string("doc"), string("rtf"), boolean("edit").value_or(false));
    } else if (command == QLatin1String("share")) {
        // A "script" command has to come before "share", unless the session already holds a local
        // text.
        if (!m_session.localScript())
            return QStringLiteral("pas de texte local");
        m_session.shareScript(*m_session.localScript());
    } else if (command == QLatin1String("adopt")) {
        m_session.adoptRoomScript();
    } else if (command == QLatin1String("voice")) {
        const auto word = integer("word");
        if (!word)
            return missing("word");
        // Clamped while still 64 bits wide, so that the narrowing to int cannot overflow:
        // 5000000000 becomes 100. Without "hits" the value is 5.
        m_session.sendVoicePosition(*word, int(std::clamp<qint64>(integer("hits").value_or(5), -100, 100)));
    } else if (command == QLatin1String("manual")) {
        const auto word = integer("word");
        if (!word)
            return missing("word");
        m_session.sendManualPosition(*word);
    } else if (command == QLatin1String("playback")) {
        const auto running = boolean("running");
        if (!running)
            return missing("running");
        // Absent fields stay empty in the message instead of turning into 0 or false.
        m_session.send(SessionMessage{.type = QStringLiteral("playback"),
                                      .word = integer("word"),
                                      .running = running, .voice = boolean("voice"), .pos = number("pos"),
                                      .wps = number("wps"), .el = number("el")});
    } else if (command == QLatin1String("record")) {
        // The countdown is kept between 0 and 60: -2 becomes 0, 90 becomes 60, and none given
        // means 3.
        m_session.requestRecordAll(boolean("start").value_or(true),
                                   int(std::clamp<qint64>(integer("countdown").value_or(3), 0, 60)));
    } else if (command == QLatin1String("reply")) {
        const auto prep = string("prep");
        if (!prep)
            return missing("prep");
        m_session.replyPrepare(*prep, boolean("ok").value_or(true), string("message").value_or(QString()));
    } else if (command == QLatin1String("autoReady")) {
        // Without "on" the command switches on; switching off takes an explicit false. "recording"
        // and "frames" follow the same rule.
        m_autoReady = boolean("on").value_or(true);
    } else if (command == QLatin1String("recording")) {
        m_session.setLocalRecording(boolean("on").value_or(true));
    } else if (command == QLatin1String("frames")) {
        m_showFrames = boolean("on").value_or(true);
    } else if (command == QLatin1String("state")) {
        // Written at once, ahead of the "ok". It leaves the pending flag alone, so a state line
        // already scheduled still follows.
        m_output(stateLine());
    } else if (command == QLatin1String("quit")) {
        // The program connects this signal to its quit through a queued connection, so the "ok" is
        // written before the event loop ends.
        emit quitRequested();
    } else {
        return QStringLiteral("commande inconnue : ") + command;
    }
    return std::nullopt;
}

} // namespace lisorel
