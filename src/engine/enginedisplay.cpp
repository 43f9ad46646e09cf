// What the reading screen shows beside the text: the next own line, toasts, peeks and the bar.
#include "engine/prompterengine.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

namespace {
constexpr double kToastSeconds = 2.5;
constexpr double kWarningToastSeconds = 8.0;
constexpr double kReadingLinePeekSeconds = 3.0;
constexpr double kHudPeekSeconds = 2.5;
} // namespace

// Looks ahead from the scroll position for the next words of the user's own speaker and returns
// the index of the first one with a short preview. For word speakers 1 1 0 0 0 with `me` = 0, a
// label at word 2 and position 0.7: s is 0, j stops at 2, the label moves it to 3, and the preview
// holds words 3 and 4.
std::optional<OwnLine> PrompterEngine::nextOwnLine() const
{
    const double p = fractionalWord(m_offset);
    const QString& meSpeaker = m_settings.meSpeaker();
    if (meSpeaker.isEmpty() || m_speakers.size() < 2)
        return std::nullopt;
    // Names are compared by key, so two spellings with the same key are one speaker.
    const QString meKey = TextColoring::speakerKey(meSpeaker);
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
    // The fraction is dropped, and a position beyond the text counts as its last word. If that
    // word is already the user's, there is no next line to announce.
    const int s = std::clamp(int(std::trunc(p)), 0, n - 1);
    if (m_wordSpeaker[std::size_t(s)] == me)
        return std::nullopt;
    int j = s + 1;
    while (j < n && m_wordSpeaker[std::size_t(j)] != me)
        ++j;
    if (j >= n)
        return std::nullopt;
    // The label flags may be fewer than the words; a word without a flag counts as spoken text.
    const int labels = int(m_wordIsLabel.size());
    while (j < n && j < labels && m_wordIsLabel[std::size_t(j)])
        ++j;
    if (j >= n)
        return std::nullopt;
    const int first = j;
    QStringList preview;
    // At most 14 words, and it stops where another speaker begins. The ellipsis is added even to a
    // shorter line.
    for (int k = first; k < n && preview.size() < 14 && m_wordSpeaker[std::size_t(k)] == me; ++k)
        if (k < int(m_words->size()))
            preview.push_back((*m_words)[std::size_t(k)].text);
    // Skipping the labels can end on another speaker's word; the preview is then empty and no line
    // is given.
    if (preview.isEmpty())
        return std::nullopt;
    return OwnLine{first, preview.join(QLatin1Char(' ')) + QStringLiteral("…")};
}

std::optional<QString> PrompterEngine::matchedWordText() const
{
    // An index outside the words, negative ones included, means that there is no matched word.
    if (m_matchedWordIndex < 0 || m_matchedWordIndex >= int(m_words->size()))
        return std::nullopt;
    return (*m_words)[std::size_t(m_matchedWordIndex)].text;
}

double PrompterEngine::timedWordsPerSecond() const
{
    const int word = int(std::trunc(fractionalWord(m_offset)));
    // The speed divided by the pixels one word takes: 120 at 40 pixels per word gives 3 words per
    // second. The floor of 1 keeps the result finite when a word takes 0 pixels.
    return m_speed / std::max(1.0, pixelsPerWord(word, 60));
}

// --- Toasts and peeks -----------------------------------------------------------

void PrompterEngine::showToast(const QString& text)
{
    setToastMessage(text);
    // The text itself decides how long it stays: 8 seconds if isWarningToast() accepts it, else
    // 2.5.
    m_toastWorkItem.schedule(m_services.scheduler, isWarningToast(text) ? kWarningToastSeconds : kToastSeconds,
                             [this] { setToastMessage(std::nullopt); });
}

void PrompterEngine::withdrawToast(const QString& text)
{
    // Withdraws only the message it was asked about; a newer toast keeps its place and its timer.
    if (toastMessage() != text)
        return;
    m_toastWorkItem.cancel();
    setToastMessage(std::nullopt);
}

void PrompterEngine::peekReadingLine()
{
    // A line that is already shown needs no peek.
    if (!m_settings.hideCursorLine())
        return;
    setCursorLinePeek(true);
    m_cursorPeekWorkItem.schedule(m_services.scheduler, kReadingLinePeekSeconds, [this] { setCursorLinePeek(false); });
}

void PrompterEngine::peekHud()
{
    if (m_settings.hudMode() != HudMode::Hidden)
        return;
    setHudPeek(true);
    m_hudPeekWorkItem.cancel();
    // With the pointer on the bar no end is scheduled, and the one pending was cancelled just
    // above, so the bar stays.
    if (m_hudHovered)
        return;
    m_hudPeekWorkItem.schedule(m_services.scheduler, kHudPeekSeconds, [this] { setHudPeek(false); });
}

void PrompterEngine::cycleHudMode()
{
    switch (m_settings.hudMode()) {
    case HudMode::Big:
        m_settings.setHudMode(HudMode::Small);
        showToast(QStringLiteral("Barre : petite"));
        break;
    case HudMode::Small:
        m_settings.setHudMode(HudMode::Hidden);
        showToast(QStringLiteral("Barre : cachée — approche la souris du bas, ou H, pour la revoir"));
        break;
    case HudMode::Hidden:
        m_settings.setHudMode(HudMode::Big);
        // From here the mode itself shows the bar, so a peek left over from the hidden mode ends.
        setHudPeek(false);
        showToast(QStringLiteral("Barre : grande"));
        break;
    }
}

namespace {
// Shows or hides one of the aids that only their action saves; true when now shown.
bool flipAid(PrompterSettings& settings, bool (PrompterSettings::*shown)() const,
             void (PrompterSettings::*set)(bool), void (PrompterSettings::*save)())
{
    (settings.*set)(!(settings.*shown)());
    (settings.*save)();
    // Read back from the settings, so the toast tells what they now hold.
    return (settings.*shown)();
}
} // namespace

