#pragma once

class QWidget;

namespace lisorel {

// Leaves the wheel to the page that scrolls: a slider, picker or number field
// under `root` that the pointer passes over changes only once it has the focus
// (a click or Tab gives it; the wheel alone never does).
void keepWheelForThePage(QWidget* root);

} // namespace lisorel
