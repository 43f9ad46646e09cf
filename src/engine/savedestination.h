#pragma once

#include <QString>

#include <optional>

namespace lisorel {

// The questions of the save dialogue of a finished take. Each one is modal:
// it returns when the user has answered. The real ones are windows
// (engine/ui/savedialogs.h); tests answer from a script.
class SaveDialogs {
public:
    // The answers to "Abandonner cet enregistrement ?"; none when it was
    // closed without one (the application quitting), which abandons nothing.
    enum class AbandonAnswer { ChooseName, Abandon, None };

    virtual ~SaveDialogs() = default;
    // The save panel "Enregistrer la vidéo", opened in `folder` (the home folder
    // when it is empty or missing) with `fileName` in its name field; the path
    // chosen, or none when the user closed it.
    virtual std::optional<QString> choosePath(const QString& fileName, const QString& folder) = 0;
    // An alert with the reason a save failed.
    virtual void showError(const QString& message) = 0;
    // "Abandonner cet enregistrement ?", "Choisir un nom" being the default.
    virtual AbandonAnswer confirmAbandon() = 0;
    // Closes the window shown, if any, without an answer; from then on every
    // question has none and shows nothing (the application quits).
    virtual void callOff() = 0;
};

// The first of the user's movie folders; empty when there is none.
QString moviesFolder();
// Where the save panel opens: the movies folder, made when it is missing (a new
// user may have none yet); the home folder when it cannot be made.
QString savePanelFolder();

// Moves the movie to `destination`. A file already there is replaced only once
// the new one is complete beside it (a rename over it, after a copy to a
// temporary name in that folder when the two lie on different file systems),
// so a failure loses neither. none on success, else a French reason; the movie
// is then still where it was.
std::optional<QString> moveMovie(const QString& movie, const QString& destination);

// Keeps the movie without asking anyone: under `suggestedName` + ".mov" in the
// movies folder, numbered "… (2).mov" and so on when the name is taken. Returns
// where the movie lies now: there, or where it was when it could not go there
// (the takes folder: the next start moves it, see recoverLeftTakes).
QString keepMovie(const QString& movie, const QString& suggestedName);
// What the user reads when a take's movie stayed at `path`, in the takes
// folder, because the movies folder could not take it.
QString movieLeftInTakesFolderText(const QString& path);

// Asks where the take's movie goes, under `suggestedName` + ".mov" in the
// save panel's folder, and moves it there; a failed move shows its reason and asks
// again. Closing the panel asks whether to abandon the take: only "Abandonner"
// deletes the movie and returns none; a question left without an answer keeps
// the movie as keepMovie does. Otherwise returns where the movie now is.
std::optional<QString> askSaveDestination(SaveDialogs& dialogs, const QString& movie, const QString& suggestedName);

} // namespace lisorel
