#include "app/scriptsharing.h"

#include "base/observable.h"
#include "base/textformat.h"
#include "script/rtf.h"

#include <algorithm>
#include <deque>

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

// One attached editor: the texts a peer's next edit may have been made on, oldest
// first, and its announcement waiting for typing to pause.
struct ScriptSharing::Attached {
    struct Known {
        enum class Kind {
            Shown,    // loaded, or announced as the document worked on
            Edited,   // announced as an edit made here
            Received, // a peer's text, which that peer had
        };
        AttributedText text;
        Kind kind = Kind::Shown;
        double at = 0; // when it was announced or received
    };
    Editor& editor;
    std::deque<Known> known;
    WorkItem share;

    void remember(const AttributedText& text, Known::Kind kind, double now)
    {
        if (!known.empty() && known.back().text.string() == text.string()) {
            // A peer's text announced back as the document shown stays the peer's.
            if (known.back().kind == Known::Kind::Received && kind == Known::Kind::Shown)
                return;
            known.pop_back();
        }
        known.push_back({text, kind, now});
        if (known.size() > kKnownTexts)
            known.pop_front();
    }
};

namespace {

// How much of `base` and of `text` the change between them spans, in UTF-16 units.
qsizetype changeSize(const QString& base, const QString& text)
{
    const EditRange range = changedRange(base, text);
    return (range.oldEnd - range.start) + (range.newEnd - range.start);
}

// The two edits of `base` combined alike on every computer, whichever of them is
// this one's: insertions at one place come in the same order and, where the two
// overlap, the same one is kept. Two members whose edits crossed thus end on the
// same text.
AttributedText mergeEitherWay(const AttributedText& base, const AttributedText& one, const AttributedText& other)
{
    const bool oneFirst = one.string() < other.string();
    const AttributedText& first = oneFirst ? one : other;
    const AttributedText& second = oneFirst ? other : one;
    return threeWayMerge(base, first, second).value_or(first);
}

} // namespace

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
    attached->remember(text, Attached::Known::Kind::Shown, m_services.clock.mediaTime());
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
    // Any text announced may reach the room, an edit or not (the one the séance
    // starts with is announced as the document worked on).
    if (Attached* attached = find(editor))
        attached->remember(current, isEdit ? Attached::Known::Kind::Edited : Attached::Known::Kind::Shown,
                           m_services.clock.mediaTime());
    emit localScriptAnnounced(sharedTextOf(editor.document(), current, isEdit));
}

void ScriptSharing::applyRemoteEdit(Attached& attached, const ScriptStore::RemoteEdit& edit)
{
    using Kind = Attached::Known::Kind;
    Editor& editor = attached.editor;
    const AttributedText local = editor.currentText();
    const QString remote = edit.text.string();
    const double now = m_services.clock.mediaTime();
    const auto& known = attached.known;

    // The peer made its text on the last one it sent here, or on a later one known
    // here; which one is not sent along: the one its text differs least from (on a
    // tie the later one).
    size_t from = 0;
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i].kind == Kind::Received)
            from = i;
    std::optional<size_t> base;
    qsizetype smallest = 0;
    for (size_t i = from; i < known.size(); ++i) {
        const qsizetype size = changeSize(known[i].text.string(), remote);
        if (!base || size <= smallest) {
            base = i;
            smallest = size;
        }
    }
    // An edit announced here after that text, more than the pause before an
    // announcement ago: the peer had it (once a peer receives a text, every text
    // it sends holds it, but for what it deletes on purpose, which it announces
    // only after that pause). A later one crossed the peer's: both computers take
    // the two edits up alike.
    std::optional<size_t> ours;
    for (size_t i = base ? *base + 1 : 0; i < known.size(); ++i)
        if (known[i].kind == Kind::Edited)
            ours = i;
    const bool crossed = ours && now - known[*ours].at <= kShareDelay;
    const AttributedText baseText = base ? known[*base].text : AttributedText();
    const AttributedText since = ours ? known[*ours].text : baseText;
    const AttributedText shared = crossed ? mergeEitherWay(baseText, since, edit.text) : edit.text;

    // What changed here since is merged into that; on an overlap with the
    // peer's change, the peer's text wins.
    const AttributedText merged = local.string() == since.string()
        ? shared
        : threeWayMerge(since, local, shared).value_or(shared);
    const EditPlace place = editor.showPeerText(merged);
    attached.remember(edit.text, Kind::Received, now);
    emit notice(peerEditNotice(edit.who, place));

    // Local changes kept in the merge are written and announced as an edit; the
    // peer's text alone is already in the store and only announced as the document.
    const bool isEdit = merged.string() != remote;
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