void PrompterEngine::toggleMinimap()
{
    const bool shown = flipAid(m_settings, &PrompterSettings::showMinimap, &PrompterSettings::setShowMinimap,
                               &PrompterSettings::saveShowMinimap);
    m_minimapKey.reset();
    showToast(shown ? QStringLiteral("Plan du texte affiché") : QStringLiteral("Plan du texte masqué"));
    peekHud();
}

void PrompterEngine::toggleBigTimer()
{
    const bool shown = flipAid(m_settings, &PrompterSettings::showBigTimer, &PrompterSettings::setShowBigTimer,
                               &PrompterSettings::saveShowBigTimer);
    showToast(shown ? QStringLiteral("⏱ Gros chrono affiché") : QStringLiteral("⏱ Gros chrono masqué"));
    peekHud();
}

void PrompterEngine::toggleCameraVignette()
{
    const bool shown = flipAid(m_settings, &PrompterSettings::showCamera, &PrompterSettings::setShowCamera,
                               &PrompterSettings::saveShowCamera);
    showToast(shown ? QStringLiteral("Vignette affichée") : QStringLiteral("Vignette masquée"));
    peekHud();
}

void PrompterEngine::toggleHeardWords()
{
    const bool shown = flipAid(m_settings, &PrompterSettings::showHeardWords, &PrompterSettings::setShowHeardWords,
                               &PrompterSettings::saveShowHeardWords);
    showToast(shown ? QStringLiteral("Mots entendus : affichés") : QStringLiteral("Mots entendus : masqués"));
}

void PrompterEngine::toggleReadingLine()
{
    // The setter writes the key too; the action writes it with the new value all the same.
    m_settings.setHideCursorLine(!m_settings.hideCursorLine());
    // Ends a peek still running; otherwise a line hidden just now would stay visible until its 3
    // seconds are over.
    setCursorLinePeek(false);
    showToast(m_settings.hideCursorLine()
                  ? QStringLiteral("Ligne de lecture masquée (G) : elle réapparaît quand tu la déplaces")
                  : QStringLiteral("Ligne de lecture affichée (G)"));
}

void PrompterEngine::cycleTheme()
{
    m_settings.setThemePreset(kThemePresetRawValue.next(m_settings.themePreset()));
    showToast(QStringLiteral("Thème : ") + kThemePresetLabel.text(m_settings.themePreset()));
    peekHud();
}

// --- Camera vignette ---------------------------------------------------------------

namespace {
constexpr double kVignetteWidths[] = {160, 240, 360};
constexpr double kVignetteMargin = 24;
// The three fixed widths above, plus index 3, which fits the vignette to the window.
constexpr int kVignetteSizes = 4;
} // namespace

double PrompterEngine::cameraWidth() const
{
    const int index = m_settings.cameraSizeIndex();
    if (index >= 0 && index < 3)
        return kVignetteWidths[index];
    // The largest 16:9 width that leaves the margin: a 1280 x 800 viewport with a bottom inset of
    // 100 allows 676 * 16 / 9, about 1202, by height and 1256 by width, so 1202 is used.
    const double fit = std::min((m_viewportHeight - m_bottomInset - kVignetteMargin) * 16 / 9,
                                m_viewportWidth - kVignetteMargin);
    return fit >= kVignetteWidths[0] ? fit : kVignetteWidths[0]; // a NaN fails the test too
}

// Offsets are zero or negative, counted from the resting place at (0, 0). A width of 240 is 135
// high; in a 1280 x 800 viewport with a bottom inset of 100 the limits are 240 + 24 - 1280 = -1016
// and 135 + 24 - 700 = -541. A stored (-2000, 30) thus becomes (-1016, 0).
QSizeF PrompterEngine::clampedCameraOffset() const
{
    // The fitted size has no room to move, so a stored offset is ignored.
    if (m_settings.cameraSizeIndex() == 3)
        return QSizeF(0, 0);
    const double w = cameraWidth();
    const double h = w * 9 / 16;
    // If the vignette is larger than the space, the limit is 0 and it stays at its resting place.
    const double lx = std::min(w + kVignetteMargin - m_viewportWidth, 0.0);
    const double ly = std::min(h + kVignetteMargin - (m_viewportHeight - m_bottomInset), 0.0);
    const QSizeF stored = m_settings.cameraOffset();
    return QSizeF(std::min(std::max(stored.width(), lx), 0.0), std::min(std::max(stored.height(), ly), 0.0));
}

void PrompterEngine::dragCamera(double dx, double dy)
{
    // `dx` and `dy` count from the start of the drag, not from the last call: from an origin of
    // -100, dx of -20 then -30 gives -120 then -130. The origin is clamped so that the drag starts
    // from an offset within the limits.
    if (!m_cameraDragOrigin)
        setCameraDragOrigin(clampedCameraOffset());
    m_settings.setCameraOffset(QSizeF(m_cameraDragOrigin->width() + dx, m_cameraDragOrigin->height() + dy));
}

void PrompterEngine::endCameraDrag()
{
    // Without this the next drag would go on from the old origin.
    setCameraDragOrigin(std::nullopt);
    // The drag stores its offset unclamped; it is brought back within the limits before it is
    // saved.
    m_settings.setCameraOffset(clampedCameraOffset());
    m_settings.saveCameraOffset();
}

void PrompterEngine::cycleCameraSize()
{
    // After index 3 comes (3 + 1) % 4 = 0, the smallest width.
    m_settings.setCameraSizeIndex((m_settings.cameraSizeIndex() + 1) % kVignetteSizes);
    m_settings.saveCameraSizeIndex();
}

} // namespace lisorel
