#pragma once

#include "app/application.h"
#include "base/services.h"
#include "script/sharedscript.h"

#include <QMainWindow>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace lisorel {

class CallPanel;
class EditorView;
class PrompterEngine;
class ScriptListView;
class Windows;

// One main window: the script list beside the editor of the selected script, or
// the reading screen of the document being read; over it the update banner and
// the notices.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Without `windows` (tests) there is no reading screen, no help window and no
    // new-window command.
    MainWindow(Services services, Application& application, Windows* windows = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens an address in the browser (the download of a newer version).
    std::function<void(const QUrl&)> openURL;

    // Reading screen of a document in this window (while set the list and the
    // editor are hidden), and back to the editor.
    void openReadingScreen(const ScriptDocument& document);
    void closeReadingScreen();
    const std::optional<ScriptDocument>& playingDocument() const { return m_playing; }

    // Takes a text received from another participant through the sharing
    // (ScriptSharing::applyRoomScript, which stores and announces it), with the
    // script this window shows; this window then reads a new text, or the update
    // of the one it reads. `name` is the sender's, possibly empty.
    void applyRoomScript(const SharedScript& script, const QString& name);

    // Shows `text` at the top of every main window for kNoticeSeconds (the notice
    // is the session's); an older notice's timer only clears a notice that still
    // has its own text.
    void showNotice(const QString& text);
    QString notice() const;

    // When this window was last shown, in the order of all main windows'
    // showings (0: never shown).
    quint64 shownOrder() const { return m_shownOrder; }
    // Another participant started a recording for all while no reading screen was
    // open: the selected script's reading screen opens here, with a notice.
    void joinGroupRecording();

    // Imports each file into a new script of its own, one after the other, as
    // "Importer un fichier…" does; the script of a file that does not import
    // goes again.
    void importAsNewScripts(const QStringList& files);

    const QUuid& windowID() const { return m_windowID; }
    // The call page the call panel shows: when empty, the one of the relay the
    // session uses (tests give another).
    QUrl callPage;
    // The floating call panel, while this window hosts it and the call is open.
    CallPanel* callPanel() const { return m_callPanel; }
    ScriptListView* scriptList() const { return m_list; }
    // The editor of the selected script; none when no script is selected.
    EditorView* editor() const { return m_editor; }
    QFrame* updateBanner() const { return m_banner; }

    static constexpr double kNoticeSeconds = 4.0;
    static QString bannerText(const QString& available, const QString& localVersion);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeBanner(QWidget* parent);
    void showDetail();
    void showReading();
    void refreshBanner();
    void placeOverlays();
    void refreshNotice();
    // Puts the sheets shown over this window back over its new native window.
    void keepSheetsOver();
    // Shows the call panel while the call is open and the session chose this
    // window to host it.
    void refreshCallPanel();
    QString identity(const QUuid& id) const;
    std::optional<QUuid> shownScriptID() const;
    // The engine of the reading screen shown here, if any.
    PrompterEngine* readingEngine() const;
    // Closing during a take asks first ("Annuler" the default); false: the window stays.
    bool mayCloseDuringTake();
    // The take of a window that closes ends without questions, its movie kept.
    void keepTakeOfClosingWindow();

    void importNextFile();

    Application& m_application;
    Windows* m_windows;
    Services m_services;
    QUuid m_windowID;
    std::optional<ScriptDocument> m_playing;
    bool m_checkedForUpdate = false;
    // When this window was last shown, in the order of all main windows' showings.
    quint64 m_shownOrder = 0;
    bool m_open = false;
    CallPanel* m_callPanel = nullptr;

    QStackedWidget* m_pages = nullptr;
    QSplitter* m_split = nullptr;
    ScriptListView* m_list = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_empty = nullptr;
    EditorView* m_editor = nullptr;
    QString m_editorIdentity;
    QWidget* m_reading = nullptr;
    QString m_readingIdentity;
    // Set while a text from the room is being stored: the reading screen is made
    // anew once that is done, for the text it is then to read.
    bool m_storingRoomScript = false;
    // The files still to import into new scripts, and whether one is under way.
    QStringList m_filesToImport;
    bool m_importingFile = false;

    QWidget* m_bannerRow = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_bannerVersion = nullptr;
    QLabel* m_bannerTail = nullptr;
    QLabel* m_notice = nullptr;
};

} // namespace lisorel
