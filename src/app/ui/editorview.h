#pragma once

#include "app/scriptsharing.h"
#include "app/ui/richtexteditor.h"
#include "app/ui/sessionsheet.h"
#include "base/services.h"
#include "script/scriptstore.h"
#include "settings/helppanelsettings.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace lisorel {

class SharedSession;

// The editor of one script: format bar, text box, actions (reading screen,
// import, save, help) and the save state. Every edit goes to the store, which
// writes it after its debounce (the save button writes at once), and to the
// sharing, which announces it and merges peers' edits into it.
//
// A long text (kLongText) is read and made ready away from the main thread:
// the editor shows it once it is ready, and types then what was typed
// meanwhile. Its edits wait in the editor, and the store takes the text only
// when the debounced write is due (ScriptStore::updateText).
class EditorView : public QWidget, private ScriptSharing::Editor, private ScriptStore::TextKeeper {
    Q_OBJECT
public:
    // Characters (of text, or bytes of RTF) from which a text is long.
    static constexpr int kLongText = 100'000;

    EditorView(Services services, ScriptStore& store, ScriptSharing& sharing, const QUuid& scriptID,
               QWidget* parent = nullptr);
    ~EditorView() override;

    // Opens the reading screen for the freshly saved document.
    std::function<void(const ScriptDocument&)> onLaunch;
    // Opens the help window; while unset the "Aide détaillée" button is hidden.
    void setOnOpenHelpWindow(std::function<void()> open);
    // The file to import, empty when the user cancels. The default is an open dialog.
    std::function<QString()> chooseImportFile;
    // Shows the "Import impossible" alert with the error's text.
    std::function<void(const QString& message)> showImportError;

    const QUuid& scriptID() const override { return m_scriptID; }
    void reloadFromStore();
    // The stored text is still being made ready to show (a long text).
    bool isLoading() const { return m_loading; }
    // Hands the text to the store: debounced, or written at once with `launch`.
    void save(bool launch);
    void launchReading();
    // Imports the file at `path` into this script (text, title from the file name).
    // The file is read and converted away from the main thread, under the busy
    // cursor and with the text read-only; one import at a time.
    void importFile(const QString& path);
    void chooseAndImport();
    // Announces the current text to the session; `mark`: as an edit made here.
    void shareText(bool mark);
    // The séance this editor's session button and sheet show; the button is
    // hidden until it is given.
    void setSession(SharedSession* session);
    // Announces the text, then opens the session sheet over this window.
    void openSessionSheet();
    QPushButton* sessionButton() const { return m_sessionButton; }
    SessionSheet* sessionSheet() const { return m_sessionSheet; }
    // "Séance : " and the room code while connected, else "Séance à plusieurs".
    static QString sessionButtonText(const SharedSession& session);
    // The stored document, or a fresh unsaved "Sans titre".
    ScriptDocument document() const override;

    // The help card, as every editor window shows it.
    bool showHelp() const { return m_helpSettings.showHelp(); }
    void setShowHelp(bool show) { m_helpSettings.setShowHelp(show); }

    RichTextEditor* textEditor() const { return m_editor; }
    RichTextController& controller() { return m_controller; }

    static QString placeholderText();

signals:
    // An import ended; `imported` false: it failed, and the user was told.
    void importFinished(bool imported);
    // The stored text is shown (at once for a short text, later for a long one).
    void loaded();

protected:
    bool event(QEvent* event) override;

private:
    QWidget* makeFormatBar();
    QWidget* makeActionRow();
    QWidget* makeHelpPanel();
    // What the pool thread makes of an imported file.
    struct ImportedFile;
    // What the pool thread makes of a long stored text.
    struct LoadedText;
    void finishLoading(LoadedText text);
    // The text shown is `text`, loaded from the store whose RTF was `rtf`.
    void textShown(const AttributedText& text, const QByteArray& rtf, AttributedText shown);
    void finishImport(const QString& path, const ImportedFile& imported);
    void setImporting(bool importing);
    // Hands the editor's text to the store (see save); `rtf`, when not empty, is
    // that text's RTF already made.
    void saveText(const AttributedText& text, const QByteArray& rtf, bool launch);
    void updateEmptyState();
    void updateSaveState();
    void updateHelp();
    void refreshSessionButton();
    AttributedText currentText() const override;
    AttributedText textToWrite() const override;
    void textWritten(const QByteArray& rtf, const AttributedText& text) override;
    EditPlace showPeerText(const AttributedText& text) override;
    void saveNow() override { save(true); }
    // Shows what another editor of this script (another main window) stored since
    // this one last loaded or wrote, keeping the caret and the view.
    void takeUpStoredText();
    // The stored RTF is `rtf`, and it holds what the editor shows now.
    void knowStored(const QByteArray& rtf);

    Services m_services;
    ScriptStore& m_store;
    ScriptSharing& m_sharing;
    SharedSession* m_session = nullptr;
    QPointer<SessionSheet> m_sessionSheet;
    QUuid m_scriptID;
    HelpPanelSettings m_helpSettings;
    RichTextController m_controller;
    // The stored RTF as this editor last loaded or wrote it: another main window's
    // editor of the same script may have written since. With it, the editor's
    // text that it stands for, when the editor showed just that text.
    QByteArray m_knownRtf;
    std::optional<AttributedText> m_knownText;
    Scheduler& m_scheduler;
    WorkItem m_takeUp;

    RichTextEditor* m_editor = nullptr;
    QLabel* m_placeholder = nullptr;
    bool m_importing = false;
    bool m_loading = false;
    // Asked for while loading, done once the text is shown.
    QString m_importWhenLoaded;
    bool m_shareWhenLoaded = false;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_launchButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_sessionButton = nullptr;
    QPushButton* m_helpToggle = nullptr;
    QPushButton* m_helpWindowButton = nullptr;
    QLabel* m_saveDot = nullptr;
    QLabel* m_saveText = nullptr;
    QScrollArea* m_helpArea = nullptr;
    std::function<void()> m_openHelpWindow;
};

} // namespace lisorel
