#include "settings/themechoice.h"

namespace lisorel {

QString themeSymbol(PrompterThemePreset preset)
{
    switch (preset) {
    case PrompterThemePreset::Dark: return QStringLiteral("circle.righthalf.filled");
    case PrompterThemePreset::Light: return QStringLiteral("circle.lefthalf.filled");
    case PrompterThemePreset::ColorOnWhite: return QStringLiteral("paintbrush.fill");
    case PrompterThemePreset::Custom: return QStringLiteral("eyedropper.halffull");
    }
    return {};
}

QString themeToast(PrompterThemePreset preset) { return QStringLiteral("Thème : ") + themeLabel(preset); }

bool showsTextColorWell(PrompterThemePreset preset)
{
    return preset == PrompterThemePreset::ColorOnWhite || preset == PrompterThemePreset::Custom;
}

bool showsBackgroundColorWell(PrompterThemePreset preset) { return preset == PrompterThemePreset::Custom; }

} // namespace lisorel
