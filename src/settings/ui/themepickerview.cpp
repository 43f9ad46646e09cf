/*
 * Builds a clickable row per preset and two colour wells, then mirrors the engine's settings in
 * them. A click or a picked colour writes to the settings, whose change signals call refresh() to
 * read everything back, so a change made elsewhere shows up too. The constructor calls refresh()
 * last, because it uses the row and check maps, the divider and both wells.
 */
#include "settings/ui/themepickerview.h"

#include "base/ui/labels.h"
#include "base/ui/symbols.h"
#include "base/ui/textstyle.h"
#include "engine/prompterengine.h"
#include "settings/themechoice.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/settingscontrols.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {
// A whole-row button: symbol, name, then a check mark at the far end.
QPushButton* presetRow(PrompterThemePreset preset, QLabel*& check, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setAccessibleName(kThemePresetLabel.text(preset));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(6, 4, 6, 4);
    // Symbol and check mark take the height of a line of the button's font, so they grow with it.
    const int size = button->fontMetrics().height();
    auto* symbol = new QLabel(button);
    symbol->setFixedWidth(20);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(symbolIcon(kThemeSymbol.text(preset), button->palette().color(QPalette::ButtonText), size).pixmap(size, size));
    row->addWidget(symbol);
    row->addWidget(plainLabel(kThemePresetLabel.text(preset), button, false));
    row->addStretch(1);
    check = new QLabel(button);
    check->setPixmap(symbolIcon(QStringLiteral("checkmark"), accentColor(button->palette()), size).pixmap(size, size));
    row->addWidget(check);
    // Mouse events pass through the labels to the button, so the whole row acts as one target.
    // This has to follow the last label: findChildren sees only those that exist by now.
    for (QLabel* label : button->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button computes its size from its own text and icon, not from a layout placed inside
    // it, and here it has neither. The minimum keeps room for the content: a 16 px line gives a 32
    // px row.
    button->setMinimumHeight(size + 8 + 8);
    return button;
}

// Returns the whole line, which refresh() shows or hides as one, and hands back the well inside it
// through the reference, for its signal and its colour.
QWidget* wellRow(const QString& title, ColorWell*& well, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plainLabel(title, line, false));
    row->addStretch(1);
    well = new ColorWell(title, line);
    row->addWidget(well);
    return line;
}
} // namespace

ThemePickerView::ThemePickerView(PrompterEngine& engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("themePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    for (const auto& [preset, raw] : kThemePresetRawValue.rows()) {
        QLabel* check = nullptr;
        QPushButton* row = presetRow(preset, check, this);
        m_rows[preset] = row;
        m_checks[preset] = check;
        // The preset is copied into the handler, which outlives this pass of the loop.
        connect(row, &QPushButton::clicked, this, [this, preset] { choose(preset); });
        rows->addWidget(row);
    }
    column->addLayout(rows);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(m_divider);
    m_textRow = wellRow(QStringLiteral("Couleur du texte"), m_textWell, this);
    column->addWidget(m_textRow);
    m_backgroundRow = wellRow(QStringLiteral("Couleur du fond"), m_backgroundWell, this);
    column->addWidget(m_backgroundRow);
    connect(m_textWell, &ColorWell::colorPicked, this,
            [this](const QColor& c) { m_engine.settings().setCustomTextColor(c); });
    connect(m_backgroundWell, &ColorWell::colorPicked, this,
            [this](const QColor& c) { m_engine.settings().setCustomBackgroundColor(c); });

    const PrompterSettings* settings = &m_engine.settings();
    connect(settings, &PrompterSettings::themePresetChanged, this, &ThemePickerView::refresh);
    connect(settings, &PrompterSettings::customTextColorChanged, this, &ThemePickerView::refresh);
    connect(settings, &PrompterSettings::customBackgroundColorChanged, this, &ThemePickerView::refresh);
    refresh();
}

// Asks isHidden() rather than isVisible(), so the answer also holds while the picker itself is not
// on screen. A preset without a row makes at() throw.
bool ThemePickerView::showsCheckMark(PrompterThemePreset preset) const { return !m_checks.at(preset)->isHidden(); }

// The toast and the bottom bar are triggered here and not in refresh(), so a preset changed
// elsewhere moves the check mark without this view announcing it.
void ThemePickerView::choose(PrompterThemePreset preset)
{
    m_engine.settings().setThemePreset(preset);
    m_engine.showToast(themeToast(preset));
    m_engine.peekHud();
}

void ThemePickerView::refresh()
{
    const PrompterThemePreset current = m_engine.settings().themePreset();
    for (auto& [preset, check] : m_checks) {
        // Kept in the layout, only not drawn, so the rows do not shift.
        QSizePolicy policy = check->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        check->setSizePolicy(policy);
        check->setVisible(preset == current);
        m_rows[preset]->setAccessibleDescription(preset == current ? QStringLiteral("choisi") : QString());
    }
    // The divider sets the colour rows apart from the presets and follows the same test as the
    // text colour row.
    m_divider->setVisible(showsTextColorWell(current));
    m_textRow->setVisible(showsTextColorWell(current));
    m_backgroundRow->setVisible(showsBackgroundColorWell(current));
    // Both wells are filled even while hidden, so they hold the stored colour as soon as a preset
    // brings them into view.
    m_textWell->setColor(m_engine.settings().customTextColor());
    m_backgroundWell->setColor(m_engine.settings().customBackgroundColor());
}

} // namespace lisorel
