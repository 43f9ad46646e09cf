#include "app/ui/alerts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace lisorel {

int showAlert(QWidget* parent, const QString& title, const QString& message, const std::vector<AlertButton>& buttons)
{
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(message);
    // The informative line does not follow setTextFormat in every Qt version.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    std::vector<QAbstractButton*> added;
    QPushButton* cancel = nullptr;
    bool destructive = false;
    for (const AlertButton& button : buttons) {
        QPushButton* made = box.addButton(button.text, button.role);
        added.push_back(made);
        if (button.role == QMessageBox::RejectRole && !cancel)
            cancel = made;
        destructive = destructive || button.role == QMessageBox::DestructiveRole;
    }
    // Escape cancels; where a button destroys something, Return and the first
    // focus go to the cancel button, so that no key press alone destroys.
    if (cancel) {
        box.setEscapeButton(cancel);
        if (destructive)
            box.setDefaultButton(cancel);
    }
    box.exec();
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return int(i);
    return -1;
}

} // namespace lisorel
