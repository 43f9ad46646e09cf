/*
 * Shows the save questions as Qt windows, each living on the stack of the method that asks it. All
 * three go through run(), which blocks in a nested event loop and records the open window in
 * m_shown. That loop lets callOff() be called while a question is waiting: it closes the window,
 * and from then on run() refuses to show another. A called-off question therefore returns like an
 * unanswered one.
 */
#include "engine/ui/savedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace lisorel {

namespace {
const QString kTitle = QStringLiteral("Enregistrer la vidéo");
}

WindowSaveDialogs::WindowSaveDialogs(QWidget* parent) : m_parent(parent) {}

std::optional<QString> WindowSaveDialogs::choosePath(const QString& fileName, const QString& folder)
{
    QFileDialog panel(m_parent.data(), kTitle);
    panel.setObjectName(QLatin1String(panelName));
    panel.setWindowModality(Qt::ApplicationModal);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    // Our own dialog everywhere, so that it can carry the message below.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setNameFilter(QStringLiteral("Vidéo QuickTime (*.mov)"));
    // A name typed without an extension gets this one: "cours" is returned as "cours.mov".
    panel.setDefaultSuffix(QStringLiteral("mov"));
    // Never the program's working folder: the home folder when there is no other.
    panel.setDirectory(!folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath());
    panel.selectFile(fileName);
    // The layout belongs to Qt's own dialog. If it is not a grid, the panel simply lacks the
    // message, which otherwise takes a new row across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
        auto* message = new QLabel(QStringLiteral("Nom (modifiable) et emplacement de l'enregistrement"), &panel);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Cancelled and called off look the same here. The caller tells them apart with
    // confirmAbandon(), which answers None once called off.
    if (!run(panel) || panel.result() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

void WindowSaveDialogs::showError(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, kTitle, message, QMessageBox::Ok, m_parent.data());
    box.setObjectName(QLatin1String(errorName));
    box.setWindowModality(Qt::ApplicationModal);
    run(box);
}

SaveDialogs::AbandonAnswer WindowSaveDialogs::confirmAbandon()
{
    QMessageBox box(QMessageBox::Question, kTitle, QStringLiteral("Abandonner cet enregistrement ?"),
                    QMessageBox::NoButton, m_parent.data());
    box.setObjectName(QLatin1String(abandonName));
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(QStringLiteral(
        "La vidéo n'a pas été enregistrée. Si tu abandonnes, elle sera définitivement supprimée."));
    QPushButton* choose = box.addButton(QStringLiteral("Choisir un nom"), QMessageBox::AcceptRole);
    QPushButton* abandon = box.addButton(QStringLiteral("Abandonner"), QMessageBox::DestructiveRole);
    box.setDefaultButton(choose);
    // Escape and the window's close button count as "Choisir un nom", so the movie is deleted only
    // after a click on "Abandonner".
    box.setEscapeButton(choose);
    // A question that returns with no button clicked was not answered.
    if (!run(box) || !box.clickedButton())
        return AbandonAnswer::None;
    return box.clickedButton() == abandon ? AbandonAnswer::Abandon : AbandonAnswer::ChooseName;
}

void WindowSaveDialogs::callOff()
{
    // The flag is never reset: this object asks nothing more afterwards.
    m_calledOff = true;
    if (m_shown)
        m_shown->reject();
}

bool WindowSaveDialogs::run(QDialog& dialog)
{
    if (m_calledOff)
        return false;
    m_shown = &dialog;
    // The window must be visible before it can be raised and activated. Its modality has to be set
    // by the caller beforehand, because it takes effect when the window is shown.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    dialog.exec();
    // The dialog belongs to the caller and dies soon after, so a later callOff() must find nothing
    // to close.
    m_shown = nullptr;
    return !m_calledOff;
}

} // namespace lisorel
