#pragma once

#include "base/storedsettings.h"

namespace lisorel {

// The journal's one setting: the user's choice to send the text read with the
// journals, true unless the Boolean false is stored. A journal takes the choice
// in force when it opens (SessionJournal::shareText).
class JournalSettings final : public StoredSettings {
    Q_OBJECT
public:
    explicit JournalSettings(Defaults& defaults, QObject* parent = nullptr);

    LISOREL_SHARED_FLAG(shareText, ShareText, "journal.shareText", true)
};

} // namespace lisorel
