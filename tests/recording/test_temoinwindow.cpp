// The témoin window in a real web engine, on a page served over https by the
// test as the maker's server: where its links go, what it downloads, its
// dialogues and permissions, and its load limit.
#include "httpspages.h"
#include "webenginetest.h"

#include "recording/temoinpage.h"
#include "recording/ui/temoinwindow.h"
#include "support/accessibility.h"
#include "support/localhttpserver.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace lisorel;
using namespace lisorel::test;

namespace {

// Stands for the user's browser: the web addresses handed to it.
class Browser final : public QObject {
    Q_OBJECT
public:
    Browser()
    {
        // Qt calls the handler by the name of the slot, which is why the class needs Q_OBJECT and
        // the slot must keep this name. The file scheme is caught as well, so that a link to a
        // file handed out by the window would show up in the list.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~Browser() override
    {
        // The handlers are registered for the whole process, so they must be taken back before
        // this object goes; later openings would otherwise reach a destroyed receiver.
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Answers the next application-modal dialogue (or every one) as the user would:
// the dialogue runs its own event loop, so this watches from a timer.
class ModalAnswerer final : public QObject {
public:
    // Must exist before the script that opens the dialogue runs, since the test is held inside
    // that call until somebody answers. With everyOne the timer keeps watching; otherwise it stops
    // at the first dialogue.
    explicit ModalAnswerer(std::function<void(QWidget*)> answer, bool everyOne = false)
        : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this, everyOne] {
            QWidget* modal = QApplication::activeModalWidget();
            // The property marks a dialogue already taken care of. It may still be open at the
            // next tick, 20 ms later, and would otherwise be counted and answered twice.
            if (modal && !modal->property("answered").toBool()) {
                modal->setProperty("answered", true);
                if (!everyOne)
                    m_timer.stop();
                ++seen;
                QWidget* target = modal;
                // The answer runs at the next turn of the event loop, outside the timer's own
                // handler. With this object as context, it is dropped if the answerer is destroyed
                // first.
                QTimer::singleShot(0, this, [this, target] { m_answer(target); });
            }
        });
        m_timer.start(20);
    }
    int seen = 0;

private:
    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
};

} // namespace

// Gives each test two https servers, one for the page's own origin and one for everything foreign,
// and a window that is opened on request.
class TemoinWindowTest : public ::testing::Test {
protected:
    TemoinWindowTest()
    {
        useTestWebEngine();
        // The page is a template: its ELSEWHERE marks become the address of the second server,
        // known only once that server runs, without the trailing slash.
        const QByteArray page =
            readFile(QStringLiteral(LISOREL_TEST_DATA "/temoinwindow/temoin.html"))
                .replace("ELSEWHERE", elsewhere.url(QString()).toString(QUrl::StripTrailingSlash).toUtf8());
        maker.add("/temoin.html", "text/html; charset=utf-8", page);
        maker.add("/autre.html", "text/html; charset=utf-8", "<!DOCTYPE html><title>autre</title><p>autre</p>");
        // The content needs to be no playable film, because the download test compares bytes.
        maker.add("/film.webm", "video/webm", "pas vraiment un film");
        // These pages exist so that a request which slips through would succeed and be listed by
        // the server, instead of failing unnoticed.
        for (const char* path : {"/ailleurs.html", "/fenetre.html", "/cadre.html"})
            elsewhere.add(QString::fromLatin1(path), "text/html", "<!DOCTYPE html><title>ailleurs</title>");
    }
    ~TemoinWindowTest() override
    {
        // The window goes first, and the events it leaves behind are handled while the services
        // and both servers still exist.
        window.reset();
        QCoreApplication::processEvents();
    }

