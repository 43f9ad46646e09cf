#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace lisorel {

// Where the owner tokens of témoins are kept, one per témoin id, out of the
// library file. Main thread; answers come later, on the main thread.
class CredentialStore : public QObject {
    Q_OBJECT
public:
    using ReadAnswer = std::function<void(std::optional<QString> token)>;

    explicit CredentialStore(QObject* parent = nullptr) : QObject(parent) {}
    ~CredentialStore() override = default;

    virtual void read(const QString& temoinID, ReadAnswer answer) = 0;
    virtual void write(const QString& temoinID, const QString& token) = 0;
    virtual void remove(const QString& temoinID) = 0;
};

// The desktop's Secret Service (service "Lisorel témoins", the témoin id as
// key). Where there is none, or it refuses, tokens go to a private file
// (mode 0600) so that the owner can still extend or delete; reads look in both.
class SecretCredentialStore final : public CredentialStore {
    Q_OBJECT
public:
    // `fallbackFile` empty: no file, the token then lives in memory only.
    explicit SecretCredentialStore(QString fallbackFile, QObject* parent = nullptr);

    static QString serviceName() { return QStringLiteral("Lisorel témoins"); }
    // "jetons-temoins.json" in the application-support folder; empty without one.
    static QString defaultFallbackFile();

    void read(const QString& temoinID, ReadAnswer answer) override;
    void write(const QString& temoinID, const QString& token) override;
    void remove(const QString& temoinID) override;

private:
    std::map<QString, QString> readFile() const;
    void writeFile(const std::map<QString, QString>& tokens) const;
    std::optional<QString> fileToken(const QString& temoinID) const;
    void setFileToken(const QString& temoinID, const std::optional<QString>& token) const;

    QString m_fallbackFile;
};

// Tokens in memory (tests, and a library without any folder).
class MemoryCredentialStore final : public CredentialStore {
    Q_OBJECT
public:
    explicit MemoryCredentialStore(QObject* parent = nullptr) : CredentialStore(parent) {}

    std::map<QString, QString> tokens;

    void read(const QString& temoinID, ReadAnswer answer) override;
    void write(const QString& temoinID, const QString& token) override { tokens[temoinID] = token; }
    void remove(const QString& temoinID) override { tokens.erase(temoinID); }
};

} // namespace lisorel
