#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;

namespace lisorel {

// One running copy of the program per account and data folder, so that no two
// processes write the same scripts and library. The first launch holds a lock
// and listens on a local socket, both in the user's private runtime folder and
// named after the data folder; a later launch asks it for a new main window,
// or hands it the files it was given to import, and ends.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,       // this process runs; it may write the data folder
        HandedOver,  // the running copy opens a window: this one ends
        Unreachable, // a copy runs but does not answer: this one ends too
    };

    // How long a later launch waits for the running copy's answer.
    static constexpr std::chrono::milliseconds kAnswerWait{10000};

    // `runtimeFolder` empty: the user's runtime folder ($XDG_RUNTIME_DIR).
    explicit InstanceLock(const QString& dataFolder, const QString& runtimeFolder = {}, QObject* parent = nullptr);
    ~InstanceLock() override;

    // Becomes the running copy, or hands this launch over to the one that runs.
    Claim claim(std::chrono::milliseconds wait = kAnswerWait);
    // The same, handing over `files` (absolute paths) to import when a copy runs.
    Claim claim(const QStringList& files, std::chrono::milliseconds wait = kAnswerWait);

    // The folder of the scripts and the library, even when it cannot be made.
    static QString defaultDataFolder();
    // What a launch that could not reach the running copy tells the user.
    static QString unreachableTitle();
    static QString unreachableText();

signals:
    // Another launch asked for a main window, with the files it was given
    // (none: an empty window) (only once claimed First).
    void windowRequested(const QStringList& files);

private:
    bool tryLock();
    bool askRunningCopy(const QByteArray& request, std::chrono::milliseconds wait);
    void listen();

    QString m_lockPath;
    QString m_socketPath;
    int m_lockFile = -1;
    bool m_lockable = true;
    QLocalServer* m_server = nullptr;
};

} // namespace lisorel
