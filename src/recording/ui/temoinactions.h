#pragma once

#include "base/services.h"
#include "recording/recordingactions.h"
#include "recording/recordingsstore.h"
#include "recording/temoinapi.h"

class QWidget;

namespace lisorel {

class RecordingsSection;

// The témoin places of the recordings views, filled in with the témoin
// service: the block of the detail sheet, its deletion for everyone and the
// id inside a link. `actions.windows` must be set first: the block opens the
// témoin window through it.
void addTemoinActions(RecordingActions& actions, Services services, TemoinApi& api);

// The section's "Ajouter un témoin (lien reçu)" shown, opening the sheet over
// `window`.
void offerAddingTemoins(RecordingsSection& section, Services services, TemoinApi& api, RecordingsStore& store,
                        QWidget* window);

} // namespace lisorel
