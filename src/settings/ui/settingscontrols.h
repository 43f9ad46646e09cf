#pragma once

#include "settings/displaysettings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QToolButton;

namespace lisorel {

// A check box that never ticks itself: a click (on the box, its title or its
// caption) asks for the other state through `onToggle`, and the box shows
// whatever `value` says afterwards, so it follows the model it stands for.
class SettingsCheckBox : public QWidget {
    Q_OBJECT
public:
    enum class CaptionStyle { Caption, Footnote };
    SettingsCheckBox(const CheckBoxText& text, std::function<bool()> value, std::function<void(bool requested)> onToggle,
                     QWidget* parent = nullptr, CaptionStyle style = CaptionStyle::Caption);

    QCheckBox* box() const { return m_box; }
    QLabel* caption() const { return m_caption; }
    bool isChecked() const;
    // Shows the model's value again.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* m_box = nullptr;
    QLabel* m_caption = nullptr;
    std::function<bool()> m_value;
    std::function<void(bool)> m_onToggle;
};

// A row of mutually exclusive segments (the tabs of the sheet, the tolerance,
// the catch-up speeds). The arrow keys move the choice; only the chosen
// segment takes the Tab focus.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);
    int currentIndex() const { return m_current; }
    // Shows a choice without telling anyone.
    void setCurrentIndex(int index);
    QAbstractButton* segment(int index) const;
    int count() const { return int(m_segments.size()); }

signals:
    // The user chose a segment (also the current one again).
    void chosen(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    std::vector<QToolButton*> m_segments;
    QButtonGroup* m_group = nullptr;
    int m_current = -1;
};

// A swatch showing a colour, opaque; clicking it opens the colour dialog (no
// opacity) and a picked colour is handed to `colorPicked`.
class ColorWell : public QAbstractButton {
    Q_OBJECT
public:
    ColorWell(const QString& accessibleName, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {44, 22}; }
    // What a choice in the colour dialog does.
    void pick(const QColor& color);

signals:
    void colorPicked(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// A speaker's colour choice: a filled circle, outlined while it is the chosen one.
class ColorCircle : public QAbstractButton {
    Q_OBJECT
public:
    ColorCircle(const QString& colorText, QWidget* parent = nullptr);
    const QString& colorText() const { return m_colorText; }
    void setOutlineWidth(double width);
    double outlineWidth() const { return m_outline; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_colorText;
    double m_outline = 0;
};

// A folding section: a title with an arrow that shows or hides its content.
class Disclosure : public QWidget {
    Q_OBJECT
public:
    Disclosure(const QString& title, QWidget* content, QWidget* parent = nullptr);
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    QToolButton* toggle() const { return m_toggle; }

signals:
    void toggled(bool open);

private:
    QToolButton* m_toggle;
    QWidget* m_content;
    bool m_open = false;
};

// A title line with a value at its right (a slider's "41 mots", the bold's "+2").
QWidget* titleWithValue(const QString& title, QLabel* value, QWidget* parent);
// A value label in monospaced digits and the secondary colour.
QLabel* valueLabel(QWidget* parent);
// A caption under a control: caption font, secondary colour, wrapping.
QLabel* captionLabel(const QString& text, QWidget* parent);

} // namespace lisorel
