#pragma once

#include <QMessageBox>
#include <QString>

#include <vector>

class QWidget;

namespace lisorel {

struct AlertButton {
    QString text;
    QMessageBox::ButtonRole role;
};

// A modal alert with a title and a message, both shown as plain text (they may
// hold a script's title or a file name). Returns the index of the button pressed,
// -1 when the alert was closed otherwise. Escape presses the first button with
// the reject role; with a destructive button, that button is also the default.
int showAlert(QWidget* parent, const QString& title, const QString& message, const std::vector<AlertButton>& buttons);

} // namespace lisorel
