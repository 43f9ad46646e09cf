#include "recording/ui/temoinwindow.h"

#include "engine/savedestination.h"
#include "engine/takenaming.h"
#include "recording/temoinpage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace lisorel {

namespace {

// Long enough for any name a page suggests, short enough for any file system.
constexpr int kDownloadNameLength = 160;
constexpr int kDownloadNameBytes = 240;

// The engine calls a script's navigation a clicked link too: only one that
// follows the user's click or key this closely counts as theirs.
constexpr double kUserActionSeconds = 1.0;

// More of a page's text than any message needs; the box stays on the screen.
constexpr qsizetype kDialogTextLength = 1000;

// Where a download is offered to go: the downloads folder, else the movies
// folder, else home. A panel given a folder that does not exist stays in the
// process's working folder, "/" for a program started from the desktop.
QString downloadFolder()
{
    for (const QString& folder : {QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), moviesFolder()}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

// A box holding the page's text as it is, never read as markup (which could
// show pictures, even files of this computer).
std::unique_ptr<QMessageBox> pageBox(const QString& message, QWidget* parent)
{
    QString text = message;
    if (text.size() > kDialogTextLength) {
        qsizetype cut = kDialogTextLength;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + QStringLiteral("…");
    }
    auto box = std::make_unique<QMessageBox>(parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

// Does what the window's rule says of a navigation and tells whether the page
// may go on with it.
bool follow(const QUrl& url, bool clicked, const QUrl& maker, const std::function<void(const QUrl&)>& load = {})
{
    switch (decideTemoinNavigation(url, clicked, maker)) {
    case TemoinNavigation::Load:
        if (load)
            load(url);
        return !load;
    case TemoinNavigation::OpenInBrowser:
        QDesktopServices::openUrl(url);
        return false;
    case TemoinNavigation::Cancel:
        return false;
    }
    return false;
}

// The page a new window of the témoin page would show: it only hears where
// that window was to go, then goes.
class NewWindowPage final : public QWebEnginePage {
public:
    NewWindowPage(QWebEngineProfile* profile, QWebEnginePage* owner, QUrl maker, bool clicked)
        : QWebEnginePage(profile, owner), m_owner(owner), m_maker(std::move(maker)), m_clicked(clicked)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        follow(url, m_clicked, m_maker, [this](const QUrl& same) { m_owner->load(same); });
        deleteLater();
        return false;
    }

private:
    QWebEnginePage* m_owner;
    QUrl m_maker;
    bool m_clicked;
};

} // namespace

class TemoinWebPage final : public QWebEnginePage {
public:
    // `userActed`: whether the user clicked or pressed a key just now, once.
    // `mayAsk`: whether the page may show one more dialogue now.
    TemoinWebPage(QWebEngineProfile* profile, QUrl maker, std::function<bool()> userActed, std::function<bool()> mayAsk)
        : QWebEnginePage(profile), m_maker(std::move(maker)), m_userActed(std::move(userActed)),
          m_mayAsk(std::move(mayAsk))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override
    {
        const bool clicked = type == NavigationTypeLinkClicked && !isSameOrigin(url, m_maker) && m_userActed();
        return follow(url, clicked, m_maker);
    }
    QWebEnginePage* createWindow(WebWindowType) override
    {
        return new NewWindowPage(profile(), this, m_maker, m_userActed());
    }
    // Beyond its share of dialogues a page is not heard: an alert is dropped,
    // a confirmation answered no, so that no loop of them locks the program.
    void javaScriptAlert(const QUrl&, const QString& message) override
    {
        if (!m_mayAsk())
            return;
        const auto box = pageBox(message, QWebEngineView::forPage(this));
        box->setStandardButtons(QMessageBox::Ok);
        box->exec();
    }
    bool javaScriptConfirm(const QUrl&, const QString& message) override
    {
        if (!m_mayAsk())
            return false;
        const auto box = pageBox(message, QWebEngineView::forPage(this));
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        box->setDefaultButton(ok);
        box->exec();
        return box->clickedButton() == ok;
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

private:
    QUrl m_maker;
    std::function<bool()> m_userActed;
    std::function<bool()> m_mayAsk;
};

TemoinWindow::TemoinWindow(Services services, QUrl page, QWidget* parent)
    : QWidget(parent), m_services(services), m_pageURL(std::move(page)),
      m_profile(std::make_unique<QWebEngineProfile>())
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    connect(m_profile.get(), &QWebEngineProfile::downloadRequested, this, &TemoinWindow::download);

    m_page = new TemoinWebPage(m_profile.get(), m_pageURL, [this] {
        const bool acted = m_lastUserAction && m_services.clock.mediaTime() - *m_lastUserAction <= kUserActionSeconds;
        m_lastUserAction.reset();
        return acted;
    }, [this] { return m_dialogues.take(QString(), m_services.clock.mediaTime()); });
    connect(m_page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                m_page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(m_page, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(m_page, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(m_page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        request.accept();
        if (request.toggleOn())
            window()->showFullScreen();
        else
            window()->showNormal();
    });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_loadLimit.schedule(m_services.scheduler, kLoadLimitSeconds,
                             [this] { m_page->triggerAction(QWebEnginePage::Stop); });
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] { m_loadLimit.cancel(); });

    m_view = new QWebEngineView(this);
    // The engine's input widget is a child the view makes when it needs one.
    m_view->installEventFilter(this);
    m_view->setPage(m_page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    if (!m_pageURL.isEmpty())
        m_page->load(m_pageURL);
}

// The view goes before its page, the page before its profile.
TemoinWindow::~TemoinWindow()
{
    m_loadLimit.cancel();
    delete m_view;
    delete m_page;
}

QWebEnginePage* TemoinWindow::page() const { return m_page; }

bool TemoinWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == m_view)
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        m_lastUserAction = m_services.clock.mediaTime();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            m_lastUserAction = m_services.clock.mediaTime();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TemoinWindow::download(QWebEngineDownloadRequest* request)
{
    if (request->page() != m_page) {
        request->cancel();
        return;
    }
    const QString name = sanitizeFileName(request->downloadFileName(), kDownloadNameLength, kDownloadNameBytes);
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    const QString folder = downloadFolder();
    dialog.setDirectory(folder);
    dialog.selectFile(QDir(folder).filePath(name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        request->cancel();
        return;
    }
    const QFileInfo chosen(dialog.selectedFiles().constFirst());
    request->setDownloadDirectory(chosen.absolutePath());
    request->setDownloadFileName(chosen.fileName());
    request->accept();
}

} // namespace lisorel
