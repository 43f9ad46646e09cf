/*
 * Answers what the card of a saved take should show by combining the fixed take with the current
 * témoin news and library. Links, steps and entries are worked out on each call and not cached, so
 * a view has to ask again after `changed`. The only state that moves here is the "copied" flag,
 * raised by copyInvitation and lowered by a timer.
 */
#include "recording/takecardmodel.h"

#include "recording/recordingtexts.h"
#include "engine/takenaming.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace lisorel {

// Both sources' signals are passed on as `changed`. The store and the announcements are held by
// reference and must outlive their use here.
TakeCardModel::TakeCardModel(Services services, FinishedTake take, RecordingsStore& store,
                             TemoinAnnouncements& temoins, QObject* parent)
    : QObject(parent), m_services(services), m_take(std::move(take)), m_store(store), m_temoins(temoins)
{
    connect(&m_temoins, &TemoinAnnouncements::changed, this, &TakeCardModel::changed);
    connect(&m_store, &RecordingsStore::itemsChanged, this, &TakeCardModel::changed);
}

std::optional<QString> TakeCardModel::temoinLink() const
{
    if (m_take.temoinURL)
        return m_take.temoinURL;
    const auto last = m_temoins.lastTemoin();
    // The comparison is strict: for a take dated 12:00:00, news from 11:59:56 counts and news from
    // exactly 11:59:55 does not.
    if (last && last->date > m_take.date.addMSecs(-5000))
        return last->link;
    return std::nullopt;
}

TakeCardModel::TemoinStep TakeCardModel::temoinStep() const
{
    // A link wins over the status text, so the invitation shows even while the status still begins
    // with "Témoin : fin".
    if (temoinLink())
        return TemoinStep::Invitation;
    const auto status = m_temoins.temoinStatus();
    if (status && status->startsWith(QStringLiteral("Témoin : fin")))
        return TemoinStep::Uploading;
    return TemoinStep::None;
}

const Recording* TakeCardModel::libraryEntry() const
{
    const auto& items = m_store.items();
    // New entries are added at the end, so the backward search meets the newest first. The pointer
    // is into the store's list and must not be kept across a change to it.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->filePath == m_take.file)
            return &*it;
    }
    return nullptr;
}

bool TakeCardModel::offersDerush() const { return m_take.others.isEmpty() && !temoinLink() && libraryEntry(); }

QString TakeCardModel::summaryLine(const QLocale& locale, const QTimeZone& zone) const
{
    QStringList parts{QStringLiteral("« ") + displayTitle(m_take.title) + QStringLiteral(" »"),
                      QStringLiteral("prise ") + QString::number(m_take.take),
                      dayAndTimeText(m_take.date, MonthName::Long, false, locale, zone),
                      takeDurationText(m_take.duration), fileSizeText(m_take.bytes)};
    if (!m_take.others.isEmpty())
        parts << QStringLiteral("avec ") + m_take.others.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(" · "));
}

QString TakeCardModel::folderName() const { return QFileInfo(m_take.file).dir().dirName(); }

QString TakeCardModel::fileName() const { return QFileInfo(m_take.file).fileName(); }

void TakeCardModel::copyInvitation()
{
    const auto link = temoinLink();
    if (!link)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(invitationText(m_take, *link));
    // Set before the signal, so that a listener reading inviteCopied already sees true.
    m_copied = true;
    emit changed();
    // Timers that are no longer active are dropped here, which keeps the list from growing with
    // each copy.
    m_resets.remove_if([](const Timer& t) { return !t.isActive(); });
    m_resets.push_back(m_services.scheduler.singleShot(copiedFor, [this] {
        if (m_copied) {
            m_copied = false;
            emit changed();
        }
    }));
}

} // namespace lisorel
