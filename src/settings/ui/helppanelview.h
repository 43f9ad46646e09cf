#pragma once

#include "settings/helppanelsettings.h"

#include <QScrollArea>

#include <functional>

class QToolButton;

namespace lisorel {

// The editor's first-steps card: four start steps, the four main keys, a
// pointer to shared reading and the reading screen's shortcuts behind a
// disclosure whose state is the stored showAllShortcuts. It scrolls inside a
// frame as tall as the card at its width, at most 260 points.
class HelpPanelView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumPanelHeight = 260;

    // Without `onClose` the card has no close button.
    HelpPanelView(Defaults& defaults, std::function<void()> onClose, QWidget* parent = nullptr);
    bool showAllShortcuts() const { return m_settings.showAllShortcuts(); }
    void setShowAllShortcuts(bool show) { m_settings.setShowAllShortcuts(show); }
    QWidget* card() const { return m_card; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeSteps();
    QWidget* makeShortcuts();
    void showShortcuts();
    void fitHeight();

    HelpPanelSettings m_settings;
    std::function<void()> m_onClose;
    QWidget* m_card = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_shortcuts = nullptr;
};

} // namespace lisorel
