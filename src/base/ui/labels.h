#pragma once

#include "base/ui/textstyle.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace lisorel {

// A label that shows `text` as written, never as markup: titles, names, file
// names and whatever a peer sends are plain text.
QLabel* plainLabel(const QString& text, QWidget* parent, bool wrap = true);
// The same in a text style of the scale.
QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent, bool wrap = true);

// A tooltip text that shows `text` exactly as written: a tooltip that merely
// looks like HTML would otherwise be read as rich text.
QString plainToolTipText(const QString& text);
// Sets that tooltip on `widget`.
void setPlainToolTip(QWidget* widget, const QString& text);

// The widget's text (and its children's) in `color`.
void setTextColor(QWidget* widget, const QColor& color);
// Text of lesser importance, in the secondary colour of the palette it
// inherits; it may be set again, after another colour too.
void setSecondaryText(QWidget* widget);

} // namespace lisorel
