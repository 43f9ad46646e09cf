/*
 * Shows a getting-started card in a scroll area that sizes itself to its content, up to
 * maximumPanelHeight, and scrolls beyond that. The constructor creates the card first, because the
 * make methods parent their widgets to it, and then stacks header, steps, summary and a foldable
 * shortcut table. Whether the table is open is held in m_settings: a click changes the setting,
 * and its change signal runs showShortcuts, which updates the arrow, the table and the height.
 * fitHeight runs after a fold, a resize or a layout change in the card, since each can alter how
 * tall the wrapped text is.
 */
#include "settings/ui/helppanelview.h"

#include "base/defaults.h"
#include "base/ui/labels.h"
#include "base/ui/roundedpanel.h"
#include "base/ui/symbols.h"
#include "base/ui/textstyle.h"
#include "settings/helppanelcontent.h"
#include "settings/ui/adaptivegrid.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/emphasislabel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {
// A key's text on a faint rounded cap, at least 64 points wide so that the
// actions beside the caps line up.
QWidget* keyCap(const QString& key, QWidget* parent)
{
    auto* cap = new RoundedPanel(4, [](const QPalette& p) { return withAlpha(secondaryColor(p), 0.15); }, {}, parent);
    auto* layout = new QHBoxLayout(cap);
    layout->setContentsMargins(6, 1, 6, 1);
    auto* text = plainLabel(key, cap, false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Takes the fixed-width family from the system but the caption size from the parent, so the
    // caps match the small text around them.
    font.setPointSizeF(textStyleFont(TextStyle::Caption, parent->font()).pointSizeF());
    text->setFont(font);
    layout->addWidget(text);
    auto* holder = new QWidget(parent);
    // The minimum is on the holder rather than the cap, so the tinted background hugs the key. A
    // cap 30 wide leaves 34 blank beside it, and one wider than 64 pushes its holder wider.
    holder->setMinimumWidth(64);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // Adding the cap to this layout also makes it a child of the holder.
    holderLayout->addWidget(cap);
    holderLayout->addStretch(1);
    return holder;
}
} // namespace

// onClose is stored before the body runs, because makeHeader tests it to decide whether to create
// a close button.
HelpPanelView::HelpPanelView(Defaults& defaults, std::function<void()> onClose, QWidget* parent)
    : QScrollArea(parent), m_settings(defaults), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("helpPanel"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The vertical policy is fixed so that a surrounding layout takes the height fitHeight sets
    // and does not stretch the panel.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* holder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_card = new RoundedPanel(
        8, [](const QPalette& p) { return withAlpha(secondaryColor(p), 0.08); },
        [](const QPalette& p) { return withAlpha(secondaryColor(p), 0.25); }, holder);
    m_card->setObjectName(QStringLiteral("helpCard"));
    holderLayout->addWidget(m_card);
    // The scroll area can make the holder taller than the card. The stretch takes the difference,
    // so the card's background ends with its content.
    holderLayout->addStretch(1);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(makeHeader());
    column->addWidget(makeSteps());

    auto* summary = new EmphasisLabel(HelpPanelContent::keySummary(), m_card);
    summary->setObjectName(QStringLiteral("helpKeySummary"));
    summary->setFont(textStyleFont(TextStyle::Callout, font()));
    column->addWidget(summary);

    auto* shared = symbolLabel(QStringLiteral("person.2.fill"), HelpPanelContent::sharedReading(), m_card,
                               secondaryColor(palette()));
    shared->setObjectName(QStringLiteral("helpSharedReading"));
    // The symbol label is a container, so the font and the secondary colour go to the labels
    // inside it.
    for (QLabel* label : shared->findChildren<QLabel*>()) {
        label->setFont(textStyleFont(TextStyle::Callout, font()));
        setSecondaryText(label);
    }
    column->addWidget(shared);

    m_disclosure = new QToolButton(m_card);
    m_disclosure->setObjectName(QStringLiteral("helpShortcutsToggle"));
    m_disclosure->setText(QStringLiteral("Tous les raccourcis clavier"));
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    QFont medium = textStyleFont(TextStyle::Callout, font());
    medium.setWeight(QFont::Medium);
    m_disclosure->setFont(medium);
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);
    // Built even when the table starts folded; folding later just hides it, so nothing is rebuilt.
    m_shortcuts = makeShortcuts();
    column->addWidget(m_shortcuts);

    // Must come before showShortcuts, whose call to fitHeight measures widget().
    setWidget(holder);
    // The card receives a LayoutRequest when something inside it changes its size needs, which a
    // resize of the panel itself would not reveal.
    m_card->installEventFilter(this);

    // The signal below reports changes only, so the stored state is applied once by hand.
    showShortcuts();
    // The click touches no widget itself. It changes the setting, and the display follows from
    // showAllShortcutsChanged.
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setShowAllShortcuts(!showAllShortcuts()); });
    // Another editor window may fold or unfold the table: every card follows.
    connect(&m_settings, &HelpPanelSettings::showAllShortcutsChanged, this, &HelpPanelView::showShortcuts);
}

