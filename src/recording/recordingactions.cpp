/*
 * Turns the LISOREL_TRANSFER_URL macro, a string literal, into a QUrl.
 */
#include "recording/recordingactions.h"

namespace lisorel {

QUrl RecordingActions::transferPage() { return QUrl(QStringLiteral(LISOREL_TRANSFER_URL)); }

} // namespace lisorel
