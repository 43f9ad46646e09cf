#pragma once

#include "base/scheduler.h"
#include "base/services.h"

#include <QMap>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace lisorel {

// The size each kind of window had last, in the user defaults, so that a new
// window of that kind comes back at it; and the size a new window takes on the
// screen it opens on.
class WindowSizes : public QObject {
    Q_OBJECT
public:
    explicit WindowSizes(Services services, QObject* parent = nullptr);
    // Writes a size still waiting.
    ~WindowSizes() override;

    // "window.<kind>.size": {"width": …, "height": …}. The kinds are the
    // windows' ids ("main", "aide", "temoin", "derush").
    static QString sizeKey(const QString& kind);
    // The size last remembered for that kind; none when nothing valid is stored.
    std::optional<QSize> lastSize(const QString& kind) const;
    // Written kWriteDelay seconds after the last change of a kind, so that a
    // window being dragged larger is written once.
    void remember(const QString& kind, const QSize& size);
    void writePending();

    static constexpr double kWriteDelay = 0.5;
    // What the window manager adds around a window (title bar, borders), kept
    // free when a window is fitted.
    static constexpr QSize kFrameAllowance{16, 48};
    // `wanted` made no larger than `available` (the screen's area for windows,
    // less the frame allowance).
    static QSize fitted(const QSize& wanted, const QRect& available);

private:
    Services m_services;
    QMap<QString, QSize> m_pending;
    WorkItem m_write;
};

} // namespace lisorel
