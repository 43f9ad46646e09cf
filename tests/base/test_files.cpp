/*
 * Checks the small helpers around files and text: atomic writes, the reasons given when a write
 * fails, the support folder, dates, number and French text formatting, and change detection. The
 * file tests work in a temporary folder each and read the result back from the disk. Some tests
 * change settings of the whole process (the umask, the file-size limit, a signal's handling, the
 * default locale) and put the old value back afterwards, as later tests share them.
 */
#include "base/atomicfile.h"
#include "base/dates.h"
#include "base/observable.h"
#include "base/paths.h"
#include "base/textformat.h"
#include "base/writeproblem.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace lisorel;

TEST(AtomicFile, ReplacesContentWithPrivateMode)
{
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("index.json"));
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(test::readFile(path), "new");
    // In Qt's permission flags the last two hex digits are the group's and the others' rights, so
    // the mask 0x0077 must find nothing there.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);
    // One file in the listing: the second write replaced the first and left no visible temporary
    // file beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

TEST(AtomicFile, FilesToHandOnTakeTheUsualPermissions)
{
    // The umask decides the mode of new files: with 022, the usual 0666 becomes 0644. It is fixed
    // here so that the expected modes don't depend on who runs the tests.
    const mode_t mask = ::umask(022);
    struct Case {
        const char* name;
        FileAccess access;
        std::optional<mode_t> before; // the mode of the file replaced
        mode_t expected;
    };
    // Private access gives 0600 whatever was there, while usual access keeps the mode of the file
    // it replaces. 0640 shows this, as the umask alone would give 0644.
    const std::vector<Case> cases = {
        {"private, new", FileAccess::Private, std::nullopt, 0600},
        {"private, over a shared file", FileAccess::Private, 0644, 0600},
        {"usual, new: the umask's", FileAccess::Usual, std::nullopt, 0644},
        {"usual, over a file: its own", FileAccess::Usual, 0640, 0640},
    };
    for (const Case& c : cases) {
        test::TempFolder folder;
        const QString path = folder.file(QStringLiteral("notes.csv"));
        if (c.before) {
            test::writeFile(path, "old");
            ::chmod(QFile::encodeName(path).constData(), *c.before);
        }
        ASSERT_TRUE(writeFileAtomically(path, "new", nullptr, c.access)) << c.name;
        // Read through stat, to compare the plain mode bits with the octal values above.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, c.expected) << c.name;
        EXPECT_EQ(test::readFile(path), "new") << c.name;
    }
    ::umask(mask);
}

