// Témoin tokens in the real Secret Service (a gnome-keyring unlocked on a bus
// of our own) and in the private file when the bus has no Secret Service.
#include "privatebus.h"
#include "recording/credentialstore.h"
#include "support/testsupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lisorel;

namespace {

// The id under which a token is stored, not a token itself.
const QString kTemoin = QStringLiteral("0123456789abcdef0123456789abcdef");

// Turns the asynchronous read into a plain call by running the event loop until the callback
// comes, for 10 s at most. A read without answer returns nullopt just like an unknown id; the
// recorded "no answer" failure tells them apart.
std::optional<QString> readToken(CredentialStore& store, const QString& id)
{
    std::optional<std::optional<QString>> answer;
    store.read(id, [&](std::optional<QString> token) { answer = token; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000)) << "no answer";
    return answer.value_or(std::nullopt);
}

// Lets the store's write or removal reach the keyring (its jobs run in order).
void settle(CredentialStore& store) { readToken(store, QStringLiteral("settle")); }

class Credentials : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the private bus.
        if (test::PrivateBus::s_address.isEmpty())
            GTEST_FAIL() << "dbus-daemon did not start";
    }
    // Lies in the fixture's own temporary folder, so each test begins without a token file.
    QString fallback() const { return folder.file(QStringLiteral("jetons-temoins.json")); }
    test::TempFolder folder;
};

} // namespace

TEST_F(Credentials, TokensLiveInTheSecretServiceAndNeverInTheFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        GTEST_FAIL() << "gnome-keyring is needed";
    QProcess keyring;
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring.waitForStarted());
    keyring.write("test-password");
    // With --unlock the daemon reads the password from its standard input up to the end, so the
    // channel must be closed for it to go on.
    keyring.closeWriteChannel();
    QProcess names;
    const bool up = QTest::qWaitFor(
        [&] {
            // A started process is not yet a service on the bus, so the bus is asked for its names
            // until the Secret Service is among them. A store used earlier would find none and
            // write to the file. Each run is waited for, as one QProcess cannot start again while
            // it is still running.
            names.start(QStringLiteral("dbus-send"),
                        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                         QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus.ListNames")});
            names.waitForFinished();
            return names.readAllStandardOutput().contains("org.freedesktop.secrets");
        },
        10000);
    ASSERT_TRUE(up) << "the keyring did not come up";

    {
        SecretCredentialStore store(fallback());
        store.write(kTemoin, QStringLiteral("owner-token"));
        settle(store);
    }
    // A second store, made after the first is gone, has nothing in memory: the token it reads must
    // come from the keyring. The missing file shows that no copy was left there.
    SecretCredentialStore again(fallback());
    EXPECT_EQ(readToken(again, kTemoin), QStringLiteral("owner-token"));
    EXPECT_FALSE(QFile::exists(fallback()));
    again.remove(kTemoin);
    EXPECT_EQ(readToken(again, kTemoin), std::nullopt);

    // The bus drops the service name when the process ends. The bus is shared by the tests, and
    // the next one needs it without a Secret Service.
    keyring.kill();
    keyring.waitForFinished();
}

TEST_F(Credentials, WithoutSecretServiceTokensGoToAPrivateFile)
{
    {
        SecretCredentialStore store(fallback());
        store.write(kTemoin, QStringLiteral("owner-token"));
        settle(store);
    }
    ASSERT_TRUE(QFile::exists(fallback()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fallback()).constData(), &st), 0);
    // The file holds the token as readable JSON under its id, so its permissions have to shut out
    // everyone but the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QJsonDocument::fromJson(test::readFile(fallback())).object().value(kTemoin).toString(),
              QStringLiteral("owner-token"));

    SecretCredentialStore again(fallback());
    EXPECT_EQ(readToken(again, kTemoin), QStringLiteral("owner-token"));
    again.remove(kTemoin);
    EXPECT_EQ(readToken(again, kTemoin), std::nullopt);
    // Removing the last token deletes the file itself and does not leave an empty JSON object
    // behind.
    EXPECT_FALSE(QFile::exists(fallback()));
}

TEST_F(Credentials, AKeyringNotSetUpIsAskedOnceAndNotWhileQuestionsAreHeld)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
        GTEST_FAIL() << "gnome-keyring and dbus-monitor are needed";
    // The monitor listens before the keyring starts, so that it hears the
    // keyring take its name however fast that goes.
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), test::PrivateBus::s_address});
    ASSERT_TRUE(monitor.waitForStarted());
    QByteArray heard;
    // Reading empties the process's output buffer, so the pieces are gathered in heard. Searches
    // and counts then cover all that was said since the monitor started.
    const auto hear = [&] {
        heard += monitor.readAllStandardOutput();
        return heard;
    };
    // On becoming a monitor, dbus-monitor loses its own unique name and is told so. Seeing that
    // NameLost means it is listening from now on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hear().contains("member=NameLost"); }, 60000)) << "no monitor";
    // A keyring with no collection yet: each question to it opens its password dialog.
    QTemporaryDir data;
    QProcess keyring;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The daemon keeps its keyrings under XDG_DATA_HOME. The empty folder gives it none, and
    // without --unlock it is not handed a password to make one.
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    keyring.setProcessEnvironment(env);
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hear().contains("org.freedesktop.secrets"); }, 60000)) << "no keyring";
    // Counts the calls that open a password dialog over the whole run, so a second question would
    // still show in the check at the end.
    const auto dialogs = [&] { return hear().count("member=BeginPrompting"); };
    const auto inFile = [this](const QString& id) {
        return QJsonDocument::fromJson(test::readFile(fallback())).object().value(id).toString();
    };
    const QString second = QStringLiteral("1123456789abcdef0123456789abcdef");

    SecretCredentialStore store(fallback());
    // The hold lasts as long as this object lives. Owning it by pointer lets the test choose the
    // moment of release by destroying it.
    auto screen = std::make_unique<QObject>();
    store.holdQuestionsWhile(*screen);
    // Held: the token waits in the file, and reads find it there.
    store.write(kTemoin, QStringLiteral("t1"));
    // Looked at without running the event loop: while questions are held, write() has put the
    // token in the file before it returns.
    EXPECT_EQ(inFile(kTemoin), QStringLiteral("t1"));
    EXPECT_EQ(readToken(store, kTemoin), QStringLiteral("t1"));
    // Released: one question, left unanswered ("Annuler").
    screen.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs() == 1; }, 60000));
    // The dialog is still open, yet the read comes back with nothing: it does not wait for the
    // user's answer.
    EXPECT_EQ(readToken(store, second), std::nullopt);
    // Not asked again in this run: the next tokens go to the file at once.
    store.write(second, QStringLiteral("t2"));
    EXPECT_EQ(inFile(second), QStringLiteral("t2"));
    store.remove(kTemoin);
    // Removal works on the file in the same way and takes out one id: the second token is still
    // found there.
    EXPECT_EQ(readToken(store, kTemoin), std::nullopt);
    EXPECT_EQ(readToken(store, second), QStringLiteral("t2"));
    EXPECT_EQ(dialogs(), 1);

    monitor.kill();
    monitor.waitForFinished();
    keyring.kill();
    keyring.waitForFinished();
}
