/*
 * Sizes handed to remember() wait in m_pending until a delayed write, or the destructor, moves
 * them to the user defaults. Reads look at the waiting sizes first, so a window opened before the
 * write still gets the newest one.
 */
#include "app/windowsizes.h"

#include <QJsonObject>

namespace lisorel {

namespace {

// Smaller than this is not a size a window was left at.
constexpr int kSmallest = 200;
constexpr int kLargest = 100000;

} // namespace

WindowSizes::WindowSizes(Services services, QObject* parent) : QObject(parent), m_services(services) {}

WindowSizes::~WindowSizes() { writePending(); }

QString WindowSizes::sizeKey(const QString& kind) { return QStringLiteral("window.") + kind + QStringLiteral(".size"); }

std::optional<QSize> WindowSizes::lastSize(const QString& kind) const
{
    if (const auto pending = m_pending.constFind(kind); pending != m_pending.constEnd())
        return *pending;
    const std::optional<QJsonObject> stored = m_services.defaults.object(sizeKey(kind));
    if (!stored)
        return std::nullopt;
    // A missing or non-numeric side becomes -1, which fails the range check, so a damaged entry
    // counts as no size.
    const double width = stored->value(QLatin1String("width")).toDouble(-1);
    const double height = stored->value(QLatin1String("height")).toDouble(-1);
    const auto valid = [](double side) { return side >= kSmallest && side <= kLargest; };
    if (!valid(width) || !valid(height))
        return std::nullopt;
    return QSize(int(width), int(height));
}

void WindowSizes::remember(const QString& kind, const QSize& size)
{
    // A size equal to the last one schedules nothing, so a write already waiting keeps its time.
    if (size.width() < kSmallest || size.height() < kSmallest || lastSize(kind) == size)
        return;
    m_pending.insert(kind, size);
    m_write.schedule(m_services.scheduler, kWriteDelay, [this] { writePending(); });
}

void WindowSizes::writePending()
{
    m_write.cancel();
    // Emptied before the loop because setValue() calls observers at once: a size remembered by one
    // of them goes into the new map and is not lost.
    const QMap<QString, QSize> pending = std::exchange(m_pending, {});
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
        m_services.defaults.setValue(sizeKey(it.key()), QJsonObject{{"width", it->width()}, {"height", it->height()}});
}

QSize WindowSizes::fitted(const QSize& wanted, const QRect& available)
{
    if (available.isEmpty())
        return wanted;
    // An area of 1920x1080 leaves 1904x1032; a tiny one still gives 200x200, so the result can
    // then exceed the area.
    const QSize room = (available.size() - kFrameAllowance).expandedTo(QSize(kSmallest, kSmallest));
    return wanted.boundedTo(room);
}

} // namespace lisorel
