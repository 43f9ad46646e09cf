#pragma once

#include "reading/readinggeometry.h"
#include "reading/readingscreen.h"
#include "recording/recordingactions.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>

namespace lisorel {

class BottomBarView;
class RecordingsStore;
class TemoinAnnouncements;
class CameraVignetteView;
class CapsuleLabel;
class CountdownView;
class NextLineCueView;
class PrompterTextView;
class ReadingKeyFilter;
class ReadingLineStrip;
class RecordingBadge;
class SidePanelView;

// The reading screen as the main window shows it in place of the list and the
// editor: the text column moved onto the reading line, and over it the line,
// the top pieces, the countdown, the side panel, the camera vignette, the
// next-line cue, the bottom bar and the toast. It shows its ReadingScreen and
// forwards keys, pointer and wheel to it; what they do is the model's.
class ReadingScreenView final : public QWidget {
    Q_OBJECT
public:
    // What other parts of the program put into the reading screen; each may be left empty.
    struct Parts {
        // The library that keeps each finished take; without it no take card shows.
        RecordingsStore* recordings = nullptr;
        // The session's témoin news for the take card; none: no témoin is announced.
        TemoinAnnouncements* temoins = nullptr;
        RecordingActions recordingActions;
        // The settings sheet's "Séance" tab.
        std::function<QWidget*(QWidget* parent)> sessionPanel;
        // The help guide shown by the help sheet.
        std::function<QWidget*(QWidget* parent)> helpGuide;
    };

    explicit ReadingScreenView(std::unique_ptr<ReadingScreen> screen, QWidget* parent = nullptr);
    ReadingScreenView(std::unique_ptr<ReadingScreen> screen, Parts parts, QWidget* parent = nullptr);
    ~ReadingScreenView() override;

    ReadingScreen& screen() { return *m_screen; }

    // The pieces, for tests.
    PrompterTextView* textView() const { return m_text; }
    ReadingLineStrip* readingLine() const { return m_line; }
    SidePanelView* sidePanel() const { return m_panel; }
    BottomBarView* bottomBar() const { return m_bar; }
    CapsuleLabel* toast() const { return m_toast; }
    CapsuleLabel* heardWords() const { return m_heard; }
    CapsuleLabel* voiceStatus() const { return m_voiceStatus; }
    CountdownView* countdown() const { return m_countdown; }
    NextLineCueView* nextLineCue() const { return m_cue; }
    CameraVignetteView* vignette() const { return m_vignette; }
    QDialog* sheet() const { return m_sheet; }
    bool filtersKeys() const { return m_filter != nullptr; }
    // Ends at once the side panel's and the vignette's move to a new bar height (tests).
    void finishPaddingChange();

    // Distance a press must travel before it drags the text.
    static constexpr double kTextDragThreshold = 2;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class ReadingKeyFilter;

    void connectEngine();
    void appear();
    void disappear();
    void installFilter();
    void removeFilter();
    // The filter's view of a key of this window; true when it was used up.
    bool filterKey(int key, Qt::KeyboardModifiers modifiers);

    void refreshTextInputs();
    // Where the text column stands in this window, and the text laid out to it.
    ReadingLayout::Column column() const;
    void fitColumn();
    void refreshTheme();
    void placeText();
    void placeLine();
    void refreshLineOpacity(bool animated);
    void placePanel();
    void placeBar();
    void refreshTop();
    void placeTop();
    void refreshToast();
    void placeToast();
    void refreshCue();
    void placeCue();
    void refreshVignette();
    void placeCountdown();
    void refreshPerFrame();
    void openSheet();

    std::unique_ptr<ReadingScreen> m_screen;
    Parts m_parts;
    PrompterEngine& m_engine;

    // Holds the text above the bar, so that the moving text never makes the bar draw again.
    QWidget* m_textArea = nullptr;
    PrompterTextView* m_text = nullptr;
    ReadingLineStrip* m_line = nullptr;
    RecordingBadge* m_topBadge = nullptr;
    CapsuleLabel* m_heard = nullptr;
    CapsuleLabel* m_voiceStatus = nullptr;
    CountdownView* m_countdown = nullptr;
    SidePanelView* m_panel = nullptr;
    CameraVignetteView* m_vignette = nullptr;
    NextLineCueView* m_cue = nullptr;
    BottomBarView* m_bar = nullptr;
    CapsuleLabel* m_toast = nullptr;

    ReadingKeyFilter* m_filter = nullptr;
    QPointer<QDialog> m_sheet;
    // The bar height the side panel and the vignette keep clear of, moving to a new one.
    QVariantAnimation m_padding;
    double m_panelPadding = 0;
    bool m_paddingPlaced = false;
    QColor m_background = Qt::black;
    QColor m_textColor = Qt::white;

    // The text drag: where the press was, and whether it became a drag.
    std::optional<QPointF> m_press;
    // The next-line cue is looked up again only when the reading word changes.
    std::optional<int> m_cueWord;
    std::optional<OwnLine> m_ownLine;
};

} // namespace lisorel
