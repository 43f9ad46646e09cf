/*
 * Moves a finished take's movie to the place the user picks and words each failure in French.
 * askSaveDestination loops over the SaveDialogs questions and hands the chosen path to moveMovie,
 * which renames the file or, between file systems, goes through copyAcross. When a question gets
 * no answer, keepMovie finds a free name in the movies folder and uses the same moveMovie. An
 * empty optional from moveMovie means success, whereas askSaveDestination returns an empty one
 * only for an abandoned take.
 */
#include "engine/savedestination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lisorel {

namespace {

// Why a file operation failed, for the user.
QString reasonText(int error)
{
    // Errors that mean the same to the user share a sentence, such as a full disk and an exhausted
    // quota. The sentences have no final period because failure() adds it.
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("tu n'as pas le droit d'écrire dans ce dossier");
    case EROFS:
        return QStringLiteral("ce disque est en lecture seule");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("il n'y a plus assez de place sur ce disque");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("ce dossier n'existe pas");
    case EISDIR:
        return QStringLiteral("un dossier porte déjà ce nom");
    case EFBIG:
        return QStringLiteral("la vidéo est trop grosse pour ce disque");
    case ENAMETOOLONG:
        return QStringLiteral("ce nom est trop long");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString failure(const QString& reason)
{
    return QStringLiteral("Impossible d'enregistrer la vidéo à cet endroit : ") + reason + QLatin1Char('.');
}

// Copies the movie beside the destination and renames the copy over it.
std::optional<QString> copyAcross(const QString& movie, const QString& destination)
{
    QFile source(movie);
    if (!source.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("la vidéo n'a pas pu être lue"));
    // QSaveFile writes to a temporary file and puts it at the destination only in commit(), so a
    // file already there stays whole if the copy stops halfway.
    QSaveFile target(destination);
    // Without the fallback, open() fails when no temporary file can be made, instead of writing
    // straight over the existing file.
    target.setDirectWriteFallback(false);
    if (!target.open(QIODevice::WriteOnly))
        return failure(reasonText(errno ? errno : EACCES));
    // The copy goes through one 1 MiB buffer, so memory use does not grow with the movie. Its
    // contents need no initial value: only the bytes just read are written.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(chunk.data(), chunk.size());
        if (read < 0) {
            target.cancelWriting();
            return failure(QStringLiteral("la vidéo n'a pas pu être lue"));
        }
        if (read == 0)
            break;
        if (target.write(chunk.constData(), read) != read) {
            // The error is taken before cancelWriting(), whose own file operations may change
            // errno.
            const int error = errno ? errno : ENOSPC;
            target.cancelWriting();
            return failure(reasonText(error));
        }
    }
    if (!target.commit())
        return failure(reasonText(errno ? errno : EIO));
    // The movie is safe at its place; the temporary one may go.
    source.close();
    // Deleting comes last: each failure above returns with the movie still in its first place, as
    // moveMovie promises.
    QFile::remove(movie);
    return std::nullopt;
}

} // namespace

QString moviesFolder()
{
    // value(0) gives an empty string when the list is empty, and callers test for that.
    return QStandardPaths::standardLocations(QStandardPaths::MoviesLocation).value(0);
}

QString savePanelFolder()
{
    const QString movies = moviesFolder();
    // mkpath also succeeds when the folder already exists.
    if (!movies.isEmpty() && QDir().mkpath(movies))
        return movies;
    return QDir::homePath();
}

std::optional<QString> moveMovie(const QString& movie, const QString& destination)
{
    const QFileInfo target(destination);
    if (target.isDir())
        return failure(reasonText(EISDIR));
    // Choosing the movie's own place, even through a symbolic link, is a success with nothing to
    // move. canonicalFilePath() is empty for a missing file, hence the exists() test first.
    if (target.exists() && QFileInfo(movie).canonicalFilePath() == target.canonicalFilePath())
        return std::nullopt;
    // rename() replaces an existing file in one step, never leaving it missing.
    if (std::rename(QFile::encodeName(movie).constData(), QFile::encodeName(destination).constData()) == 0)
        return std::nullopt;
    const int error = errno;
    // EXDEV means the two paths lie on different file systems, where rename cannot work; the bytes
    // have to be copied.
    if (error == EXDEV)
        return copyAcross(movie, destination);
    return failure(reasonText(error));
}

QString keepMovie(const QString& movie, const QString& suggestedName)
{
    const QString movies = moviesFolder();
    std::optional<QString> problem;
    QString path;
    if (movies.isEmpty() || !QDir().mkpath(movies)) {
        problem = movies.isEmpty() ? QStringLiteral("aucun dossier Vidéos")
                                   : movies + QStringLiteral(" ne peut pas être créé");
    } else {
        const QDir folder(movies);
        path = folder.filePath(suggestedName + QStringLiteral(".mov"));
        // With "Cours.mov" and "Cours (2).mov" present, the loop stops at "Cours (3).mov". Both
        // values go into one arg call, so a "%2" inside the suggested name is not taken for a
        // placeholder.
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = folder.filePath(QStringLiteral("%1 (%2).mov").arg(suggestedName, QString::number(n)));
        problem = moveMovie(movie, path);
    }
    if (!problem)
        return path;
    // Said here too, for a take kept while the program quits.
    qWarning("Lisorel: %s (%s)", qPrintable(movieLeftInTakesFolderText(movie)), qPrintable(*problem));
    return movie;
}

QString movieLeftInTakesFolderText(const QString& path)
{
    return QStringLiteral("Ton dossier Vidéos n'a pas pu recevoir la vidéo : elle reste pour l'instant dans ")
        + QDir::toNativeSeparators(path)
        + QStringLiteral(" et ira dans ton dossier Vidéos au prochain démarrage de Lisorel.");
}

std::optional<QString> askSaveDestination(SaveDialogs& dialogs, const QString& movie, const QString& suggestedName)
{
    const QString fileName = suggestedName + QStringLiteral(".mov");
    const QString folder = savePanelFolder();
    // The loop ends in one of three ways: a move that worked, an explicit abandon, or a question
    // without an answer. After a failed move the panel opens again with the same suggested name
    // and folder.
    for (;;) {
        if (const std::optional<QString> path = dialogs.choosePath(fileName, folder); path && !path->isEmpty()) {
            const QString destination = QFileInfo(*path).absoluteFilePath();
            if (const std::optional<QString> error = moveMovie(movie, destination)) {
                dialogs.showError(*error);
                continue;
            }
            return destination;
        }
        switch (dialogs.confirmAbandon()) {
        case SaveDialogs::AbandonAnswer::ChooseName:
            // This leaves only the switch, so the loop opens the panel again.
            break;
        case SaveDialogs::AbandonAnswer::Abandon:
            QFile::remove(movie);
            return std::nullopt;
        case SaveDialogs::AbandonAnswer::None:
            // Once the dialogs are called off every question comes back unanswered, so this return
            // is what keeps the loop from spinning while the program quits.
            return keepMovie(movie, suggestedName);
        }
    }
}

} // namespace lisorel
