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
    for (const AlertButton& button : buttons)
        added.push_back(box.addButton(button.text, button.role));
    box.exec();
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return int(i);
    return -1;
}

} // namespace lisorel