    // Can be called again within a test: the new window then replaces the former one.
    void open(const QUrl& address)
    {
        window = std::make_unique<TemoinWindow>(services, address);
        window->resize(1000, 640);
        window->show();
    }
    bool openPage()
    {
        open(maker.url(QStringLiteral("/temoin.html")));
        return spinUntil([&] { return loaded(); }, 30000, turn());
    }
    // Passed to the waiting helpers, so that what is due in the services' scheduler runs while a
    // test waits; the test scheduler has to be driven by hand.
    std::function<void()> turn()
    {
        return [this] { services.scheduler.runDue(); };
    }
    QVariant run(const QString& script) { return evaluate(window->page(), script, turn()); }
    // The address alone may change before the page's script has run, so the script's results
    // object must exist too.
    bool loaded() { return window->page()->url().path() == "/temoin.html" && run("!!window.results").toBool(); }
    QString path() const { return window->page()->url().path(); }
    // A real click of the user on the element of that id. The page hears the
    // mouse only once it draws frames: a click before is lost.
    void click(const QString& id)
    {
        // Counts frames inside the page itself; three drawn frames are taken as the sign that it
        // is being displayed.
        run("window.framesDrawn = 0; (function draw() { if (++window.framesDrawn < 3) requestAnimationFrame(draw); })()");
        ASSERT_TRUE(spinUntil([&] { return run("window.framesDrawn >= 3").toBool(); }, 30000, turn()));
        // Aims 5 pixels inside the left edge at half the height, so that the click lands on the
        // text of a wide element. The rectangle is relative to the viewport, which matches the
        // widget's coordinates as long as the page is not zoomed.
        const QVariantList box =
            run("(() => { const r = document.getElementById('" + id + "').getBoundingClientRect();"
                " return [r.left + 5, r.top + r.height / 2]; })()")
                .toList();
        ASSERT_EQ(box.size(), 2);
        // The view passes its input on to an inner widget, its focus proxy, so the mouse events
        // must be sent there.
        QWidget* target = window->webView()->focusProxy();
        ASSERT_TRUE(target);
        const QPoint at(box[0].toInt(), box[1].toInt());
        // A page just shown drops the input that comes before its renderer is
        // ready: the pointer moves over the element until the page has seen it.
        const int movesSeen = run("window.results.moves || 0").toInt();
        // Switching between two neighbouring points makes each move a real change of position;
        // repeating the same point might produce no event in the page.
        int nudge = 0;
        ASSERT_TRUE(spinUntil(
            [&] {
                QTest::mouseMove(target, at + QPoint(nudge++ % 2, 0));
                return run("window.results.moves || 0").toInt() > movesSeen;
            },
            30000, turn()))
            << "the page never saw the pointer";
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
    }
    // Gives the page time to do what it would do, through a round trip.
    void settle()
    {
        QTest::qWait(300);
        run("0");
    }

    TestServices services;
    HttpsPages maker;
    HttpsPages elsewhere;
    Browser browser;
    std::unique_ptr<TemoinWindow> window;
};

TEST_F(TemoinWindowTest, EveryVisibleControlOfTheWindowHasAnAccessibleName)
{
    ASSERT_TRUE(openPage());
    EXPECT_EQ(test::unnamedControls(window.get()).join(QLatin1Char('\n')).toStdString(), "");
}

TEST_F(TemoinWindowTest, LinksElsewhereGoToTheBrowserAndFramesStayOnTheMakersOrigin)
{
    ASSERT_TRUE(maker.isListening() && elsewhere.isListening());
    ASSERT_TRUE(openPage());
    EXPECT_GE(window->minimumWidth(), TemoinWindow::kMinimumWidth);
    EXPECT_GE(window->minimumHeight(), TemoinWindow::kMinimumHeight);
    const QUrl away = elsewhere.url(QStringLiteral("/ailleurs.html"));

    // Each case names the addresses the browser must receive and the path the window must end on.
    // A click may send a web address to the browser, whereas a script doing the same without a
    // click gets nothing, and a link to a file is refused even when clicked.
    const struct {
        const char* what;
        std::function<void()> act;
        QList<QUrl> opened;
        const char* path;
    } cases[] = {
        {"a clicked link elsewhere", [&] { click("elsewhere"); }, {away}, "/temoin.html"},
        {"a clicked link to a file", [&] { click("file"); }, {}, "/temoin.html"},
        {"a script going elsewhere", [&] { run("location.href = '" + away.toString() + "'"); }, {}, "/temoin.html"},
        {"a script opening a window elsewhere",
         [&] { run("window.open('" + elsewhere.url("/fenetre.html").toString() + "')"); }, {}, "/temoin.html"},
        {"a frame elsewhere", [&] { run("frameElsewhere()"); }, {}, "/temoin.html"},
        {"a clicked new window elsewhere", [&] { click("newElsewhere"); }, {elsewhere.url("/fenetre.html")},
         "/temoin.html"},
        {"a clicked new window on the maker's server", [&] { click("newInside"); }, {}, "/autre.html"},
        {"a clicked link on the maker's server", [&] { click("inside"); }, {}, "/autre.html"},
    };
    for (const auto& c : cases) {
        // A case that moved the window to another page leaves the next one without its elements,
        // so the test page is opened afresh, and only then.
        if (path() != "/temoin.html") {
            ASSERT_TRUE(openPage()) << c.what;
        }
        browser.opened.clear();
        // A click counts only for what follows it at once.
        services.scheduler.advance(2);
        c.act();
        // A navigation that is expected can be waited for; a refused one leaves the path as it was
        // and relies on the settling below.
        if (QString::fromLatin1(c.path) != "/temoin.html")
            spinUntil([&] { return path() == QString::fromLatin1(c.path); }, 10000, turn());
        settle();
        EXPECT_EQ(browser.opened, c.opened) << c.what;
        EXPECT_EQ(path(), QString::fromLatin1(c.path)) << c.what;
    }
    EXPECT_EQ(elsewhere.requested(), QStringList()) << "nothing of the page reached another server";
}

