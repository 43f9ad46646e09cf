#include "app/ui/mainwindow.h"

#include "app/ui/alerts.h"
#include "app/ui/editorview.h"
#include "app/ui/scriptlistview.h"
#include "app/ui/unsavedchanges.h"
#include "app/ui/windows.h"
#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "base/ui/textstyle.h"
#include "reading/ui/readingscreenview.h"
#include "recording/ui/recordingdetailview.h"
#include "recording/ui/recordingssection.h"
#include "recording/ui/temoinactions.h"
#include "session/ui/callpanel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace lisorel {

namespace {

const QString kCapsuleStyle = QStringLiteral(
    "background: rgba(246, 246, 246, 240); border: 1px solid rgb(214, 214, 214); border-radius: %1px;");

} // namespace

MainWindow::MainWindow(Services services, Application& application, Windows* windows, QWidget* parent)
    : QMainWindow(parent), m_application(application), m_windows(windows), m_services(services),
      m_windowID(QUuid::createUuid())
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Lisorel"));
    resize(1100, 750);
    openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // The models come into being in this order while the first window is built.
    ScriptStore& store = m_application.store();
    SharedSession& session = m_application.session(); // with the sharing of the store's scripts
    UpdateCheck& update = m_application.update();
    RecordingsStore& recordings = m_application.recordings();
    if (m_windows)
        m_windows->adopt(this);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(central);
    centralLayout->addWidget(m_pages);
    setCentralWidget(central);

    m_split = new QSplitter(Qt::Horizontal, m_pages);
    m_split->setObjectName(QStringLiteral("split"));
    m_split->setChildrenCollapsible(false);
    m_list = new ScriptListView(store, m_split);
    auto* recordingsSection = new RecordingsSection(recordings, m_list);
    m_list->addSection(recordingsSection);
    offerAddingTemoins(*recordingsSection, m_services, TemoinApi::shared(), recordings, this);
    connect(recordingsSection, &RecordingsSection::opened, this, [this, &recordings](const QUuid& id) {
        RecordingActions actions;
        if (Windows* windows = m_windows) {
            actions.windows.canOpen = [windows](const QString& kind) { return windows->canOpen(kind); };
            actions.windows.open = [windows](const QString& kind, const QString& value) { windows->open(kind, value); };
        }
        addTemoinActions(actions, m_services, TemoinApi::shared());
        auto* sheet = new RecordingDetailView(recordings, id, std::move(actions), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    m_detail = new QStackedWidget(m_split);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_empty = new QWidget(m_detail);
    m_empty->setObjectName(QStringLiteral("emptyDetail"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    auto* emptyTitle = plainLabel(QStringLiteral("Aucun script"), m_empty, false);
    emptyTitle->setFont(textStyleFont(TextStyle::Title1, emptyTitle->font(), QFont::Bold));
    setSecondaryText(emptyTitle);
    emptyLayout->addWidget(emptyTitle, 0, Qt::AlignCenter);
    m_detail->addWidget(m_empty);
    m_split->addWidget(m_list);
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({300, 800});
    m_pages->addWidget(m_split);

    // The banner takes its own strip at the bottom so that it never covers the
    // editor's buttons.
    m_bannerRow = new QWidget(central);
    auto* bannerLayout = new QHBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(0, 0, 0, 10);
    m_banner = static_cast<QFrame*>(makeBanner(m_bannerRow));
    bannerLayout->addStretch(1);
    bannerLayout->addWidget(m_banner);
    bannerLayout->addStretch(1);
    centralLayout->addWidget(m_bannerRow);
    m_notice = styledLabel(QString(), TextStyle::Headline, central, false);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setStyleSheet(kCapsuleStyle.arg(14) + QStringLiteral(" padding: 6px 16px;"));
    m_notice->hide();

    if (m_windows) {
        auto* newWindow = new QAction(QStringLiteral("Nouvelle fenêtre"), this);
        newWindow->setObjectName(QStringLiteral("newWindowAction"));
        newWindow->setShortcut(QKeySequence::New);
        connect(newWindow, &QAction::triggered, this, [this] { m_windows->openMainWindow(); });
        addAction(newWindow);
        m_windows->addWindowCommands(this);
    }

    connect(&store, &ScriptStore::selectedIDChanged, this, &MainWindow::showDetail);
    connect(m_list, &ScriptListView::scriptCreated, this, [this] {
        if (m_editor)
            m_editor->textEditor()->setFocus(Qt::OtherFocusReason);
    });
    connect(&store, &ScriptStore::externalRevisionChanged, this, [this] {
        showDetail();
        if (!m_storingRoomScript)
            showReading();
    });
    connect(&session, &SharedSession::noticeChanged, this, &MainWindow::refreshNotice);
    connect(&update, &UpdateCheck::availableChanged, this, &MainWindow::refreshBanner);
    connect(&update, &UpdateCheck::dismissedChanged, this, &MainWindow::refreshBanner);

    connect(&session, &SharedSession::callWindowChanged, this, &MainWindow::refreshCallPanel);
    connect(&session, &SharedSession::callPanelOpenChanged, this, &MainWindow::refreshCallPanel);
    showDetail();
    refreshBanner();
    refreshNotice();
}

MainWindow::~MainWindow()
{
    disconnect(&m_application.session(), nullptr, this, nullptr);
    delete m_callPanel;
    m_open = false;
    m_application.session().withdrawCallWindow(m_windowID);
}

QString MainWindow::bannerText(const QString& available, const QString& localVersion)
{
    return QStringLiteral("Nouvelle version ") + available + QStringLiteral(" disponible (tu as la ") + localVersion
           + QStringLiteral(").");
}

QWidget* MainWindow::makeBanner(QWidget* parent)
{
    auto* banner = new QFrame(parent);
    banner->setObjectName(QStringLiteral("updateBanner"));
    banner->setStyleSheet(QStringLiteral("#updateBanner { ") + kCapsuleStyle.arg(18) + QStringLiteral(" }"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 6, 10, 6);
    row->setSpacing(10);
    auto* icon = plainLabel(QStringLiteral("⬇"), banner, false);
    icon->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(AppColors::blue().name()));
    row->addWidget(icon);
    // The version comes from the feed: it is shown as plain text, never as markup.
    auto* sentence = new QHBoxLayout;
    sentence->setSpacing(0);
    sentence->addWidget(plainLabel(QStringLiteral("Nouvelle version "), banner, false));
    m_bannerVersion = plainLabel(QString(), banner, false);
    m_bannerVersion->setObjectName(QStringLiteral("updateVersion"));
    QFont bold = m_bannerVersion->font();
    bold.setBold(true);
    m_bannerVersion->setFont(bold);
    sentence->addWidget(m_bannerVersion);
    m_bannerTail = plainLabel(QString(), banner, false);
    sentence->addWidget(m_bannerTail);
    row->addLayout(sentence);
    auto* download = new QPushButton(QStringLiteral("Télécharger"), banner);
    download->setObjectName(QStringLiteral("downloadButton"));
    download->setDefault(true);
    row->addWidget(download);
    auto* later = new QToolButton(banner);
    later->setObjectName(QStringLiteral("dismissUpdateButton"));
    later->setAutoRaise(true);
    later->setText(QStringLiteral("✕"));
    later->setToolTip(QStringLiteral("Plus tard"));
    row->addWidget(later);
    banner->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(download, &QPushButton::clicked, this, [this] {
        if (openURL)
            openURL(UpdateCheck::downloadURL());
    });
    connect(later, &QToolButton::clicked, this, [this] { m_application.update().setDismissed(true); });
    return banner;
}

QString MainWindow::identity(const QUuid& id) const
{
    return uuidText(id) + QLatin1Char('-') + QString::number(m_application.store().externalRevision());
}

void MainWindow::showDetail()
{
    const auto selected = m_application.store().selectedID();
    const QString wanted = selected ? identity(*selected) : QString();
    if (wanted == m_editorIdentity && (m_editor || !selected))
        return;
    // A new identity means a fresh editor with fresh state.
    if (m_editor) {
        m_detail->removeWidget(m_editor);
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    m_editorIdentity = wanted;
    if (!selected) {
        m_detail->setCurrentWidget(m_empty);
        return;
    }
    m_editor = new EditorView(m_services, m_application.store(), m_application.sharing(), *selected, m_detail);
    m_editor->setSession(&m_application.session());
    m_editor->onLaunch = [this](const ScriptDocument& document) { openReadingScreen(document); };
    if (m_windows && m_windows->canOpen(Windows::helpWindowID()))
        m_editor->setOnOpenHelpWindow([this] { m_windows->open(Windows::helpWindowID()); });
    m_detail->addWidget(m_editor);
    m_detail->setCurrentWidget(m_editor);
}

void MainWindow::importAsNewScripts(const QStringList& files)
{
    m_filesToImport += files;
    importNextFile();
}

void MainWindow::importNextFile()
{
    if (m_importingFile || m_filesToImport.isEmpty())
        return;
    const QString file = m_filesToImport.takeFirst();
    ScriptStore& store = m_application.store();
    const ScriptDocument created = store.create(ScriptStore::untitledTitle());
    const QUuid id = created.id;
    // Made by the new selection, this window's editor is the new script's.
    QPointer<EditorView> editor = m_editor;
    if (!editor || editor->scriptID() != id) {
        importNextFile();
        return;
    }
    m_importingFile = true;
    // Once, whether the import ends or its editor goes first (another script chosen).
    auto done = std::make_shared<bool>(false);
    const auto next = [this, done, id, empty = created.rtfData, &store](bool imported) {
        if (std::exchange(*done, true))
            return;
        m_importingFile = false;
        const std::optional<ScriptDocument> script = store.script(id);
        if (!imported && script && script->rtfData == empty)
            store.remove(id);
        importNextFile();
    };
    connect(editor, &EditorView::importFinished, this, next);
    connect(editor, &QObject::destroyed, this, [next] { next(true); });
    editor->importFile(file);
}

void MainWindow::openReadingScreen(const ScriptDocument& document)
{
    m_playing = document;
    showReading();
}

void MainWindow::closeReadingScreen()
{
    m_playing.reset();
    showReading();
    // Back to the text, the caret where it was, wherever the launch came from.
    if (m_editor)
        m_editor->textEditor()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showReading()
{
    const QString wanted = m_playing ? identity(m_playing->id) : QString();
    if (wanted != m_readingIdentity || !m_playing) {
        if (m_reading) {
            // Hidden first, so that the old reading screen is torn down before a new one is set up.
            m_reading->hide();
            m_pages->removeWidget(m_reading);
            m_reading->deleteLater();
            m_reading = nullptr;
        }
        m_readingIdentity = wanted;
        const auto* factory = m_windows ? &m_windows->readingScreenFactory() : nullptr;
        if (m_playing && factory && *factory) {
            m_reading = (*factory)(*m_playing, [this] { closeReadingScreen(); }, m_pages);
            if (m_reading)
                m_pages->addWidget(m_reading);
        }
    }
    m_pages->setCurrentWidget(m_reading ? m_reading : static_cast<QWidget*>(m_split));
    refreshBanner();
}

std::optional<QUuid> MainWindow::shownScriptID() const
{
    return m_playing ? std::optional<QUuid>(m_playing->id) : m_application.store().selectedID();
}

void MainWindow::applyRoomScript(const SharedScript& script, const QString& name)
{
    std::optional<ScriptSharing::StoredScript> stored;
    {
        // Storing a new text raises the store's revision; no reading screen is
        // made for the old text on the way.
        const QScopedValueRollback storing(m_storingRoomScript, true);
        stored = m_application.sharing().applyRoomScript(script, name, shownScriptID());
    }
    // A new text is read in place of the one being read; an update of the one
    // being read replaces it, which its reading screen has taken up already.
    if (stored && m_playing && (stored->isNew || m_playing->id == stored->document.id))
        m_playing = stored->document;
    // So is a text kept here that the room goes back to, changed or not, unless it
    // waits for the end of a take.
    std::optional<ScriptDocument> kept;
    if (m_playing && !(stored && stored->isNew) && !m_application.sharing().hasPendingRoomScript())
        kept = m_application.store().scriptMatching(script);
    const bool backToKept = kept && kept->id != m_playing->id;
    if (backToKept)
        m_playing = *kept;
    if ((stored && stored->isNew) || backToKept)
        showReading();
}

void MainWindow::refreshBanner()
{
    const UpdateCheck& update = m_application.update();
    const bool show = !m_playing && update.available() && !update.dismissed();
    if (show) {
        m_bannerVersion->setText(*update.available());
        m_bannerTail->setText(QStringLiteral(" disponible (tu as la ") + appVersionString() + QStringLiteral(")."));
        m_banner->setAccessibleName(bannerText(*update.available(), appVersionString()));
    }
    m_bannerRow->setVisible(show);
}

void MainWindow::showNotice(const QString& text) { m_application.session().showNotice(text); }

QString MainWindow::notice() const { return m_application.session().notice().value_or(QString()); }

void MainWindow::refreshNotice()
{
    const auto& text = m_application.session().notice();
    m_notice->setText(text.value_or(QString()));
    m_notice->setVisible(text.has_value());
    placeOverlays();
}

void MainWindow::joinGroupRecording()
{
    // The reading screen takes up the request the session holds when it opens.
    if (m_playing)
        return;
    const std::optional<ScriptDocument> script = m_application.store().selectedScript();
    if (!script)
        return;
    showNotice(QStringLiteral("⏺ Enregistrement lancé par un autre participant"));
    openReadingScreen(*script);
}

void MainWindow::refreshCallPanel()
{
    const SharedSession& session = m_application.session();
    const bool show = m_open && session.callPanelOpen() && session.callWindow() == m_windowID;
    if (show && !m_callPanel) {
        m_callPanel = new CallPanel(m_services, m_application.session(), centralWidget(), callPage);
    } else if (!show && m_callPanel) {
        // Its own buttons close it: it goes once their click is over.
        m_callPanel->hide();
        m_callPanel->deleteLater();
        m_callPanel = nullptr;
    }
}

void MainWindow::placeOverlays()
{
    QWidget* area = centralWidget();
    if (!area)
        return;
    if (!m_notice->isHidden()) {
        const QSize size = m_notice->sizeHint().boundedTo(area->size());
        m_notice->setGeometry((area->width() - size.width()) / 2, 10, size.width(), size.height());
        m_notice->raise();
    }
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The sheets go over the new native window once it is on screen: the window
    // manager puts a window that appears above the others.
    if (event->type() == QEvent::WinIdChange && windowHandle())
        windowHandle()->installEventFilter(this);
    return handled;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* own = qobject_cast<QWindow*>(watched);
    if (own && event->type() == QEvent::Expose && own->isExposed()) {
        own->removeEventFilter(this);
        QTimer::singleShot(0, this, &MainWindow::keepSheetsOver);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keepSheetsOver()
{
    // The call's web view makes this window take a new native window: a sheet
    // shown over the old one would stay behind it, still modal, and the window
    // would look frozen. The window manager learns a sheet's parent when the
    // sheet is shown, so each is shown again, over the new window.
    QWindow* own = windowHandle();
    if (!own || !internalWinId() || !isVisible())
        return;
    for (QWidget* child : findChildren<QWidget*>()) {
        QWindow* sheet = child->isWindow() && child->isVisible() ? child->windowHandle() : nullptr;
        if (!sheet || sheet->transientParent() == own)
            continue;
        sheet->setTransientParent(own);
        child->hide();
        child->show();
        child->raise();
        child->activateWindow();
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    static quint64 showings = 0;
    m_shownOrder = ++showings;
    m_open = true;
    m_application.session().offerCallWindow(m_windowID);
    refreshCallPanel();
    // Every main window that opens asks once; all show the one shared result.
    if (!m_checkedForUpdate) {
        m_checkedForUpdate = true;
        m_application.update().check();
    }
    placeOverlays();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only the user's own close asks about unsaved text: a quit (a signal, the
    // end of the session) closes the windows with nobody there to answer.
    if (!mayCloseDuringTake() || (event->spontaneous() && !mayCloseWithUnsavedChanges(this, m_application))) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    keepTakeOfClosingWindow();
    m_open = false;
    m_application.session().withdrawCallWindow(m_windowID);
    refreshCallPanel();
}

PrompterEngine* MainWindow::readingEngine() const
{
    auto* reading = qobject_cast<ReadingScreenView*>(m_reading);
    return reading ? &reading->screen().engine() : nullptr;
}

bool MainWindow::mayCloseDuringTake()
{
    // A quit ends every take itself, without a word.
    const auto filming = [this] {
        PrompterEngine* engine = readingEngine();
        return engine && engine->camera().isRecording() && !m_application.openTakes().keepingAll();
    };
    if (!filming())
        return true;
    const int answer = showAlert(this, QStringLiteral("Une prise est en cours d'enregistrement"),
                                 QStringLiteral("Si tu fermes cette fenêtre, la prise s'arrête et sa vidéo est gardée "
                                                "dans ton dossier Vidéos, sous le nom proposé pour elle."),
                                 {{QStringLiteral("Annuler"), QMessageBox::RejectRole},
                                  {QStringLiteral("Arrêter et fermer"), QMessageBox::DestructiveRole}});
    // The take may have ended meanwhile (a quit).
    return answer == 1 || !filming();
}

void MainWindow::keepTakeOfClosingWindow()
{
    // No window is left to ask where the movie goes.
    if (PrompterEngine* engine = readingEngine())
        engine->keepTake();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeOverlays();
}

} // namespace lisorel
