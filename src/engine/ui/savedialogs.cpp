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
    panel.setDefaultSuffix(QStringLiteral("mov"));
    if (!folder.isEmpty() && QDir(folder).exists())
        panel.setDirectory(folder);
    panel.selectFile(fileName);
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
        auto* message = new QLabel(QStringLiteral("Nom (modifiable) et emplacement de l'enregistrement"), &panel);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    panel.show();
    panel.raise();
    panel.activateWindow();
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

void WindowSaveDialogs::showError(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, kTitle, message, QMessageBox::Ok, m_parent.data());
    box.setObjectName(QLatin1String(errorName));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool WindowSaveDialogs::confirmAbandon()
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
    box.setEscapeButton(choose);
    box.exec();
    return box.clickedButton() == abandon;
}

} // namespace lisorel