TEST_F(TemoinWindowTest, DownloadsGoWhereTheUserSavesThem)
{
    ASSERT_TRUE(openPage());
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("mon film.webm"));
    // The panel opens in the movies folder while there is no downloads folder.
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The test needs this folder to be absent at first, because it creates it halfway through to
    // see the suggested place change.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_TRUE(QDir().mkpath(movies));
    ASSERT_FALSE(QFileInfo::exists(downloads));

    QString suggested;
    ModalAnswerer save([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        // Read before anything is altered, as this is the place and name the window proposed.
        suggested = dialog->selectedFiles().value(0);
        // As the user would: another folder, another name typed in.
        dialog->setDirectory(folder.path());
        // This object name belongs to Qt's own file dialogue; a native panel of the system would
        // have no such child.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(QFileInfo(chosen).fileName());
        // QFileDialog declares accept() as protected, so it is called through QDialog, where it is
        // public. As it is virtual, the file dialogue's version still runs.
        static_cast<QDialog*>(dialog)->accept(); // accept() checks the name and may ask to overwrite
    });
    click("download");
    // The file can exist before its content is complete, so the wait also compares the bytes.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(chosen) && readFile(chosen) == "pas vraiment un film"; }, 30000,
                          turn()));
    // The proposed name is not the film.webm of the server's path, and it is placed in the movies
    // folder.
    EXPECT_EQ(suggested.toStdString(), QDir(movies).filePath(QStringLiteral("Témoin Zoé.webm")).toStdString());

    ASSERT_TRUE(QDir().mkpath(downloads));
    QString shown;
    ModalAnswerer cancel([&](QWidget* modal) {
        shown = qobject_cast<QFileDialog*>(modal)->directory().path();
        qobject_cast<QDialog*>(modal)->reject();
    });
    click("download");
    // Waits until the panel has been both seen and closed; the absence of a panel alone would also
    // be true before it opens.
    ASSERT_TRUE(spinUntil([&] { return cancel.seen == 1 && !QApplication::activeModalWidget(); }, 30000, turn()));
    settle();
    EXPECT_EQ(shown.toStdString(), downloads.toStdString()) << "the downloads folder once there is one";
    // The cancelled download must leave nothing behind, so the folder still holds just the first
    // file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"mon film.webm"});
    // Puts back the state that the test asserts at its start. rmdir removes a folder only when it
    // is empty, so files of somebody else would survive.
    QDir().rmdir(downloads);
    QDir().rmdir(movies);
}

