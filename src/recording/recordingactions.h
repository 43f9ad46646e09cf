#pragma once

#include "recording/desktopfiles.h"
#include "recording/temoinseams.h"
#include "recording/windowopener.h"

#include <functional>
#include <optional>

class QWidget;

namespace lisorel {

class RecordingDetailModel;

// What the recordings views reach beyond the library: the application's
// windows, the desktop, and the places the témoin work fills in.
struct RecordingActions {
    WindowOpener windows;
    DesktopFiles* files = nullptr; // the process's own when null
    TemoinDeletion* deletion = nullptr;
    // The témoin id inside a témoin link; none: "Dérusher le témoin" does nothing.
    std::function<std::optional<QString>(const QString& link)> temoinIDFromLink;
    // The témoin block of a detail sheet, made once per sheet; none: no block.
    std::function<QWidget*(RecordingDetailModel& sheet, QWidget* parent)> temoinBlock;

    DesktopFiles& desktop() const { return files ? *files : DesktopFiles::shared(); }
    // The page of the file-transfer service that sends a take to the editor.
    static QUrl transferPage();
};

} // namespace lisorel
