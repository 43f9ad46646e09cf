#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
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

// A button that Return does not press (the sheet's default button keeps it),
// with an icon from the desktop's theme when it has one.
QPushButton* actionButton(const QString& text, const QString& icon, QWidget* parent);
// The accent-filled look of the one button that leads.
void makeProminent(QPushButton* button);
QFrame* divider(QWidget* parent);
// A new, empty column in `host`'s layout in place of `content`, which leaves
// the screen and is deleted at the next turn, not at once: a button of it may
// be running its click.
QVBoxLayout* replaceContent(QWidget*& content, QWidget* host, int margin, int spacing);

// A window-modal sheet whose content is drawn anew from its model: each
// redraw replaces the whole column.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    SheetDialog(int width, QWidget* parent);

protected:
    // A new, empty column (22 points of padding, `spacing` between its parts)
    // in place of the previous one.
    QVBoxLayout* freshContent(int spacing);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content = nullptr;
};

} // namespace lisorel
