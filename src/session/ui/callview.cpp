/*
 * Hosts the call's web page and carries messages between it and the session. Messages to the page
 * go from the CallBridge through post, which runs a script in the page; messages from it arrive
 * through the web channel object toApp and reach the bridge by pagePosted, if the page is still on
 * the call page's origin. The same origin decides who may ask for the camera and microphone, with
 * the user's answer kept per origin. Destroying a CallView does not always end the page: the web
 * view can be detached with its bridge and live on briefly to finish its last work.
 */
#include "session/ui/callview.h"

#include "session/callbridge.h"
#include "session/sharedsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

namespace lisorel {

namespace {

// How long a page taken down may take to read its "leave".
constexpr int kLeaveMilliseconds = 2000;
const QString kMessageMarker = QStringLiteral("__MESSAGE__");

// A resource that cannot be opened gives an empty string. For the post template this means no
// marker is found, so post reports failure for each message.
QString resourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool isCaptureFeature(QWebEnginePage::Feature feature)
{
    return feature == QWebEnginePage::MediaAudioCapture || feature == QWebEnginePage::MediaVideoCapture
           || feature == QWebEnginePage::MediaAudioVideoCapture;
}

} // namespace

// The page's rules: its frame stays on the call page's origin, it opens no
// window and shows no dialog; what it logs goes to the view.
class CallWebPage final : public QWebEnginePage {
public:
    CallWebPage(QWebEngineProfile* profile, QUrl pageURL, std::function<void(const QString&)> log)
        : QWebEnginePage(profile), m_pageURL(std::move(pageURL)), m_log(std::move(log))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Only the main frame is held to the origin; frames inside the page may load from
        // elsewhere.
        return !isMainFrame || isCallPageOrigin(url, m_pageURL);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        m_log(message);
    }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

private:
    QUrl m_pageURL;
    std::function<void(const QString&)> m_log;
};

// A profile made without a name is off the record, and each view owns its own, so nothing is
// shared between two calls or kept on disk.
CallWebView::CallWebView(const QUrl& pageURL) : m_profile(std::make_unique<QWebEngineProfile>())
{
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Lets the page start sound and video by itself, without waiting for a click in it.
    m_profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    QObject::connect(m_profile.get(), &QWebEngineProfile::downloadRequested, m_profile.get(),
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });

    QWebEngineScript script;
    script.setName(QStringLiteral("callToApp"));
    // Creation time puts the bridge in place before the page's own scripts run. The main world is
    // the one those scripts live in, and also the default world of the channel set below.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
                         + resourceText(QStringLiteral(":/lisorel/call/callbridge.js")));
    // Inserted before the page is created, so the first load already carries it.
    m_profile->scripts()->insert(script);

    m_page = new CallWebPage(m_profile.get(), pageURL, [this](const QString& line) { emit consoleMessage(line); });
    m_page->setWebChannel(&channel);
    channel.registerObject(QStringLiteral("callToApp"), &toApp);
    setPage(m_page);
}

// The page goes before its profile.
CallWebView::~CallWebView() { delete m_page; }

CallView::CallView(Services services, SharedSession& session, QUrl page, QWidget* parent)
    : QWidget(parent), m_services(services), m_consent(services.defaults), m_session(session),
      m_pageURL(page.isEmpty() ? session.callPageURL() : std::move(page)),
      m_postTemplate(resourceText(QStringLiteral(":/lisorel/call/callpost.js")))
{
    // CallPanel relies on this minimum too: it gives the view at least this size and clips what
    // does not fit.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_web = new CallWebView(m_pageURL);
    connect(m_web, &CallWebView::consoleMessage, this, &CallView::consoleMessage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_web);

    // The bridge knows nothing of the web view: it is handed post as its way to the page, and
    // pagePosted brings it the answers.
    m_bridge = new CallBridge(
        services, session, [this](const QString& text, CallBridge::Done done) { post(text, std::move(done)); }, this);
    connect(&m_web->toApp, &CallToApp::posted, this, &CallView::pagePosted);

    QWebEnginePage* webPage = m_web->page();
    connect(webPage, &QWebEnginePage::featurePermissionRequested, this, &CallView::capturePermissionRequested);
    // Each load gets a time limit, cancelled when the load finishes; a page that is still loading
    // at the limit is stopped.
    connect(webPage, &QWebEnginePage::loadStarted, this, [this] {
        m_loadLimit.schedule(m_services.scheduler, kLoadLimitSeconds, [this] {
            if (m_web)
                m_web->page()->triggerAction(QWebEnginePage::Stop);
        });
    });
    connect(webPage, &QWebEnginePage::loadFinished, this, [this] { m_loadLimit.cancel(); });
    m_web->load(m_pageURL);
}

