/*
 * Opens, sizes and places the application's windows, and passes what the shared session sends on
 * to one of them. Main windows are kept in a list and the others in a map by kind and value, so
 * that a repeated request raises the window already open; an entry can be null once its window has
 * closed. Adopting the first main window connects the session's signals. From then on a received
 * room script goes to the visible main window shown last, or straight to the sharing service when
 * there is none.
 */
#include "app/ui/windows.h"

#include "app/temoins.h"
#include "app/ui/alerts.h"
#include "app/ui/mainwindow.h"
#include "app/ui/unsavedchanges.h"
#include "app/updatecheck.h"
#include "engine/ui/savedialogs.h"
#include "recording/recordingsstore.h"
#include "reading/readingscreen.h"
#include "reading/ui/readingscreenview.h"
#include "recording/ui/temoinactions.h"
#include "session/ui/sharedsessionview.h"
#include "settings/ui/helpguideview.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace lisorel {

namespace {

// The name under which a window's size is remembered.
const char kKindProperty[] = "lisorelWindowKind";

// Where a new window opens: the screen of the active window, else the primary one.
QRect availableArea()
{
    QScreen* screen = QApplication::activeWindow() ? QApplication::activeWindow()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // An empty rectangle stands for no screen; placeFirstOfKind() then leaves the window where it
    // is.
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

Windows::Windows(Services services, Application& application, QObject* parent)
    : QObject(parent), m_services(services), m_application(application), m_sizes(services)
{
    // The closure makes a new reading screen at each call. It captures this, so it must not be
    // called once the Windows object is gone.
    m_readingScreen = [this](const ScriptDocument& document, std::function<void()> exit, QWidget* parent) {
        Application& application = m_application;
        ReadingScreen::Collaborators collaborators;
        collaborators.engine.makeCamera = [&application] { return application.makeCamera(); };
        collaborators.engine.saveDialogs = std::make_shared<WindowSaveDialogs>(parent);
        // A take whose screen closed before it was saved still joins the library.
        collaborators.engine.keepOrphanTake = [&application](const FinishedTake& take) {
            application.recordings().add(take);
        };
        collaborators.engine.openTakes = &application.openTakes();
        auto screen = std::make_unique<ReadingScreen>(m_services, application.store(), application.session(),
                                                      document, std::move(collaborators));
        // Both connections are made while this function still holds the screen; the view takes it
        // over below, which leaves the pointer null. The screen is also the context of the first
        // one, so exit cannot be called after the screen is destroyed.
        QObject::connect(screen.get(), &ReadingScreen::exitRequested, screen.get(), std::move(exit));
        QObject::connect(screen.get(), &ReadingScreen::helpRequested, this, [this] { open(helpWindowID()); });
        ReadingScreenView::Parts parts;
        parts.recordings = &application.recordings();
        parts.recordingActions.windows.canOpen = [this](const QString& kind) { return canOpen(kind); };
        parts.recordingActions.windows.open = [this](const QString& kind, const QString& value) { open(kind, value); };
        parts.helpGuide = [](QWidget* parent) { return new HelpGuideView(appVersionString(), parent); };
        parts.sessionPanel = SharedSessionView::maker(m_services, application.session());
        addTemoinActions(parts.recordingActions, m_services, TemoinApi::shared());
        auto* temoins = new SessionTemoinAnnouncements(application.session());
        parts.temoins = temoins;
        auto* view = new ReadingScreenView(std::move(screen), std::move(parts), parent);
        // The parts needed the announcements before there was a view to own them. From here on
        // they are deleted with it.
        temoins->setParent(view);
        // A keyring's password dialog would take the reader's keys (Space, Home).
        application.credentials().holdQuestionsWhile(*view);
        return view;
    };
}

Windows::~Windows()
{
    // Entries of windows already closed are null, and deleting null does nothing.
    for (const auto& window : std::as_const(m_mainWindows))
        delete window.data();
    for (const auto& window : std::as_const(m_open))
        delete window.data();
}

MainWindow* Windows::openMainWindow()
{
    auto* window = new MainWindow(m_services, m_application, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    fitNewWindow(window, mainWindowKind(), window->size());
    window->show();
    // Only the first main window brings these: another SaveProblemAlerts would show each failure
    // twice, and the load notices would come back with every new window.
    if (!m_toldLoadNotices) {
        m_toldLoadNotices = true;
        tellLoadNotices(window);
        // An alert stands over the window the user works in (a derush window,
        // say), which it leaves where it was; else over a main window.
        new SaveProblemAlerts(m_application, [this]() -> QWidget* {
            if (QWidget* active = QApplication::activeWindow())
                return active;
            const QList<MainWindow*> windows = mainWindows();
            return windows.isEmpty() ? nullptr : windows.last();
        }, this);
    }
    return window;
}

void Windows::fitNewWindow(QWidget* window, const QString& kind, const QSize& defaultSize)
{
    const QRect area = availableArea();
    // The last size the user gave this kind comes before the default. Resizing has to precede the
    // placing, which centres the window by its size.
    window->resize(WindowSizes::fitted(m_sizes.lastSize(kind).value_or(defaultSize), area));
    placeFirstOfKind(window, kind, area);
    window->installEventFilter(this);
}

void Windows::placeFirstOfKind(QWidget* window, const QString& kind, const QRect& area)
{
    // The first of its kind in the middle of the screen, frame and all; the
    // window manager places the next ones.
    bool first = true;
    for (QWidget* other : QApplication::topLevelWidgets())
        first = first && !(other != window && other->isVisible() && other->property(kKindProperty) == kind);
    // Set even when the window is not the first: eventFilter() stores sizes under this name, and
    // the next window of the kind is compared with it.
    window->setProperty(kKindProperty, kind);
    if (!first || area.isEmpty())
        return;
    // On an area 1920 wide, a framed width of 1320 puts the window 300 from the left edge. A frame
    // larger than the area gives a negative offset, which the max turns into 0, so the top left
    // corner stays on the screen.
    const QSize framed = window->size() + WindowSizes::kFrameAllowance;
    window->move(area.x() + std::max(0, (area.width() - framed.width()) / 2),
                 area.y() + std::max(0, (area.height() - framed.height()) / 2));
}

bool Windows::eventFilter(QObject* watched, QEvent* event)
{
    // A size the user gave (the window manager's resize), never a maximised or
    // full-screen one, nor one set here.
    if (event->type() == QEvent::Resize && event->spontaneous() && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
            m_sizes.remember(window->property(kKindProperty).toString(), window->size());
    }
    // The event is only observed here and still reaches the window.
    return QObject::eventFilter(watched, event);
}

void Windows::addWindowCommands(QWidget* window)
{
    // The actions sit in no menu here; it is addAction() that makes their shortcuts work in the
    // window, which also owns them.
    const auto add = [window](const QString& name, const QKeySequence& keys, auto action) {
        auto* command = new QAction(name, window);
        command->setShortcut(keys);
        QObject::connect(command, &QAction::triggered, window, action);
        window->addAction(command);
    };
    // As SIGTERM does: open takes are kept first (OrderlyQuit).
    add(QStringLiteral("Quitter"), QKeySequence(Qt::CTRL | Qt::Key_Q), [] { QCoreApplication::quit(); });
    add(QStringLiteral("Fermer la fenêtre"), QKeySequence(Qt::CTRL | Qt::Key_W), [window] { window->close(); });
    add(QStringLiteral("Aide"), QKeySequence(Qt::Key_F1), [this] { open(helpWindowID()); });
}

void Windows::tellLoadNotices(QWidget* window)
{
    // The notices are copied because the alerts come later, from the event loop. With the window
    // as the timer's context, they are dropped if it is destroyed before then.
    std::vector<LoadNotice> notices;
    for (const auto* notice : {&m_application.store().loadNotice(), &m_application.recordings().loadNotice()})
        if (*notice)
            notices.push_back(**notice);
    if (notices.empty())
        return;
    // Once the window is on screen, so that the alert stands over it.
    QTimer::singleShot(0, window, [window, notices] {
        for (const LoadNotice& notice : notices)
            showAlert(window, notice.title, notice.message, {{QStringLiteral("OK"), QMessageBox::AcceptRole}});
    });
}

void Windows::adopt(MainWindow* window)
{
    // Entries of closed windows are cleared out at each adoption, and a window adopted twice is
    // listed once.
    m_mainWindows.removeAll(nullptr);
    if (!m_mainWindows.contains(window))
        m_mainWindows.append(window);
    followSession();
}

MainWindow* Windows::roomScriptWindow() const
{
    // The highest shownOrder() among the visible windows wins: with 3, 7 and 5, where 7 is hidden,
    // the window of 5 is taken. The result is null when none is visible.
    MainWindow* latest = nullptr;
    for (MainWindow* window : mainWindows()) {
        if (window->isVisible() && (!latest || window->shownOrder() > latest->shownOrder()))
            latest = window;
    }
    return latest;
}

void Windows::followSession()
{
    // The session is connected once, whatever the number of windows adopted; a second set of
    // connections would handle each signal twice.
    if (m_followsSession)
        return;
    m_followsSession = true;
    SharedSession& session = m_application.session();
    connect(&session, &SharedSession::roomScriptReceived, this, &Windows::receiveRoomScript);
    connect(&session, &SharedSession::localRecordingChanged, this, &Windows::takeUpHeldRoomScript);
    connect(&session, &SharedSession::recordRequestedOutsidePrompter, this, [this] {
        if (MainWindow* window = roomScriptWindow())
            window->joinGroupRecording();
    });
}

void Windows::receiveRoomScript(const SharedScript& script, const QString& name)
{
    // Without a visible main window the script is still applied, through the sharing service
    // directly.
    if (MainWindow* window = roomScriptWindow())
        window->applyRoomScript(script, name);
    else
        m_application.sharing().applyRoomScript(script, name, std::nullopt);
}

void Windows::takeUpHeldRoomScript()
{
    SharedSession& session = m_application.session();
    // The order matters: takePendingRoomScript() is called only once no local recording runs and
    // there is a script to apply, which also makes the dereference below valid.
    if (!session.localRecording() && session.roomScript() && m_application.sharing().takePendingRoomScript())
        receiveRoomScript(*session.roomScript(), session.roomScriptSenderName());
}

QList<MainWindow*> Windows::mainWindows() const
{
    QList<MainWindow*> windows;
    for (const auto& window : m_mainWindows)
        if (window)
            windows.append(window);
    return windows;
}

const Windows::Kind* Windows::kind(const QString& id)
{
    // The table is static, so the returned pointers stay valid. QSize() counts as empty, which
    // makes open() fix the help window at its content's size. An id not listed here gives null,
    // and setContent() and open() then do nothing.
    static const QMap<QString, Kind> kinds{
        {helpWindowID(), {QStringLiteral("Aide"), QSize(), false, true}},
        {temoinWindowID(), {QStringLiteral("Témoin"), QSize(1300, 820), true}},
        {derushWindowID(), {QStringLiteral("Dérushage"), QSize(1100, 720), true}},
    };
    const auto it = kinds.constFind(id);
    return it == kinds.constEnd() ? nullptr : &*it;
}

void Windows::setContent(const QString& id, Content content)
{
    if (kind(id))
        m_contents.insert(id, std::move(content));
}

QWidget* Windows::open(const QString& id, const QString& value)
{
    const Kind* kind = Windows::kind(id);
    if (!kind || !canOpen(id) || (kind->byValue && value.isEmpty()))
        return nullptr;
    // One window per kind and value: the same pair raises the window that is open, another value
    // gets its own. The line break keeps the two parts apart, as "ab" with "c" would otherwise
    // equal "a" with "bc".
    const QString key = id + QLatin1Char('\n') + value;
    if (QWidget* existing = m_open.value(key)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    // A value its subsystem cannot show (an unknown témoin, a take gone) opens nothing.
    QWidget* content = m_contents.value(id)(value);
    if (!content)
        return nullptr;
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(id + QStringLiteral("Window"));
    window->setWindowTitle(kind->title);
    // Set before the first show: changing it later makes a new native window.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, kind->stayOnTop);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window becomes the parent of the content, which is therefore deleted with it on closing.
    // This has to come before sizeHint() is read below.
    layout->addWidget(content);
    addWindowCommands(window);
    // A window of fixed size skips fitNewWindow(): it gets no event filter, and no size is
    // remembered for it.
    if (kind->defaultSize.isEmpty()) {
        const QRect area = availableArea();
        window->setFixedSize(WindowSizes::fitted(window->sizeHint(), area));
        placeFirstOfKind(window, id, area);
    } else
        fitNewWindow(window, id, kind->defaultSize);
    // This also replaces the null entry left by an earlier window of the same key.
    m_open.insert(key, window);
    window->show();
    return window;
}

} // namespace lisorel