TEST_F(TemoinWindowTest, DialoguesAreModalBoxesAndPromptsAreRefused)
{
    ASSERT_TRUE(openPage());
    // Builds an answerer that checks the box and presses the button of that text. Each one is used
    // for a single dialogue and therefore made anew.
    const auto answer = [&](const QString& button) {
        return std::make_unique<ModalAnswerer>([button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(box->text(), QStringLiteral("Supprimer le témoin ?"));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
    };
    const struct {
        const char* button;
        QVariant result;
    } confirms[] = {{"Annuler", false}, {"OK", true}};
    for (const auto& c : confirms) {
        auto answerer = answer(QString::fromLatin1(c.button));
        EXPECT_EQ(run("confirm('Supprimer le témoin ?')"), c.result) << c.button;
        EXPECT_EQ(answerer->seen, 1);
    }
    auto alert = answer(QStringLiteral("OK"));
    // The value after the alert arrives only when the script goes on, so it shows that closing the
    // box released the page.
    EXPECT_EQ(run("alert('Supprimer le témoin ?'); 'fermée'"), QVariant("fermée"));
    EXPECT_EQ(alert->seen, 1);

    // Should a box appear after all, this closes it so that the test fails on the count instead of
    // hanging.
    ModalAnswerer none([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(run("prompt('Ton nom ?', 'Zoé') === null"), QVariant(true));
    EXPECT_EQ(none.seen, 0);
}

TEST_F(TemoinWindowTest, DialoguesShowThePagesTextAsItIsAndOnlyAFewAMinute)
{
    ASSERT_TRUE(openPage());
    // Shown as rich text, this would turn bold and try to load a local file as an image; the plain
    // text format must leave it readable as typed.
    const QString markup = QStringLiteral("<b>Gras</b><img src=\"file:///etc/hostname\">");
    QStringList texts;
    ModalAnswerer everyOne(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            texts << box->text();
            box->buttons().constFirst()->click();
        },
        true);
    // All hundred calls return and the script reaches its end, though only the first few open a
    // box; the others pass without one.
    EXPECT_EQ(run("for (let i = 0; i < 100; ++i) alert('" + markup + "'); 'fini'"), QVariant("fini"));
    EXPECT_EQ(texts, QStringList(TemoinWindow::kDialoguesPerMinute, markup));
    // Beyond the page's share a confirmation is answered no without a box.
    EXPECT_EQ(run("confirm('Encore ?')"), QVariant(false));
    EXPECT_EQ(everyOne.seen, TemoinWindow::kDialoguesPerMinute);

    // A minute later the page may ask again; a long text is cut.
    services.scheduler.advance(60);
    // True can only come from a box that was answered, since a confirmation beyond the share gives
    // false. It shows that the count started again.
    EXPECT_EQ(run("confirm('x'.repeat(100000))"), QVariant(true));
    ASSERT_EQ(everyOne.seen, TemoinWindow::kDialoguesPerMinute + 1);
    // The text sent has 100000 characters; the bound leaves room for the exact cut and for a mark
    // at its end.
    EXPECT_LT(texts.last().size(), 2000);
    EXPECT_TRUE(texts.last().startsWith(QStringLiteral("xxxxxxxxxx")));
}

TEST_F(TemoinWindowTest, EveryPermissionIsDenied)
{
    ASSERT_TRUE(openPage());
    // Each result starts as "attente" and is overwritten by whichever callback comes. The script
    // returns at once, so the answers are awaited separately.
    run("results.media = 'attente'; navigator.mediaDevices.getUserMedia({video: true, audio: true})"
        ".then(() => results.media = 'accordé', e => results.media = 'refusé');"
        "results.place = 'attente'; navigator.geolocation.getCurrentPosition(() => results.place = 'accordé',"
        " () => results.place = 'refusé');"
        "results.notes = 'attente'; Notification.requestPermission().then(p => results.notes = p);");
    ASSERT_TRUE(spinUntil([&] { return run("Object.values(results).includes('attente')") == QVariant(false); }, 30000,
                          turn()));
    // The keys appear in the order they were first set. Comparing the whole text also shows that
    // the page stored nothing else, which holds here because the pointer never moves over it.
    EXPECT_EQ(run("JSON.stringify(results)").toString(),
              QStringLiteral(R"({"media":"refusé","place":"refusé","notes":"denied"})"));
}

TEST_F(TemoinWindowTest, ALoadGivesUpAfterSixtySeconds)
{
    LocalHttpServer silent;
    // The server takes the request but holds its answer back, so only the window's own limit can
    // end the load.
    silent.route(QStringLiteral("/temoin.html"), {200, {}, {}, true});
    open(silent.url(QStringLiteral("/temoin.html")));
    QSignalSpy finished(window->page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(spinUntil([&] { return silent.requestCount() == 1; }));
    // One second short of the limit. The scheduler's time is separate from real time, so the short
    // real wait that follows lets a premature end reach the spy.
    services.scheduler.advance(TemoinWindow::kLoadLimitSeconds - 1);
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 0);
    services.scheduler.advance(1);
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    // The signal's argument is false: giving up is reported as a failed load, not as a finished
    // page.
    EXPECT_EQ(finished.front().front(), QVariant(false));
}

#include "test_temoinwindow.moc"
