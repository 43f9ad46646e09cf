#pragma once

#include "engine/savedestination.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace lisorel::test {

// Save dialogs answered from a script: each panel takes the next path (none:
// the user closes it), each abandon question the next answer. Runs out as a
// closed panel and "Abandonner", so a test never loops for ever. Once called
// off, nothing more is shown and nothing answered.
class ScriptedSaveDialogs final : public SaveDialogs {
public:
    std::deque<std::optional<QString>> paths;
    std::deque<AbandonAnswer> abandonAnswers;

    // What the user was shown.
    std::vector<std::pair<QString, QString>> panels; // (file name, folder)
    QStringList errors;
    int abandonQuestions = 0;
    bool calledOff = false;
    // Runs while the next panel is up, before it answers (a quit meanwhile).
    std::function<void()> whilePanelShown;

    std::optional<QString> choosePath(const QString& fileName, const QString& folder) override
    {
        if (calledOff)
            return std::nullopt;
        panels.emplace_back(fileName, folder);
        if (whilePanelShown)
            std::exchange(whilePanelShown, nullptr)();
        if (calledOff || paths.empty())
            return std::nullopt;
        std::optional<QString> path = paths.front();
        paths.pop_front();
        return path;
    }
    void showError(const QString& message) override
    {
        if (!calledOff)
            errors.push_back(message);
    }
    AbandonAnswer confirmAbandon() override
    {
        if (calledOff)
            return AbandonAnswer::None;
        ++abandonQuestions;
        if (abandonAnswers.empty())
            return AbandonAnswer::Abandon;
        const AbandonAnswer answer = abandonAnswers.front();
        abandonAnswers.pop_front();
        return answer;
    }
    void callOff() override { calledOff = true; }
};

} // namespace lisorel::test