TEST(AtomicFile, FailureLeavesOldFileAndSaysWhy)
{
    test::TempFolder folder;
    // A folder where the file's parent should be: nothing can be written there.
    const QString blocker = folder.file(QStringLiteral("blocker"));
    test::writeFile(blocker, "x");
    QString error;
    // The parent is a regular file, which fails even for a user whom permissions don't stop.
    EXPECT_FALSE(writeFileAtomically(blocker + QStringLiteral("/index.json"), "data", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AtomicFile, AShortWriteIsAFailure)
{
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("big.rtf"));
    ASSERT_TRUE(writeFileAtomically(path, "old"));
    // A file-size limit makes the kernel accept only part of the bytes.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write passes the limit; ignored, it lets the
    // write report the failure instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = writeFileAtomically(path, QByteArray(100000, 'x'));
    // The limit goes back before the checks, so that it can't touch what they write.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    // The 100000 bytes don't fit in 4096, and the old content must survive the part that was
    // written.
    EXPECT_EQ(test::readFile(path), "old");
}

TEST(WriteProblem, TheReasonNamesWhatStandsInTheWay)
{
    test::TempFolder folder;
    const QString here = folder.path();
    test::writeFile(folder.file("fichier"), "x");
    // A folder that bears the name of the file to write, for the NotAFile case.
    QDir().mkpath(folder.file("index.json"));
    // The cases a test can make as any user; the others come from the system.
    const struct {
        QString path;
        WriteProblem problem;
    } seen[] = {
        {here + "/absent/index.json", WriteProblem::FolderMissing},
        {here + "/fichier/index.json", WriteProblem::NotAFolder},
        {here + "/index.json", WriteProblem::NotAFile},
        {here + "/libre.json", WriteProblem::Other},
    };
    // Nothing stands in the way of libre.json, so the diagnosis falls back to Other.
    for (const auto& c : seen)
        EXPECT_EQ(diagnoseWriteProblem(c.path), c.problem) << c.path.toStdString();

    // This folder need not exist: the text is made from the problem and the path alone. Only
    // NotAFile names the whole path, the others name its folder.
    const QString path = "/données/Lisorel/index.json";
    const struct {
        WriteProblem problem;
        const char* text;
    } texts[] = {
        {WriteProblem::FolderMissing, "le dossier « /données/Lisorel » n'existe pas et n'a pas pu être créé"},
        {WriteProblem::NotAFolder, "« /données/Lisorel » n'est pas un dossier"},
        {WriteProblem::ReadOnlyDisk, "le disque du dossier « /données/Lisorel » est en lecture seule"},
        {WriteProblem::DiskFull, "le disque du dossier « /données/Lisorel » est plein"},
        {WriteProblem::NoPermission, "tu n'as pas le droit d'écrire dans le dossier « /données/Lisorel »"},
        {WriteProblem::NotAFile, "« /données/Lisorel/index.json » est un dossier et non un fichier"},
        {WriteProblem::Other, "l'écriture dans le dossier « /données/Lisorel » a échoué"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(writeProblemText(c.problem, path).toStdString(), c.text);
}

TEST(Paths, AppSupportFolderIsPrivateUnderDataHome)
{
    const QString folder = appSupportFolder();
    // The expected path follows XDG_DATA_HOME, which must be set where the tests run.
    EXPECT_EQ(folder, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Lisorel"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
}

TEST(Dates, SecondsSince2001RoundTrip)
{
    const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_DOUBLE_EQ(secondsSince2001(epoch2001), 0.0);
    // The 250 milliseconds show that the fraction of a second survives the way there and back.
    const QDateTime d(QDate(2026, 12, 18), QTime(23, 14, 3, 250), Qt::UTC);
    EXPECT_EQ(dateFromSecondsSince2001(secondsSince2001(d)), d);
    EXPECT_FALSE(dateFromSecondsSince2001(NAN).isValid());
}

TEST(TextFormat, IgnoresTheLocale)
{
    const QLocale before;
    // French writes a decimal comma, so a formatter that followed the default locale would give
    // 1,5 here.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(formatNumber(1.5, 1), QStringLiteral("1.5"));
    EXPECT_EQ(formatNumberShortest(0.22), QStringLiteral("0.22"));
    QLocale::setDefault(before);
}

TEST(TextFormat, DeBecomesDApostropheBeforeAVowel)
{
    // An accented vowel counts as its base letter, and y counts as a vowel whatever its case. H
    // takes the full form, and so does l'autre, which starts with a consonant. An empty name
    // leaves the bare "de ".
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Léa"), QStringLiteral("de Léa")},         {QStringLiteral("Anne"), QStringLiteral("d'Anne")},
        {QStringLiteral("Élodie"), QStringLiteral("d'Élodie")},    {QStringLiteral("yves"), QStringLiteral("d'yves")},
        {QStringLiteral("Hugo"), QStringLiteral("de Hugo")},       {QString(), QStringLiteral("de ")},
        {QStringLiteral("l'autre"), QStringLiteral("de l'autre")}, {QStringLiteral("Ömer"), QStringLiteral("d'Ömer")},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(ofName(name), text) << name.toStdString();
}

TEST(TextFormat, FrenchSignsKeepTheirSpaceOnTheirLine)
{
    const QString nb(QChar(0x00A0));
    // Only the space on the inner side of the sign changes: before a colon or question mark, after
    // an opening guillemet. A sign with a letter right after it, as in ?début, keeps its ordinary
    // space, and 10:30 gains none.
    const std::pair<const char*, QString> cases[] = {
        {"MARIE : Bonjour", "MARIE" + nb + ": Bonjour"},
        {"Tu viens ? Oui ! Bon ; enfin", "Tu viens" + nb + "? Oui" + nb + "! Bon" + nb + "; enfin"},
        {"« Bonjour »", QString::fromUtf8("«") + nb + "Bonjour" + nb + QString::fromUtf8("»")},
        {"10:30, a:b, ?début, fin ", "10:30, a:b, ?début, fin "},
        {" : ", nb + ":" + " "},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        const QString given = QString::fromUtf8(text);
        EXPECT_EQ(withFrenchNonBreakingSpaces(given), expected) << text;
        // One space is swapped for another and none is added, so positions in the text still hold.
        EXPECT_EQ(withFrenchNonBreakingSpaces(given).size(), given.size());
    }
}

TEST(Observable, OnlyRealChangesCountButNaNAlwaysDoes)
{
    double d = 1.0;
    EXPECT_FALSE(assignChanged(d, 1.0));
    EXPECT_TRUE(assignChanged(d, 2.0));
    EXPECT_TRUE(assignChanged(d, NAN));
    // NaN differs from itself, so assigning it again counts as a change each time.
    EXPECT_TRUE(assignChanged(d, NAN));
    QString s = QStringLiteral("a");
    EXPECT_FALSE(assignChanged(s, QStringLiteral("a")));
    EXPECT_TRUE(assignChanged(s, QStringLiteral("b")));
}
