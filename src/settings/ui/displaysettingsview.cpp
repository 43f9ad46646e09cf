#include "settings/ui/displaysettingsview.h"

#include "base/ui/labels.h"
#include "base/ui/textstyle.h"
#include "engine/prompterengine.h"
#include "script/textcoloring.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/settingscontrols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {
const char* kSpeakerProperty = "speaker";
} // namespace

DisplaySettingsView::DisplaySettingsView(PrompterEngine& engine, QWidget* parent) : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("displaySettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    PrompterEngine* e = &m_engine;
    PrompterSettings* s = &m_engine.settings();

    struct Bound {
        SettingsToggle toggle;
        std::function<bool()> value;
        std::function<void(bool)> change;
    };
    // The first three run the P, T and K actions (toast and bar peek included);
    // the others flip the value and store it, without a toast.
    const std::vector<Bound> toggles = {
        {SettingsToggle::Minimap, [s] { return s->showMinimap(); }, [e](bool) { e->toggleMinimap(); }},
        {SettingsToggle::BigTimer, [s] { return s->showBigTimer(); }, [e](bool) { e->toggleBigTimer(); }},
        {SettingsToggle::CameraVignette, [s] { return s->showCamera(); }, [e](bool) { e->toggleCameraVignette(); }},
        {SettingsToggle::KeepTextColors, [s] { return s->keepTextColors(); },
         [s](bool) { s->setKeepTextColors(!s->keepTextColors()); }},
        {SettingsToggle::SpeakerColors, [s] { return s->speakerColors(); },
         [s](bool) { s->setSpeakerColors(!s->speakerColors()); }},
        {SettingsToggle::HideCursorLine, [s] { return s->hideCursorLine(); },
         [s](bool) { s->setHideCursorLine(!s->hideCursorLine()); }},
    };
    for (const Bound& bound : toggles) {
        auto* check = new SettingsCheckBox(settingsToggleText(bound.toggle), bound.value, bound.change, this);
        m_checks[bound.toggle] = check;
        if (bound.toggle == SettingsToggle::KeepTextColors)
            column->addWidget(makeBoldSection());
        if (bound.toggle == SettingsToggle::HideCursorLine) {
            m_speakerHolder = new QVBoxLayout;
            m_speakerHolder->setContentsMargins(0, 0, 0, 0);
            column->addLayout(m_speakerHolder);
        }
        column->addWidget(check);
    }
    column->addStretch(1);

    const auto refreshOn = [this, s](auto signal) { connect(s, signal, this, &DisplaySettingsView::refresh); };
    refreshOn(&PrompterSettings::showMinimapChanged);
    refreshOn(&PrompterSettings::showBigTimerChanged);
    refreshOn(&PrompterSettings::showCameraChanged);
    refreshOn(&PrompterSettings::keepTextColorsChanged);
    refreshOn(&PrompterSettings::hideCursorLineChanged);
    refreshOn(&PrompterSettings::boldWeightChanged);
    refreshOn(&PrompterSettings::boldTintChanged);
    const auto rebuildOn = [this, s](auto signal) { connect(s, signal, this, &DisplaySettingsView::rebuildSpeakers); };
    rebuildOn(&PrompterSettings::speakerColorsChanged);
    connect(&m_engine, &PrompterEngine::speakersChanged, this, &DisplaySettingsView::rebuildSpeakers);
    // A choice only moves the outline and the tint of "Auto": the focus stays put.
    connect(s, &PrompterSettings::speakerOwnChanged, this, &DisplaySettingsView::showSpeakerChoices);
    // A theme that turns the background dark or light switches the circles.
    rebuildOn(&PrompterSettings::themePresetChanged);
    rebuildOn(&PrompterSettings::customBackgroundColorChanged);
    refresh();
    rebuildSpeakers();
}

