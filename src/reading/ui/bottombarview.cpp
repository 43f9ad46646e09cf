/*
 * Draws and lays out the bar at the bottom of the reading screen: a status line of times, session
 * chip and speaker picker above one or two rows of tool buttons. Data comes in through refresh(),
 * which copies the state of the engine and screen into the children and asks for a new height when
 * a change needs one. Geometry comes from placeChildren(), which picks the arrangement for the
 * present width and stores the titles and separators that paintEvent() draws. It shares its size
 * helpers with heightForWidth(), so spacing has to change in both. Clicks go back to the
 * ReadingScreen.
 */
#include "reading/ui/bottombarview.h"

#include "base/ui/symbols.h"
#include "base/ui/textstyle.h"
#include "engine/camerapreviewmodel.h"
#include "engine/prompterengine.h"
#include "reading/readingscreen.h"
#include "reading/readingtexts.h"
#include "reading/ui/readingpainting.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lisorel {

using namespace ReadingPaint;

namespace {
constexpr double kPadX = 16;
constexpr double kPadY = 8;
constexpr double kRowsSpacing = 6;
constexpr double kGroupSpacing = 7;
constexpr double kButtonSpacing = 3;
constexpr double kSymbolFrame = 20;

QFont labelFont() { return ToolButtonView::captionFont(); }
QFont titleFont() { return BottomBarView::groupTitleFont(); }
double separatorHeight(bool big) { return big ? 44 : 26; }
} // namespace

// --- Button --------------------------------------------------------------------------------------

QFont ToolButtonView::captionFont() { return uiFont(10, QFont::DemiBold); }

// The top is 4 + 20 + 2 = 26, just under the symbol's frame. sizeFor() adds the same 2 and the
// same font height, which leaves 4 below the caption.
QRectF ToolButtonView::captionRect() const
{
    return QRectF(0, 4 + kSymbolFrame + 2, width(), QFontMetricsF(captionFont()).height());
}

ToolButtonView::ToolButtonView(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// Does nothing when item and form are the same, so it can be called on each refresh. The item may
// be the button's own, as in placeChildren(), where only the form can change.
void ToolButtonView::setItem(const ToolItem& item, bool big)
{
    if (item == m_item && big == m_big)
        return;
    // Compared before the members are overwritten. The size depends on the form and the label
    // alone, so a new symbol or active state repaints without a new layout.
    const bool resized = big != m_big || item.label != m_item.label;
    m_item = item;
    m_big = big;
    setObjectName(QStringLiteral("tool:") + item.label);
    setToolTip(item.help);
    setAccessibleName(item.label);
    if (resized)
        updateGeometry();
    update();
}

// Static, so that groupSize() can measure a form the buttons are not in yet. A small button comes
// out at 34 by 28, since 20 + 6 stays below 34. A big one is at least 44 wide: a label 30 wide
// gives 44, one 50 wide gives 56.
QSize ToolButtonView::sizeFor(const ToolItem& item, bool big)
{
    double content = kSymbolFrame;
    double height = 4 + kSymbolFrame + 4;
    if (big) {
        content = std::max(content, QFontMetricsF(labelFont()).horizontalAdvance(item.label));
        height += 2 + QFontMetricsF(labelFont()).height();
    }
    const double width = std::max(big ? 44.0 : 34.0, content + 6);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void ToolButtonView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool active = m_item.active;
    const QColor tint = active ? ReadingColors::activeTint() : QColor(Qt::white);
    const QColor green = ReadingColors::green();
    drawRoundedBox(painter, QRectF(rect()), 8, withAlpha(Qt::white, active ? 0.16 : (isDown() ? 0.2 : 0.08)),
                   active ? withAlpha(green, 0.7) : withAlpha(Qt::white, 0.18));
    const int symbolSize = m_big ? 17 : 16;
    const QRectF frame(3, 4, width() - 6, kSymbolFrame);
    const QRect icon = QRectF(frame.center().x() - symbolSize / 2.0, frame.center().y() - symbolSize / 2.0,
                              symbolSize, symbolSize)
                           .toAlignedRect();
    symbolIcon(m_item.symbol, tint, symbolSize).paint(&painter, icon);
    if (m_big) {
        painter.setPen(tint);
        painter.setFont(labelFont());
        painter.drawText(captionRect(), Qt::AlignCenter | Qt::TextSingleLine, m_item.label);
    }
}

// --- Session chip ---------------------------------------------------------------------------------------

namespace {
constexpr double kChipPadX = 10;
constexpr double kChipPadY = 2;
constexpr double kChipSpacing = 6;
constexpr double kChipStatusWidth = 420;

QFont chipCodeFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(textStyleFont(TextStyle::Caption).pointSizeF());
    f.setBold(true);
    return f;
}
} // namespace

