/*
 * Turns the data of one help section into widgets: a title, then a widget per block in a single
 * column. HelpPageView's constructor walks the blocks and hands each to makeBlock, which picks a
 * builder by the block's kind and names the result. The builders keep no state and derive their
 * text fonts from the parent's font, so the parent's font should be settled before they run.
 * Running text goes through parseEmphasis into an EmphasisLabel, while headings, keys and button
 * names are shown as plain labels.
 */
#include "settings/ui/helppageview.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "base/ui/roundedpanel.h"
#include "base/ui/symbols.h"
#include "base/ui/textstyle.h"
#include "settings/ui/adaptivegrid.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/emphasislabel.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lisorel {

namespace {
using Kind = HelpBlock::Kind;

// The label is created first and given its font afterwards; the font change makes EmphasisLabel
// rebuild its document and drop the heights it had cached.
EmphasisLabel* styledText(const EmphasisText& text, TextStyle style, QWidget* parent)
{
    auto* label = new EmphasisLabel(text, parent);
    label->setFont(textStyleFont(style, parent->font()));
    return label;
}

// Serves both numbered steps and bullets, which differ in their marker and spacing. An empty item
// list gives an empty box.
QWidget* list(const HelpBlock& block, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    const bool steps = block.kind == Kind::Steps;
    column->setSpacing(steps ? 8 : 7);
    for (int i = 0; i < block.items.size(); ++i) {
        auto* text = styledText(parseEmphasis(block.items[i]), TextStyle::Body, box);
        QWidget* marker = nullptr;
        if (steps) {
            // Items count from 0 and badges from 1, so items[0] is marked 1.
            marker = new NumberBadge(i + 1, 20, box);
        } else {
            auto* bullet = plainLabel(QStringLiteral("•"), box, false);
            setSecondaryText(bullet);
            marker = bullet;
        }
        column->addWidget(new MarkedRow(marker, text, steps ? 10 : 8, box));
    }
    return box;
}

QWidget* tip(const HelpBlock& block, QWidget* parent)
{
    auto* panel = new RoundedPanel(8, [](const QPalette&) { return withAlpha(AppColors::yellow(), 0.12); }, {}, parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* text = styledText(parseEmphasis(block.text), TextStyle::Body, panel);
    auto* icon = new QLabel(panel);
    // The icon is as tall as a line of the text, so the text must have its font before this is
    // read. A font 16 pixels high gives a 16 by 16 icon.
    const int size = text->fontMetrics().height();
    icon->setPixmap(symbolIcon(QStringLiteral("lightbulb.fill"), AppColors::yellow(), size).pixmap(size, size));
    layout->addWidget(new MarkedRow(icon, text, 8, panel));
    return panel;
}

QWidget* reminder(const HelpBlock& block, QWidget* parent)
{
    auto* panel = new RoundedPanel(8, [](const QPalette& p) { return withAlpha(accentColor(p), 0.1); }, {}, parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 8, 12, 8);
    QFont font = textStyleFont(TextStyle::Callout, parent->font());
    // Bold runs still stand out from this weight: EmphasisLabel draws them at the larger of Bold
    // (700) and the base plus 100, here 600 + 100 = 700.
    font.setWeight(QFont::DemiBold);
    auto* text = new EmphasisLabel(parseEmphasis(block.text), panel);
    text->setFont(font);
    layout->addWidget(text);
    return panel;
}

QWidget* buttonGroup(const HelpBlock& block, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* name = plainLabel(block.text.toUpper(), box, false);
    QFont font = textStyleFont(TextStyle::Caption, parent->font());
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    setSecondaryText(name);
    column->addWidget(name);
    auto* grid = new AdaptiveGridLayout(170, 8, 6);
    for (const HelpButton& button : block.buttons)
        grid->addWidget(symbolLabel(button.symbol, button.name, box));
    // The grid has no parent until this call. The labels were created as children of the box, so
    // they have an owner from the start.
    column->addLayout(grid);
    return box;
}

QWidget* keyTable(const HelpBlock& block, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(6);
    QFont keyFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF is -1 for a font sized in pixels, and setPointSizeF needs a positive value. The
    // keys then keep the system fixed font's own size; with a 13 point parent they get 13.
    keyFont.setPointSizeF(parent->font().pointSizeF() > 0 ? parent->font().pointSizeF() : keyFont.pointSizeF());
    keyFont.setBold(true);
    for (int row = 0; row < int(block.keys.size()); ++row) {
        auto* key = plainLabel(block.keys[std::size_t(row)].key, box, false);
        key->setFont(keyFont);
        auto* action = plainLabel(withFrenchSpacing(block.keys[std::size_t(row)].action), box);
        setSecondaryText(action);
        // Aligned to the top so that the key stays beside the first line when its action wraps.
        grid->addWidget(key, row, 0, Qt::AlignLeft | Qt::AlignTop);
        // Without a horizontal alignment the action fills its cell, which gives it the full column
        // width to wrap in.
        grid->addWidget(action, row, 1, Qt::AlignTop);
    }
    // Spare width goes to the actions, and the key column stays as wide as its widest key.
    grid->setColumnStretch(1, 1);
    return box;
}
} // namespace

QWidget* HelpPageView::makeBlock(const HelpBlock& block, QWidget* parent)
{
    // Indexed by int(block.kind), so the names must keep the order of the Kind values. A new kind
    // needs a name here and a case below, since the widget is null until a case sets it.
    static const char* const names[] = {"helpIntro", "helpHeading", "helpParagraph", "helpSteps", "helpBullets",
                                        "helpTip", "helpReminder", "helpButtonGroup", "helpKeyTable"};
    QWidget* widget = nullptr;
    switch (block.kind) {
    case Kind::Intro: {
        // The lead becomes one bold run and is not parsed, so markup characters in it would appear
        // as typed. No separator is added before the text; a space between the two has to come
        // from the strings.
        EmphasisText text{{block.lead, true}};
        for (const TextRun& run : parseEmphasis(block.text))
            text.push_back(run);
        widget = styledText(text, TextStyle::Body, parent);
        break;
    }
    case Kind::Heading: {
        auto* heading = plainLabel(block.text, parent);
        heading->setFont(textStyleFont(TextStyle::Headline, parent->font(), QFont::Bold));
        // Adds to the page's column spacing, so a heading sits 14 + 4 = 18 below the block before
        // it and closer to the text it introduces.
        heading->setContentsMargins(0, 4, 0, 0);
        widget = heading;
        break;
    }
    case Kind::Paragraph: widget = styledText(parseEmphasis(block.text), TextStyle::Body, parent); break;
    case Kind::Steps:
    case Kind::Bullets: widget = list(block, parent); break;
    case Kind::Tip: widget = tip(block, parent); break;
    case Kind::Reminder: widget = reminder(block, parent); break;
    case Kind::ButtonGroup: widget = buttonGroup(block, parent); break;
    case Kind::KeyTable: widget = keyTable(block, parent); break;
    }
    widget->setObjectName(QLatin1String(names[int(block.kind)]));
    return widget;
}

HelpPageView::HelpPageView(HelpSection section, QWidget* parent) : QWidget(parent), m_section(section)
{
    setObjectName(QStringLiteral("helpPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* title = plainLabel(kHelpSectionTitle.text(section), this);
    title->setObjectName(QStringLiteral("helpPageTitle"));
    title->setFont(textStyleFont(TextStyle::Title3, font(), QFont::Bold));
    column->addWidget(title);
    for (const HelpBlock& block : helpPage(section).blocks)
        column->addWidget(makeBlock(block, this));
    // The scroll area stretches a short page to the viewport's height. This takes up the surplus,
    // so the blocks stay together at the top.
    column->addStretch(1);
}

} // namespace lisorel
