#pragma once

#include "base/services.h"
#include "session/callpage.h"
#include "session/callpanellayout.h"

#include <QPoint>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace lisorel {

class CallView;
class SharedSession;

// The video call floating over a window's content: a title bar (who is in the
// call, the recording badge, size, fold and leave buttons; dragging it moves the
// panel) above the call page. Size, fold state and place are settings, so the
// panel comes back as the user left it. Folded, the page stays shown one pixel
// high, out of sight, and the call goes on.
class CallPanel final : public QWidget {
    Q_OBJECT
public:
    // `container`: the area the panel floats over; the panel follows its size.
    // `page`: the call page, the one of the session's relay when empty.
    CallPanel(Services services, SharedSession& session, QWidget* container, QUrl page = {});
    ~CallPanel() override;

    CallView* callView() const { return m_callView; }
    QWidget* titleBar() const { return m_titleBar; }
    QLabel* countLabel() const { return m_count; }
    QLabel* recordingBadge() const { return m_recording; }
    QToolButton* smallerButton() const { return m_smaller; }
    QToolButton* largerButton() const { return m_larger; }
    QToolButton* foldButton() const { return m_fold; }
    QToolButton* leaveButton() const { return m_leave; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    void updateTitle();
    void store(const CallPanelSettings& settings);
    bool dragEvent(QEvent* event);

    Services m_services;
    SharedSession& m_session;
    QWidget* m_container;
    CallPanelSettings m_settings;
    CallPanelGeometry m_geometry;

    QPointer<QWidget> m_shadow;
    QWidget* m_titleBar = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_recording = nullptr;
    QToolButton* m_smaller = nullptr;
    QToolButton* m_larger = nullptr;
    QToolButton* m_fold = nullptr;
    QToolButton* m_leave = nullptr;
    QWidget* m_clip = nullptr;
    QWidget* m_cover = nullptr;
    CallView* m_callView = nullptr;

    // The drag of the title bar: where the pointer went down and where the panel
    // was then; `dragging` once it moved far enough.
    std::optional<QPoint> m_pressAt;
    QPointF m_dragStart;
    bool m_dragging = false;
};

} // namespace lisorel
