#pragma once

#include "engine/enginetypes.h"

#include <QString>

namespace lisorel {

// The symbol of a theme's row in the picker.
inline constexpr auto kThemeSymbol = enumTable<PrompterThemePreset, QStringView>(
    {{PrompterThemePreset::Dark, u"circle.righthalf.filled"}, {PrompterThemePreset::Light, u"circle.lefthalf.filled"},
     {PrompterThemePreset::ColorOnWhite, u"paintbrush.fill"}, {PrompterThemePreset::Custom, u"eyedropper.halffull"}});
// The toast of a choice: "Thème : " and the theme's name.
QString themeToast(PrompterThemePreset preset);
// The colour wells shown under the rows for the current theme.
bool showsTextColorWell(PrompterThemePreset preset);
bool showsBackgroundColorWell(PrompterThemePreset preset);

} // namespace lisorel
