#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace lisorel {

// The text sizes of the recordings views, relative to the application's font.
enum class TextStyle { Title2, Title3, Headline, Body, Callout, Footnote, Caption, Caption2 };

QFont styledFont(TextStyle style, const QFont& base);
// The dimmer text colour of the widget's palette.
QColor secondaryTextColor(const QWidget* widget);

// A label that shows `text` as plain text (titles, names and file names are
// never markup), in that style, optionally in a colour and wrapping.
QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent, bool wrap = false);
void setTextColor(QLabel* label, const QColor& color);
// A rich-text label of fixed words with one name in bold; the name is
// escaped, so it can never become markup.
QLabel* labelWithBoldName(const QString& before, const QString& name, const QString& after, TextStyle style,
                          QWidget* parent);

} // namespace lisorel
