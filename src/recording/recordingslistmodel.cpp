/*
 * Presents the store's entries as a flat Qt list whose texts are worked out in advance. Each store
 * change rebuilds all rows inside a model reset, and data() then only reads them.
 */
#include "recording/recordingslistmodel.h"

namespace lisorel {

RecordingsListModel::RecordingsListModel(RecordingsStore& store, QObject* parent)
    : RecordingsListModel(store, QLocale(), QTimeZone::systemTimeZone(), parent)
{
}

RecordingsListModel::RecordingsListModel(RecordingsStore& store, QLocale locale, QTimeZone zone, QObject* parent)
    : QAbstractListModel(parent), m_store(store), m_locale(std::move(locale)), m_zone(std::move(zone))
{
    connect(&m_store, &RecordingsStore::itemsChanged, this, &RecordingsListModel::rebuild);
    // The store may already hold entries, for which no signal will come.
    rebuild();
}

void RecordingsListModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    // The pointers lead into the store's list and are not kept past this loop; the rows hold their
    // own texts.
    for (const Recording* r : newestFirst(m_store.items()))
        m_rows.push_back({r->id, sectionRowTitle(*r), sectionBadges(*r), sectionDetailLine(*r, m_locale, m_zone)});
    endResetModel();
}

int RecordingsListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordingsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.title;
    case IdRole: return row.id;
    case BadgesRole: return QVariant::fromValue(row.badges);
    case DetailRole: return row.detail;
    default: return {};
    }
}

} // namespace lisorel