QWidget* HelpPanelView::makeHeader()
{
    auto* header = new QWidget(m_card);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = plainLabel(QStringLiteral("Pour démarrer"), header, false);
    title->setObjectName(QStringLiteral("helpCardTitle"));
    title->setFont(textStyleFont(TextStyle::Headline, font(), QFont::Bold));
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Without a callback there would be nothing to close, so the button is left out. With one, a
    // click just calls it and the panel does not hide itself.
    if (m_onClose) {
        auto* close = new QToolButton(header);
        close->setObjectName(QStringLiteral("helpCloseButton"));
        close->setAutoRaise(true);
        close->setIcon(symbolIcon(QStringLiteral("xmark"), secondaryColor(palette()), 12));
        close->setIconSize(QSize(12, 12));
        close->setContentsMargins(4, 4, 4, 4);
        setPlainToolTip(close, QStringLiteral("Masquer l'aide"));
        close->setAccessibleName(QStringLiteral("Masquer l'aide"));
        connect(close, &QToolButton::clicked, this, [this] {
            if (m_onClose)
                m_onClose();
        });
        row->addWidget(close, 0, Qt::AlignVCenter);
    }
    return header;
}

QWidget* HelpPanelView::makeSteps()
{
    auto* steps = new QWidget(m_card);
    steps->setObjectName(QStringLiteral("helpCardSteps"));
    // Given its parent directly, the grid is the box's own layout; the one in makeShortcuts is
    // nested in a column instead.
    auto* grid = new AdaptiveGridLayout(220, 8, 6, steps);
    int number = 0;
    for (const QString& step : HelpPanelContent::startSteps()) {
        // The step is passed as one normal-weight run rather than parsed, so its characters appear
        // exactly as written, apart from French spacing.
        auto* text = new EmphasisLabel(EmphasisText{{step, false}}, steps);
        text->setFont(textStyleFont(TextStyle::Callout, font()));
        // The increment happens here, before the accessible name is built, so the badge and the
        // spoken text agree: the first step gets badge 1 and a name starting with "1. ".
        auto* row = new MarkedRow(new NumberBadge(++number, 18, steps), text, 8, steps);
        row->setAccessibleName(QString::number(number) + QStringLiteral(". ") + step);
        grid->addWidget(row);
    }
    return steps;
}

QWidget* HelpPanelView::makeShortcuts()
{
    auto* box = new QWidget(m_card);
    box->setObjectName(QStringLiteral("helpShortcutGrid"));
    auto* column = new QVBoxLayout(box);
    // The top margin adds to the card's spacing of 10, which puts the table 16 below its toggle.
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    auto* grid = new AdaptiveGridLayout(250, 12, 4);
    for (const HelpKey& shortcut : HelpPanelContent::shortcuts()) {
        auto* action = new EmphasisLabel(EmphasisText{{shortcut.action, false}}, box);
        action->setFont(textStyleFont(TextStyle::Callout, font()));
        // EmphasisLabel looks this colour up while painting, so the text follows a palette change.
        action->setSecondary(true);
        auto* row = new MarkedRow(keyCap(shortcut.key, box), action, 8, box);
        row->setObjectName(QStringLiteral("helpShortcutRow"));
        grid->addWidget(row);
    }
    column->addLayout(grid);
    auto* note = new EmphasisLabel(EmphasisText{{HelpPanelContent::dragNote(), false}}, box);
    note->setObjectName(QStringLiteral("helpDragNote"));
    note->setFont(textStyleFont(TextStyle::Footnote, font()));
    note->setSecondary(true);
    note->setContentsMargins(0, 4, 0, 0);
    column->addSpacing(4);
    column->addWidget(note);
    return box;
}

// Brings the widgets in line with the setting and changes no setting itself, so it can run again
// at any time without looping.
void HelpPanelView::showShortcuts()
{
    const bool show = showAllShortcuts();
    // The button's text is the same in both states, so a screen reader learns from this
    // description whether the table is open.
    m_disclosure->setAccessibleDescription(show ? QStringLiteral("déplié") : QStringLiteral("replié"));
    m_disclosure->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
    // A hidden widget takes no room in its layout, so the card shrinks when the table is folded.
    m_shortcuts->setVisible(show);
    fitHeight();
}

void HelpPanelView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A new width wraps the text differently and so needs a new height. Setting it can cause
    // another resize, which ends once fitHeight finds the height already right.
    fitHeight();
}

bool HelpPanelView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        fitHeight();
    // The event is passed on rather than consumed: the card's layout still needs the request, and
    // the base class filters events of its own.
    return QScrollArea::eventFilter(watched, event);
}

void HelpPanelView::fitHeight()
{
    const int width = viewport()->width();
    // Before the panel has a real width, no wrapping can be measured.
    if (width <= 0)
        return;
    const int height = widget()->heightForWidth(width);
    // heightForWidth is -1 when nothing in the layout depends on the width, and the size hint is
    // used then. The frame width is 0 without a frame, so content 300 high gives 300 + 2 × 0 = 300
    // if the maximum allows it.
    const int target = std::min(maximumPanelHeight, height > 0 ? height : widget()->sizeHint().height())
        + 2 * frameWidth();
    // Skipping an unchanged target stops the cycle of resize and refit. The minimum is compared
    // too, because the panel may happen to have the right height without it being fixed yet.
    if (target != this->height() || minimumHeight() != target)
        setFixedHeight(target);
}

} // namespace lisorel
