#pragma once

#include <QObject>
#include <QStringList>

namespace lisorel::test {

// A file manager on the test's bus that only notes what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

} // namespace lisorel::test
