#include "app/scriptsharing.h"

#include "base/observable.h"
#include "base/textformat.h"
#include "script/rtf.h"

#include <algorithm>

namespace lisorel {

namespace {

QString orName(const QString& name, const char* nameless)
{
    return name.isEmpty() ? QString::fromUtf8(nameless) : name;
}

} // namespace

QString peerEditNotice(const QString& name, EditPlace place)
{
    const QString who = QStringLiteral("✏️ ") + orName(name, "L'autre");
    switch (place) {
    case EditPlace::Formatting:
        return who + QStringLiteral(" a changé la mise en forme");
    case EditPlace::Above:
        return who + QStringLiteral(" a modifié le texte (plus haut)");
    case EditPlace::Below:
        return who + QStringLiteral(" a modifié le texte (plus bas)");
    case EditPlace::Here:
        break;
    }
    return who + QStringLiteral(" a modifié le texte");
}

QString otherScriptEditedNotice(const QString& name, const QString& title)
{
    return QStringLiteral("✏️ ") + orName(name, "L'autre") + QStringLiteral(" a modifié « ") + title
           + QStringLiteral(" »");
}

QString receivedScriptNotice(const QString& name)
{
    return QStringLiteral("📄 Texte ") + ofName(orName(name, "l'autre")) + QStringLiteral(" reçu");
}

QString heldScriptNotice(const QString& name)
{
    return QStringLiteral("📄 ") + orName(name, "Quelqu'un")
           + QStringLiteral(" a changé le texte : ce sera repris à la fin de l'enregistrement");
}

// One attached editor: the text last known to be shared with the peers (the
// base of the three-way merge) and its announcement waiting for typing to pause.
struct ScriptSharing::Attached {
    Editor& editor;
    AttributedText synced;
    WorkItem share;
};

ScriptSharing::ScriptSharing(Services services, ScriptStore& store, QObject* parent)
    : QObject(parent), m_services(services), m_store(store)
{
    // Peers' edits arrive through the store, which has already written them.
    connect(&m_store, &ScriptStore::remoteEditChanged, this, [this] {
        const auto edit = m_store.remoteEdit();
        if (!edit)
            return;
        // A copy of the list: an editor may come or go while another takes the edit.
        std::vector<const Editor*> editors;
        for (const auto& attached : m_editors)
            editors.push_back(&attached->editor);
        for (const Editor* editor : editors)
            if (Attached* attached = find(*editor); attached && attached->editor.scriptID() == edit->docID)
                applyRemoteEdit(*attached, *edit);
    });
}

ScriptSharing::~ScriptSharing() = default;

ScriptSharing::Attached* ScriptSharing::find(const Editor& editor) const
{
    const auto it = std::find_if(m_editors.begin(), m_editors.end(),
                                 [&editor](const auto& attached) { return &attached->editor == &editor; });
    return it == m_editors.end() ? nullptr : it->get();
}

void ScriptSharing::attach(Editor& editor)
{
    if (!find(editor))
        m_editors.push_back(std::make_unique<Attached>(Attached{editor, {}, {}}));
}

void ScriptSharing::detach(Editor& editor)
{
    // Leaving an editor does not cancel the announcement waiting for typing to
    // pause: it goes now, with the text the editor leaves, or the edit would
    // reach nobody and the peers' next edit would replace it here.
    if (Attached* attached = find(editor); attached && attached->share.isPending()) {
        attached->share.cancel();
        shareText(editor, true);
    }
    std::erase_if(m_editors, [&editor](const auto& attached) { return &attached->editor == &editor; });
}

void ScriptSharing::textLoaded(Editor& editor, const AttributedText& text)
{
    Attached* attached = find(editor);
    if (!attached)
        return;
    attached->synced = text;
    if (sessionEngaged())
        shareText(editor, false);
}

void ScriptSharing::textSaved(Editor& editor)
{
    Attached* attached = find(editor);
    if (!attached || !sessionEngaged())
        return;
    attached->share.schedule(m_services.scheduler, kShareDelay, [this, attached] {
        shareText(attached->editor, true);
    });
}

void ScriptSharing::shareText(Editor& editor, bool isEdit)
{
    const AttributedText current = editor.currentText();
    emit localScriptAnnounced(sharedTextOf(editor.document(), current, isEdit));
    if (isEdit)
        if (Attached* attached = find(editor))
            attached->synced = current;
}

void ScriptSharing::applyRemoteEdit(Attached& attached, const ScriptStore::RemoteEdit& edit)
{
    Editor& editor = attached.editor;
    const AttributedText local = editor.currentText();
    // Without a local change since the last sync the peer's text is taken as it is;
    // on overlapping changes the peer's text wins.
    const AttributedText merged = local.string() == attached.synced.string()
                                      ? edit.text
                                      : threeWayMerge(attached.synced, local, edit.text).value_or(edit.text);
    const EditPlace place = editor.showPeerText(merged);
    attached.synced = edit.text;
    emit notice(peerEditNotice(edit.who, place));

    // Local changes kept in the merge are written and announced as an edit; the
    // peer's text alone is already in the store and only announced as the document.
    const bool isEdit = merged.string() != edit.text.string();
    if (isEdit)
        editor.saveNow();
    attached.share.cancel();
    shareText(editor, isEdit);
}

std::optional<ScriptSharing::StoredScript> ScriptSharing::applyRoomScript(const SharedScript& script,
                                                                          const QString& senderName,
                                                                          const std::optional<QUuid>& shownID)
{
    if (m_localRecording) {
        setPendingRoomScript(true);
        emit notice(heldScriptNotice(senderName));
        return std::nullopt;
    }

    const QString title = script.title.value_or(QString()).isEmpty() ? QStringLiteral("Texte partagé") : *script.title;
    const AttributedText text = attributedFromSharedScript(script);

    if (const auto local = m_store.scriptMatching(script)) {
        if (!m_store.applyRemoteEdit(local->id, title, text, senderName))
            return std::nullopt;
        // The editor or the reading screen that shows the copy announces the change itself.
        if (!shownID || *shownID != local->id)
            emit notice(otherScriptEditedNotice(senderName, title));
        return StoredScript{*m_store.script(local->id), false};
    }

    if (!m_newScripts.take(script.from.value_or(QString()), m_services.clock.mediaTime()))
        return std::nullopt;
    ScriptDocument received = ScriptDocument::make(title, m_services.clock.now());
    received.rtfData = rtfData(text);
    received.sharedFrom = script.from;
    received.shareDoc = script.doc;
    m_store.insertReceived(received);
    emit localScriptAnnounced(sharedTextOf(received, text, false));
    emit notice(receivedScriptNotice(senderName));
    return StoredScript{received, true};
}

void ScriptSharing::setLocalRecording(bool recording)
{
    if (assignChanged(m_localRecording, recording))
        emit localRecordingChanged();
}

bool ScriptSharing::takePendingRoomScript()
{
    if (m_localRecording || !m_pendingRoomScript)
        return false;
    setPendingRoomScript(false);
    return true;
}

void ScriptSharing::setPendingRoomScript(bool pending)
{
    if (assignChanged(m_pendingRoomScript, pending))
        emit pendingRoomScriptChanged();
}

} // namespace lisorel
