/*
 * Checks where a finished movie ends up once the save panel has been answered or closed, and what
 * survives when the move fails. Most tests queue answers in the scripted dialogs, pass a small
 * file to askSaveDestination, then look at the returned path, the recorded panels and errors, and
 * the folders themselves. The two tests across file systems call moveMovie directly, because a
 * rename cannot cross that border and the bytes have to be copied. Throughout, the movie must be
 * at its destination or still at its source, unless the user abandoned it.
 */
#include "engine/savedestination.h"

#include "support/scriptedsavedialogs.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace lisorel::test {
namespace {

constexpr auto ChooseName = SaveDialogs::AbandonAnswer::ChooseName;
constexpr auto Abandon = SaveDialogs::AbandonAnswer::Abandon;

class SaveDestinationTest : public ::testing::Test {
protected:
    // A temporary movie as the camera leaves it.
    QString makeMovie(const QString& folder, const QByteArray& data = QByteArrayLiteral("movie"))
    {
        const QString path = folder + QStringLiteral("/lisorel-take.mov");
        writeFile(path, data);
        return path;
    }
    // Hidden files are listed too, so that a working copy left behind under a dot name would show
    // up in the comparisons.
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TempFolder temp;
    TempFolder target;
    ScriptedSaveDialogs dialogs;
};

TEST_F(SaveDestinationTest, ConfirmedNameMovesTheMovieThere)
{
    const QString movie = makeMovie(temp.path());
    const QString chosen = target.file(QStringLiteral("Mon discours — prise 1.mov"));
    dialogs.paths = {chosen};
    // The suggestion is passed without an extension; the panel is expected to receive it with
    // ".mov" added.
    EXPECT_EQ(askSaveDestination(dialogs, movie, QStringLiteral("Mon discours — prise 1")), chosen);
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_EQ(readFile(chosen), QByteArrayLiteral("movie"));
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels[0].first, QStringLiteral("Mon discours — prise 1.mov"));
    EXPECT_EQ(dialogs.panels[0].second, moviesFolder());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_EQ(dialogs.abandonQuestions, 0);
}

TEST_F(SaveDestinationTest, ANewUsersPanelOpensInAMoviesFolderMadeForItOrAtHome)
{
    // No movies folder yet; then a file where it should be, so that none can be made.
    const QString movies = moviesFolder();
    // Stops the test before the recursive removals below if the movies folder does not lie under
    // homeFolder().
    ASSERT_TRUE(movies.startsWith(homeFolder()));
    QDir(movies).removeRecursively();
    struct Case {
        bool blocked;
        QString expected;
    };
    for (const Case& c : {Case{false, movies}, Case{true, QDir::homePath()}}) {
        // The path may hold a folder or a plain file from the step before; the first call removes
        // a folder, the second a file.
        QDir(movies).removeRecursively();
        QFile::remove(movies);
        if (c.blocked)
            writeFile(movies, "not a folder");
        dialogs.panels.clear();
        dialogs.paths = {target.file(QStringLiteral("prise.mov"))};
        ASSERT_TRUE(askSaveDestination(dialogs, makeMovie(temp.path()), QStringLiteral("prise")));
        ASSERT_EQ(dialogs.panels.size(), 1u);
        EXPECT_EQ(dialogs.panels[0].second, c.expected) << c.blocked;
        // In the unblocked case this shows that the folder was created, since it had been removed
        // just before the call.
        EXPECT_TRUE(QFileInfo(dialogs.panels[0].second).isDir()) << c.blocked;
    }
    QFile::remove(movies);
}

TEST_F(SaveDestinationTest, AnExistingFileIsReplacedInOneStep)
{
    const QString movie = makeMovie(temp.path(), QByteArrayLiteral("new take"));
    const QString chosen = target.file(QStringLiteral("prise.mov"));
    writeFile(chosen, QByteArrayLiteral("old take"));
    dialogs.paths = {chosen};
    EXPECT_EQ(askSaveDestination(dialogs, movie, QStringLiteral("prise")), chosen);
    EXPECT_EQ(readFile(chosen), QByteArrayLiteral("new take"));
    // The replaced file must be alone in the folder: nothing used on the way to replacing it may
    // remain.
    EXPECT_EQ(entries(target.path()), QStringList{QStringLiteral("prise.mov")});
}

TEST_F(SaveDestinationTest, ClosingThePanelAsksBeforeTheTakeIsAbandoned)
{
    const QString movie = makeMovie(temp.path());
    // Closed, "Choisir un nom", closed again, "Abandonner".
    dialogs.paths = {std::nullopt, std::nullopt};
    dialogs.abandonAnswers = {ChooseName, Abandon};
    // An empty result stands for an abandoned take, and the movie is deleted with it. ChooseName
    // brings the panel back, so two closings make two panels and two questions.
    EXPECT_EQ(askSaveDestination(dialogs, movie, QStringLiteral("prise")), std::nullopt);
    EXPECT_EQ(dialogs.panels.size(), 2u);
    EXPECT_EQ(dialogs.abandonQuestions, 2);
    EXPECT_FALSE(QFile::exists(movie));

    // "Choisir un nom", then a name: nothing is lost.
    const QString second = makeMovie(temp.path());
    dialogs.paths = {std::nullopt, target.file(QStringLiteral("b.mov"))};
    dialogs.abandonAnswers = {ChooseName};
    EXPECT_EQ(askSaveDestination(dialogs, second, QStringLiteral("prise")), target.file(QStringLiteral("b.mov")));
    EXPECT_TRUE(QFile::exists(target.file(QStringLiteral("b.mov"))));
}

