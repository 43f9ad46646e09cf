// Display settings, toasts, peeks and the bottom-bar mode of the reading engine.
#include "engine/prompterengine.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {
const QString kSpeakerOwnKey = QStringLiteral("prompter.speakerOwn");
constexpr double kToastSeconds = 2.5;
constexpr double kWarningToastSeconds = 8.0;
constexpr double kReadingLinePeekSeconds = 3.0;
constexpr double kHudPeekSeconds = 2.5;
} // namespace

std::pair<QColor, QColor> PrompterEngine::themeColors() const
{
    switch (m_themePreset) {
    case PrompterThemePreset::Dark: return {QColor(Qt::black), QColor(Qt::white)};
    case PrompterThemePreset::Light: return {QColor(Qt::white), QColor(Qt::black)};
    case PrompterThemePreset::ColorOnWhite: return {QColor(Qt::white), m_customTextColor};
    case PrompterThemePreset::Custom: return {m_customBackgroundColor, m_customTextColor};
    }
    return {QColor(Qt::black), QColor(Qt::white)};
}

TextColoring::Options PrompterEngine::coloringOptions() const
{
    const QColor background = themeColors().first;
    const QColor rgb = background.isValid() ? background.toRgb() : QColor(Qt::black);
    double luminance = 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF();
    // Colours keep 16 bits a component: a stored 0.55 comes back as 0.549996, so
    // the luminance is compared at four decimals.
    luminance = std::round(luminance * 10000) / 10000;

    TextColoring::Options options;
    options.boldWeight = m_boldWeight;
    options.boldTint = m_boldTint;
    options.keepTextColors = m_keepTextColors;
    options.speakerColors = m_speakerColors;
    options.speakerOwn = m_speakerOwn;
    options.darkBackground = luminance < 0.55;
    return options;
}

void PrompterEngine::setSpeakerColor(const QString& name, const std::optional<QString>& hex)
{
    const QString key = TextColoring::speakerKey(name);
    if (hex)
        m_speakerOwn.insert(key, *hex);
    else
        m_speakerOwn.remove(key);
    QJsonObject object;
    for (auto it = m_speakerOwn.begin(); it != m_speakerOwn.end(); ++it)
        object.insert(it.key(), it.value());
    persist(kSpeakerOwnKey, object);
    emit speakerOwnChanged();
}

std::optional<OwnLine> PrompterEngine::nextOwnLine() const
{
    const double p = fractionalWord(m_offset);
    if (m_meSpeaker.isEmpty() || m_speakers.size() < 2)
        return std::nullopt;
    const QString meKey = TextColoring::speakerKey(m_meSpeaker);
    int me = -1;
    for (std::size_t i = 0; i < m_speakers.size(); ++i)
        if (TextColoring::speakerKey(m_speakers[i]) == meKey) {
            me = int(i);
            break;
        }
    if (me < 0)
        return std::nullopt;
    const int n = int(m_wordSpeaker.size());
    if (n == 0)
        return std::nullopt;
    const int s = std::clamp(int(std::trunc(p)), 0, n - 1);
    if (m_wordSpeaker[std::size_t(s)] == me)
        return std::nullopt;
    int j = s + 1;
    while (j < n && m_wordSpeaker[std::size_t(j)] != me)
        ++j;
    if (j >= n)
        return std::nullopt;
    const int labels = int(m_wordIsLabel.size());
    while (j < n && j < labels && m_wordIsLabel[std::size_t(j)])
        ++j;
    if (j >= n)
        return std::nullopt;
    const int first = j;
    QStringList preview;
    for (int k = first; k < n && preview.size() < 14 && m_wordSpeaker[std::size_t(k)] == me; ++k)
        if (k < m_wordTexts.size())
            preview.push_back(m_wordTexts[k]);
    if (preview.isEmpty())
        return std::nullopt;
    return OwnLine{first, preview.join(QLatin1Char(' ')) + QStringLiteral("…")};
}

