#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lisorel {

// What the recordings views need of the témoin service: deleting a témoin for
// everyone, on the server the entry keeps for it (none: the one set now).
// Answers later, on the main thread, whether the témoin is gone (also when the
// service no longer knew it).
class TemoinDeletion {
public:
    virtual ~TemoinDeletion() = default;
    virtual void deleteTemoin(const QString& temoinID, const QString& ownerToken, const std::optional<QString>& server,
                              std::function<void(bool gone)> done) = 0;
};

// The témoin last announced in the shared session, as the take card reads it.
struct AnnouncedTemoin {
    QString link;
    QString sender;
    QDateTime date;
    bool operator==(const AnnouncedTemoin&) const = default;
};

// The shared session's témoin news, as the take card observes it.
class TemoinAnnouncements : public QObject {
    Q_OBJECT
public:
    explicit TemoinAnnouncements(QObject* parent = nullptr) : QObject(parent) {}
    virtual std::optional<AnnouncedTemoin> lastTemoin() const = 0;
    // "Témoin : fin de l'envoi…" while the call page finishes the upload.
    virtual std::optional<QString> temoinStatus() const = 0;

signals:
    void changed();
};

// Announcements set by hand (tests, and a window without shared session).
class FixedTemoinAnnouncements final : public TemoinAnnouncements {
    Q_OBJECT
public:
    explicit FixedTemoinAnnouncements(QObject* parent = nullptr) : TemoinAnnouncements(parent) {}
    std::optional<AnnouncedTemoin> lastTemoin() const override { return m_last; }
    std::optional<QString> temoinStatus() const override { return m_status; }
    void set(std::optional<AnnouncedTemoin> last, std::optional<QString> status)
    {
        if (last == m_last && status == m_status)
            return;
        m_last = std::move(last);
        m_status = std::move(status);
        emit changed();
    }

private:
    std::optional<AnnouncedTemoin> m_last;
    std::optional<QString> m_status;
};

} // namespace lisorel
