/*
 * Reports failed writes of the scripts and of the recordings library, and guards the closing of
 * the last main window against losing changes. SaveProblemAlerts listens to both stores and keeps
 * one flag for each, so that a lasting failure is told once. mayCloseWithUnsavedChanges() works on
 * request instead: it first writes what still waits, then looks for a reason why something stayed
 * unwritten, and asks the user only if it finds one.
 */
#include "app/ui/unsavedchanges.h"

#include "app/ui/alerts.h"
#include "app/ui/mainwindow.h"
#include "base/writeproblem.h"

#include <QApplication>
#include <QTimer>

namespace lisorel {

namespace {

const QString kKept = QStringLiteral(
    " Tant que le problème dure, tes modifications restent dans Lisorel : garde sa fenêtre ouverte, elles seront "
    "enregistrées dès qu'une sauvegarde réussira.");

// Why the library's last write failed, or none.
std::optional<QString> libraryProblem(const RecordingsStore& recordings)
{
    // Without a library file path no problem is reported, even after a failed save.
    if (recordings.libraryFile().isEmpty() || !recordings.lastSaveFailed())
        return std::nullopt;
    return writeProblemText(recordings.libraryFile());
}

} // namespace

SaveProblemAlerts::SaveProblemAlerts(Application& application, std::function<QWidget*()> window, QObject* parent)
    : QObject(parent), m_application(application), m_window(std::move(window))
{
    connect(&application.store(), &ScriptStore::writeProblemChanged, this, &SaveProblemAlerts::scriptsChanged);
    connect(&application.recordings(), &RecordingsStore::saveOutcomeChanged, this,
            &SaveProblemAlerts::libraryChanged);
    // A failure from before the connections were made has sent its signal already; these two calls
    // pick it up.
    scriptsChanged();
    libraryChanged();
}

void SaveProblemAlerts::scriptsChanged()
{
    const auto& problem = m_application.store().writeProblem();
    if (problem && !m_scriptsTold)
        tell(QStringLiteral("Tes textes ne peuvent pas être enregistrés : "), *problem);
    // The flag follows the problem: calls that find a problem, a problem, none and a problem again
    // show an alert at the first and the fourth.
    m_scriptsTold = problem.has_value();
}

void SaveProblemAlerts::libraryChanged()
{
    const auto problem = libraryProblem(m_application.recordings());
    if (problem && !m_libraryTold)
        tell(QStringLiteral("Ta bibliothèque d'enregistrements ne peut pas être enregistrée : "), *problem);
    m_libraryTold = problem.has_value();
}

void SaveProblemAlerts::tell(const QString& what, const QString& reason)
{
    // Shown from the event loop: the failing write is still on its way out of
    // the store, which the alert's own loop must not enter again.
    QTimer::singleShot(0, this, [this, message = what + reason + QStringLiteral(".") + kKept] {
        // The window is looked up when the timer fires, not when the write failed, so one closed
        // in between is not used.
        if (QWidget* window = m_window ? m_window() : nullptr)
            showAlert(window, QStringLiteral("Enregistrement impossible"), message,
                      {{QStringLiteral("OK"), QMessageBox::AcceptRole}});
    });
}

bool mayCloseWithUnsavedChanges(QWidget* window, Application& application)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<MainWindow*>(widget);
        if (other && other != window && other->isVisible())
            return true; // the changes stay in memory and on screen there
    }
    ScriptStore& store = application.store();
    // Flushing has to come before the checks below, or changes that were merely waiting would
    // count as unsaved.
    store.flushPendingWrites();
    RecordingsStore& recordings = application.recordings();
    if (recordings.lastSaveFailed())
        recordings.save(); // the folder may have come back meanwhile
    recordings.flush();
    std::optional<QString> reason = store.hasUnsavedChanges() ? store.writeProblem() : std::nullopt;
    // Unsaved changes without a recorded problem still need a reason here, or the window would
    // close without asking.
    if (!reason && store.hasUnsavedChanges())
        reason = writeProblemText(store.indexPath());
    // One reason is shown at most: the library's is looked up only when the scripts gave none.
    if (!reason)
        reason = libraryProblem(recordings);
    if (!reason)
        return true;
    const QString message = QStringLiteral("Tes dernières modifications n'ont pas pu être enregistrées : ") + *reason
        + QStringLiteral(". Si tu fermes cette fenêtre, elles seront perdues. Annule pour garder ton texte ouvert le "
                         "temps de régler le problème.");
    // The button at index 1 lets the window close; any other result keeps it open.
    return showAlert(window, QStringLiteral("Modifications non enregistrées"), message,
                     {{QStringLiteral("Annuler"), QMessageBox::RejectRole},
                      {QStringLiteral("Fermer sans enregistrer"), QMessageBox::DestructiveRole}})
        == 1;
}

} // namespace lisorel
