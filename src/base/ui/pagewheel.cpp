#include "base/ui/pagewheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>

namespace lisorel {

namespace {
// Passes the wheel of an unfocused control on to its parents, up to the
// scroll area, as if the control were not there.
class PageWheel : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return false;
    }
};

template <class Control>
void guard(QWidget* root, QObject* filter)
{
    for (auto* control : root->findChildren<Control*>()) {
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(filter);
    }
}
} // namespace

void keepWheelForThePage(QWidget* root)
{
    auto* filter = new PageWheel(root);
    guard<QAbstractSlider>(root, filter);
    guard<QComboBox>(root, filter);
    guard<QAbstractSpinBox>(root, filter);
}

} // namespace lisorel