std::optional<QString> PrompterEngine::matchedWordText() const
{
    if (m_matchedWordIndex < 0 || m_matchedWordIndex >= int(m_words.size()))
        return std::nullopt;
    return m_words[std::size_t(m_matchedWordIndex)].text;
}

double PrompterEngine::timedWordsPerSecond() const
{
    const int word = int(std::trunc(fractionalWord(m_offset)));
    return m_speed / std::max(1.0, pixelsPerWord(word, 60));
}

// --- Toasts and peeks -----------------------------------------------------------

void PrompterEngine::showToast(const QString& text)
{
    setToastMessage(text);
    m_toastWorkItem.schedule(m_scheduler, isWarningToast(text) ? kWarningToastSeconds : kToastSeconds,
                             [this] { setToastMessage(std::nullopt); });
}

void PrompterEngine::peekReadingLine()
{
    if (!m_hideCursorLine)
        return;
    setCursorLinePeek(true);
    m_cursorPeekWorkItem.schedule(m_scheduler, kReadingLinePeekSeconds, [this] { setCursorLinePeek(false); });
}

void PrompterEngine::peekHud()
{
    if (m_hudMode != HudMode::Hidden)
        return;
    setHudPeek(true);
    m_hudPeekWorkItem.cancel();
    if (m_hudHovered)
        return;
    m_hudPeekWorkItem.schedule(m_scheduler, kHudPeekSeconds, [this] { setHudPeek(false); });
}

void PrompterEngine::cycleHudMode()
{
    switch (m_hudMode) {
    case HudMode::Big:
        setHudMode(HudMode::Small);
        showToast(QStringLiteral("Barre : petite"));
        break;
    case HudMode::Small:
        setHudMode(HudMode::Hidden);
        showToast(QStringLiteral("Barre : cachée — approche la souris du bas, ou H, pour la revoir"));
        break;
    case HudMode::Hidden:
        setHudMode(HudMode::Big);
        setHudPeek(false);
        showToast(QStringLiteral("Barre : grande"));
        break;
    }
}

void PrompterEngine::toggleMinimap()
{
    setShowMinimap(!m_showMinimap);
    persist(QStringLiteral("prompter.showMinimap"), m_showMinimap);
    setMinimapKey(std::nullopt);
    showToast(m_showMinimap ? QStringLiteral("Plan du texte affiché") : QStringLiteral("Plan du texte masqué"));
    peekHud();
}

void PrompterEngine::toggleBigTimer()
{
    setShowBigTimer(!m_showBigTimer);
    persist(QStringLiteral("prompter.showBigTimer"), m_showBigTimer);
    showToast(m_showBigTimer ? QStringLiteral("⏱ Gros chrono affiché") : QStringLiteral("⏱ Gros chrono masqué"));
    peekHud();
}

void PrompterEngine::toggleCameraVignette()
{
    setShowCamera(!m_showCamera);
    persist(QStringLiteral("prompter.showCamera"), m_showCamera);
    showToast(m_showCamera ? QStringLiteral("Vignette affichée") : QStringLiteral("Vignette masquée"));
    peekHud();
}

void PrompterEngine::toggleHeardWords()
{
    setShowHeardWords(!m_showHeardWords);
    persist(QStringLiteral("prompter.showHeard"), m_showHeardWords);
    showToast(m_showHeardWords ? QStringLiteral("Mots entendus : affichés") : QStringLiteral("Mots entendus : masqués"));
}

void PrompterEngine::toggleReadingLine()
{
    // The setter writes the key too; the action writes it with the new value all the same.
    setHideCursorLine(!m_hideCursorLine);
    setCursorLinePeek(false);
    showToast(m_hideCursorLine
                  ? QStringLiteral("Ligne de lecture masquée (G) : elle réapparaît quand tu la déplaces")
                  : QStringLiteral("Ligne de lecture affichée (G)"));
}

void PrompterEngine::cycleTheme()
{
    setThemePreset(nextTheme(m_themePreset));
    showToast(QStringLiteral("Thème : ") + themeLabel(m_themePreset));
    peekHud();
}

} // namespace lisorel
