#pragma once

#include "engine/finishedtake.h"

#include <QString>
#include <QTimeZone>

namespace lisorel::standin {

// The take's duration and size for people, until the finished take and its
// texts land beside the take naming in src/engine; then the views use those.

// 42 → "42 s", 125 → "2 min 05 s", 3725 → "1 h 02 min"; below one second "0 s".
QString takeDurationText(double seconds);
// Decimal units: "—" for nothing, then "ko", "Mo", and "Go" with one decimal comma.
QString fileSizeText(qint64 bytes);
// The four lines that invite others to review the témoin at `link`.
QString invitationText(const FinishedTake& take, const QString& link, const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace lisorel::standin
