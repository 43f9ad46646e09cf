#pragma once

#include "settings/settingssheet.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>

class QPushButton;
class QScrollArea;

namespace lisorel {

class Defaults;
class PrompterEngine;
class SegmentedControl;

// What the reading screen hands the sheet besides its engine.
struct SettingsActions {
    std::function<void()> toggleVoice;     // the screen's V, a local change
    std::function<void()> toggleHighlight; // the screen's C
    std::function<void()> adoptRoomScript; // takes the room's script into the store
};

// The reading screen's settings sheet: a window-modal dialog over the reading
// window, 500 × 560, with five tabs in segments (Ctrl+Tab moves on) whose
// content scrolls. It keeps nothing of its own: every control acts on the
// engine, an action or a user-defaults key at once, and closing only closes.
class SettingsView : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize fixedSize() { return {500, 560}; }
    // What a tab holds when another part of the program provides it
    // (the recording settings, the session panel).
    using Panel = std::function<QWidget*(QWidget* parent)>;

    SettingsView(PrompterEngine& engine, Defaults& defaults, SettingsActions actions, SettingsTab firstTab,
                 QWidget* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    void setTab(SettingsTab tab);
    // The content of the "Enregistrement" or "Séance" tab.
    void setPanel(SettingsTab tab, Panel panel);
    // The shared session as the close button tells it: in a room, or joining one.
    void setSessionPresence(bool inRoom, bool connecting);

    QPushButton* closeButton() const { return m_close; }
    SegmentedControl* segments() const { return m_segments; }
    // The widget the selected tab shows, inside its scroll area.
    QWidget* content() const;

signals:
    void tabChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeVoiceTab();
    void showTab();
    void step(int delta);

    PrompterEngine& m_engine;
    Defaults& m_defaults;
    SettingsActions m_actions;
    SettingsTab m_tab;
    std::map<SettingsTab, Panel> m_panels;
    QPushButton* m_close = nullptr;
    SegmentedControl* m_segments = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_content;
};

} // namespace lisorel
