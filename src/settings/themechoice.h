#pragma once

#include "engine/enginetypes.h"

#include <QString>

namespace lisorel {

// The symbol of a theme's row in the picker ("circle.righthalf.filled" for the dark one).
QString themeSymbol(PrompterThemePreset preset);
// The toast of a choice: "Thème : " and the theme's name.
QString themeToast(PrompterThemePreset preset);
// The colour wells shown under the rows for the current theme.
bool showsTextColorWell(PrompterThemePreset preset);
bool showsBackgroundColorWell(PrompterThemePreset preset);

} // namespace lisorel