QWidget* DisplaySettingsView::makeBoldSection()
{
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("boldSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_boldValue = valueLabel(section);
    m_boldValue->setObjectName(QStringLiteral("boldValue"));
    column->addWidget(titleWithValue(QStringLiteral("Épaisseur du gras"), m_boldValue, section));

    m_boldSlider = new QSlider(Qt::Horizontal, section);
    m_boldSlider->setObjectName(QStringLiteral("boldSlider"));
    m_boldSlider->setRange(0, 5);
    m_boldSlider->setSingleStep(1);
    m_boldSlider->setPageStep(1);
    m_boldSlider->setAccessibleName(QStringLiteral("Épaisseur du gras"));
    connect(m_boldSlider, &QSlider::valueChanged, this,
            [this](int value) { m_engine.settings().setBoldWeight(int(sliderInteger(value))); });
    column->addWidget(m_boldSlider);

    auto* tintRow = new QWidget(section);
    auto* row = new QHBoxLayout(tintRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_tint = new SettingsCheckBox(
        {QStringLiteral("Teinter le gras"), QString()}, [this] { return !m_engine.settings().boldTint().isEmpty(); },
        [this](bool requested) {
            PrompterSettings& settings = m_engine.settings();
            settings.setBoldTint(requested ? tintWhenTicked(settings.coloringOptions().darkBackground) : QString());
        },
        tintRow);
    row->addWidget(m_tint);
    row->addStretch(1);
    m_tintWell = new ColorWell(QStringLiteral("Couleur du gras"), tintRow);
    connect(m_tintWell, &ColorWell::colorPicked, this,
            [this](const QColor& color) { m_engine.settings().setBoldTint(TextColoring::hexString(color)); });
    row->addWidget(m_tintWell);
    column->addWidget(tintRow);
    return section;
}

QAbstractButton* DisplaySettingsView::autoButton(const QString& speaker) const
{
    if (!m_speakerSection)
        return nullptr;
    for (QToolButton* button : m_speakerSection->findChildren<QToolButton*>(QStringLiteral("speakerAuto")))
        if (button->property(kSpeakerProperty).toString() == speaker)
            return button;
    return nullptr;
}

QColor DisplaySettingsView::autoTint(const QString& speaker) const
{
    QAbstractButton* button = autoButton(speaker);
    return button ? button->palette().color(QPalette::ButtonText) : QColor();
}

std::vector<ColorCircle*> DisplaySettingsView::circles(const QString& speaker) const
{
    std::vector<ColorCircle*> found;
    if (m_speakerSection)
        for (ColorCircle* circle : m_speakerSection->findChildren<ColorCircle*>())
            if (circle->property(kSpeakerProperty).toString() == speaker)
                found.push_back(circle);
    return found;
}

void DisplaySettingsView::rebuildSpeakers()
{
    m_checks.at(SettingsToggle::SpeakerColors)->refresh();
    if (m_speakerSection) {
        // Deleted later: the click that got here may come from one of its buttons.
        m_speakerSection->hide();
        m_speakerSection->deleteLater();
        m_speakerSection = nullptr;
    }
    const std::vector<QString>& speakers = m_engine.speakers();
    if (!showsSpeakerColors(m_engine.settings().speakerColors(), speakers.size()))
        return;

    m_speakerSection = new QWidget(this);
    m_speakerSection->setObjectName(QStringLiteral("speakerColors"));
    auto* column = new QVBoxLayout(m_speakerSection);
    column->setContentsMargins(22, 0, 0, 0);
    column->setSpacing(8);
    auto* title = plainLabel(QStringLiteral("Couleur de chaque intervenant"), m_speakerSection);
    QFont titleFont = textStyleFont(TextStyle::Subheadline, font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(captionLabel(
        QStringLiteral("Ça ne change que chez toi : en séance, chacun garde ses propres couleurs."), m_speakerSection));

    const bool dark = m_engine.settings().coloringOptions().darkBackground;
    for (const QString& speaker : speakers) {
        auto* line = new QWidget(m_speakerSection);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // The name is the script's (or a peer's) text: shown as written, never as markup.
        auto* name = plainLabel(QString(), line, false);
        name->setObjectName(QStringLiteral("speakerName"));
        name->setFixedWidth(110);
        name->setText(name->fontMetrics().elidedText(speaker, Qt::ElideRight, 110));
        setPlainToolTip(name, speaker);
        row->addWidget(name);

        // A small bordered button, only as wide as its word.
        auto* automatic = new QToolButton(line);
        automatic->setText(QStringLiteral("Auto"));
        automatic->setObjectName(QStringLiteral("speakerAuto"));
        automatic->setProperty(kSpeakerProperty, speaker);
        automatic->setFont(textStyleFont(TextStyle::Caption, font()));
        automatic->setAccessibleName(QStringLiteral("Auto : ") + speaker);
        connect(automatic, &QToolButton::clicked, this,
                [this, speaker] { m_engine.settings().setSpeakerColor(speaker, std::nullopt); });
        row->addWidget(automatic);

        for (const QString& colorText : speakerCircleColors(dark)) {
            auto* circle = new ColorCircle(colorText, line);
            circle->setProperty(kSpeakerProperty, speaker);
            setPlainToolTip(circle, circleToolTip(speaker, colorText));
            circle->setAccessibleName(circleToolTip(speaker, colorText));
            connect(circle, &ColorCircle::clicked, this,
                    [this, speaker, colorText] { m_engine.settings().setSpeakerColor(speaker, colorText); });
            row->addWidget(circle);
        }
        row->addStretch(1);
        column->addWidget(line);
    }
    m_speakerHolder->addWidget(m_speakerSection);
    showSpeakerChoices();
}

void DisplaySettingsView::showSpeakerChoices()
{
    if (!m_speakerSection)
        return;
    const QMap<QString, QString>& own = m_engine.settings().speakerOwn();
    for (QToolButton* automatic : m_speakerSection->findChildren<QToolButton*>(QStringLiteral("speakerAuto"))) {
        const QString speaker = automatic->property(kSpeakerProperty).toString();
        QPalette tinted = automatic->palette();
        tinted.setColor(QPalette::ButtonText, autoButtonTint(own, speaker) == AutoTint::Accent ? accentColor(palette())
                                                                                             : secondaryColor(palette()));
        automatic->setPalette(tinted);
    }
    for (ColorCircle* circle : m_speakerSection->findChildren<ColorCircle*>())
        circle->setOutlineWidth(
            circleOutlineWidth(own, circle->property(kSpeakerProperty).toString(), circle->colorText()));
}

void DisplaySettingsView::refresh()
{
    for (auto& [toggle, check] : m_checks)
        check->refresh();
    m_tint->refresh();
    const PrompterSettings& settings = m_engine.settings();
    if (m_boldSlider->value() != settings.boldWeight()) {
        const QSignalBlocker quiet(m_boldSlider);
        m_boldSlider->setValue(settings.boldWeight());
    }
    m_boldValue->setText(boldValueText(settings.boldWeight()));
    const QString& tint = settings.boldTint();
    m_tintWell->setVisible(showsTintWell(tint));
    m_tintWell->setColor(colorFromColorText(tint));
}

} // namespace lisorel
