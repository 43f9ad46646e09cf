#pragma once

#include <QScrollArea>

#include <functional>

class QToolButton;

namespace lisorel {

class Defaults;

// The editor's first-steps card: four start steps, the four main keys, a
// pointer to shared reading and the reading screen's shortcuts behind a
// disclosure whose state is the stored "help.showAllShortcuts". It scrolls
// inside a frame as tall as the card at its width, at most 260 points.
class HelpPanelView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumPanelHeight = 260;
    static QString showAllShortcutsKey() { return QStringLiteral("help.showAllShortcuts"); }

    // Without `onClose` the card has no close button.
    HelpPanelView(Defaults& defaults, std::function<void()> onClose, QWidget* parent = nullptr);
    ~HelpPanelView() override;

    bool showAllShortcuts() const;
    void setShowAllShortcuts(bool show);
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

    Defaults& m_defaults;
    std::function<void()> m_onClose;
    int m_observer = 0;
    QWidget* m_card = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_shortcuts = nullptr;
};

} // namespace lisorel
