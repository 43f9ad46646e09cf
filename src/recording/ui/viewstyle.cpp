/*
 * Builds the shared pieces of the recordings views: labels, buttons, dividers, failure boxes and
 * sheets. A redraw goes through replaceContent(), which retires the old column and hands back an
 * empty one; SheetDialog provides the layout this needs and keeps the content pointer it changes.
 */
#include "recording/ui/viewstyle.h"

#include "base/ui/labels.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lisorel {

QLabel* labelWithBoldName(const QString& before, const QString& name, const QString& after, TextStyle style,
                          QWidget* parent)
{
    // The label starts as plain text, so the format is changed before the markup goes in. The
    // fixed words are escaped too.
    auto* label = styledLabel(QString(), style, parent, true);
    label->setTextFormat(Qt::RichText);
    label->setText(before.toHtmlEscaped() + QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>")
                   + after.toHtmlEscaped());
    return label;
}

DesktopFiles::Failure tellDesktopFailures(QWidget* parent)
{
    // The returned function may outlive the parent; the guarded pointer is null by then, and the
    // failure goes untold.
    return [host = QPointer<QWidget>(parent)](const QString& title, const QString& message) {
        if (!host)
            return;
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, host);
        box->setObjectName(QStringLiteral("desktopFailure"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(message);
        // The box's own text format covers its main text only. The label of the informative text
        // exists once that text is set, so this search has to follow it.
        for (QLabel* label : box->findChildren<QLabel*>())
            label->setTextFormat(Qt::PlainText);
        box->open();
    };
}

QPushButton* actionButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(QIcon::fromTheme(icon), text, parent);
    button->setAutoDefault(false);
    return button;
}

void makeProminent(QPushButton* button)
{
    // The colours are read once; a later change of palette needs another call.
    const QPalette palette = button->palette();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; padding: 4px 10px; }")
            .arg(palette.color(QPalette::Highlight).name(), palette.color(QPalette::HighlightedText).name()));
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QVBoxLayout* replaceContent(QWidget*& content, QWidget* host, int margin, int spacing)
{
    if (content) {
        content->setObjectName(QStringLiteral("retired"));
        // A hidden widget takes no room in the layout, so the new column does not share the space
        // until the deletion.
        content->hide();
        content->deleteLater();
    }
    content = new QWidget(host);
    host->layout()->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

SheetDialog::SheetDialog(int width, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
}

QVBoxLayout* SheetDialog::freshContent(int spacing)
{
    return replaceContent(m_content, this, 22, spacing);
}

} // namespace lisorel
