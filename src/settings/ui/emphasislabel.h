#pragma once

#include "settings/helpmarkup.h"

#include <QHash>
#include <QTextDocument>
#include <QWidget>

namespace lisorel {

// A fixed text with bold runs that wraps to as many lines as its width needs and
// is never cut. The runs are laid out with character formats, so no character
// of the text is ever read as markup or HTML.
class EmphasisLabel : public QWidget {
    Q_OBJECT
public:
    explicit EmphasisLabel(const EmphasisText& text, QWidget* parent = nullptr);
    // Reads `markup` with parseEmphasis.
    explicit EmphasisLabel(const QString& markup, QWidget* parent = nullptr);

    void setEmphasis(const EmphasisText& text);
    const EmphasisText& emphasis() const { return m_text; }
    QString text() const { return plainText(m_text); }
    // Draws in the palette's secondary colour instead of the window text.
    void setSecondary(bool secondary);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height of the first line, to line badges up with it.
    int firstLineHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    // Lays the document out at `width` (-1: unwrapped) unless it is already.
    void layOut(qreal width) const;

    EmphasisText m_text;
    bool m_secondary = false;
    mutable QTextDocument m_document;
    // Layouts ask the same widths again and again; a relayout is what costs.
    mutable QHash<int, int> m_heights;
    mutable int m_idealWidth = -1;
};

} // namespace lisorel