SessionChipView::SessionChipView(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("sessionChip"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    refreshToolTip();
}

// The tooltip is renewed here as well as in resizeEvent(), because a new status can be cut, or fit
// again, at an unchanged width.
void SessionChipView::setChip(const SessionChip& chip)
{
    if (chip == m_chip)
        return;
    m_chip = chip;
    setAccessibleName(chip.status);
    updateGeometry();
    refreshToolTip();
    update();
}

void SessionChipView::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    refreshToolTip();
}

// Works from both ends: x passes the left padding, the dot and the code, and the status gets what
// the roster and the right padding leave. Without code or roster x is 10 + 8 + 6 = 24, so a chip
// 300 wide leaves 300 - 10 - 24 = 266. A chip that is too narrow gives 0, not a negative width.
std::pair<double, double> SessionChipView::statusRoom() const
{
    double x = kChipPadX + 8 + kChipSpacing;
    if (m_chip.roomCode)
        x += QFontMetricsF(chipCodeFont()).horizontalAdvance(*m_chip.roomCode) + kChipSpacing;
    const QFontMetricsF metrics(textStyleFont(TextStyle::Caption));
    const double rosterWidth = m_chip.roster.isEmpty() ? 0 : metrics.horizontalAdvance(m_chip.roster) + kChipSpacing;
    return {x, std::max(0.0, width() - kChipPadX - x - rosterWidth)};
}

// The full status goes above the hint only when its text is wider than the room that paintEvent()
// elides it to.
void SessionChipView::refreshToolTip()
{
    const QString hint = QStringLiteral("Séance — cliquer pour ouvrir la fenêtre");
    const QFontMetricsF metrics(textStyleFont(TextStyle::Caption));
    const bool cut = metrics.horizontalAdvance(m_chip.status) > statusRoom().second;
    setToolTip(cut && !m_chip.status.isEmpty() ? m_chip.status + QStringLiteral("\n\n") + hint : hint);
}

// Adds up the same parts as statusRoom(), with the status held to 420: one 500 wide counts as 420,
// one 100 wide as 100. Rounding up keeps a status that fits from being elided for a fraction of a
// pixel.
QSize SessionChipView::sizeHint() const
{
    const QFontMetricsF caption(textStyleFont(TextStyle::Caption));
    double width = 8;
    if (m_chip.roomCode)
        width += kChipSpacing + QFontMetricsF(chipCodeFont()).horizontalAdvance(*m_chip.roomCode);
    width += kChipSpacing + std::min(caption.horizontalAdvance(m_chip.status), kChipStatusWidth);
    if (!m_chip.roster.isEmpty())
        width += kChipSpacing + caption.horizontalAdvance(m_chip.roster);
    return QSize(int(std::ceil(width + 2 * kChipPadX)), int(std::ceil(caption.height() + 2 * kChipPadY)));
}

