#pragma once

#include "base/defaults.h"
#include "engine/camerapreviewmodel.h"
#include "recording/vignettesettings.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QToolButton;

namespace lisorel {

// The live picture of the camera floating over the reading screen: 16:9,
// rounded, mirrored unless VignetteSettings says otherwise, with a button that
// flips the mirroring. While it is on screen it holds one camera user, so the camera
// runs exactly while somebody looks at it or a take is filmed. The reading
// screen places it and moves it with the drag it reports.
class CameraVignetteView : public QWidget {
    Q_OBJECT
public:
    CameraVignetteView(CameraPreviewModel& model, Defaults& defaults, QWidget* parent = nullptr);
    ~CameraVignetteView() override;

    // Room kept around the picture for its shadow, in points.
    static constexpr int shadowMargin = 6;

    // The picture is `width` wide and width × 9 / 16 high, resized at once.
    void setVignetteWidth(double width);
    // Called by a click on the vignette (not on its mirror button).
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

    bool unmirrored() const { return m_settings.unmirrored(); }
    QToolButton* mirrorButton() const { return m_mirror; }

signals:
    // A drag from the press point, and its end.
    void dragged(QPointF offsetFromPress);
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateHold();
    void updateSpinner();
    void updateMirrorTip();
    QRectF pictureRect() const;

    CameraPreviewModel& m_model;
    VignetteSettings m_settings;
    double m_width = 240;
    std::function<void()> m_onTap;
    QToolButton* m_mirror = nullptr;
    QPointer<QWidget> m_window;
    bool m_holding = false;
    QTimer m_spinner;
    int m_spinnerStep = 0;
    std::optional<QPointF> m_press;
    bool m_dragging = false;
};

} // namespace lisorel
