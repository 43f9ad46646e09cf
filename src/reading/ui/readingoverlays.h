#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace lisorel {

class ReadingScreen;

// Fades a widget in when it is to show and out before it hides; the widget
// paints at opacity().
class Fade : public QObject {
    Q_OBJECT
public:
    Fade(QWidget& widget, int milliseconds);
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    double opacity() const { return m_opacity; }
    // Ends a running fade at once (tests, and a change of content mid-fade).
    void finish();

private:
    QWidget& m_widget;
    QVariantAnimation m_animation;
    bool m_shown = false;
    double m_opacity = 0;
};

// The reading line across the screen with its grip, in a strip that takes hover
// and drags even while the line is hidden. Drawn at the strip's vertical middle.
class ReadingLineStrip final : public QWidget {
    Q_OBJECT
public:
    ReadingLineStrip(ReadingScreen& screen, QWidget* parent);
    ~ReadingLineStrip() override;

    void setColor(const QColor& color);
    // 1 or 0; a change of the peek fades over 0.3 s, others take effect at once.
    void setLineOpacity(double opacity, bool animated);
    double lineOpacity() const { return m_opacity; }

    // Distance a press must travel before it drags the line.
    static constexpr double kDragThreshold = 10;
    // The grip "⋮⋮" above the line's left end. It stands beside the strip, in
    // the same parent, since it reaches above the strip's 24 points.
    QWidget* grip() const { return m_grip; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Grip;
    void placeGrip();

    ReadingScreen& m_screen;
    QPointer<QWidget> m_grip;
    QColor m_color = Qt::white;
    double m_opacity = 1;
    QVariantAnimation m_animation;
    std::optional<QPointF> m_press;
    bool m_dragging = false;
};

// One line of plain text in a capsule, optionally followed by a second text in
// its own colour; the first text loses its start when the width runs out.
class CapsuleLabel : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QFont font;
        QColor textColor = Qt::white;
        QColor fill = Qt::black;
        QColor stroke = Qt::transparent;
        QColor shadow = Qt::transparent;
        double shadowRadius = 0;
        double paddingX = 14;
        double paddingY = 8;
        double maxWidth = 1e9;
        bool operator==(const Style&) const = default;
    };

    explicit CapsuleLabel(QWidget* parent);

    void setContent(const QString& text, const QString& tail = {}, const QColor& tailColor = Qt::white);
    void setStyle(const Style& style);
    const QString& text() const { return m_text; }
    const QString& tail() const { return m_tail; }
    const Style& style() const { return m_style; }
    Fade& fade() { return m_fade; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_tail;
    QColor m_tailColor = Qt::white;
    Style m_style;
    Fade m_fade;
};

// The shared take's countdown: a big number on a red disc.
class CountdownView final : public QWidget {
    Q_OBJECT
public:
    explicit CountdownView(QWidget* parent);
    void setValue(std::optional<int> value);
    std::optional<int> value() const { return m_value; }
    Fade& fade() { return m_fade; }

    static constexpr int kSide = 320;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> m_value;
    int m_lastShown = 0;
    Fade m_fade;
};

// The card that announces the user's next own line while others speak.
class NextLineCueView final : public QWidget {
    Q_OBJECT
public:
    explicit NextLineCueView(QWidget* parent);

    struct Content {
        QString title;
        QString preview;
        QColor speakerColor;
        QColor textColor = Qt::white;
        QColor background = Qt::black;
        double previewPointSize = 26;
        double width = 700;
        bool operator==(const Content&) const = default;
    };
    void setContent(const Content& content);
    const Content& content() const { return m_content; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF previewBox(double width) const;

    Content m_content;
};

} // namespace lisorel
