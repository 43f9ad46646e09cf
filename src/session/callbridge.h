#pragma once

#include "base/services.h"
#include "session/callpage.h"
#include "session/sharedsession.h"

#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <optional>

namespace lisorel {

// The application's side of one call page: it hands the page the room's state
// and "join" once the page is ready, carries the page's signalling to the relay
// and the relay's to the page, and passes what the page reports (in the call or
// not, the témoin) to the session. The page itself is reached only through
// `Post`, so the web view stays in the widgets. Main thread only.
class CallBridge final : public QObject {
    Q_OBJECT
public:
    // Told when the call page could open neither a camera nor a microphone.
    static inline const QString kNoMediaNotice =
        QStringLiteral("Pas de caméra ni de micro accessibles : l'appel est impossible.");
    // Posts one message text to the page; `done`, when given, learns whether the
    // post failed.
    using Done = std::function<void(bool failed)>;
    using Post = std::function<void(const QString& text, Done done)>;

    // Attaches itself to the session at once: relay signalling for this member
    // goes to this page from then on.
    CallBridge(Services services, SharedSession& session, Post post, QObject* parent = nullptr);
    // Dismantles the bridge when that has not been done.
    ~CallBridge() override;

    // The state message for the session as it is now.
    static QString stateText(const SharedSession& session);

    // A message body (JSON text) posted by the page; handled at the next turn of
    // the main queue, in the order received.
    void receive(const QString& json);
    // The page goes away: "leave" to it, and the session has no call page any
    // more when this bridge was its page. What the page still reports of its
    // témoins reaches the session; nothing else is heard or posted any more.
    void dismantle();
    // Makes this bridge the page the session talks to.
    void attachToSession();
    // This bridge is the page the session talks to.
    bool isSessionPage() const { return m_page.isSessionPage(); }

    bool isReady() const { return m_ready; }
    // The témoins this page was told to film that it has not yet reported
    // sent or failed.
    int temoinsUnderWay() const { return m_temoinsUnderWay; }
    // The page goes before it reported them: they are lost, and the session
    // says so.
    void abandonTemoins();

    static QString temoinLostText();

signals:
    // The last témoin under way was reported sent or failed.
    void temoinsSettled();

private:
    void updateState();
    void handle(const CallPageMessage& message);
    void handleTemoin(const CallPageMessage& message);
    void deliverRtc(const QString& from, const QString& data);
    void postToPage(const QString& text);
    // One témoin reported sent or failed.
    void temoinEnded();

    Services m_services;
    SharedSession& m_session;
    SharedSession::CallPageRegistration m_page;
    Post m_post;
    QString m_newestState;
    std::optional<QString> m_lastState;
    bool m_ready = false;
    bool m_dismantled = false;
    int m_temoinsUnderWay = 0;
    // Page messages waiting for their turn; dropped with the bridge.
    std::list<Timer> m_queued;
};

} // namespace lisorel
