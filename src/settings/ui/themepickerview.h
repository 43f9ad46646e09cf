#pragma once

#include "engine/enginetypes.h"

#include <QWidget>

#include <map>

class QAbstractButton;
class QFrame;
class QLabel;

namespace lisorel {

class ColorWell;
class PrompterEngine;

// The reading theme: one row per preset with a check mark on the current one,
// and the custom text and background colours for the presets that use them.
// A choice, also of the current row, sets the preset, toasts its name and
// briefly shows the hidden bottom bar.
class ThemePickerView : public QWidget {
    Q_OBJECT
public:
    explicit ThemePickerView(PrompterEngine& engine, QWidget* parent = nullptr);

    QAbstractButton* row(PrompterThemePreset preset) const { return m_rows.at(preset); }
    bool showsCheckMark(PrompterThemePreset preset) const;
    ColorWell* textWell() const { return m_textWell; }
    ColorWell* backgroundWell() const { return m_backgroundWell; }
    void choose(PrompterThemePreset preset);

private:
    void refresh();

    PrompterEngine& m_engine;
    std::map<PrompterThemePreset, QAbstractButton*> m_rows;
    std::map<PrompterThemePreset, QLabel*> m_checks;
    QFrame* m_divider = nullptr;
    QWidget* m_textRow = nullptr;
    QWidget* m_backgroundRow = nullptr;
    ColorWell* m_textWell = nullptr;
    ColorWell* m_backgroundWell = nullptr;
};

} // namespace lisorel
