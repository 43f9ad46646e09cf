/*
 * Builds the voice settings page and keeps it in step with the engine. A control writes its one
 * field or speed to the engine, whose change signals call refresh() to put the stored values back
 * into the controls. The advanced rows come from the table of advancedVoiceRows(), and m_rows ties
 * each table entry to its widgets for refresh() and the lookups by title. The journal check box
 * stands apart: it reads and writes m_journal, and reset() leaves it alone.
 */
#include "settings/ui/voicesettingsview.h"

#include "base/defaults.h"
#include "base/ui/labels.h"
#include "base/ui/textstyle.h"
#include "engine/prompterengine.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/settingscontrols.h"
#include "settings/voicesettings.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace lisorel {

namespace {
// Stacks a title, a control and, unless null, a caption. Control and caption may arrive with
// another parent; the new box takes them over and owns them from then on.
QWidget* titled(const QString& title, QWidget* control, QLabel* caption, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(plainLabel(title, box));
    control->setParent(box);
    column->addWidget(control);
    if (caption) {
        caption->setParent(box);
        column->addWidget(caption);
    }
    return box;
}

// Keeps the order of the table, because catchUpAt() and catchUpIndex() translate between segment
// and speed by position in that same table.
QStringList catchUpLabels()
{
    QStringList labels;
    for (const auto& [speed, label] : kCatchUpLabel.rows())
        labels << label.toString();
    return labels;
}

// The index must be that of a segment made from catchUpLabels(), 0 to 4; 2 gives Fast.
CatchUpSpeed catchUpAt(int index) { return kCatchUpLabel.rows()[std::size_t(index)].first; }

// The inverse of catchUpAt(): Fast gives 2. A speed without a row would give 5, one past the last
// segment.
int catchUpIndex(CatchUpSpeed speed)
{
    const auto& rows = kCatchUpLabel.rows();
    return int(std::find_if(rows.begin(), rows.end(), [speed](const auto& row) { return row.first == speed; })
               - rows.begin());
}
} // namespace

