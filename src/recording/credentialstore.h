#pragma once

#include <QObject>
#include <QString>

#include <deque>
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

    // As long as `owner` lives (a reading screen, which has the keyboard), the
    // store asks nothing that could open a dialog: what it would ask waits.
    void holdQuestionsWhile(QObject& owner);
    bool questionsHeld() const { return m_holds > 0; }

protected:
    // The last hold went.
    virtual void questionsReleased() {}

private:
    int m_holds = 0;
};

// The desktop's Secret Service (service "Lisorel témoins", the témoin id as
// key). Where there is none, or it refuses, tokens go to a private file
// (mode 0600) so that the owner can still extend or delete; reads look in both.
// A keyring that is not set up asks for a password in a dialog of its own at
// each question: it is asked one question at a time until it has answered
// once, and not again in this run once it has refused; while questions are
// held, tokens wait in the file.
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

protected:
    void questionsReleased() override;

private:
    enum class Keyring { Untried, Asking, Works, Refused };
    // A question for the keyring, and what stands for its answer once the
    // keyring has refused.
    struct Question {
        std::function<void()> ask;
        std::function<void()> refused;
    };
    void ask(Question question);
    // A question's answer: whether the keyring could answer it.
    void answered(bool keyringWorks);
    void askWaiting();

    std::map<QString, QString> readFile() const;
    void writeFile(const std::map<QString, QString>& tokens) const;
    std::optional<QString> fileToken(const QString& temoinID) const;
    void setFileToken(const QString& temoinID, const std::optional<QString>& token) const;

    QString m_fallbackFile;
    Keyring m_keyring = Keyring::Untried;
    std::deque<Question> m_waiting;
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
