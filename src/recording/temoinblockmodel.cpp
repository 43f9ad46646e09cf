/*
 * Drives the témoin part of a recording's sheet: status line, page link, window, invitation and
 * prolongation. The recording is read from the sheet at each use, and fetched details are kept
 * beside it and merged into the library entry. Two sources can therefore give the expiry, and the
 * fetched one wins until a prolongation clears it. The sheet is held by reference and must outlive
 * the model.
 */
#include "recording/temoinblockmodel.h"

#include "engine/takenaming.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <cmath>

namespace lisorel {

// The service's expiry replaces the entry's, since it can move; title and duration only fill gaps,
// so what the library already holds is kept. A missing expiry leaves the old one.
void mergeTemoinInfo(Recording& entry, const TemoinInfo& info)
{
    if (const auto expiry = info.expiryDate())
        entry.expiresAt = expiry;
    if (entry.title.isEmpty() && info.title)
        entry.title = *info.title;
    if (!entry.duration)
        entry.duration = info.duration;
}

QString temoinStatusLine(const std::optional<QDateTime>& expiry, const QDateTime& now)
{
    if (!expiry)
        return QStringLiteral("Témoin de l'appel.");
    // Part of a day counts as a whole one: 36 hours left is 1.5 days and reads "2 jours", one hour
    // reads "1 jour". A date already past reads "0 jour".
    const double days = std::ceil(double(now.msecsTo(*expiry)) / 86'400'000.0);
    const long long d = days < 1 ? 0 : static_cast<long long>(days);
    return QStringLiteral("Témoin de l'appel — il sera effacé dans ") + QString::number(d) + QStringLiteral(" jour")
        + (d >= 2 ? QStringLiteral("s.") : QStringLiteral("."));
}

TemoinBlockModel::TemoinBlockModel(Services services, TemoinApi& api, RecordingDetailModel& sheet,
                                   WindowOpener windows, QObject* parent)
    : QObject(parent), m_services(services), m_api(api), m_sheet(sheet), m_windows(std::move(windows))
{
    // The status line, the link and the offers all derive from the sheet's recording, so its
    // changes are passed on as this model's own.
    connect(&m_sheet, &RecordingDetailModel::changed, this, &TemoinBlockModel::changed);
}

QString TemoinBlockModel::absentText()
{
    return QStringLiteral("Ce témoin n'existe plus : il a été supprimé, ou les 30 jours sont passés.");
}

QString TemoinBlockModel::prolongFailedText()
{
    return QStringLiteral("Ça n'a pas marché (pas de connexion ?). Réessaie un peu plus tard.");
}

QString TemoinBlockModel::statusLine() const
{
    std::optional<QDateTime> expiry;
    if (m_info)
        expiry = m_info->expiryDate();
    if (!expiry) {
        if (const Recording* r = m_sheet.recording())
            expiry = r->expiresAt;
    }
    return temoinStatusLine(expiry, m_services.clock.now());
}

std::optional<QString> TemoinBlockModel::link() const
{
    const Recording* r = m_sheet.recording();
    if (!r || !r->temoinID || !TemoinApi::isValidID(*r->temoinID))
        return std::nullopt;
    return m_api.pageLink(*r->temoinID, r->temoinServer);
}

bool TemoinBlockModel::offersWindow() const { return link() && m_windows.offers(QStringLiteral("temoin")); }

bool TemoinBlockModel::offersProlong() const
{
    const Recording* r = m_sheet.recording();
    return r && r->temoinID && r->temoinOwner;
}

void TemoinBlockModel::fetch()
{
    const Recording* r = m_sheet.recording();
    if (m_fetched || !r || !r->temoinID)
        return;
    // Set before the answer comes and not cleared on failure: a model asks the service once at
    // most.
    m_fetched = true;
    // The entry is found again by id when the answer arrives; the pointer `r` is not kept for it.
    const QUuid id = m_sheet.recordingID();
    m_api.fetchInfo(
        *r->temoinID, this,
        [this, id](TemoinLookup answer) {
            if (answer.failure == TemoinLookup::Failure::Absent) {
                m_sheet.setAbsent(true);
                return;
            }
            if (!answer.info)
                return; // the stored details stay
            m_info = answer.info;
            m_sheet.setTemoinDuration(m_info->duration);
            // Written even when nothing changed.
            m_sheet.store().change(id, [&](Recording& entry) { mergeTemoinInfo(entry, *m_info); });
            emit changed();
        },
        r->temoinServer);
}

void TemoinBlockModel::openWindow()
{
    const Recording* r = m_sheet.recording();
    if (!r || !r->temoinID || !offersWindow())
        return;
    m_windows.open(QStringLiteral("temoin"), *r->temoinID);
    emit m_sheet.closeRequested();
}

void TemoinBlockModel::copyInvitation()
{
    const Recording* r = m_sheet.recording();
    const auto page = link();
    if (!r || !page)
        return;
    // Filled only to feed invitationText, which reads the title, person, others, take number, date
    // and duration; a missing take number becomes 1.
    FinishedTake take;
    take.id = QUuid::createUuid();
    take.title = r->title;
    take.person = r->person.value_or(QString());
    take.take = r->take.value_or(1);
    take.date = r->date;
    // The entry's duration comes first, then the fetched one; with neither, the text says "0 s".
    take.duration = r->duration ? *r->duration : m_info && m_info->duration ? *m_info->duration : 0;
    take.file = r->filePath.value_or(QStringLiteral("/"));
    take.bytes = r->bytes.value_or(0);
    take.others = r->others;
    take.temoinURL = page;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(invitationText(take, *page));
    m_sheet.setCopied(true);
    // Timers that have already fired are dropped here, so the list does not grow with each copy.
    m_resets.remove_if([](const Timer& t) { return !t.isActive(); });
    m_resets.push_back(m_services.scheduler.singleShot(copiedFor, [this] { m_sheet.setCopied(false); }));
}

void TemoinBlockModel::prolong()
{
    const Recording* r = m_sheet.recording();
    if (!r || !r->temoinID || !r->temoinOwner)
        return;
    m_sheet.setWorking(true);
    // This request is not bound to the model, so any of the three may be gone when the answer
    // comes. Each is tested on its own: closing the sheet does not keep the new expiry out of the
    // library.
    QPointer<TemoinBlockModel> self(this);
    QPointer<RecordingDetailModel> sheet(&m_sheet);
    QPointer<RecordingsStore> store(&m_sheet.store());
    const QUuid id = m_sheet.recordingID();
    m_api.prolong(
        *r->temoinID, *r->temoinOwner,
        [self, sheet, store, id](std::optional<QDateTime> expiry) {
            // Written before the model signals its change, because the status line then reads the
            // expiry from the entry.
            if (expiry && store)
                store->change(id, [&](Recording& entry) { entry.expiresAt = expiry; });
            if (self && expiry) {
                self->m_info.reset(); // the status line now reads the entry's new expiry
                emit self->changed();
            }
            if (sheet) {
                if (!expiry)
                    sheet->setFailure(prolongFailedText());
                // Reached on success and failure alike, since the client also answers when it
                // refuses the id or token; otherwise the sheet would stay marked as working.
                sheet->setWorking(false);
            }
        },
        r->temoinServer);
}

} // namespace lisorel
