#pragma once

#include "app/application.h"
#include "app/windowsizes.h"
#include "script/scriptdocument.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace lisorel {

class MainWindow;

// The application's windows: any number of main windows over the same models,
// and the windows opened by id ("aide"; "temoin" and "derush" by value), one per
// id and value, brought forward when asked for again.
class Windows : public QObject {
    Q_OBJECT
public:
    // A kind of window besides the main one.
    struct Kind {
        QString title;
        QSize defaultSize; // empty: the content's own size, fixed
        bool byValue = false; // one window per value; nothing without a value
        bool stayOnTop = false; // above the application's other windows (the help)
    };
    // "aide", "temoin" and "derush"; none for another id.
    static const Kind* kind(const QString& id);
    // What a window of that kind shows, made for its value.
    using Content = std::function<QWidget*(const QString& value)>;
    // The reading screen of a document in a main window, with its exit action.
    using ReadingScreenFactory =
        std::function<QWidget*(const ScriptDocument& document, std::function<void()> exit, QWidget* parent)>;

    Windows(Services services, Application& application, QObject* parent = nullptr);
    ~Windows() override;

    Application& application() { return m_application; }

    MainWindow* openMainWindow();
    // Every main window made over this object, in the order made; each adds
    // itself as it is built.
    QList<MainWindow*> mainWindows() const;
    void adopt(MainWindow* window);
    // The main window shown last that is still open, which takes the texts and
    // the recordings for all the room sends; none when no main window is open.
    MainWindow* roomScriptWindow() const;

    // The subsystem that owns a kind of window gives its content here.
    void setContent(const QString& id, Content content);
    bool canOpen(const QString& id) const { return kind(id) && m_contents.contains(id); }
    // Opens the window of that id and value, or brings the open one forward.
    // A kind that needs a value shows nothing without one.
    QWidget* open(const QString& id, const QString& value = {});

    void setReadingScreenFactory(ReadingScreenFactory factory) { m_readingScreen = std::move(factory); }
    const ReadingScreenFactory& readingScreenFactory() const { return m_readingScreen; }

    // The commands every window has: Ctrl+Q quits in order (as a termination
    // signal does), Ctrl+W closes the window, F1 opens the help.
    void addWindowCommands(QWidget* window);
    // What remembers each kind's last size ("main" for the main windows).
    WindowSizes& sizes() { return m_sizes; }

    static QString mainWindowKind() { return QStringLiteral("main"); }
    static QString helpWindowID() { return QStringLiteral("aide"); }
    static QString temoinWindowID() { return QStringLiteral("temoin"); }
    static QString derushWindowID() { return QStringLiteral("derush"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes a new window of `kind`: its last size, else `defaultSize`, no
    // larger than the screen it opens on; from then on its size is remembered.
    void fitNewWindow(QWidget* window, const QString& kind, const QSize& defaultSize);
    // The first open window of its kind goes in the middle of `area`.
    void placeFirstOfKind(QWidget* window, const QString& kind, const QRect& area);
    // What the stores found wrong with their files, told over the first main window.
    void tellLoadNotices(QWidget* window);
    // The room's texts and requests that need a main window, heard once for all
    // of them from the first one on.
    void followSession();
    // A text from the room goes to the window shown last or, with no main window
    // open, to the store through the sharing.
    void receiveRoomScript(const SharedScript& script, const QString& name);
    // At the end of a take, the room's text of that moment is applied once.
    void takeUpHeldRoomScript();

    Services m_services;
    Application& m_application;
    WindowSizes m_sizes;
    QList<QPointer<MainWindow>> m_mainWindows;
    QMap<QString, Content> m_contents;
    QMap<QString, QPointer<QWidget>> m_open;
    ReadingScreenFactory m_readingScreen;
    bool m_toldLoadNotices = false;
    bool m_followsSession = false;
};

} // namespace lisorel
