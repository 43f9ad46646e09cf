#include "realdisplay.h"
#include "script/rtf.h"
#include "support/testsupport.h"

#include <QDir>

using namespace lisorel;

// The application's windows on the real display, driven through the windowing
// system with xdotool.
class RealWindows : public RealDisplay {
protected:
    void SetUp() override
    {
        RealDisplay::SetUp();
        if (HasFatalFailure())
            return;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(LISOREL_WINDOWS_APP), {folder.path()});
        ASSERT_TRUE(app.waitForStarted());
    }

    void TearDown() override
    {
        // The application quits in order, writing what is pending.
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
        RealDisplay::TearDown();
    }

    // Clicks into the text of `window`, which the window manager then activates,
    // and types at its end.
    void typeInto(const QString& window, const QString& text)
    {
        xdotool({"mousemove", "--window", window, "800", "300", "click", "1"});
        ASSERT_TRUE(waitFor([&] { return activeWindow() == window; })) << "window " << window.toStdString();
        xdotool({"key", "ctrl+End"});
        xdotool({"type", "--delay", "20", text});
    }

    // The text of the script's RTF file on disk.
    QString storedText() const
    {
        const QStringList files = QDir(folder.path()).entryList({"*.rtf"}, QDir::Files);
        return files.size() == 1 ? attributedFromRTF(test::readFile(folder.file(files.front()))).string() : QString();
    }
    // Waits for the file to hold `expected` (it is written 0.4 s after the last
    // keystroke); the assertion shows what it holds.
    void expectStored(const QString& expected)
    {
        waitFor([&] { return storedText() == expected; }, 10000);
        EXPECT_EQ(storedText().toStdString(), expected.toStdString());
    }

    test::TempFolder folder;
    QProcess app;
};

TEST_F(RealWindows, TwoMainWindowsOnOneScriptKeepWhatEachTyped)
{
    const QString first =
        xdotool({"search", "--sync", "--onlyvisible", "--name", "^Lisorel$"}).section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(first.isEmpty());
    xdotool({"windowactivate", "--sync", first});
    xdotool({"key", "--clearmodifiers", "ctrl+n"});
    QString second;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& window : mainWindows())
            if (window != first)
                second = window;
        return !second.isEmpty();
    })) << "Ctrl+N opened no second window";
    xdotool({"windowmove", "--sync", first, "0", "0"});
    xdotool({"windowmove", "--sync", second, "1200", "0"});

    typeInto(first, "AAA texte commun");
    expectStored("AAA texte commun");
    typeInto(second, " BBB");
    expectStored("AAA texte commun BBB");
    typeInto(first, " CCC");
    expectStored("AAA texte commun BBB CCC");

    // Typed into the second window while the first stays active: the first then
    // types on top of it.
    xdotool({"type", "--window", second, "--delay", "20", " DDD"});
    expectStored("AAA texte commun BBB CCC DDD");
    EXPECT_EQ(activeWindow().toStdString(), first.toStdString());
    xdotool({"key", "ctrl+End"});
    xdotool({"type", "--delay", "20", " EEE"});
    expectStored("AAA texte commun BBB CCC DDD EEE");
}
