#pragma once

#include <QString>

#include <optional>

namespace lisorel {

// The modal questions of the derush window, asked by its model.
class DerushDialogs {
public:
    virtual ~DerushDialogs() = default;
    // The movie the user points a take at ("Choisis la vidéo de cette prise");
    // none when cancelled.
    virtual std::optional<QString> chooseMovie() = 0;
    // Where to write an export: the proposed name in `folder` (empty: the
    // dialog's own default); none when cancelled.
    virtual std::optional<QString> chooseExportFile(const QString& proposedName, const QString& folder) = 0;
    virtual void alert(const QString& title, const QString& message) = 0;
};

} // namespace lisorel
