#pragma once

#include "base/clock.h"
#include "base/scheduler.h"
#include "engine/textgeometry.h"
#include "reading/readingtexts.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <vector>

namespace lisorel {

class CameraPreviewModel;
class PrompterEngine;

// The running take's duration in red: redrawn once a second while shown.
class RecordingBadge final : public QWidget {
    Q_OBJECT
public:
    RecordingBadge(CameraPreviewModel& camera, Clock& clock, Scheduler& scheduler, QWidget* parent);
    QString text() const;
    QSize sizeHint() const override;
    // In a box `width` wide the elapsed time and the resolution are never cut:
    // when the whole text does not fit, the time goes to a line of its own.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The lines as drawn in a box `width` wide (a cut line ends with "…").
    QStringList shownLines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Line {
        QString text;
        QFont font;
        double height;
        double opacity;
    };
    std::vector<Line> lines(double width) const;

    CameraPreviewModel& m_camera;
    Clock& m_clock;
    Scheduler& m_scheduler;
    Timer m_tick;
};

// The big timer: playback state, voice chip, elapsed, remaining and total times.
class BigTimerView final : public QWidget {
    Q_OBJECT
public:
    BigTimerView(PrompterEngine& engine, Clock& clock, Scheduler& scheduler, QWidget* parent);

    // What it shows now; redrawn only when one of these changes.
    struct Content {
        PlaybackLabel playback;
        VoiceChip chip;
        QString elapsed;
        QString remaining;
        QString total;
        QColor textColor = Qt::white;
        bool recording = false;
        bool operator==(const Content&) const = default;
    };
    const Content& content() const { return m_content; }
    // Reads the engine again.
    void refresh();
    RecordingBadge* badge() const { return m_badge; }

    QSize sizeHint() const override;

signals:
    // The badge came or went: the height it needs changed.
    void heightChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();
    QRectF chipBox() const;

    PrompterEngine& m_engine;
    Content m_content;
    RecordingBadge* m_badge = nullptr;
};

// The plan of the whole text with the visible part and the reading position;
// a press, a drag or the wheel moves the text there.
class MinimapView final : public QWidget {
    Q_OBJECT
public:
    MinimapView(PrompterEngine& engine, QWidget* parent);

    // Reads the engine again; the lines are drawn again only when their version,
    // the scale, the column or the colour changed.
    void refresh();
    int linesRedrawn() const { return m_linesRedrawn; }
    double scale() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct LinesKey {
        int version = -1;
        double scale = 0;
        double colWidth = 0;
        QColor color;
        QSize size;
        qreal ratio = 1;
        bool operator==(const LinesKey&) const = default;
    };
    void seek(double y, bool ended);
    const QPixmap& lines();
    QRectF bandRect() const;
    QRectF markerRect() const;

    PrompterEngine& m_engine;
    QColor m_textColor = Qt::white;
    QRectF m_band;
    QRectF m_marker;
    LinesKey m_linesKey;
    QPixmap m_lines;
    int m_linesRedrawn = 0;
};

// The column at the left of the reading screen: the big timer above the minimap.
class SidePanelView final : public QWidget {
    Q_OBJECT
public:
    SidePanelView(PrompterEngine& engine, Clock& clock, Scheduler& scheduler, QWidget* parent);

    static constexpr int kWidth = 120;
    BigTimerView* bigTimer() const { return m_timer; }
    MinimapView* minimap() const { return m_minimap; }
    // Shows the parts the engine asks for.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    PrompterEngine& m_engine;
    BigTimerView* m_timer;
    MinimapView* m_minimap;
};

} // namespace lisorel
