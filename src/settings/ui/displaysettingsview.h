#pragma once

#include "settings/displaysettings.h"

#include <QWidget>

#include <map>

class QAbstractButton;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace lisorel {

class ColorCircle;
class ColorWell;
class PrompterEngine;
class SettingsCheckBox;

// The "Affichage" tab: reading aids, bold weight and tint, the author's colours,
// one colour per speaker (with each speaker's own choice) and the reading line.
// It shows the engine's values and changes them through its actions and setters.
class DisplaySettingsView : public QWidget {
    Q_OBJECT
public:
    explicit DisplaySettingsView(PrompterEngine& engine, QWidget* parent = nullptr);

    SettingsCheckBox* checkBox(SettingsToggle toggle) const { return m_checks.at(toggle); }
    SettingsCheckBox* tintCheckBox() const { return m_tint; }
    QSlider* boldSlider() const { return m_boldSlider; }
    QLabel* boldValue() const { return m_boldValue; }
    ColorWell* tintWell() const { return m_tintWell; }
    // The per-speaker section; none while it is not shown.
    QWidget* speakerSection() const { return m_speakerSection; }
    QAbstractButton* autoButton(const QString& speaker) const;
    std::vector<ColorCircle*> circles(const QString& speaker) const;
    // The tint "Auto" shows for a speaker.
    QColor autoTint(const QString& speaker) const;

private:
    QWidget* makeBoldSection();
    void rebuildSpeakers();
    void showSpeakerChoices();
    void refresh();

    PrompterEngine& m_engine;
    std::map<SettingsToggle, SettingsCheckBox*> m_checks;
    SettingsCheckBox* m_tint = nullptr;
    QSlider* m_boldSlider = nullptr;
    QLabel* m_boldValue = nullptr;
    ColorWell* m_tintWell = nullptr;
    QVBoxLayout* m_speakerHolder = nullptr;
    QWidget* m_speakerSection = nullptr;
};

} // namespace lisorel
