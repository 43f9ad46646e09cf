#pragma once

#include "base/scheduler.h"
#include "base/services.h"
#include "session/callconsent.h"
#include "session/callpage.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>
#include <utility>

class QMessageBox;
class QWebEngineProfile;

namespace lisorel {

class CallBridge;
class CallWebPage;
class SharedSession;

// What the page calls as `callToApp.postMessage`, through the web channel.
class CallToApp final : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void postMessage(const QString& body) { emit posted(body); }
signals:
    void posted(const QString& body);
};

// The web view of the call page with its own off-the-record profile, which
// outlives the page. It may outlive its call view for a moment, to let the page
// read "leave".
class CallWebView final : public QWebEngineView {
    Q_OBJECT
public:
    explicit CallWebView(const QUrl& pageURL);
    ~CallWebView() override;

    CallToApp toApp;
    QWebChannel channel;

signals:
    // A line the page wrote to its console.
    void consoleMessage(const QString& message);

private:
    std::unique_ptr<QWebEngineProfile> m_profile;
    CallWebPage* m_page = nullptr;
};

// The call page of the relay's web server in a web view, bridged to the
// session: a private off-the-record profile without HTTP cache, media that may
// play without a click, camera and microphone granted only to the page's own
// host (over https, or plain http on this computer), and
// nothing else: no other feature, no navigation of the page off its origin, no
// new window, no download, no dialog.
class CallView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 360;
    static constexpr int kMinimumHeight = 240;
    static constexpr double kLoadLimitSeconds = 60;
    // How long a page taken down may go on sending its témoins.
    static constexpr double kTemoinSendingSeconds = 300;

    // `page`: the call page, the one of the session's relay when empty.
    CallView(Services services, SharedSession& session, QUrl page = {}, QWidget* parent = nullptr);
    // Posts "leave" to the page, lets the session go and reports not in the call;
    // the page is taken down once it has read "leave" and, when it films or
    // sends témoins, once it reported them sent or failed (or the time for
    // that is over: they are then told lost).
    ~CallView() override;

    const QUrl& pageURL() const { return m_pageURL; }
    CallWebView* webView() const;
    QWebEnginePage* page() const;
    CallBridge& bridge() { return *m_bridge; }

signals:
    // A line the page wrote to its console.
    void consoleMessage(const QString& message);

private:
    void post(const QString& text, std::function<void(bool failed)> done);
    void pagePosted(const QString& body);
    void capturePermissionRequested(const QUrl& origin, QWebEnginePage::Feature feature);

    Services m_services;
    CallCaptureConsent m_consent;
    SharedSession& m_session;
    QUrl m_pageURL;
    QString m_postTemplate;
    QPointer<CallWebView> m_web;
    CallBridge* m_bridge = nullptr;
    WorkItem m_loadLimit;
    // The question to the user about the camera and the microphone while it is
    // open, and the page's requests waiting for its answer.
    QPointer<QMessageBox> m_captureQuestion;
    QList<std::pair<QUrl, QWebEnginePage::Feature>> m_waitingPermissions;
};

} // namespace lisorel
