#include "settings/themechoice.h"

namespace lisorel {

QString themeToast(PrompterThemePreset preset)
{
    return QStringLiteral("Thème : ") + kThemePresetLabel.text(preset);
}

bool showsTextColorWell(PrompterThemePreset preset)
{
    return preset == PrompterThemePreset::ColorOnWhite || preset == PrompterThemePreset::Custom;
}

bool showsBackgroundColorWell(PrompterThemePreset preset) { return preset == PrompterThemePreset::Custom; }

} // namespace lisorel
