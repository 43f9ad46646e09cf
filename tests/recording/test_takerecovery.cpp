/*
 * Runs the recovery of movies left in a takes folder and checks what becomes of them: moved and
 * listed, dropped, or left in place. The fixture writes files into a temporary folder, the tests
 * call recoverLeftTakes() with the store and that folder, then compare files on disk with the
 * store's entries. Where a later start of the program matters, reopen() comes between two
 * recoveries. The last test also needs a second process, since it is about a movie that another
 * running copy still holds.
 */
#include "recording/takerecovery.h"

#include "engine/savedestination.h"
#include "libraryfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace lisorel::test {
namespace {

class TakeRecoveryTest : public LibraryFixture {
protected:
    ~TakeRecoveryTest() override
    {
        // A test that stops halfway can leave a plain file at this path, which removeRecursively()
        // does not delete, so both forms are removed.
        QFile::remove(moviesFolder());
        QDir(moviesFolder()).removeRecursively();
    }
    // A movie left in the takes folder, last written at `date`.
    QString leave(const QString& name, const QByteArray& data, const QDateTime& date = QDateTime())
    {
        const QString path = takes.file(name);
        // Written before the date is set, because a later write would change the modification time
        // again.
        writeFile(path, data);
        if (date.isValid()) {
            QFile file(path);
            // setFileTime() needs an open file, and ReadWrite, unlike WriteOnly, does not empty
            // it.
            file.open(QIODevice::ReadWrite);
            file.setFileTime(date, QFileDevice::FileModificationTime);
        }
        return path;
    }
    QString inMovies(const QString& name) const { return QDir(moviesFolder()).filePath(name); }

    TempFolder takes;
};

TEST_F(TakeRecoveryTest, LeftMoviesJoinTheLibraryUnderTheirDateAndEmptyOnesGo)
{
    const QDateTime filmed(QDate(2025, 3, 14), QTime(10, 5, 30));
    leave(QStringLiteral("lisorel-A.mov"), QByteArrayLiteral("movie A"), filmed);
    // 10:05:50, in the same minute as movie A at 10:05:30, so both ask for the name ending in
    // 10h05 and this one has to get "(2)".
    leave(QStringLiteral("lisorel-B.mov"), QByteArrayLiteral("movie B!"), filmed.addSecs(20));
    leave(QStringLiteral("lisorel-C.mov"), QByteArray());
    leave(QStringLiteral("notes.txt"), QByteArrayLiteral("not a movie"));
    bool unreadable = false;
    if (::geteuid() != 0) { // a file root cannot read is not made with permissions
        const QString path = leave(QStringLiteral("lisorel-D.mov"), QByteArrayLiteral("secret"));
        unreadable = QFile::setPermissions(path, {});
    }

    recoverLeftTakes(*store, takes.path());

    const QString first = inMovies(QStringLiteral("Prise retrouvée — 2025-03-14 10h05.mov"));
    const QString second = inMovies(QStringLiteral("Prise retrouvée — 2025-03-14 10h05 (2).mov"));
    EXPECT_EQ(readFile(first), QByteArrayLiteral("movie A"));
    EXPECT_EQ(readFile(second), QByteArrayLiteral("movie B!"));
    EXPECT_EQ(QDir(takes.path()).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    if (unreadable) {
        // The unreadable movie must leave the takes folder as well, while the count of two entries
        // below gives it no place in the library.
        EXPECT_FALSE(QFile::exists(takes.file(QStringLiteral("lisorel-D.mov"))));
    }

    ASSERT_EQ(store->items().size(), 2u);
    const Recording& a = store->items()[0];
    EXPECT_EQ(a.kind, Recording::Kind::Mine);
    EXPECT_EQ(a.title, QStringLiteral("Prise retrouvée"));
    // The seconds are kept here, although the file name stops at the minute.
    EXPECT_EQ(a.date, filmed);
    EXPECT_EQ(a.filePath, first);
    EXPECT_EQ(a.bytes, 7);
    // Nothing is known of its number, its length or what was read.
    EXPECT_EQ(a.take, std::nullopt);
    EXPECT_EQ(a.duration, std::nullopt);
    EXPECT_EQ(a.text, std::nullopt);
    EXPECT_EQ(a.track, std::nullopt);
    EXPECT_EQ(store->items()[1].filePath, second);
    // Written to the library file.
    EXPECT_EQ(fileArray().size(), 2);
}

TEST_F(TakeRecoveryTest, AMovieThatCannotGoToTheMoviesFolderStaysListedAndFollowsLater)
{
    const QString left = leave(QStringLiteral("lisorel-A.mov"), QByteArrayLiteral("movie A"),
                               QDateTime(QDate(2025, 3, 14), QTime(10, 5)));
    // A file where the movies folder should be.
    QFile::remove(moviesFolder());
    QDir(moviesFolder()).removeRecursively();
    // With a plain file at that path the folder cannot be created, so the move has to fail.
    writeFile(moviesFolder(), QByteArrayLiteral("in the way"));
    recoverLeftTakes(*store, takes.path());
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->items()[0].filePath, left);
    EXPECT_EQ(readFile(left), QByteArrayLiteral("movie A"));

    // At the next start the movie goes, and its entry with it.
    QFile::remove(moviesFolder());
    // The entry that points to the takes folder comes back from the library file. The second
    // recovery must change that entry, not add another for the same movie.
    reopen();
    recoverLeftTakes(*store, takes.path());
    const QString kept = inMovies(QStringLiteral("Prise retrouvée — 2025-03-14 10h05.mov"));
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->items()[0].filePath, kept);
    EXPECT_EQ(readFile(kept), QByteArrayLiteral("movie A"));
    EXPECT_FALSE(QFile::exists(left));
}

TEST_F(TakeRecoveryTest, AMovieAnotherRunningCopyFilmsIsLeftUntilThatCopyEnds)
{
    const QString live = takes.file(QStringLiteral("lisorel-LIVE.mov"));
    QProcess other;
    // The other copy's errors go to the test's own error output, which keeps its standard output
    // for the line read below.
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(LISOREL_TAKE_FILMER), {live});
    // Output can arrive in parts, so the wait goes on until a whole line is there.
    while (!other.canReadLine())
        ASSERT_TRUE(other.waitForReadyRead(20000)) << "the other copy does not start";
    // Recovery may start only after this word, or it could run before the other copy has its movie
    // in place.
    ASSERT_EQ(QString::fromUtf8(other.readLine()).trimmed(), QStringLiteral("prêt"));

    recoverLeftTakes(*store, takes.path());
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(readFile(live), QByteArrayLiteral("movie being filmed"));

    // Once that copy has ended, its movie was left: the next start takes it,
    // and no lock file stays behind.
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(20000));
    ASSERT_EQ(other.exitCode(), 0);
    reopen();
    recoverLeftTakes(*store, takes.path());
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(readFile(*store->items()[0].filePath), QByteArrayLiteral("movie being filmed"));
    // Hidden files are counted too, so a lock file whose name starts with a dot would also fail
    // the check.
    EXPECT_TRUE(QDir(takes.path()).isEmpty(QDir::Files | QDir::Hidden));
}

} // namespace
} // namespace lisorel::test
