#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class QWidget;

namespace lisorel::test {

// The folder that stands for $HOME in this test run (private, removed at exit).
QString homeFolder();

// A fresh temporary folder for one test.
class TempFolder {
public:
    TempFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A text as shown, with its non-breaking spaces as plain ones: what the user reads.
inline QString asRead(QString text) { return text.replace(QChar(0x00A0), QLatin1Char(' ')); }

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

// One notch of the wheel (down) over the middle of `widget`, delivered as the
// window system does, so that a widget that leaves it passes it to its parents.
void wheelOver(QWidget* widget);

} // namespace lisorel::test
