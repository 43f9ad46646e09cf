#pragma once

#include "base/storedsettings.h"

namespace lisorel {

// The first-steps card beside the editor: shown or not, and the reading
// screen's shortcuts unfolded or not. Every editor window shows the same choice.
class HelpPanelSettings final : public StoredSettings {
    Q_OBJECT
public:
    explicit HelpPanelSettings(Defaults& defaults, QObject* parent = nullptr);

    LISOREL_SHARED_FLAG(showHelp, ShowHelp, "editor.showHelp", true)
    LISOREL_SHARED_FLAG(showAllShortcuts, ShowAllShortcuts, "help.showAllShortcuts", false)
};

} // namespace lisorel
