#pragma once

#include "engine/savedestination.h"

#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace lisorel::test {

// Save dialogs answered from a script: each panel takes the next path (none:
// the user closes it), each abandon question the next answer. Runs out as a
// closed panel and "Abandonner", so a test never loops for ever.
class ScriptedSaveDialogs final : public SaveDialogs {
public:
    std::deque<std::optional<QString>> paths;
    std::deque<bool> abandonAnswers;

    // What the user was shown.
    std::vector<std::pair<QString, QString>> panels; // (file name, folder)
    QStringList errors;
    int abandonQuestions = 0;

    std::optional<QString> choosePath(const QString& fileName, const QString& folder) override
    {
        panels.emplace_back(fileName, folder);
        if (paths.empty())
            return std::nullopt;
        std::optional<QString> path = paths.front();
        paths.pop_front();
        return path;
    }
    void showError(const QString& message) override { errors.push_back(message); }
    bool confirmAbandon() override
    {
        ++abandonQuestions;
        if (abandonAnswers.empty())
            return true;
        const bool answer = abandonAnswers.front();
        abandonAnswers.pop_front();
        return answer;
    }
};

} // namespace lisorel::test
