#pragma once

#include "reading/readingtexts.h"
#include "reading/readingtoolbar.h"

#include <QAbstractButton>
#include <QWidget>

#include <utility>
#include <vector>

class QComboBox;
class QLabel;

namespace lisorel {

class ReadingScreen;

// One toolbar button: a symbol, in the big bar its caption too, tinted green
// while active.
class ToolButtonView final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToolButtonView(QWidget* parent);
    void setItem(const ToolItem& item, bool big);
    const ToolItem& item() const { return m_item; }
    bool isBig() const { return m_big; }
    QSize sizeHint() const override { return sizeFor(m_item, m_big); }
    static QSize sizeFor(const ToolItem& item, bool big);
    // The caption under the symbol in the big form: its font, and the line it
    // is centred on.
    static QFont captionFont();
    QRectF captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolItem m_item;
    bool m_big = true;
};

// The shared session in the status line: a state dot, the room code, the
// session's status and who films; a click opens the session sheet. A status
// too long for the pill is cut there and shown whole in its tooltip.
class SessionChipView final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SessionChipView(QWidget* parent);
    void setChip(const SessionChip& chip);
    const SessionChip& chip() const { return m_chip; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the status is drawn: its left edge and width.
    std::pair<double, double> statusRoom() const;
    void refreshToolTip();

    SessionChip m_chip;
};

// The black bar at the bottom of the reading screen: the status line (times,
// session chip, speaker picker) over the toolbar, which falls back to a small
// row, then to two rows, as the width runs out.
class BottomBarView final : public QWidget {
    Q_OBJECT
public:
    explicit BottomBarView(ReadingScreen& screen, QWidget* parent);

    // Reads the engine again; cheap when nothing changed.
    void refresh();
    // The height the bar needs at `width`.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    ToolbarLayout toolbarLayout() const { return m_layout; }
    const std::vector<ToolButtonView*>& buttons() const { return m_buttons; }
    ToolButtonView* button(ReadingAction action) const;
    QLabel* timeSummary() const { return m_summary; }
    QComboBox* speakerPicker() const { return m_speakers; }
    SessionChipView* sessionChip() const { return m_chip; }
    // The groups' titles over their buttons in the big row: their font, and the
    // line each is centred on (empty while the row is small).
    static QFont groupTitleFont();
    QRectF groupTitleRect(std::size_t group) const;

signals:
    // The height needed changed: the screen places the bar again.
    void heightNeeded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct GroupGeometry {
        double width = 0;
        double height = 0;
    };
    bool big() const;
    GroupGeometry groupSize(std::size_t group, bool big) const;
    double rowWidth(std::size_t first, std::size_t end, bool big) const;
    double rowHeight(std::size_t first, std::size_t end, bool big) const;
    double statusHeight() const;
    ToolbarLayout layoutFor(int width) const;
    void placeChildren();
    void placeStatusLine();
    bool refreshSpeakers();

    ReadingScreen& m_screen;
    std::vector<ToolGroup> m_groups;
    ToolbarState m_state;
    std::vector<ToolButtonView*> m_buttons;
    std::vector<std::size_t> m_groupStart;
    QLabel* m_summary = nullptr;
    QLabel* m_speakersTitle = nullptr;
    SessionChipView* m_chip = nullptr;
    QComboBox* m_speakers = nullptr;
    std::vector<QString> m_speakerNames;
    ToolbarLayout m_layout = ToolbarLayout::BigRow;
    bool m_big = true;
    // Where the group titles and the separators are drawn.
    std::vector<QRectF> m_titles;
    std::vector<QRectF> m_separators;
};

} // namespace lisorel
