#pragma once

#include "journal/journalsettings.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QSlider;

namespace lisorel {

class Disclosure;
class PrompterEngine;
class SegmentedControl;
class SettingsCheckBox;
struct VoiceSettingRow;

// How the text follows the voice: the word tolerance, the two catch-up speeds,
// the advanced alignment values (folded at each showing), the reset and whether
// journals carry the text read. Every control edits one value of the engine's
// configuration and applies the whole at once.
class VoiceSettingsView : public QWidget {
    Q_OBJECT
public:
    VoiceSettingsView(PrompterEngine& engine, Defaults& defaults, QWidget* parent = nullptr);

    SegmentedControl* tolerance() const { return m_tolerance; }
    SegmentedControl* forward() const { return m_forward; }
    SegmentedControl* backward() const { return m_backward; }
    Disclosure* advanced() const { return m_advanced; }
    QPushButton* resetButton() const { return m_reset; }
    SettingsCheckBox* shareText() const { return m_shareText; }
    // The slider of an advanced row, by its title; none for a check box row.
    QSlider* slider(const QString& title) const;
    SettingsCheckBox* checkBox(const QString& title) const;

private:
    QWidget* makeAdvanced();
    void reset();
    void refresh();

    PrompterEngine& m_engine;
    JournalSettings m_journal;
    SegmentedControl* m_tolerance = nullptr;
    SegmentedControl* m_forward = nullptr;
    SegmentedControl* m_backward = nullptr;
    Disclosure* m_advanced = nullptr;
    QPushButton* m_reset = nullptr;
    SettingsCheckBox* m_shareText = nullptr;
    struct Row {
        const VoiceSettingRow* row;
        QWidget* widget;
        QSlider* slider;
        QLabel* value;
        SettingsCheckBox* check;
    };
    std::vector<Row> m_rows;
};

} // namespace lisorel
