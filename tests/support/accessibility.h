#pragma once

#include <QAccessible>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace lisorel::test {

// The controls a screen reader finds with no name under `root` (buttons, text
// fields, list items, boxes, sliders): role, class and object name of each, for
// a failure's message. Hidden parts are not walked.
inline QStringList unnamedControls(QAccessibleInterface* root)
{
    static const QSet<QAccessible::Role> controls{
        QAccessible::Button,   QAccessible::PushButton, QAccessible::EditableText, QAccessible::ListItem,
        QAccessible::ComboBox, QAccessible::CheckBox,   QAccessible::Slider,       QAccessible::RadioButton,
    };
    QStringList unnamed;
    if (!root || root->state().invisible)
        return unnamed;
    if (controls.contains(root->role()) && root->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* object = root->object();
        unnamed.append(QStringLiteral("%1 %2 %3")
                           .arg(int(root->role()))
                           .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QString())
                           .arg(object ? object->objectName() : QString()));
    }
    for (int i = 0; i < root->childCount(); ++i)
        unnamed += unnamedControls(root->child(i));
    return unnamed;
}

inline QStringList unnamedControls(QObject* window)
{
    return unnamedControls(QAccessible::queryAccessibleInterface(window));
}

} // namespace lisorel::test
