#pragma once

#include "recording/recordingactions.h"
#include "recording/recordingdetailmodel.h"
#include "recording/ui/viewstyle.h"

#include <QDialog>
#include <QMessageBox>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>


class QPushButton;
class QVBoxLayout;

namespace lisorel {

// The sheet over the main window that shows one library entry: its facts,
// where its movie is, what can be done with an own take, the témoin block and
// the removal behind a confirmation. It holds only the entry's id and draws
// again on every change of the library.
class RecordingDetailView : public SheetDialog {
    Q_OBJECT
public:
    RecordingDetailView(RecordingsStore& store, QUuid recordingID, RecordingActions actions,
                        QWidget* parent = nullptr);
    ~RecordingDetailView() override;

    // Locale and time zone of the dates (tests set them).
    void setDateFormat(QLocale locale, QTimeZone zone);

    RecordingDetailModel& model() { return *m_model; }
    // The confirmation while it is shown.
    QMessageBox* confirmation() const { return m_confirmation; }
    QPushButton* button(const QString& text) const;

    static QString movedText() { return QStringLiteral("Le fichier n'est plus à cet endroit (déplacé ou supprimé)."); }

private:
    void rebuild();
    void build(QVBoxLayout* column, const Recording& r);
    void buildOwnTake(QVBoxLayout* column, const Recording& r);
    void confirmRemoval();
    QString moviePath(const Recording& r) const;

    RecordingDetailModel* m_model;
    RecordingActions m_actions;
    QLocale m_locale;
    QTimeZone m_zone;
    QPointer<QWidget> m_temoinBlock;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace lisorel
