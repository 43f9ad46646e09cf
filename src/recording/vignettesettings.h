#pragma once

#include "base/storedsettings.h"

namespace lisorel {

// How the camera vignette of every reading screen shows the picture: mirrored,
// as in a mirror, unless the user asked for it the right way round.
class VignetteSettings final : public StoredSettings {
    Q_OBJECT
public:
    explicit VignetteSettings(Defaults& defaults, QObject* parent = nullptr);

    LISOREL_SHARED_FLAG(unmirrored, Unmirrored, "camera.unmirrored", false)
};

} // namespace lisorel