CallView::~CallView()
{
    m_loadLimit.cancel();
    // Has to come while the web view is still in place, since what the bridge posts last goes
    // through it.
    m_bridge->dismantle();
    CallWebView* web = m_web;
    // Without a page, or once the application is closing down, nothing can be waited for: delayed
    // deletion needs a running event loop, so both objects go at once.
    if (!web || QCoreApplication::closingDown()) {
        m_bridge->abandonTemoins();
        delete m_bridge;
        delete web;
        return;
    }
    // The page goes on for a while, out of sight: it reads the "leave" posted
    // above (the others then see this member go at once), and finishes sending
    // the témoins it films, whose end the bridge still hears.
    disconnect(&web->toApp, nullptr, nullptr, nullptr);
    web->hide();
    // Detached, the web view is no longer deleted with this widget's children. The bridge then
    // becomes its child, so from here on deleting the web view also ends the bridge.
    web->setParent(nullptr);
    CallBridge* bridge = m_bridge;
    bridge->setParent(web);
    // Takes over from pagePosted with the same origin test. The page address is copied into the
    // lambda because this view is gone when it runs.
    connect(&web->toApp, &CallToApp::posted, bridge, [bridge, web, page = m_pageURL](const QString& body) {
        if (isCallPageOrigin(web->page()->url(), page))
            bridge->receive(body);
    });
    // The bridge speaks to the session: neither outlives it, and the bridge goes
    // first so that nothing the page still answers reaches the session.
    connect(&m_session, &QObject::destroyed, web, [web, bridge] {
        delete bridge;
        delete web;
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, web, [web, bridge] {
        bridge->abandonTemoins();
        delete web;
    });
    // With sending under way the page stays until the bridge reports the end or the time limit
    // runs out, whichever comes first.
    if (bridge->temoinsUnderWay() > 0) {
        connect(bridge, &CallBridge::temoinsSettled, web, &QObject::deleteLater);
        QPointer<CallWebView> guard(web);
        auto limit = std::make_shared<Timer>(m_services.scheduler.singleShot(kTemoinSendingSeconds, [guard, bridge] {
            if (!guard)
                return;
            // The bridge is a child of the web view, so the guard being alive means the bridge is
            // too.
            bridge->abandonTemoins();
            guard->deleteLater();
        }));
        // The time limit lasts as long as the page.
        connect(web, &QObject::destroyed, [limit] { limit->cancel(); });
        return;
    }
    QPointer<CallWebView> guard(web);
    // Scripts run in the order they were given, so the answer to this empty one shows that the
    // page has already run the message posted before it. The timer below covers a page that never
    // answers.
    web->page()->runJavaScript(QStringLiteral("0"), [guard](const QVariant&) {
        if (guard)
            guard->deleteLater();
    });
    QTimer::singleShot(kLeaveMilliseconds, web, &QObject::deleteLater);
}

CallWebView* CallView::webView() const { return m_web; }

QWebEnginePage* CallView::page() const { return m_web ? m_web->page() : nullptr; }

void CallView::post(const QString& text, std::function<void(bool failed)> done)
{
    // Only a JSON object goes into the script, so nothing posted can be code.
    const qsizetype marker = m_postTemplate.indexOf(kMessageMarker);
    // A refused message calls done before post returns, while one that is sent calls it later;
    // callers must cope with both.
    if (!m_web || marker < 0 || !QJsonDocument::fromJson(text.toUtf8()).isObject()) {
        if (done)
            done(true);
        return;
    }
    const QString script =
        m_postTemplate.left(marker) + text + m_postTemplate.mid(marker + kMessageMarker.size());
    m_web->page()->runJavaScript(script, [done = std::move(done)](const QVariant& result) {
        // The argument means failed. Only a boolean true from the script counts as success, so a
        // false, an undefined or a script error all report failure.
        if (done)
            done(!(result.typeId() == QMetaType::Bool && result.toBool()));
    });
}

void CallView::pagePosted(const QString& body)
{
    // The address is checked for each message, not once at load time, because the page may have
    // changed in between.
    if (m_web && isCallPageOrigin(m_web->page()->url(), m_pageURL))
        m_bridge->receive(body);
}

void CallView::capturePermissionRequested(const QUrl& origin, QWebEnginePage::Feature feature)
{
    QWebEnginePage* webPage = m_web ? m_web->page() : nullptr;
    if (!webPage)
        return;
    // Only the page of the relay the user set, on its exact origin, films and
    // records; and only once the user said so for that relay.
    const bool callPage = isCaptureFeature(feature) && isCallPageOrigin(origin, m_pageURL);
    // Three outcomes: a stored yes or no is applied at once, another feature or origin is refused
    // without a question, and an empty answer leads to the question below.
    const std::optional<bool> answer = callPage ? m_consent.answer(origin) : std::optional<bool>(false);
    if (answer) {
        webPage->setFeaturePermission(origin, feature,
                                      *answer ? QWebEnginePage::PermissionGrantedByUser
                                              : QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    // Queued before the test for an open question, so a second request, say the camera after the
    // microphone, waits for the same answer instead of opening another box.
    m_waitingPermissions.append({origin, feature});
    if (m_captureQuestion)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("captureQuestion"));
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Caméra et micro"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Le relais %1 demande ta caméra et ton micro pour l'appel de la séance.")
                     .arg(CallCaptureConsent::originText(origin)));
    box->setInformativeText(QStringLiteral("Autorise-le seulement si tu connais ce relais. Ta réponse est retenue "
                                           "pour ce relais."));
    QPushButton* allow = box->addButton(QStringLiteral("Autoriser"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Refuser"), QMessageBox::RejectRole);
    box->setDefaultButton(allow);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_captureQuestion = box;
    connect(box, &QMessageBox::finished, this, [this, box, allow, origin] {
        // Closing the box without choosing counts as a refusal, and it is stored like one.
        const bool granted = box->clickedButton() == allow;
        m_consent.setAnswer(origin, granted);
        // The list is emptied before the answers go out, so a request arriving meanwhile starts a
        // new list rather than changing the one being walked.
        const auto waiting = std::exchange(m_waitingPermissions, {});
        if (QWebEnginePage* page = m_web ? m_web->page() : nullptr) {
            // A waiting request is granted only if the stored answer for its own origin says yes
            // as well.
            for (const auto& [url, feature] : waiting)
                page->setFeaturePermission(url, feature,
                                           granted && m_consent.answer(url).value_or(false)
                                               ? QWebEnginePage::PermissionGrantedByUser
                                               : QWebEnginePage::PermissionDeniedByUser);
        }
    });
    // Opens without blocking: the call returns at once, and the requests stay pending until
    // finished is emitted.
    box->open();
}

} // namespace lisorel
