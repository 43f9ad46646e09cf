/*
 * Gives tests scratch folders inside the private home, whole-file access and a simulated wheel
 * notch.
 */
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace lisorel::test {

// homeFolder() dereferences a pointer set in main(), so a static TempFolder would come too early.
TempFolder::TempFolder() : m_dir(homeFolder() + QStringLiteral("/tmp-XXXXXX")) {}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that can't be opened reads like an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

void wheelOver(QWidget* widget)
{
    const QPointF at = QPointF(widget->rect().center());
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Without this mark, QApplication sends the wheel event to `widget` alone and skips its
    // parents.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(widget, &event);
}

} // namespace lisorel::test
