#pragma once

#include "engine/savedestination.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace lisorel {

// The save dialogue of a take as application-modal windows: a file dialog for
// QuickTime movies and two message boxes. A window closed without an answer
// (the application quitting) answers none.
class WindowSaveDialogs final : public SaveDialogs {
public:
    // Windows open over `parent` when given (it may go away meanwhile).
    explicit WindowSaveDialogs(QWidget* parent = nullptr);

    std::optional<QString> choosePath(const QString& fileName, const QString& folder) override;
    void showError(const QString& message) override;
    AbandonAnswer confirmAbandon() override;
    void callOff() override;

    // Object names of the windows, for tests that drive them.
    static constexpr const char* panelName = "takeSavePanel";
    static constexpr const char* errorName = "takeSaveError";
    static constexpr const char* abandonName = "takeAbandonQuestion";

private:
    // Shows `dialog` modally unless called off; false when it was not shown
    // or was called off meanwhile.
    bool run(QDialog& dialog);

    QPointer<QWidget> m_parent;
    QPointer<QDialog> m_shown;
    bool m_calledOff = false;
};

} // namespace lisorel
