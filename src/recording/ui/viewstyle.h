#pragma once

#include "base/ui/textstyle.h"
#include "recording/desktopfiles.h"

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace lisorel {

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
// Tells over `parent`, in a window-modal box that does not hold anything up,
// why the desktop could not show or open a file; the texts stay plain.
DesktopFiles::Failure tellDesktopFailures(QWidget* parent);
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
