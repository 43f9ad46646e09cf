#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace lisorel {

// Shows a movie in the desktop's file manager or plays it in the desktop's
// player. Only existing regular files are handed on, as URLs, never through a
// shell.
class DesktopFiles : public QObject {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl& url)>;
    // What to tell the user when the desktop had no program to do it.
    using Failure = std::function<void(const QString& title, const QString& message)>;

    // `open` hands a URL to the desktop (QDesktopServices::openUrl by default).
    explicit DesktopFiles(Opener open = {}, QObject* parent = nullptr);

    // The file selected in its folder through the file manager's D-Bus
    // ShowItems, else its folder opened; when neither can be done, `failed`
    // hears why (perhaps later). False, and nothing done, for anything but an
    // existing regular file.
    bool reveal(const QString& path, Failure failed = {});
    // The file opened with the desktop's default application; `failed` hears
    // why when the desktop has none.
    bool play(const QString& path, Failure failed = {});
    // Any address (the transfer service's page).
    bool openAddress(const QUrl& url) { return m_open(url); }

    // The process's own.
    static DesktopFiles& shared();

signals:
    // A reveal was handed on: by the file manager, or by opening the folder.
    void revealed(const QString& path, bool inFileManager);

private:
    Opener m_open;
};

} // namespace lisorel
