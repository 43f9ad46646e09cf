#pragma once

#include "base/services.h"
#include "derush/derushviewmodel.h"
#include "derush/ui/qtderushdialogs.h"
#include "derush/ui/qtderushplayer.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QGraphicsVideoItem;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace lisorel {

class CutBar;
class NotesColumn;
class ReadTextPanel;
class RoundedPanel;
class VideoView;

struct DerushWindowOptions {
    DerushDialogs* dialogs = nullptr; // the desktop's dialogs when none
    QtDerushDialogs::Alert alert;     // the alert style of those dialogs
};

// The content of a "derush" window: one take of the recordings library, its
// movie with our own transport controls, the text read during it and its notes.
class DerushWindow final : public QWidget {
    Q_OBJECT
public:
    // A library of the window's own (the process's recordings, in the application).
    DerushWindow(Services services, std::unique_ptr<DerushLibrary> library, QUuid recordingID,
                 DerushWindowOptions options = {}, QWidget* parent = nullptr);
    DerushWindow(Services services, DerushLibrary& library, QUuid recordingID, DerushWindowOptions options = {},
                 QWidget* parent = nullptr);
    ~DerushWindow() override;

    DerushViewModel& model() { return *m_model; }
    QtDerushPlayer* player() const { return m_player; }
    CutBar* cutBar() const { return m_cutBar; }
    NotesColumn* notesColumn() const { return m_notes; }
    ReadTextPanel* readTextPanel() const { return m_readText; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // `library`, or `ownLibrary` when it is null.
    DerushWindow(Services services, std::unique_ptr<DerushLibrary> ownLibrary, DerushLibrary* library,
                 QUuid recordingID, DerushWindowOptions options, QWidget* parent);
    QWidget* buildLeftColumn();
    QWidget* buildPlayerArea();
    QWidget* buildKindButtons();
    QWidget* buildPendingForm();
    void refreshRecording();
    void refreshCapture();
    void refreshTime();
    void refreshPlayer();

    std::unique_ptr<DerushLibrary> m_ownLibrary;
    std::unique_ptr<QtDerushDialogs> m_ownDialogs;
    std::unique_ptr<DerushViewModel> m_model;
    QPointer<QtDerushPlayer> m_player;

    QStackedWidget* m_pages = nullptr;
    QSplitter* m_splitter = nullptr;
    QLabel* m_title = nullptr;
    QStackedWidget* m_playerPages = nullptr;
    VideoView* m_video = nullptr;
    QGraphicsVideoItem* m_videoItem = nullptr;
    QToolButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_clock = nullptr;
    QSlider* m_volume = nullptr;
    QWidget* m_kindRow = nullptr;
    QPushButton* m_cutButton = nullptr;
    QPushButton* m_cancelCut = nullptr;
    CutBar* m_cutBar = nullptr;
    RoundedPanel* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_formHeading = nullptr;
    QPlainTextEdit* m_formEditor = nullptr;
    ReadTextPanel* m_readText = nullptr;
    NotesColumn* m_notes = nullptr;
    bool m_shown = false;
};

} // namespace lisorel
