/*
 * Asks for a movie or an export path through Qt's modal file dialogs and turns a cancelled dialog
 * into an empty optional. Alerts go to the callback given at construction, or to a message box
 * when there is none.
 */
#include "derush/ui/qtderushdialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace lisorel {

QtDerushDialogs::QtDerushDialogs(QWidget* parent, Alert alert) : m_parent(parent), m_alert(std::move(alert)) {}

std::optional<QString> QtDerushDialogs::chooseMovie()
{
    const QString path = QFileDialog::getOpenFileName(
        m_parent, QStringLiteral("Choisis la vidéo de cette prise"), QString(),
        QStringLiteral("Vidéos (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.MOV *.MP4)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> QtDerushDialogs::chooseExportFile(const QString& proposedName, const QString& folder)
{
    // Without a folder the bare name is passed and Qt picks the starting place; "/tmp" with
    // "notes.txt" starts at "/tmp/notes.txt".
    const QString start = folder.isEmpty() ? proposedName : QDir(folder).filePath(proposedName);
    const QString path = QFileDialog::getSaveFileName(m_parent, QStringLiteral("Exporter les notes"), start);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void QtDerushDialogs::alert(const QString& title, const QString& message)
{
    if (m_alert) {
        m_alert(m_parent, title, message);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok, m_parent);
    // Otherwise a title that looks like HTML would be rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(message);
    box.exec();
}

} // namespace lisorel
