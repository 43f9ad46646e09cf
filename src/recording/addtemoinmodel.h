#pragma once

#include "base/services.h"
#include "recording/recordingsstore.h"
#include "recording/temoinapi.h"

#include <QObject>

#include <optional>

namespace lisorel {

// The sheet that enters a témoin from a link received by message: reads the
// id out of the link, asks the service about it and records it as a received
// entry, or refreshes the entry that already has it.
class AddTemoinModel : public QObject {
    Q_OBJECT
public:
    AddTemoinModel(Services services, TemoinApi& api, RecordingsStore& store, QObject* parent = nullptr);

    static QString incompleteText() { return QStringLiteral("Ce n'est pas un lien de témoin complet."); }
    static QString absentText() { return QStringLiteral("Ce témoin n'existe pas ou plus."); }
    static QString offlineText() { return QStringLiteral("Pas de connexion pour l'instant. Réessaie un peu plus tard."); }
    // "Colle le lien reçu (il commence par https://…/temoin.html#…)."
    QString hint() const;

    const QString& link() const { return m_link; }
    void setLink(const QString& link);
    // The last error; only ever replaced while the sheet is open.
    const std::optional<QString>& error() const { return m_error; }
    bool working() const { return m_working; }

    // Adds the témoin of the link; closes the sheet once it is in the library.
    // The look-up goes on if the sheet closes meanwhile.
    void addLink();

signals:
    void changed();
    void closeRequested();

private:
    void setError(const QString& text);
    void setWorking(bool working);

    Services m_services;
    TemoinApi& m_api;
    RecordingsStore& m_store;
    QString m_link;
    std::optional<QString> m_error;
    bool m_working = false;
};

// The library's changes once the service described the témoin `temoinID`:
// the expiry of the entry that has it, else a new received entry; then the
// recording's start, duration and others for a received one. A new entry keeps
// `server`, where the témoin was found. Saves.
void recordTemoinFromLink(RecordingsStore& store, const QString& temoinID, const TemoinInfo& info, const QDateTime& now,
                          const std::optional<QString>& server = std::nullopt);

} // namespace lisorel