void SessionChipView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawCapsule(painter, QRectF(rect()), Qt::transparent, withAlpha(Qt::white, 0.3));
    const QFont caption = textStyleFont(TextStyle::Caption);
    const QFontMetricsF metrics(caption);
    const double middle = height() / 2.0;
    // From here x moves by the same steps as in statusRoom(), so the parts meet the width worked
    // out there; both have to change together.
    double x = kChipPadX;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_chip.dot);
    painter.drawEllipse(QRectF(x, middle - 4, 8, 8));
    x += 8 + kChipSpacing;
    painter.setPen(Qt::white);
    if (m_chip.roomCode) {
        painter.setFont(chipCodeFont());
        const double w = QFontMetricsF(chipCodeFont()).horizontalAdvance(*m_chip.roomCode);
        painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, *m_chip.roomCode);
        x += w + kChipSpacing;
    }
    painter.setFont(caption);
    const double statusWidth = statusRoom().second;
    painter.drawText(QRectF(x, 0, statusWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(m_chip.status, Qt::ElideRight, statusWidth));
    x += statusWidth + kChipSpacing;
    if (!m_chip.roster.isEmpty()) {
        painter.setPen(ReadingColors::red());
        painter.drawText(QRectF(x, 0, width() - kChipPadX - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         m_chip.roster);
    }
}

// --- Bar ---------------------------------------------------------------------------------------------

BottomBarView::BottomBarView(ReadingScreen& screen, QWidget* parent) : QWidget(parent), m_screen(screen)
{
    setObjectName(QStringLiteral("bottomBar"));
    // The bar paints all of itself, so nothing under it is drawn for it.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("timeSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette summary = m_summary->palette();
    summary.setColor(QPalette::WindowText, withAlpha(Qt::white, 0.92));
    m_summary->setPalette(summary);

    m_chip = new SessionChipView(this);
    m_chip->hide();
    connect(m_chip, &QAbstractButton::clicked, this,
            [this] { m_screen.setActiveSheet(PrompterSheet::Session); });

    m_speakersTitle = new QLabel(QStringLiteral("🎭 Je suis"), this);
    m_speakersTitle->setTextFormat(Qt::PlainText);
    m_speakersTitle->setFont(textStyleFont(TextStyle::Caption));
    m_speakersTitle->setPalette(summary);
    m_speakersTitle->hide();
    m_speakers = new QComboBox(this);
    m_speakers->setObjectName(QStringLiteral("speakerPicker"));
    m_speakers->setFocusPolicy(Qt::NoFocus);
    m_speakers->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_speakers->setFont(textStyleFont(TextStyle::Caption));
    m_speakers->setToolTip(QStringLiteral("Choisis ton nom : pendant que les autres parlent, le début de ta "
                                          "prochaine réplique s'affiche en bas"));
    m_speakers->hide();
    // The activated signal comes from a choice by the user, so setCurrentIndex() in
    // refreshSpeakers() does not call chooseSpeaker() back. The data is the lower-case name, or a
    // null string for the first entry.
    connect(m_speakers, &QComboBox::activated, this, [this](int index) {
        m_screen.chooseSpeaker(m_speakers->itemData(index).toString());
    });

    // The default state serves to learn the groups and their items. The buttons are made once and
    // refresh() later fills them by position, so each state has to give the same items in the same
    // order.
    m_groups = toolbarGroups(ToolbarState{});
    for (const ToolGroup& group : m_groups) {
        m_groupStart.push_back(m_buttons.size());
        for (const ToolItem& item : group.items) {
            auto* button = new ToolButtonView(this);
            button->setItem(item, true);
            const ReadingAction action = item.action;
            connect(button, &QAbstractButton::clicked, this, [this, action] { m_screen.perform(action); });
            m_buttons.push_back(button);
        }
    }
    // A closing entry, so group g owns the buttons from m_groupStart[g] up to, not including,
    // m_groupStart[g + 1]. Groups of 3 and 2 buttons give 0, 3, 5.
    m_groupStart.push_back(m_buttons.size());
    // Comes last, because it fills the children made above and reads the screen's engine and
    // session, which have to be ready by now.
    refresh();
}

ToolButtonView* BottomBarView::button(ReadingAction action) const
{
    for (ToolButtonView* button : m_buttons)
        if (button->item().action == action)
            return button;
    return nullptr;
}

bool BottomBarView::big() const { return m_screen.engine().settings().hudMode() == HudMode::Big; }

// Works through the buttons, the times, the speakers and the chip, then the height. The height
// check has to come last, since it measures the hints of the children that the steps before it
// changed.
void BottomBarView::refresh()
{
    const PrompterEngine& e = m_screen.engine();
    const PrompterSettings& s = e.settings();
    ToolbarState state;
    state.running = e.running();
    state.voiceOn = e.voiceOn();
    state.highlightOn = e.highlightOn();
    state.showHeardWords = s.showHeardWords();
    state.hideCursorLine = s.hideCursorLine();
    state.showCamera = s.showCamera();
    state.temoinOn = m_screen.temoinOn();
    state.recording = const_cast<PrompterEngine&>(e).camera().isRecording();
    state.showMinimap = s.showMinimap();
    state.showBigTimer = s.showBigTimer();
    state.sessionConnected = m_screen.sessionConnected();
    const bool bigBar = big();
    const bool resized = bigBar != m_big;
    m_big = bigBar;
    // The table is built again only when what it shows changed (not on every frame).
    if (resized || state != m_state) {
        m_state = state;
        // The form is the arrangement's: the big mode still draws small buttons where the big row does not fit.
        const bool bigForm = bigBar && m_layout == ToolbarLayout::BigRow;
        std::size_t i = 0;
        for (const ToolGroup& group : toolbarGroups(state))
            for (const ToolItem& item : group.items)
                m_buttons[i++]->setItem(item, bigForm);
    }

    const QString summary = m_screen.timeSummary();
    const QFont summaryFont = bigBar ? textStyleFont(TextStyle::Callout) : textStyleFont(TextStyle::Caption);
    const bool summaryChanged = summary != m_summary->text() || summaryFont != m_summary->font();
    if (summaryChanged) {
        m_summary->setText(summary);
        m_summary->setFont(summaryFont);
    }
    const bool speakersChanged = refreshSpeakers();
    const SessionChip chip = lisorel::sessionChip(m_screen.session());
    // isVisibleTo(this) tells whether the chip would show once the bar does. isVisible() is false
    // for as long as the bar itself is hidden, which would make a shown chip look changed on each
    // refresh.
    const bool chipChanged = chip != m_chip->chip() || chip.shown != m_chip->isVisibleTo(this);
    if (chipChanged) {
        m_chip->setChip(chip);
        m_chip->setVisible(chip.shown);
        placeStatusLine();
    }
    // A new text of the status line may need another height (not on every frame).
    if (resized || ((summaryChanged || speakersChanged || chipChanged) && heightForWidth(width()) != height())) {
        // The receiver may resize the bar, and resizeEvent() then places the children. The call
        // after it covers a bar whose size stays the same, for which no resize event comes.
        emit heightNeeded();
        placeChildren();
    } else if (summaryChanged && m_summary->sizeHint() != m_summary->size()) {
        // Only the status line moves: the toolbar stays as it is.
        placeStatusLine();
    }
}

// Returns whether the list or its visibility changed, so that refresh() can check the height; a
// new selection alone does not count. The picker shows from two names on.
bool BottomBarView::refreshSpeakers()
{
    bool changed = false;
    const PrompterEngine& e = m_screen.engine();
    const std::vector<QString>& names = e.speakers();
    const bool shown = names.size() >= 2;
    if (names != m_speakerNames) {
        m_speakerNames = names;
        m_speakers->clear();
        m_speakers->addItem(noSpeakerChoice(), QString());
        for (const QString& name : names)
            m_speakers->addItem(name, name.toLower());
        changed = true;
    }
    // findData() gives -1 for a speaker who is not in the list, which becomes 0, the entry for no
    // speaker. The lookup also restores the selection that clear() dropped.
    const int selected = std::max(0, m_speakers->findData(e.settings().meSpeaker()));
    if (selected != m_speakers->currentIndex())
        m_speakers->setCurrentIndex(selected);
    if (shown != m_speakers->isVisibleTo(this)) {
        m_speakers->setVisible(shown);
        m_speakersTitle->setVisible(shown);
        changed = true;
    }
    if (changed)
        placeStatusLine();
    return changed;
}

QFont BottomBarView::groupTitleFont()
{
    QFont f = uiFont(9, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}

QRectF BottomBarView::groupTitleRect(std::size_t group) const
{
    return group < m_titles.size() ? m_titles[group] : QRectF();
}

// Measures a group in either form without touching its buttons. Three small buttons give 3 * 34 +
// 2 * 3 = 108 by 28. In the big form a title wider than the buttons sets the width, and its line
// plus a gap of 2 is added to the height.
BottomBarView::GroupGeometry BottomBarView::groupSize(std::size_t group, bool bigForm) const
{
    double buttons = 0, buttonHeight = 0;
    for (std::size_t i = m_groupStart[group]; i < m_groupStart[group + 1]; ++i) {
        const QSize size = ToolButtonView::sizeFor(m_buttons[i]->item(), bigForm);
        buttons += size.width() + (i > m_groupStart[group] ? kButtonSpacing : 0);
        buttonHeight = std::max(buttonHeight, double(size.height()));
    }
    double width = buttons, height = buttonHeight;
    if (bigForm) {
        const QFontMetricsF metrics(titleFont());
        width = std::max(width, metrics.horizontalAdvance(m_groups[group].title.toUpper()));
        height += metrics.height() + 2;
    }
    return {width, height};
}

// Covers the groups from first up to, not including, end. Between two groups go 7 + 1 + 7 = 15 for
// the separator and its spacing, as in placeChildren(). Groups of 108 and 71 give 108 + 15 + 71 =
// 194.
double BottomBarView::rowWidth(std::size_t first, std::size_t end, bool bigForm) const
{
    double width = 0;
    for (std::size_t g = first; g < end; ++g)
        width += groupSize(g, bigForm).width + (g > first ? 1 + 2 * kGroupSpacing : 0);
    return width;
}

double BottomBarView::rowHeight(std::size_t first, std::size_t end, bool bigForm) const
{
    double height = separatorHeight(bigForm);
    for (std::size_t g = first; g < end; ++g)
        height = std::max(height, groupSize(g, bigForm).height);
    return height;
}

double BottomBarView::statusHeight() const
{
    double height = m_summary->sizeHint().height();
    if (m_chip->isVisibleTo(this))
        height = std::max(height, double(m_chip->sizeHint().height()));
    if (m_speakers->isVisibleTo(this))
        height = std::max(height, double(m_speakers->sizeHint().height()));
    return height;
}

// Outside the big mode the big row counts as 1e9 wide, far more than a bar offers, which also
// saves measuring it. The answer does not depend on m_layout, so heightForWidth() can ask about
// widths the bar does not have.
ToolbarLayout BottomBarView::layoutFor(int width) const
{
    const std::size_t groups = m_groups.size();
    const double available = width - 2 * kPadX;
    const double bigRow = big() ? rowWidth(0, groups, true) : 1e9;
    return fitToolbar(m_screen.engine().settings().hudMode(), available, bigRow, rowWidth(0, groups, false));
}

// Adds 8 above, the status line, 6 between, the toolbar and 8 below. With a status line of 20 and
// one small row of 28 that is 8 + 20 + 6 + 28 + 8 = 70.
int BottomBarView::heightForWidth(int width) const
{
    const std::size_t groups = m_groups.size();
    double toolbar = 0;
    switch (layoutFor(width)) {
    case ToolbarLayout::BigRow:
        toolbar = rowHeight(0, groups, true);
        break;
    case ToolbarLayout::SmallRow:
        toolbar = rowHeight(0, groups, false);
        break;
    case ToolbarLayout::TwoRows:
        // kFirstRowGroups must not exceed the number of groups, or groupSize() would read past the
        // end of m_groupStart.
        toolbar = rowHeight(0, kFirstRowGroups, false) + kRowsSpacing + rowHeight(kFirstRowGroups, groups, false);
        break;
    }
    return int(std::ceil(kPadY + statusHeight() + kRowsSpacing + toolbar + kPadY));
}

// Centres the visible parts as one block, each in the middle of the line's height. Times 200 wide
// and a chip 150 wide make 360; in a bar 800 wide they start at 220 and the chip at 430, which
// leaves 220 on the right.
void BottomBarView::placeStatusLine()
{
    const double status = statusHeight();
    const QSize summary = m_summary->sizeHint();
    const bool speakers = m_speakers->isVisibleTo(this);
    const QSize picker = speakers ? m_speakers->sizeHint() : QSize();
    const QSize pickerTitle = speakers ? m_speakersTitle->sizeHint() : QSize();
    const bool chip = m_chip->isVisibleTo(this);
    const QSize chipSize = chip ? m_chip->sizeHint() : QSize();
    const double statusWidth = summary.width() + (chip ? 10 + chipSize.width() : 0)
        + (speakers ? 10 + pickerTitle.width() + 4 + picker.width() : 0);
    double x = (width() - statusWidth) / 2;
    m_summary->setGeometry(QRectF(x, kPadY + (status - summary.height()) / 2, summary.width(), summary.height())
                               .toAlignedRect());
    x += summary.width() + 10;
    if (chip) {
        m_chip->setGeometry(
            QRectF(x, kPadY + (status - chipSize.height()) / 2, chipSize.width(), chipSize.height()).toAlignedRect());
        x += chipSize.width() + 10;
    }
    if (speakers) {
        m_speakersTitle->setGeometry(QRectF(x, kPadY + (status - pickerTitle.height()) / 2, pickerTitle.width(),
                                            pickerTitle.height())
                                         .toAlignedRect());
        x += pickerTitle.width() + 4;
        m_speakers->setGeometry(
            QRectF(x, kPadY + (status - picker.height()) / 2, picker.width(), picker.height()).toAlignedRect());
    }
}

void BottomBarView::placeChildren()
{
    m_layout = layoutFor(width());
    const bool bigForm = m_layout == ToolbarLayout::BigRow;
    // The form has to be set before anything is measured, because sizeHint() below depends on it.
    for (ToolButtonView* button : m_buttons)
        button->setItem(button->item(), bigForm);
    placeStatusLine();
    const double status = statusHeight();

    // The toolbar rows, each centred and aligned on the bottom of its groups.
    m_titles.assign(m_groups.size(), QRectF());
    m_separators.clear();
    const std::size_t groups = m_groups.size();
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    if (m_layout == ToolbarLayout::TwoRows)
        rows = {{0, kFirstRowGroups}, {kFirstRowGroups, groups}};
    else
        rows = {{0, groups}};
    double top = kPadY + status + kRowsSpacing;
    for (const auto& [first, end] : rows) {
        const double height = rowHeight(first, end, bigForm);
        const double bottom = top + height;
        // Groups of 108 and 71 make a row of 194. In a bar 400 wide it starts at 103, the
        // separator stands at 218 and the second group at 226, ending at 297 with 103 left.
        double left = (width() - rowWidth(first, end, bigForm)) / 2;
        for (std::size_t g = first; g < end; ++g) {
            if (g > first) {
                left += kGroupSpacing;
                const double h = separatorHeight(bigForm);
                m_separators.push_back(QRectF(left, bottom - h, 1, h));
                left += 1 + kGroupSpacing;
            }
            const GroupGeometry size = groupSize(g, bigForm);
            double buttonsWidth = 0;
            int buttonHeight = 0;
            for (std::size_t i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
                buttonsWidth += m_buttons[i]->sizeHint().width() + (i > m_groupStart[g] ? kButtonSpacing : 0);
                buttonHeight = std::max(buttonHeight, m_buttons[i]->sizeHint().height());
            }
            // A title wider than the buttons makes the group wider than buttonsWidth, and the
            // buttons are then centred under it. With 150 for the title and 138 for the buttons
            // they start 6 in.
            double bx = left + (size.width - buttonsWidth) / 2;
            for (std::size_t i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
                const QSize hint = m_buttons[i]->sizeHint();
                m_buttons[i]->setGeometry(QRectF(bx, bottom - buttonHeight, hint.width(), buttonHeight).toAlignedRect());
                bx += hint.width() + kButtonSpacing;
            }
            // In the small form the entries keep the empty rectangle from assign(), and
            // paintEvent() skips them.
            if (bigForm)
                m_titles[g] = QRectF(left, bottom - size.height, size.width, QFontMetricsF(titleFont()).height());
            left += size.width;
        }
        top = bottom + kRowsSpacing;
    }
    update();
}

void BottomBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

// Fills the whole rectangle first, as WA_OpaquePaintEvent requires: Qt does not clear the
// background, so unpainted pixels could show old content. Titles and separators come from the last
// placeChildren(); the children paint themselves.
void BottomBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(QRectF(0, 0, width(), 1), withAlpha(Qt::white, 0.3));
    for (const QRectF& separator : m_separators)
        painter.fillRect(separator, withAlpha(Qt::white, 0.22));
    painter.setPen(withAlpha(Qt::white, 0.55));
    painter.setFont(titleFont());
    for (std::size_t g = 0; g < m_titles.size(); ++g)
        if (!m_titles[g].isEmpty())
            painter.drawText(m_titles[g], Qt::AlignCenter | Qt::TextSingleLine, m_groups[g].title.toUpper());
}

} // namespace lisorel
