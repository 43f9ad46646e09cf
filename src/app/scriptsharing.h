#pragma once

#include "base/senderbudget.h"
#include "base/services.h"
#include "script/attributedtext.h"
#include "script/scriptdocument.h"
#include "script/scriptstore.h"
#include "script/sharedscript.h"
#include "script/sharedtext.h"
#include "script/textcomparison.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lisorel {

// The notices of the shared script. A sender without a name is "L'autre",
// "l'autre" or "Quelqu'un", as the sentence needs.

// A peer's edit merged into an editor, by where it lies for the reader.
QString peerEditNotice(const QString& name, EditPlace place);
// A peer's edit of a script that the window does not show.
QString otherScriptEditedNotice(const QString& name, const QString& title);
// A text from the room stored as a new script.
QString receivedScriptNotice(const QString& name);
// A text from the room that waits for the end of the take recorded here.
QString heldScriptNotice(const QString& name);

// How this computer's scripts take part in a shared session: it announces the
// text each editor works on, merges a peer's edit into the editors of that
// script, stores the texts received from the room (holding them while a take is
// recorded here) and words the notices. One per process; the session drives its
// verbs and listens to its signals.
class ScriptSharing : public QObject {
    Q_OBJECT
public:
    // What the sharing needs of an editor showing one script.
    class Editor {
    public:
        virtual const QUuid& scriptID() const = 0;
        // The stored document, or a fresh unsaved one.
        virtual ScriptDocument document() const = 0;
        // The text as it is on screen now.
        virtual AttributedText currentText() const = 0;
        // Shows a peer's text in place of the current one, keeping the reader's
        // place; tells where the change lies.
        virtual EditPlace showPeerText(const AttributedText& text) = 0;
        // Writes the text on screen to the store at once.
        virtual void saveNow() = 0;

    protected:
        ~Editor() = default;
    };

    // Typing must pause this long before the text is announced as an edit.
    static constexpr double kShareDelay = 1.5;
    // Texts of one member stored as new scripts within a minute; beyond, a
    // member could fill the script list and the disk.
    static constexpr int kNewScriptsPerMinute = 10;
    // Texts an editor keeps as the ones a peer's edit may have been made on.
    static constexpr size_t kKnownTexts = 8;

    ScriptSharing(Services services, ScriptStore& store, QObject* parent = nullptr);
    ~ScriptSharing() override;

    // Whether the shared session is engaged (in a room, or connecting to one);
    // while unset it is not. Set by the session.
    std::function<bool()> isSessionEngaged;
    bool sessionEngaged() const { return isSessionEngaged && isSessionEngaged(); }

    // --- Editors ------------------------------------------------------------------
    // An editor takes part from attach to detach; a peer's edit of its script
    // (ScriptStore::remoteEdit) is merged into it in the meantime. An edit still
    // waiting to be announced when it detaches is announced then.
    void attach(Editor& editor);
    void detach(Editor& editor);
    // The editor shows `text` from the store: a base of later merges, and
    // announced as the document worked on while the session is engaged.
    void textLoaded(Editor& editor, const AttributedText& text);
    // The editor handed its text to the store: while the session is engaged the
    // text is announced as an edit once kShareDelay has passed without another.
    void textSaved(Editor& editor);
    // Announces the editor's current text now, which becomes a base of later
    // merges, an edit or not.
    void shareText(Editor& editor, bool isEdit);

    // --- Texts from the room --------------------------------------------------------
    struct StoredScript {
        ScriptDocument document; // as the store now holds it
        bool isNew = false; // a new script, rather than the local copy updated
    };
    // Stores a text received from the room (`senderName` possibly empty): it
    // updates the local copy of that document, or becomes a new script, selected,
    // announced as the local script. `shownID` is the script shown where it is
    // applied, whose editor or reading screen announces an update itself. None
    // when nothing changed, when the text waits for the end of a take, or when
    // its sender had more new scripts stored in the last minute than its share.
    std::optional<StoredScript> applyRoomScript(const SharedScript& script, const QString& senderName,
                                                const std::optional<QUuid>& shownID);

    // --- Takes ------------------------------------------------------------------------
    // While a take is recorded here, received texts are not applied: they wait.
    void setLocalRecording(bool recording);
    // Whether a text arrived during a take and has not been taken up since.
    bool hasPendingRoomScript() const { return m_pendingRoomScript; }
    // Once no take is recorded here: true, once, when a text waits; the caller
    // then applies the room's current script. A caller without a room script does
    // not ask, and the text keeps waiting.
    bool takePendingRoomScript();

signals:
    // The text this computer offers to the room as its local script.
    void localScriptAnnounced(const SharedText& text);
    // A short notice for the main windows.
    void notice(const QString& text);
    void localRecordingChanged();
    void pendingRoomScriptChanged();

private:
    struct Attached;
    Attached* find(const Editor& editor) const;
    void applyRemoteEdit(Attached& attached, const ScriptStore::RemoteEdit& edit);
    void setPendingRoomScript(bool pending);

    Services m_services;
    ScriptStore& m_store;
    // In the order they were attached, which is the order they take a peer's edit.
    std::vector<std::unique_ptr<Attached>> m_editors;
    bool m_localRecording = false;
    bool m_pendingRoomScript = false;
    SenderBudget m_newScripts{kNewScriptsPerMinute, 60};
};

} // namespace lisorel
