#pragma once

#include "engine/prompterengine.h"
#include "recording/recordingactions.h"
#include "recording/takecardmodel.h"
#include "recording/ui/viewstyle.h"

#include <QDialog>
#include <QLocale>
#include <QTimeZone>

class QPushButton;
class QVBoxLayout;

namespace lisorel {

// The card over the reading screen right after a take was saved: the video and
// where it lies, the témoin of the call when one came, and what to do for the
// editing, in numbered steps. Draws again when the session's témoin news or
// the library change.
class TakeCardView : public SheetDialog {
    Q_OBJECT
public:
    TakeCardView(Services services, FinishedTake take, RecordingsStore& store, TemoinAnnouncements& temoins,
                 RecordingActions actions, QWidget* parent = nullptr);

    void setDateFormat(QLocale locale, QTimeZone zone);
    TakeCardModel& model() { return *m_model; }
    QPushButton* button(const QString& text) const;
    // The step titles shown, with their numbers ("1 Ta vidéo").
    QStringList steps() const;

private:
    void rebuild();
    QVBoxLayout* addStep(QVBoxLayout* column, int number, const QString& title);

    TakeCardModel* m_model;
    RecordingActions m_actions;
    QLocale m_locale;
    QTimeZone m_zone;
};

// Adds each take the engine finishes to the library and shows its card. The
// reading screen calls it once with its window.
void presentTakeCards(Services services, PrompterEngine& engine, RecordingsStore& store, TemoinAnnouncements& temoins,
                      RecordingActions actions, QWidget* window);

} // namespace lisorel
