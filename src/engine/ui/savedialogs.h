#pragma once

#include "engine/savedestination.h"

#include <QPointer>
#include <QWidget>

namespace lisorel {

// The save dialogue of a take as application-modal windows: a file dialog for
// QuickTime movies and two message boxes.
class WindowSaveDialogs final : public SaveDialogs {
public:
    // Windows open over `parent` when given (it may go away meanwhile).
    explicit WindowSaveDialogs(QWidget* parent = nullptr);

    std::optional<QString> choosePath(const QString& fileName, const QString& folder) override;
    void showError(const QString& message) override;
    bool confirmAbandon() override;

    // Object names of the windows, for tests that drive them.
    static constexpr const char* panelName = "takeSavePanel";
    static constexpr const char* errorName = "takeSaveError";
    static constexpr const char* abandonName = "takeAbandonQuestion";

private:
    QPointer<QWidget> m_parent;
};

} // namespace lisorel
