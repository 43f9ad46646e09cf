#pragma once

#include "recording/recordingsstore.h"
#include "recording/recordingtexts.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QTimeZone>

#include <vector>

namespace lisorel {

// The rows of the recordings section: every library entry, newest first, each
// with its title line, badges and detail line; rebuilt whenever the library
// changes.
class RecordingsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, BadgesRole, DetailRole };

    explicit RecordingsListModel(RecordingsStore& store, QObject* parent = nullptr);
    RecordingsListModel(RecordingsStore& store, QLocale locale, QTimeZone zone, QObject* parent = nullptr);

    struct Row {
        QUuid id;
        QString title;
        std::vector<Badge> badges;
        QString detail;
    };
    const std::vector<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void rebuild();

private:
    RecordingsStore& m_store;
    QLocale m_locale;
    QTimeZone m_zone;
    std::vector<Row> m_rows;
};

} // namespace lisorel

Q_DECLARE_METATYPE(std::vector<lisorel::Badge>)
