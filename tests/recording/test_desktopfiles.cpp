/*
 * Checks how DesktopFiles shows a file in its folder (reveal) or opens it (play), with the desktop
 * replaced on both sides: a fake file manager on the session bus, and an opener function that
 * notes URLs and launches nothing. reveal turns to the file manager and falls back on opening the
 * folder. Its outcome comes later through the revealed signal, which the tests wait for, while
 * play answers directly.
 */
#include "fakefilemanager.h"
#include "privatebus.h"
#include "recording/desktopfiles.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

using namespace lisorel;

namespace {

class DesktopFilesTest : public ::testing::Test {
protected:
    DesktopFilesTest()
        : files([this](const QUrl& url) {
              opened << url;
              return true;
          })
    {
        // The space, the "#" and the "?" have a meaning of their own in a URL or are not allowed
        // there, so a path passed on without encoding would name another file.
        movie = folder.file(QStringLiteral("Mon discours — prise #2 ?.mov"));
        test::writeFile(movie, "movie");
    }
    // Waits for the reveal's answer.
    bool revealAndWait(const QString& path)
    {
        // The spy is connected before the call so that no signal is missed. wait() counts just
        // what comes after it begins, hence the look at count() for a signal already sent.
        QSignalSpy revealed(&files, &DesktopFiles::revealed);
        if (!files.reveal(path))
            return false;
        return revealed.wait(5000) || revealed.count() > 0;
    }

    test::TempFolder folder;
    QString movie;
    // Declared before files, whose opener appends to it.
    QList<QUrl> opened;
    DesktopFiles files;
};

} // namespace

TEST_F(DesktopFilesTest, TheFileManagerShowsTheFileItsURLNamesExactly)
{
    ASSERT_FALSE(test::PrivateBus::s_address.isEmpty());
    test::FakeFileManager manager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name and the object are both needed for the call to reach the fake.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(revealAndWait(movie));
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(QUrl(manager.shown.front()).toLocalFile(), movie);
    EXPECT_TRUE(manager.shown.front().contains(QStringLiteral("%23"))); // "#" is no fragment
    EXPECT_TRUE(opened.isEmpty());
    // The bus connection outlives this test and the fake does not. A name left registered would
    // also make the next test find a file manager.
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

TEST_F(DesktopFilesTest, WithoutFileManagerTheFolderOpens)
{
    ASSERT_TRUE(revealAndWait(movie));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(folder.path()));
}

TEST_F(DesktopFilesTest, OnlyExistingRegularFilesAreHandedOn)
{
    EXPECT_TRUE(files.play(movie));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().toLocalFile(), movie);
    // A missing file, a folder and an empty path: each is turned down at once by the return value,
    // so there is no signal to wait for.
    for (const QString& path : {folder.file("missing.mov"), folder.path(), QString()}) {
        EXPECT_FALSE(files.play(path)) << path.toStdString();
        EXPECT_FALSE(files.reveal(path)) << path.toStdString();
    }
    EXPECT_EQ(opened.size(), 1);
}


TEST_F(DesktopFilesTest, WhenNoProgramCanDoItTheUserIsToldWhereTheFileIs)
{
    DesktopFiles helpless([](const QUrl&) { return false; });
    struct Told {
        QString title, message;
    };
    std::vector<Told> told;
    const auto hear = [&](const QString& title, const QString& message) { told.push_back({title, message}); };

    EXPECT_FALSE(helpless.play(movie, hear));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, QStringLiteral("La vidéo ne s'ouvre pas"));
    EXPECT_TRUE(told[0].message.endsWith(QStringLiteral(" : ") + movie)) << told[0].message.toStdString();

    // No file manager on the bus, and nothing opens the folder either.
    QSignalSpy revealed(&helpless, &DesktopFiles::revealed);
    // True means that the request went out, not that it succeeded: the failure is known later and
    // reaches the user through hear. play, above, returns false and tells at once.
    ASSERT_TRUE(helpless.reveal(movie, hear));
    ASSERT_TRUE(revealed.wait(5000) || revealed.count() > 0);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].title, QStringLiteral("Le dossier ne s'ouvre pas"));
    EXPECT_TRUE(told[1].message.endsWith(QStringLiteral(" : ") + movie)) << told[1].message.toStdString();

    // A desktop that can: nothing to tell.
    EXPECT_TRUE(files.play(movie, hear));
    ASSERT_TRUE(revealAndWait(movie));
    EXPECT_EQ(told.size(), 2u);
}