VoiceSettingsView::VoiceSettingsView(PrompterEngine& engine, Defaults& defaults, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_journal(defaults)
{
    setObjectName(QStringLiteral("voiceSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QStringList tolerance;
    for (const QString& label : toleranceLabels())
        tolerance << label;
    m_tolerance = new SegmentedControl(tolerance, this);
    m_tolerance->setAccessibleName(QStringLiteral("Tolérance aux mots mal reconnus"));
    // The segment's index is itself the stored tolerance. The configuration is read when the
    // segment is chosen, not when the page is built, so values changed by other controls in the
    // meantime are kept.
    connect(m_tolerance, &SegmentedControl::chosen, this,
            [this](int segment) { m_engine.applyAlignmentConfig(withTolerance(m_engine.alignmentConfig(), segment)); });
    column->addWidget(titled(QStringLiteral("Tolérance aux mots mal reconnus"), m_tolerance,
                             captionLabel(QStringLiteral("Strict : seul un mot identique (ou presque) compte — moins "
                                                         "de mots colorés par erreur quand tu digresses. Tolérant : "
                                                         "accepte un mot transcrit avec une ou deux lettres de "
                                                         "différence — rattrape mieux une reconnaissance "
                                                         "approximative."),
                                          this),
                             this));

    m_forward = new SegmentedControl(catchUpLabels(), this);
    m_forward->setAccessibleName(QStringLiteral("Rattrapage vers l'avant (passage sauté)"));
    connect(m_forward, &SegmentedControl::chosen, this,
            [this](int i) { m_engine.settings().setCatchUpForward(catchUpAt(i)); });
    column->addWidget(titled(QStringLiteral("Rattrapage vers l'avant (passage sauté)"), m_forward, nullptr, this));

    m_backward = new SegmentedControl(catchUpLabels(), this);
    m_backward->setAccessibleName(QStringLiteral("Rattrapage vers l'arrière (reprise d'un passage)"));
    connect(m_backward, &SegmentedControl::chosen, this,
            [this](int i) { m_engine.settings().setCatchUpBackward(catchUpAt(i)); });
    column->addWidget(
        titled(QStringLiteral("Rattrapage vers l'arrière (reprise d'un passage)"), m_backward, nullptr, this));

    // One caption serves both catch-up pickers, so it is added to the page itself and not to
    // either titled box.
    column->addWidget(captionLabel(QStringLiteral("Vitesse à laquelle le texte rejoint l'endroit où tu lis (Douce 2 "
                                                  "lignes/s, Normale 4, Rapide 8, Très rapide 16). Un passage repris "
                                                  "qui n'est plus à l'écran revient toujours d'un coup."),
                                   this));

    // makeAdvanced() fills m_rows, so it has to run before the refresh() that ends this
    // constructor.
    m_advanced = new Disclosure(QStringLiteral("Réglages avancés du suivi (à ne changer qu'en cas de souci)"),
                                makeAdvanced(), this);
    m_advanced->setObjectName(QStringLiteral("voiceAdvanced"));
    column->addWidget(m_advanced);

    m_reset = new QPushButton(QStringLiteral("Valeurs par défaut"), this);
    m_reset->setObjectName(QStringLiteral("voiceReset"));
    connect(m_reset, &QPushButton::clicked, this, &VoiceSettingsView::reset);
    column->addWidget(m_reset, 0, Qt::AlignLeft);

    m_shareText = new SettingsCheckBox(
        {shareTextTitle(), shareTextNote()}, [this] { return m_journal.shareText(); },
        [this](bool requested) { m_journal.setShareText(requested); }, this,
        SettingsCheckBox::CaptionStyle::Footnote);
    m_shareText->setObjectName(QStringLiteral("voiceShareText"));
    // Nothing is sent by a build without the journal upload: no choice to make.
    if (!LISOREL_JOURNAL_UPLOAD)
        m_shareText->hide();
    column->addWidget(m_shareText);

    // The engine's signals lead to the full refresh(), the journal's only to its own box. The
    // direct call at the end gives the controls their first values.
    connect(&m_engine, &PrompterEngine::alignmentConfigChanged, this, &VoiceSettingsView::refresh);
    connect(&m_engine.settings(), &PrompterSettings::catchUpForwardChanged, this, &VoiceSettingsView::refresh);
    connect(&m_engine.settings(), &PrompterSettings::catchUpBackwardChanged, this, &VoiceSettingsView::refresh);
    connect(&m_journal, &JournalSettings::shareTextChanged, m_shareText, &SettingsCheckBox::refresh);
    refresh();
}


// Turns each table row into a slider with a value label or into a check box, and records the
// widgets in m_rows. The pointers a kind does not use stay null, which is how refresh() tells the
// two apart.
QWidget* VoiceSettingsView::makeAdvanced()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    for (const VoiceSettingRow& row : advancedVoiceRows()) {
        // Pointing at the table row is fine beyond this loop, since advancedVoiceRows() returns a
        // static array.
        Row built{&row, nullptr, nullptr, nullptr, nullptr};
        if (row.number) {
            built.value = valueLabel(box);
            built.slider = new QSlider(Qt::Horizontal, box);
            // The range is set before valueChanged is connected. A new slider stands at 0, so a
            // minimum of 10 moves it to 10, and that move must not be applied as if the user had
            // made it.
            built.slider->setRange(row.minimum, row.maximum);
            built.slider->setSingleStep(1);
            built.slider->setPageStep(1);
            built.slider->setAccessibleName(row.title);
            auto field = row.number;
            connect(built.slider, &QSlider::valueChanged, this, [this, field](int value) {
                // A drag applies (and stores) the configuration at every step.
                m_engine.applyAlignmentConfig(withNumber(m_engine.alignmentConfig(), field, value));
            });
            auto* sliderRow = new QWidget(box);
            auto* sliderColumn = new QVBoxLayout(sliderRow);
            sliderColumn->setContentsMargins(0, 0, 0, 0);
            sliderColumn->setSpacing(4);
            sliderColumn->addWidget(titleWithValue(row.title, built.value, sliderRow));
            sliderColumn->addWidget(built.slider);
            sliderColumn->addWidget(captionLabel(row.caption, sliderRow));
            built.widget = sliderRow;
        } else {
            auto flag = row.flag;
            // Reader and writer both fetch the live configuration when they are called, so no copy
            // of the flag can go stale here.
            built.check = new SettingsCheckBox(
                {row.title, row.caption}, [this, flag] { return m_engine.alignmentConfig().*flag; },
                [this, flag](bool requested) {
                    m_engine.applyAlignmentConfig(withFlag(m_engine.alignmentConfig(), flag, requested));
                },
                box);
            built.widget = built.check;
        }
        column->addWidget(built.widget);
        m_rows.push_back(built);
    }
    auto* note = captionLabel(
        QStringLiteral("Un scroll manuel est toujours prioritaire : le suivi repart de là où tu as placé le texte."), box);
    // Scaled from this view's font, not the application's, so the note keeps its proportion if the
    // view has a font of its own.
    note->setFont(textStyleFont(TextStyle::Footnote, font()));
    column->addWidget(note);
    return box;
}

// The title must match the displayed one to the letter, accents included. An unknown title gives
// null, as a check box row does.
QSlider* VoiceSettingsView::slider(const QString& title) const
{
    for (const Row& row : m_rows)
        if (row.row->title == title)
            return row.slider;
    return nullptr;
}

// The counterpart of slider(): null for a slider row and for an unknown title.
SettingsCheckBox* VoiceSettingsView::checkBox(const QString& title) const
{
    for (const Row& row : m_rows)
        if (row.row->title == title)
            return row.check;
    return nullptr;
}

// Applies the default configuration as a whole, then the two speeds. No control is touched here;
// they follow through the change signals.
void VoiceSettingsView::reset()
{
    const VoiceDefaults defaults;
    m_engine.applyAlignmentConfig(defaults.config);
    m_engine.settings().setCatchUpForward(defaults.forward);
    m_engine.settings().setCatchUpBackward(defaults.backward);
}

void VoiceSettingsView::refresh()
{
    const AlignmentConfig& config = m_engine.alignmentConfig();
    m_tolerance->setCurrentIndex(int(config.matchTolerance));
    m_forward->setCurrentIndex(catchUpIndex(m_engine.settings().catchUpForward()));
    m_backward->setCurrentIndex(catchUpIndex(m_engine.settings().catchUpBackward()));
    for (const Row& row : m_rows) {
        // The row of the fallback advance's maximum comes and goes here: toggling that advance
        // changes the configuration, which leads back to this function.
        row.widget->setVisible(showsRow(*row.row, config));
        if (row.slider) {
            const std::int64_t value = config.*(row.row->number);
            // During a drag the slider already holds the value and is left alone. Otherwise it
            // moves with its signals blocked, because valueChanged would apply the configuration
            // again from within the refresh. A stored 200 on a slider ending at 150 would then be
            // overwritten with 150.
            if (row.slider->value() != value) {
                const QSignalBlocker quiet(row.slider);
                row.slider->setValue(int(value));
            }
            // The label shows the stored number, even where the slider can only stand at the
            // nearest end of its range.
            row.value->setText(wordCountText(value));
        }
        if (row.check)
            row.check->refresh();
    }
    m_shareText->refresh();
}

} // namespace lisorel
