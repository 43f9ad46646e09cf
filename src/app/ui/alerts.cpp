#include "app/ui/alerts.h"

#include "base/textformat.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace lisorel {

namespace {
constexpr int kMinimumAlertWidth = 420;
} // namespace

int showAlert(QWidget* parent, const QString& title, const QString& message, const std::vector<AlertButton>& buttons)
{
    QMessageBox box(QMessageBox::Warning, title, withFrenchNonBreakingSpaces(title), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(withFrenchNonBreakingSpaces(message));
    // Wide enough for its title in the window's frame, which Qt's own width
    // (that of the buttons) cuts.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int width = std::max(kMinimumAlertWidth, QFontMetrics(box.font()).horizontalAdvance(title) + 160);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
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
