#pragma once

#include "derush/derushdialogs.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace lisorel {

// The derush window's questions as the desktop's file dialogs and alerts.
class QtDerushDialogs final : public DerushDialogs {
public:
    // Shows an alert with a title and a message (the application's own style).
    using Alert = std::function<void(QWidget* parent, const QString& title, const QString& message)>;

    explicit QtDerushDialogs(QWidget* parent, Alert alert = {});

    std::optional<QString> chooseMovie() override;
    std::optional<QString> chooseExportFile(const QString& proposedName, const QString& folder) override;
    void alert(const QString& title, const QString& message) override;

private:
    QPointer<QWidget> m_parent;
    Alert m_alert;
};

} // namespace lisorel