TEST_F(SaveDestinationTest, AFailedMoveShowsWhyAndAsksAgainWithTheMovieKept)
{
    const QString movie = makeMovie(temp.path());
    QDir(target.path()).mkdir(QStringLiteral("dossier.mov"));
    const QString missing = target.file(QStringLiteral("absent/prise.mov"));
    // The order fixes which error comes first: a folder that bears the chosen name, then a parent
    // folder that does not exist, then a free name. That makes three panels and two errors.
    dialogs.paths = {target.file(QStringLiteral("dossier.mov")), missing, target.file(QStringLiteral("ok.mov"))};
    EXPECT_EQ(askSaveDestination(dialogs, movie, QStringLiteral("prise")), target.file(QStringLiteral("ok.mov")));
    ASSERT_EQ(dialogs.errors.size(), 2);
    EXPECT_EQ(dialogs.errors[0],
              QStringLiteral("Impossible d'enregistrer la vidéo à cet endroit : un dossier porte déjà ce nom."));
    EXPECT_EQ(dialogs.errors[1], QStringLiteral("Impossible d'enregistrer la vidéo à cet endroit : ce dossier "
                                                "n'existe pas."));
    EXPECT_EQ(dialogs.panels.size(), 3u);
    // The folder in the way must survive, neither replaced nor filled with the movie.
    EXPECT_TRUE(QFileInfo(target.file(QStringLiteral("dossier.mov"))).isDir());
    EXPECT_EQ(readFile(target.file(QStringLiteral("ok.mov"))), QByteArrayLiteral("movie"));
}

// A folder on another file system than the test's own, or none.
QString otherFileSystem(const QString& than)
{
    // Two paths share a file system when stat gives them the same st_dev. The result is empty when
    // either stat fails or the numbers are equal, and the callers then skip their test. The word
    // struct is needed because stat is also the name of a function.
    struct stat a {}, b {};
    if (::stat(QFile::encodeName(than).constData(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        return QString();
    return QStringLiteral("/dev/shm");
}

TEST_F(SaveDestinationTest, AcrossFileSystemsTheCopyIsRenamedOverTheOldFile)
{
    const QString shm = otherFileSystem(target.path());
    if (shm.isEmpty())
        GTEST_SKIP() << "no second file system";
    QTemporaryDir source(shm + QStringLiteral("/lisorel-XXXXXX"));
    ASSERT_TRUE(source.isValid());

    const QByteArray big((1 << 20) + 4096, 'm'); // more than one chunk of the copy
    const QString movie = makeMovie(source.path(), big);
    const QString chosen = target.file(QStringLiteral("prise.mov"));
    writeFile(chosen, QByteArrayLiteral("old take"));
    EXPECT_EQ(moveMovie(movie, chosen), std::nullopt);
    EXPECT_EQ(readFile(chosen), big);
    EXPECT_FALSE(QFile::exists(movie));
    // The copy is made on the target's side before it takes the name, so a leftover of it would be
    // listed here.
    EXPECT_EQ(entries(target.path()), QStringList{QStringLiteral("prise.mov")});
}

TEST_F(SaveDestinationTest, ACopyThatFailsHalfwayKeepsTheOldFileAndTheMovie)
{
    const QString shm = otherFileSystem(target.path());
    if (shm.isEmpty())
        GTEST_SKIP() << "no second file system";
    QTemporaryDir source(shm + QStringLiteral("/lisorel-XXXXXX"));
    // 256 << 10 is 262,144 bytes, four times the limit set below. The file is written before that
    // limit applies, as the limit would stop this write too.
    const QString movie = makeMovie(source.path(), QByteArray(256 << 10, 'm'));
    const QString chosen = target.file(QStringLiteral("prise.mov"));
    writeFile(chosen, QByteArrayLiteral("old take"));

    // A disk that fills up: writes past 64 KiB fail.
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that moveMovie can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers just the soft limit. The hard limit stays as it was, because an ordinary process
    // could not raise it again afterwards.
    small.rlim_cur = 64 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept aside until the limit and the signal handler are restored. Both hold for
    // the whole process, and a failed ASSERT here would leave the test with them still changed.
    const std::optional<QString> error = moveMovie(movie, chosen);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(error);
    // Just the fixed beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(error->startsWith(QStringLiteral("Impossible d'enregistrer la vidéo à cet endroit : "))) << error->toStdString();
    EXPECT_EQ(readFile(chosen), QByteArrayLiteral("old take"));
    EXPECT_EQ(QFileInfo(movie).size(), 256 << 10);
    EXPECT_EQ(entries(target.path()), QStringList{QStringLiteral("prise.mov")});
}

} // namespace
} // namespace lisorel::test
