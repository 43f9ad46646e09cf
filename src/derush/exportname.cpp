#include "derush/exports.h"

#include "engine/takenaming.h"

namespace lisorel {

QString exportFileName(const QString& recordingTitle, ExportFormat format)
{
    // The title is cleaned as take names are, with their caps, so that the
    // whole name stays within a file name's 255 bytes.
    const QString title = recordingTitle.isEmpty() ? QStringLiteral("Dérushage") : recordingTitle;
    return sanitizeFileName(title, kTitleNameLength, kTitleNameBytes) + QStringLiteral(" — notes.")
        + exportExtension(format);
}

} // namespace lisorel
