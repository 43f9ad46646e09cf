#pragma once

#include "reading/readinggeometry.h"

#include <QApplication>
#include <QWheelEvent>

namespace lisorel {

// The wheel's vertical distance in points, positive when the wheel turns away
// from the user (the text goes back).
inline double wheelPoints(const QWheelEvent& event)
{
    return ReadingLayout::wheelPoints(event.pixelDelta().y(), event.angleDelta().y(), QApplication::wheelScrollLines());
}

} // namespace lisorel
