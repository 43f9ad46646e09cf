/*
 * Keeps the state of one recording's detail sheet and carries out its removal choices. Each setter
 * emits changed() only when assignChanged reports a new value, and the store's own changes are
 * passed on through the same signal. removalDialog() offers the actions that perform() then runs:
 * one drops the entry from the library at once, the other asks the deletion service first and
 * touches the library only when its callback reports success.
 */
#include "recording/recordingdetailmodel.h"

#include "base/observable.h"

namespace lisorel {

RecordingDetailModel::RecordingDetailModel(RecordingsStore& store, QUuid recordingID, TemoinDeletion* deletion,
                                           QObject* parent)
    : QObject(parent), m_store(store), m_id(recordingID), m_deletion(deletion)
{
    // Fires for a change to any entry, not just this one, and also when this one has left the
    // library: recording() may then be null.
    connect(&m_store, &RecordingsStore::itemsChanged, this, &RecordingDetailModel::changed);
}

QString RecordingDetailModel::deleteFailedText()
{
    return QStringLiteral("La suppression n'a pas marché (pas de connexion ?). Réessaie un peu plus tard.");
}

void RecordingDetailModel::setAbsent(bool absent)
{
    if (assignChanged(m_absent, absent))
        emit changed();
}

void RecordingDetailModel::setTemoinDuration(std::optional<double> seconds)
{
    if (assignChanged(m_temoinDuration, seconds))
        emit changed();
}

void RecordingDetailModel::setCopied(bool copied)
{
    if (assignChanged(m_copied, copied))
        emit changed();
}

void RecordingDetailModel::setWorking(bool working)
{
    if (assignChanged(m_working, working))
        emit changed();
}

void RecordingDetailModel::setFailure(std::optional<QString> text)
{
    if (assignChanged(m_failure, std::move(text)))
        emit changed();
}

bool RecordingDetailModel::canDeleteForEveryone() const
{
    const Recording* r = recording();
    // The owner token authorises the deletion, so an entry that holds only the témoin's id gets
    // just the removal from the list.
    return m_deletion && r && r->temoinID && r->temoinOwner && !m_absent;
}

QString RecordingDetailModel::removalButtonText() const
{
    return canDeleteForEveryone() ? QStringLiteral("Supprimer") : QStringLiteral("Enlever de ma liste");
}

RecordingDetailModel::RemovalDialog RecordingDetailModel::removalDialog() const
{
    const DialogAction cancel{Action::Cancel, QStringLiteral("Annuler")};
    if (canDeleteForEveryone()) {
        return {QStringLiteral("Supprimer ce témoin ?"),
                {{Action::DeleteForEveryone, QStringLiteral("Pour tout le monde (plus personne ne pourra le regarder)"),
                  true},
                 {Action::RemoveFromList, QStringLiteral("Seulement de ma liste")},
                 cancel},
                std::nullopt};
    }
    const Recording* r = recording();
    const bool temoin = r && r->temoinID;
    return {QStringLiteral("Enlever de ta liste ?"),
            {{Action::RemoveFromList, QStringLiteral("Enlever de ma liste"), true}, cancel},
            temoin ? QStringLiteral("Les autres pourront toujours regarder le témoin avec leur lien.")
                   : QStringLiteral("Ta vidéo reste sur ton ordinateur.")};
}

void RecordingDetailModel::perform(Action action)
{
    switch (action) {
    case Action::DeleteForEveryone: deleteForEveryone(); return;
    case Action::RemoveFromList: removeFromList(); return;
    case Action::Cancel: return;
    }
}

void RecordingDetailModel::removeFromList()
{
    m_store.remove(m_id);
    emit closeRequested();
}

void RecordingDetailModel::deleteForEveryone()
{
    const Recording* r = recording();
    if (!m_deletion || !r || !r->temoinID || !r->temoinOwner)
        return;
    setWorking(true);
    QPointer<RecordingDetailModel> self(this);
    // Guarded pointers and a copied id, because the answer may come after the sheet or the store
    // is gone.
    QPointer<RecordingsStore> store(&m_store);
    const QUuid id = m_id;
    m_deletion->deleteTemoin(*r->temoinID, *r->temoinOwner, r->temoinServer, [self, store, id](bool gone) {
        // The library is updated even when the sheet has closed meanwhile. The sheet is tested
        // only afterwards, since the store's signals run other code that may close it.
        if (gone && store)
            store->removeTemoin(id);
        if (!self)
            return;
        if (!gone)
            self->setFailure(deleteFailedText());
        // Comes after the failure text, so that the redraw ending the busy state already finds it.
        self->setWorking(false);
        if (gone)
            emit self->closeRequested();
    });
}

} // namespace lisorel
