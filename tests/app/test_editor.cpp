/*
 * Drives the script editor widget through its buttons, keys, clipboard, imports and window
 * changes, and checks what it shows against what the store holds. An edit travels from the text
 * widget to the store, which marks the script pending and writes it once the fixture's scheduler
 * has been advanced by the save delay; the sharing object reports notices and shared texts on the
 * side. Time passes for saves only when a test advances the scheduler, while work on pool threads
 * needs a real wait that turns the event loop. Derived fixtures add two windows on one script, and
 * a script long enough to load in the background.
 */
#include "app/ui/editorview.h"
#include "appfixture.h"
#include "script/importer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextList>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lisorel;

// Base of the editor tests: one stored script, one open editor on it, and two lists recording what
// the sharing object emits. Each test gets a fresh instance, so the lists start empty.
class Editor : public StoreFixture {
protected:
    // The order matters: the editor takes the sharing object and the script id when it is built,
    // so both must exist before open(). The signals are connected before that too, so a share sent
    // while the editor opens would also be recorded.
    Editor()
    {
        script = addScript(QStringLiteral("Discours"), QStringLiteral("Bonjour à tous"));
        sharing = std::make_unique<ScriptSharing>(services, *store);
        QObject::connect(sharing.get(), &ScriptSharing::notice, [this](const QString& text) { notices << text; });
        QObject::connect(sharing.get(), &ScriptSharing::localScriptAnnounced,
                         [this](const SharedText& text) { shares.push_back(text); });
        open();
    }
    // Also called in the middle of a test to act out leaving a script and coming back. Hooks set
    // on the former editor, such as onLaunch, go with it and must be set again.
    void open()
    {
        // Destroys the former editor before the new one is built. Assignment alone would build the
        // new one first, and two editors would share the script for a moment.
        editor.reset();
        editor = std::make_unique<EditorView>(services, *store, *sharing, script.id);
        editor->resize(900, 650);
        editor->show();
    }
    template <class T = QWidget>
    T* find(const char* name) const
    {
        // The search is by object name, and findChild gives null when nothing of that type has the
        // name. The callers use the result directly, so the names here must stay in step with
        // those of the widgets.
        return editor->findChild<T*>(QLatin1String(name));
    }
    QString status() const { return find<QLabel>("saveStatusText")->text(); }
    bool pending() const { return store->isPending(script.id); }
    void selectAll()
    {
        // A cursor made on the document is separate from the one on screen, so the selection has
        // no effect on the editor until setTextCursor hands it over.
        QTextCursor all(editor->textEditor()->document());
        all.select(QTextCursor::Document);
        editor->textEditor()->setTextCursor(all);
    }
    // Decodes the RTF held by the store, so formatting is compared after a full trip through the
    // file format and not as the editor has it in memory. The script must exist in the store.
    AttributedText stored() const { return attributedFromRTF(store->script(script.id)->rtfData); }
    // Imports run on a pool thread; the button comes back when one is over.
    bool importDone() const
    {
        // qWaitFor turns the event loop while it waits, which lets the result of the pool thread
        // be delivered. It gives false after 20 seconds. Call it once the import has started: with
        // the button still enabled it returns at once.
        return QTest::qWaitFor([this] { return find<QPushButton>("importButton")->isEnabled(); }, 20000);
    }

    MemoryDefaults& defaults = services.defaults;
    ScriptDocument script;
    // Declared before the editor so that it is destroyed after it: members go in reverse order,
    // and the editor was given a reference to this object.
    std::unique_ptr<ScriptSharing> sharing;
    std::unique_ptr<EditorView> editor;
    QStringList notices;
    std::vector<SharedText> shares;
};

// Filling the text widget changes its document just as typing does, so the checks make sure that
// loading leaves no pending mark, no scheduled write and nothing shared.
TEST_F(Editor, LoadingTheStoredTextIsNotAnEdit)
{
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous"));
    EXPECT_FALSE(pending());
    EXPECT_EQ(status(), QStringLiteral("Enregistré"));
    EXPECT_FALSE(find<QPushButton>("saveButton")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("launchButton")->isEnabled());
    EXPECT_FALSE(find<QLabel>("placeholder")->isVisible());
    // A write queued by loading would still wait here, since the scheduler has not been advanced.
    // An empty queue shows more than the pending flag does.
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_TRUE(shares.empty());
}

TEST_F(Editor, TypingMarksPendingThenTheDebouncedWriteSavesIt)
{
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral(" !"));
    EXPECT_TRUE(pending());
    EXPECT_EQ(status(), QStringLiteral("Modifications non enregistrées"));
    EXPECT_TRUE(find<QPushButton>("saveButton")->isEnabled());
    // The store keeps the former text until the delay has run, so typing alone writes nothing.
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous"));

    // Advancing by exactly kSaveDelay is enough: the write is due at the end of the delay, not
    // after it.
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_FALSE(pending());
    EXPECT_EQ(status(), QStringLiteral("Enregistré"));
    EXPECT_FALSE(find<QPushButton>("saveButton")->isEnabled());
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous !"));
    // The idle session hears nothing of the typing.
    EXPECT_TRUE(shares.empty());
}

// The scheduler is not advanced here, so the write can come only from the click.
TEST_F(Editor, TheSaveButtonWritesAtOnce)
{
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral("."));
    QTest::mouseClick(find<QPushButton>("saveButton"), Qt::LeftButton);
    EXPECT_FALSE(pending());
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous."));
}

TEST_F(Editor, BlankTextShowsThePlaceholderAndDisablesReading)
{
    // Blank means without visible characters, not just empty: the second text has 6 characters,
    // all spaces and line breaks, and is treated like the first with 0. The size is printed to
    // tell the two cases apart on failure.
    for (const QString& text : {QString(), QStringLiteral("  \n\n  ")}) {
        editor->textEditor()->setText(AttributedText::plain(text));
        EXPECT_TRUE(find<QLabel>("placeholder")->isVisible()) << text.size();
        EXPECT_FALSE(find<QPushButton>("launchButton")->isEnabled());
    }
    EXPECT_EQ(find<QLabel>("placeholder")->text(),
              QStringLiteral("Colle ton texte ici… puis clique sur « Écran de lecture »"));
    // The blanks of the last case are still in the document, so one visible character among them
    // is enough to hide the placeholder and allow reading.
    typeText(editor->textEditor(), QStringLiteral("x"));
    EXPECT_FALSE(find<QLabel>("placeholder")->isVisible());
    EXPECT_TRUE(find<QPushButton>("launchButton")->isEnabled());
}

TEST_F(Editor, ThePlaceholderSitsTwentyFourPointsInsideTheBox)
{
    editor->textEditor()->setText(AttributedText());
    // Lets the layout settle after the text change; positions read before that could be those of
    // an earlier layout.
    QApplication::processEvents();
    auto* placeholder = find<QLabel>("placeholder");
    const QWidget* box = find("textBox");
    // Measured from the contents rectangle, so margins of the label itself count towards the 24
    // points. What is checked is where the words begin, not where the widget does.
    const QPoint textTopLeft = placeholder->mapTo(box, placeholder->contentsRect().topLeft());
    EXPECT_EQ(textTopLeft, QPoint(24, 24));
}

TEST_F(Editor, FormatBarEditsAreSavedLikeTyping)
{
    selectAll();
    QTest::mouseClick(find<QToolButton>("boldButton"), Qt::LeftButton);
    EXPECT_TRUE(pending());
    // The colour is applied to the selection made before the bold click, so the format buttons
    // must leave it in place. Both changes fall within one save delay and are stored together.
    QTest::mouseClick(find<QToolButton>("colorButton-Jaune"), Qt::LeftButton);
    scheduler.advance(ScriptStore::kSaveDelay);
    const AttributedText text = stored();
    // Index 3 is the j of Bonjour, well inside the selected text. The font is optional, so its
    // presence is asserted before it is read.
    ASSERT_TRUE(text.attributesAt(3).font);
    EXPECT_TRUE(text.attributesAt(3).font->bold);
    EXPECT_EQ(text.attributesAt(3).foreground, QColor(214, 161, 0));

    QTest::mouseClick(find<QToolButton>("noColorButton"), Qt::LeftButton);
    QTest::mouseClick(find<QToolButton>("underlineButton"), Qt::LeftButton);
    // Writes now, without the scheduler, so the following checks read the two latest clicks from
    // the store.
    editor->save(true);
    // Taking the colour away stores an explicit black and not an absent colour.
    EXPECT_EQ(stored().attributesAt(3).foreground, QColor(Qt::black));
    EXPECT_TRUE(stored().attributesAt(3).underline);
    EXPECT_EQ(find<QToolButton>("colorButton-Jaune")->toolTip(), QStringLiteral("Texte en jaune"));
}

// With a bare caret there is no text to colour, and the click must not mark the script as changed.
TEST_F(Editor, ColourWithoutSelectionDoesNothing)
{
    editor->textEditor()->moveCursor(QTextCursor::End);
    QTest::mouseClick(find<QToolButton>("colorButton-Rouge"), Qt::LeftButton);
    EXPECT_FALSE(pending());
}

TEST_F(Editor, ImportReplacesTextAndTitleAndSavesAtOnce)
{
    const AttributedText before = editor->textEditor()->text();
    const QString path = folder.file(QStringLiteral("notes.md"));
    // The bytes hold what the import has to tidy: Windows line ends, and blanks at both ends. They
    // become a first line without its two leading spaces, a single line feed, then the second line
    // with nothing after it.
    test::writeFile(path, "\r\n  # Titre\r\nDeuxième ligne\r\n\r\n");
    // Takes the place of the file dialog, which would block the test. The path is captured by
    // reference and must outlive the click.
    editor->chooseImportFile = [&] { return path; };
    QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
    ASSERT_TRUE(importDone());
    // The title is the file name without its folder and suffix: notes.md gives notes.
    EXPECT_EQ(store->script(script.id)->title, QStringLiteral("notes"));
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("# Titre\nDeuxième ligne"));
    // No scheduler advance comes before this, so the import itself has saved the text.
    EXPECT_FALSE(pending());
    EXPECT_EQ(storedText(script.id), QStringLiteral("# Titre\nDeuxième ligne"));
    // The fallback font turns a missing one into a failed comparison instead of a read of an empty
    // optional.
    EXPECT_EQ(editor->textEditor()->text().attributesAt(0).font.value_or(TextFont()).pointSize, 24);

    // The replacement is one step: Ctrl+Z brings the text typed before back, and saves it.
    editor->activateWindow();
    // Focus is granted only in the active window, and activation arrives through the event loop,
    // so it must be waited for before setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    editor->textEditor()->setFocus();
    QTest::keyClick(editor->textEditor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous"));
    EXPECT_TRUE(pending());
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous"));
    // Compares attributes as well as characters: undo has to bring back the formatting replaced by
    // the import, not just the words.
    EXPECT_EQ(editor->textEditor()->text(), before);
    QTest::keyClick(editor->textEditor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("# Titre\nDeuxième ligne"));
}

// Tab is a character of the script; Ctrl+Tab and Ctrl+Shift+Tab leave the editor
// for the controls around it.
TEST_F(Editor, CtrlTabMovesTheFocusOutOfTheText)
{
    RichTextEditor* text = editor->textEditor();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Tab);
    EXPECT_TRUE(text->hasFocus());
    EXPECT_TRUE(text->text().string().contains(QLatin1Char('\t')));

    QTest::keyClick(text, Qt::Key_Tab, Qt::ControlModifier);
    QWidget* next = QApplication::focusWidget();
    // The null case is tested apart: a lost focus would also differ from the text, so the next
    // line makes sure that some widget really received it.
    EXPECT_NE(next, text);
    ASSERT_TRUE(next);
    EXPECT_TRUE(editor->isAncestorOf(next));
    text->setFocus();
    // Qt reports Tab pressed with Shift as Key_Backtab, so that key is sent here with both
    // modifiers.
    QTest::keyClick(text, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), text);
    // Both moves start from the text, so reaching a different widget shows that the two shortcuts
    // go in opposite directions.
    EXPECT_NE(QApplication::focusWidget(), next);
    // The one tab is from the plain key press; neither of the focus shortcuts has typed another.
    EXPECT_EQ(text->text().string().count(QLatin1Char('\t')), 1);
}

TEST_F(Editor, AFailedImportShowsTheAlertAndChangesNothing)
{
    const QString large = folder.file(QStringLiteral("roman.txt"));
    // One byte over the limit is the smallest size refused for length, so this pins the limit
    // itself.
    test::writeFile(large, QByteArray(ScriptImporter::kMaxTextBytes + 1, 'a'));
    const std::vector<std::pair<QString, QString>> cases = {
        {folder.file(QStringLiteral("absent.rtf")),
         QStringLiteral("Le fichier « absent.rtf » n'a pas pu être ouvert car il n'existe pas.")},
        {large, QStringLiteral("Ce fichier est trop gros pour être importé (8 Mo au plus).")},
    };
    for (const auto& [path, message] : cases) {
        // Made anew for each case, so the comparison below also shows that one failure gives
        // exactly one alert.
        QStringList errors;
        // Stands in for the alert, which would otherwise be a dialog waiting for an answer.
        editor->showImportError = [&](const QString& error) { errors << error; };
        editor->chooseImportFile = [&] { return path; };
        QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
        ASSERT_TRUE(importDone());
        EXPECT_EQ(errors, QStringList{message});
        EXPECT_EQ(store->script(script.id)->title, QStringLiteral("Discours"));
        EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous"));
        EXPECT_FALSE(pending());

        // A cancelled dialog does nothing at all.
        editor->chooseImportFile = [] { return QString(); };
        // The empty path stands for a cancelled dialog. The list keeps the single error of the
        // refused file, so cancelling is not told as a failure.
        QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
        EXPECT_EQ(errors.size(), 1);
    }
}

// The file is read and converted on a pool thread: the window keeps painting,
// under the busy cursor, with the text read-only until the new one is in.
TEST_F(Editor, AnImportRunsWhileTheWindowGoesOn)
{
    const QString path = folder.file(QStringLiteral("long.txt"));
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += "Une ligne du discours, la " + QByteArray::number(i) + ".\n";
    test::writeFile(path, text);
    auto* button = find<QPushButton>("importButton");
    // Started directly and followed by checks with no turn of the event loop, so they see the
    // state importFile leaves on return, before a result can be delivered through the loop.
    editor->importFile(path);
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(editor->textEditor()->isReadOnly());
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous"));
    editor->importFile(path); // one at a time

    ASSERT_TRUE(importDone());
    // Override cursors are stacked in Qt, so none left here means that each one set was restored,
    // the ignored second call included.
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_FALSE(editor->textEditor()->isReadOnly());
    // The import drops blanks at both ends, hence trimmed(): the file ends with a line feed that
    // the text does not keep.
    EXPECT_EQ(editor->textEditor()->text().string(), QString::fromUtf8(text.trimmed()));
    EXPECT_EQ(storedText(script.id), QString::fromUtf8(text.trimmed()));
    EXPECT_EQ(store->script(script.id)->title, QStringLiteral("long"));
    // Typing works again and is an edit of the imported text.
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral("!"));
    EXPECT_TRUE(pending());
}

// An editor closed during an import (its window closed, the program quitting)
// leaves no busy cursor, and the import then changes nothing.
TEST_F(Editor, AnEditorClosedDuringAnImportLeavesItBe)
{
    const QString path = folder.file(QStringLiteral("notes.txt"));
    test::writeFile(path, "Autre texte");
    editor->importFile(path);
    // The editor goes with no turn of the event loop after the start, so the import has had no
    // chance to report back to it.
    editor.reset();
    EXPECT_FALSE(QApplication::overrideCursor());
    // Waits for the worker to end, then the next line delivers whatever it queued. Without both,
    // the checks could pass simply because a late result had not arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous"));
    EXPECT_EQ(store->script(script.id)->title, QStringLiteral("Discours"));
}

// Quitting while a large import runs ends the program normally: the import is
// finished or dropped while the application is still whole.
TEST_F(Editor, QuittingDuringALargeImportEndsTheProgram)
{
    const QString path = folder.file(QStringLiteral("roman.txt"));
    QByteArray text;
    // Stops just past 4 million bytes: large enough to keep the worker busy, yet under the 8 Mo
    // named by the size alert, so the import is not refused at the start.
    while (text.size() < 4'000'000)
        text += "Une ligne du roman, assez longue pour en faire deux.\n";
    test::writeFile(path, text);
    // The quit takes place in a separate process, since ending this one would stop the test run
    // and its exit could not be examined.
    QProcess quitter;
    // Passes the output of the child through to that of the test, where its messages can be read
    // when it fails.
    quitter.setProcessChannelMode(QProcess::ForwardedChannels);
    quitter.start(QStringLiteral(LISOREL_IMPORT_QUITTER), {path});
    // False covers a program that could not start as well as one still running after 120 seconds,
    // so a hang on exit fails here.
    ASSERT_TRUE(quitter.waitForFinished(120000));
    // The exit code has no meaning after a crash, so the kind of exit is checked along with it.
    EXPECT_EQ(quitter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quitter.exitCode(), 0);
}

TEST_F(Editor, ReadErrorsAreToldInFrench)
{
    QStringList errors;
    editor->showImportError = [&](const QString& message) { errors << message; };
    // A folder opens but cannot be read as a file.
    const QString folderPath = folder.file(QStringLiteral("dossier.txt"));
    // The folder is given a name ending in .txt, so it looks like a text file until it is read.
    ASSERT_TRUE(QDir().mkpath(folderPath));
    editor->importFile(folderPath);
    ASSERT_TRUE(importDone());
    // Asserted, not just expected, because the next line reads the first entry, which an empty
    // list does not have.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("Le fichier « dossier.txt » n'a pas pu être lu."));
    EXPECT_EQ(store->script(script.id)->title, QStringLiteral("Discours"));
}

TEST_F(Editor, AnEditorBroughtForwardShowsWhatAnotherWindowTypedAndKeepsIt)
{
    // Two main windows show the same selected script, each with its own editor.
    EditorView other(services, *store, *sharing, script.id);
    other.show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    editor->textEditor()->moveCursor(QTextCursor::End);
    // The scheduler is not advanced before the other window is checked, so the words can reach it
    // through its activation but not through a timed save.
    typeText(editor->textEditor(), QStringLiteral(" et bienvenue"));

    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(other.textEditor()->text().string(), QStringLiteral("Bonjour à tous et bienvenue"));
    other.textEditor()->moveCursor(QTextCursor::End);
    typeText(other.textEditor(), QStringLiteral("."));
    scheduler.advance(ScriptStore::kSaveDelay);
    // The full stop was added to the text taken over from the first editor, so the save keeps the
    // work of both. A stale second editor would have stored the short text with a full stop.
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous et bienvenue."));

    // Coming back to an editor whose text is current changes nothing in it.
    editor->textEditor()->moveCursor(QTextCursor::End);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous et bienvenue."));
    EXPECT_FALSE(pending());
}

// Two main windows on the same script: each editor is a widget inside its window.
class TwoWindows : public Editor {
protected:
    // The inherited editor is hidden so that it does not compete for activation, but it stays
    // alive on the same script.
    TwoWindows()
    {
        editor->hide();
        for (QWidget* window : {&firstWindow, &secondWindow}) {
            // A layout built on a window is installed in it and the window owns the editor as its
            // child, so neither is deleted by hand.
            auto* layout = new QVBoxLayout(window);
            layout->addWidget(new EditorView(services, *store, *sharing, script.id, window));
            window->resize(700, 500);
            window->show();
        }
        first = firstWindow.findChild<EditorView*>();
        second = secondWindow.findChild<EditorView*>();
    }
    // A failed assertion returns from this function and not from the test calling it; the macro
    // also requires a function returning void, as here.
    static void activate(QWidget& window)
    {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    static void typeAtEnd(EditorView* editor, const QString& text)
    {
        editor->textEditor()->moveCursor(QTextCursor::End);
        typeText(editor->textEditor(), text);
    }
    static QString shown(EditorView* editor) { return editor->textEditor()->text().string(); }

    // Members of the derived class are destroyed before those of its base, so the windows take
    // their editors down while the store and the sharing object still exist.
    QWidget firstWindow, secondWindow;
    // Does not own the editor, which belongs to its window; the constructor sets both pointers
    // once the editors are in place.
    EditorView* first = nullptr;
    EditorView* second = nullptr;
};

TEST_F(TwoWindows, AWindowBroughtForwardShowsWhatTheOtherTyped)
{
    activate(firstWindow);
    typeAtEnd(first, QStringLiteral(" et bienvenue"));
    // Nothing has run on the queue yet: only the activation brings the text.
    activate(secondWindow);
    EXPECT_EQ(shown(second), QStringLiteral("Bonjour à tous et bienvenue"));
    typeAtEnd(second, QStringLiteral("."));
    // Runs the save, after which the first window has the full text too although it was not
    // activated again.
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous et bienvenue."));
    EXPECT_EQ(shown(first), QStringLiteral("Bonjour à tous et bienvenue."));
}

TEST_F(TwoWindows, TheActiveWindowTakesUpWhatTheOtherStoredAndKeepsItsCaret)
{
    activate(firstWindow);
    first->textEditor()->moveCursor(QTextCursor::End);
    // Typed into the window in the background, so the first one stays active and no activation can
    // bring the text to it.
    typeAtEnd(second, QStringLiteral(" AAA"));
    // Runs just what is already due. The text therefore passes between editors without waiting for
    // the save delay.
    scheduler.advance(0);
    EXPECT_EQ(shown(first), QStringLiteral("Bonjour à tous AAA"));
    // The caret stood at 14, the end of the text, and must now be at 18: it follows the four
    // characters added at its place, so typing continues after them.
    EXPECT_EQ(first->textEditor()->textCursor().position(), int(shown(first).size()));
    // What comes from the user's own other window is not marked with highlights.
    EXPECT_TRUE(first->textEditor()->extraSelections().isEmpty());
    typeText(first->textEditor(), QStringLiteral(" BBB"));
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous AAA BBB"));
    EXPECT_EQ(shown(second), QStringLiteral("Bonjour à tous AAA BBB"));
    // Passing text between windows of the same program, and saving it, sends nothing to an idle
    // session.
    EXPECT_TRUE(shares.empty());

    // A peer's edit is still merged with what was typed here, not replaced by it.
    store->applyRemoteEdit(script.id, QStringLiteral("Discours"),
                           AttributedText::plain(QStringLiteral("Salut ! Bonjour à tous")), QStringLiteral("Léa"));
    // The peer's text has the greeting but lacks what was typed here. Both survive, so that lack
    // is taken as text the peer had not seen and not as a deletion.
    scheduler.advance(0);
    for (EditorView* editor : {first, second})
        EXPECT_EQ(shown(editor), QStringLiteral("Salut ! Bonjour à tous AAA BBB"));
    EXPECT_EQ(storedText(script.id), QStringLiteral("Salut ! Bonjour à tous AAA BBB"));
}

TEST_F(Editor, TheHelpToggleIsStoredAndSharedByEveryEditor)
{
    EXPECT_TRUE(find<QScrollArea>("helpPanel")->isVisible());
    EXPECT_EQ(find<QPushButton>("helpToggleButton")->text(), QStringLiteral("Masquer l'aide"));
    EditorView other(services, *store, *sharing, script.id);
    other.show();

    QTest::mouseClick(find<QPushButton>("helpToggleButton"), Qt::LeftButton);
    // The stored value is an explicit false. An empty optional would mean that nothing had been
    // stored, and would fail this comparison.
    EXPECT_EQ(defaults.boolean(QStringLiteral("editor.showHelp")), std::optional<bool>(false));
    EXPECT_FALSE(find<QScrollArea>("helpPanel")->isVisible());
    EXPECT_EQ(find<QPushButton>("helpToggleButton")->text(), QStringLiteral("Afficher l'aide"));
    // Nobody clicked in this editor: it follows the stored setting while open.
    EXPECT_FALSE(other.findChild<QScrollArea*>(QStringLiteral("helpPanel"))->isVisible());

    // A new editor takes its starting state from the stored setting and not from a default.
    open();
    EXPECT_FALSE(find<QScrollArea>("helpPanel")->isVisible());
    QTest::mouseClick(find<QPushButton>("helpToggleButton"), Qt::LeftButton);
    EXPECT_TRUE(find<QScrollArea>("helpPanel")->isVisible());
    // The close button in the panel has the same effect as the toggle, which the line above has
    // just set to shown.
    QTest::mouseClick(find<QToolButton>("helpCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(find<QScrollArea>("helpPanel")->isVisible());
}

TEST_F(Editor, LaunchSavesThenHandsOverTheStoredDocument)
{
    std::vector<ScriptDocument> launched;
    // Records what would be handed to the reading screen, so the test can examine it.
    editor->onLaunch = [&](const ScriptDocument& doc) { launched.push_back(doc); };
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral("!"));
    QTest::mouseClick(find<QPushButton>("launchButton"), Qt::LeftButton);
    ASSERT_EQ(launched.size(), 1u);
    // The edit was still waiting when the button was clicked; the launch writes it without the
    // scheduler.
    EXPECT_FALSE(pending());
    // The document must be read from the store after the save. One taken before it would lack the
    // exclamation mark and carry the earlier state.
    EXPECT_EQ(launched[0], *store->script(script.id));
    EXPECT_EQ(attributedFromRTF(launched[0].rtfData).string(), QStringLiteral("Bonjour à tous!"));
}

TEST_F(Editor, ReadingAScriptWithoutAnEditKeepsItsModificationDate)
{
    std::vector<ScriptDocument> launched;
    editor->onLaunch = [&](const ScriptDocument& doc) { launched.push_back(doc); };
    const ScriptDocument before = *store->script(script.id);
    const QByteArray index = test::readFile(store->indexPath());
    // A minute passes so that a needless save would leave a different date. With the clock still,
    // a rewritten date would equal the former one and go unseen.
    clock.advance(60);
    for (int i = 0; i < 2; ++i) {
        open(); // opened again, as after coming back from the reading screen
        // open() has replaced the editor, so the hook is set again on the new one.
        editor->onLaunch = [&](const ScriptDocument& doc) { launched.push_back(doc); };
        QTest::mouseClick(find<QPushButton>("launchButton"), Qt::LeftButton);
    }
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched.back(), before);
    EXPECT_EQ(store->script(script.id)->modifiedAt, before.modifiedAt);
    // Byte for byte, so neither the date nor anything else in the index was changed by opening and
    // reading.
    EXPECT_EQ(test::readFile(store->indexPath()), index);
    EXPECT_FALSE(pending());
}

TEST_F(Editor, WithoutAStoredScriptNothingIsSavedAndReadingGetsAFreshDocument)
{
    // A random id that was not added to the store, as for a script that no longer exists.
    const QUuid gone = QUuid::createUuid();
    EditorView orphan(services, *store, *sharing, gone);
    std::vector<ScriptDocument> launched;
    orphan.onLaunch = [&](const ScriptDocument& doc) { launched.push_back(doc); };
    typeText(orphan.textEditor(), QStringLiteral("x"));
    // With no script to save to, typing must not queue a write under the unknown id.
    EXPECT_TRUE(store->pendingSaveIDs().isEmpty());
    orphan.launchReading();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].title, QStringLiteral("Sans titre"));
    // The document handed over was made for this reading alone: its id is not found in the store.
    EXPECT_FALSE(store->script(launched[0].id));
}

// With nothing typed here, the peer's text is taken as it is. Saving it again as a local edit
// could send it back and forth between the two sides.
TEST_F(Editor, APeersEditWithoutLocalChangesIsShownNotSavedAgain)
{
    const AttributedText theirs = AttributedText::plain(QStringLiteral("Bonjour à toutes et à tous"));
    ASSERT_TRUE(store->applyRemoteEdit(script.id, QStringLiteral("Discours"), theirs, QStringLiteral("Marie")));
    EXPECT_EQ(editor->textEditor()->text().string(), theirs.string());
    EXPECT_FALSE(pending());
    EXPECT_EQ(notices, QStringList{QStringLiteral("✏️ Marie a modifié le texte")});
    ASSERT_EQ(shares.size(), 1u);
    // The text is still announced, but not flagged as an edit. When a merge adds local words, as
    // in the next test, the flag is true.
    EXPECT_FALSE(shares[0].isEdit);
    EXPECT_EQ(shares[0].doc, uuidText(script.id));
}

TEST_F(Editor, APeersEditMergesWithALocalChangeElsewhere)
{
    editor->textEditor()->setText(AttributedText::plain(QStringLiteral("Un deux trois")));
    editor->save(true);
    // Reopened on the saved text, so the edits on both sides start from the same base of three
    // words.
    open();
    // Local: a word at the end; peer: a word at the start.
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral(" quatre"));
    // Besides the added word, the peer's text lowers the first letter of Un. The merge takes both
    // changes at the start and keeps the local word at the end.
    store->applyRemoteEdit(script.id, QStringLiteral("Discours"), AttributedText::plain(QStringLiteral("Zéro un deux trois")),
                           QString());
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Zéro un deux trois quatre"));
    // The merged text is already stored although the scheduler has not moved since the typing.
    EXPECT_EQ(storedText(script.id), QStringLiteral("Zéro un deux trois quatre"));
    // An empty peer name is replaced by a general wording. value(0) gives an empty string when
    // there is no notice, so that case fails without reading out of range.
    EXPECT_EQ(notices.value(0), QStringLiteral("✏️ L'autre a modifié le texte"));
    ASSERT_FALSE(shares.empty());
    // The merged text holds a word the peer does not have, so it goes out as an edit.
    EXPECT_TRUE(shares.back().isEdit);
}

// The characters are the same and just the attributes differ, which selects another wording for
// the notice.
TEST_F(Editor, APeersFormattingChangeIsAnnouncedAsSuch)
{
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    store->applyRemoteEdit(script.id, QStringLiteral("Discours"),
                           AttributedText(QStringLiteral("Bonjour à tous"), bold), QStringLiteral("Marie"));
    EXPECT_EQ(notices, QStringList{QStringLiteral("✏️ Marie a changé la mise en forme")});
}

TEST_F(Editor, AnEngagedSessionHearsTheTextOnceTypingPauses)
{
    // Engages the session. Without this, typing is not shared, as the saving test above checks.
    sharing->isSessionEngaged = [] { return true; };
    editor->textEditor()->moveCursor(QTextCursor::End);
    // Keys fall at 0, 1, 2 and 3 seconds and the loop ends at 4. Each key restarts the wait, so
    // nothing has gone out by then; at 4.5, which is 1.5 seconds after the last key, one share
    // carries all four letters. A wait counted from the first key would have ended at 1.5.
    for (int i = 0; i < 4; ++i) {
        typeText(editor->textEditor(), QStringLiteral("x"));
        scheduler.advance(1.0);
    }
    EXPECT_TRUE(shares.empty());
    scheduler.advance(0.5);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_TRUE(shares[0].isEdit);
    EXPECT_EQ(shares[0].text, QStringLiteral("Bonjour à tousxxxx"));
    EXPECT_EQ(shares[0].title, QStringLiteral("Discours"));
}

TEST_F(Editor, FormatKeysReachTheCommands)
{
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    editor->textEditor()->setFocus();
    selectAll();
    QTest::keyClick(editor->textEditor(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(editor->textEditor(), Qt::Key_I, Qt::ControlModifier);
    const TextAttributes attributes = editor->textEditor()->text().attributesAt(2);
    ASSERT_TRUE(attributes.font);
    EXPECT_TRUE(attributes.font->bold);
    EXPECT_TRUE(attributes.font->italic);
    EXPECT_TRUE(pending());

    std::vector<ScriptDocument> launched;
    editor->onLaunch = [&](const ScriptDocument& doc) { launched.push_back(doc); };
    // The shortcut does what the launch button does, save included: nothing is pending afterwards.
    QTest::keyClick(editor->textEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(launched.size(), 1u);
    EXPECT_FALSE(pending());
}

TEST_F(Editor, EveryFormatButtonIsReachedWithTabAndShowsItsFocus)
{
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    const QList<QToolButton*> buttons = find("formatBar")->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 11); // four formats, six colours, no colour
    // Sends the key to whichever widget has the focus and returns the one that has it next, so
    // calls can be chained along the tab order.
    const auto tab = [](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        return QApplication::focusWidget();
    };
    // Counts the pixels of a widget painted in exactly the highlight colour. For a button 30 wide
    // and 20 high the loop below asks for at least 100, more than the 96 of an outline one pixel
    // thick, so a ring missing a side does not pass unless it is thicker elsewhere.
    const auto highlighted = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        const QRgb ring = widget->palette().color(QPalette::Highlight).rgb();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == ring;
        return count;
    };

    buttons.front()->setFocus(Qt::TabFocusReason);
    // Steps back out of the bar, then forward again: landing on the first button shows that the
    // bar is entered at its start.
    QWidget* before = tab(Qt::ShiftModifier);
    EXPECT_FALSE(buttons.contains(before));
    EXPECT_EQ(tab(), buttons.front());
    // Starts at 1 because the first button already has the focus. The order found by findChildren
    // is the order expected of Tab.
    for (qsizetype i = 1; i < buttons.size(); ++i) {
        // No pixel has the highlight colour before the focus arrives, so those counted afterwards
        // belong to the ring.
        EXPECT_EQ(highlighted(buttons[i]), 0) << i;
        ASSERT_EQ(tab(), buttons[i]) << i;
        // The focus ring runs all around the button.
        EXPECT_GE(highlighted(buttons[i]), 2 * (buttons[i]->width() + buttons[i]->height()))
            << buttons[i]->objectName().toStdString();
    }

    // A click formats and leaves the focus in the text.
    editor->textEditor()->setFocus();
    selectAll();
    QTest::mouseClick(find<QToolButton>("boldButton"), Qt::LeftButton);
    // A mouse click must not take the focus, or typing after a format change would no longer go to
    // the text.
    EXPECT_EQ(QApplication::focusWidget(), editor->textEditor());
    EXPECT_TRUE(editor->textEditor()->text().attributesAt(0).font->bold);
}

TEST_F(Editor, APasteShowsExactlyWhatIsSavedAndShownAgainLater)
{
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral(
        "<h1>Titre</h1><p style=\"background: yellow\">Un paragraphe <span style=\"color: #ff0000\">rouge</span></p>"
        "<p><small>petit</small></p>"
        "<ul><li>puce un</li><li>puce deux</li></ul><ol><li>premier</li></ol>"
        "<table><tr><td>case un</td><td>case deux</td></tr></table><p>avec<img src=\"image.png\">image</p>"));
    // A plain text is offered beside the HTML to show which one is used: the checks below expect
    // the content of the HTML.
    mime->setText(QStringLiteral("la version en texte"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    selectAll();
    editor->textEditor()->paste();

    const AttributedText shown = editor->textEditor()->text();
    const QString string = shown.string();
    // List markers become characters of the text, a bullet or a number followed by a space, since
    // the text itself has no lists.
    EXPECT_TRUE(string.startsWith(QStringLiteral("Titre\nUn paragraphe rouge\npetit\n• puce un\n• puce deux\n1. premier\n")))
        << string.toStdString();
    // Each table cell becomes a line of its own.
    EXPECT_TRUE(string.contains(QStringLiteral("case un\ncase deux")));
    // The image leaves nothing behind, so the words on either side of it meet.
    EXPECT_TRUE(string.endsWith(QStringLiteral("avecimage")));
    ASSERT_TRUE(shown.attributesAt(0).font);
    // Headings are scaled from the editor's base size: 48 is twice the 24 points of ordinary text.
    EXPECT_EQ(shown.attributesAt(0).font->pointSize, 48);
    EXPECT_TRUE(shown.attributesAt(0).font->bold);
    EXPECT_EQ(shown.attributesAt(int(string.indexOf(QStringLiteral("rouge")))).foreground, QColor(255, 0, 0));
    // Each run must carry its own font and colour, so that what is saved does not depend on a
    // default of the widget.
    for (const auto& run : shown.runs())
        EXPECT_TRUE(run.attributes.font && run.attributes.foreground) << run.start;
    // Nothing on screen that the text does not hold: no list, background or relative size.
    for (QTextBlock block = editor->textEditor()->document()->begin(); block.isValid(); block = block.next()) {
        // The document on screen is checked as well as the text taken from it. A list kept there
        // would show markers that are not in the saved text and would vanish on reopening.
        EXPECT_FALSE(block.textList()) << block.text().toStdString();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush));
            EXPECT_FALSE(it.fragment().charFormat().hasProperty(QTextFormat::FontSizeAdjustment));
        }
    }

    scheduler.advance(ScriptStore::kSaveDelay);
    // Compares characters and attributes with those on screen before the save, so a style lost in
    // the RTF would show here.
    EXPECT_EQ(stored(), shown);
    // Coming back to the script shows the same text.
    open();
    EXPECT_EQ(editor->textEditor()->text(), shown);
}

TEST_F(Editor, ObjectCharactersAreDroppedFromPastes)
{
    const QString object(QChar::ObjectReplacementCharacter);
    // An empty html or text means that the clipboard does not offer that format.
    struct Case {
        QString html;
        QString text;
        QString expected;
    };
    // In the first case the two spaces around the dropped character both stay, which gives the
    // double space expected.
    const std::vector<Case> cases{
        {QString(), QStringLiteral("un ") + object + QStringLiteral(" deux"), QStringLiteral("Bonjour à tousun  deux")},
        {QStringLiteral("<p>trois<img src=\"a.png\"></p>"), QString(), QStringLiteral("Bonjour à toustrois")},
        // A paste of an image alone changes nothing.
        {QStringLiteral("<img src=\"a.png\">"), object, QStringLiteral("Bonjour à tous")},
    };
    for (const Case& c : cases) {
        editor->textEditor()->setText(AttributedText::plain(QStringLiteral("Bonjour à tous")));
        editor->textEditor()->moveCursor(QTextCursor::End);
        auto* mime = new QMimeData;
        // Leaves the format out altogether when the case has none; setting an empty string would
        // still offer it.
        if (!c.html.isEmpty())
            mime->setHtml(c.html);
        if (!c.text.isEmpty())
            mime->setText(c.text);
        QApplication::clipboard()->setMimeData(mime);
        editor->textEditor()->paste();
        const AttributedText text = editor->textEditor()->text();
        EXPECT_EQ(text.string(), c.expected) << c.expected.toStdString();
        // The last character must have the ordinary font after each paste, whether it came from
        // the clipboard or, for the image alone, was already there.
        EXPECT_EQ(text.attributesAt(text.length() - 1).font, TextFont::system(24)) << c.expected.toStdString();
    }
}

TEST_F(Editor, TheImportDialogOpensInTheLastFolderUsedOrInTheHomeFolder)
{
    const QString texts = folder.file(QStringLiteral("textes"));
    QDir().mkpath(texts);
    const QString letter = texts + QStringLiteral("/lettre.txt");
    test::writeFile(letter, "Chère amie");
    // Each dialog that opens: where it starts, then the file chosen (none: cancelled).
    QStringList started;
    QString choice;
    QTimer answer;
    // chooseAndImport blocks while its dialog is open, so the answer has to come from a timer that
    // fires inside the dialog's own event loop.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks that find no dialog are ignored; the timer keeps running between and after the
        // three openings.
        if (!dialog)
            return;
        // Canonical paths make the comparison hold even where the home or temporary folder is
        // reached through a symbolic link.
        started << QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(choice);
        // accept is not public in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start(10);
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    // Worked out before the folder is removed below, because the canonical path of a missing
    // folder is empty.
    const QString textsFolder = QFileInfo(texts).canonicalFilePath();

    choice = letter;
    editor->chooseAndImport();
    ASSERT_TRUE(importDone());
    EXPECT_EQ(storedText(script.id), QStringLiteral("Chère amie"));
    choice.clear();
    editor->chooseAndImport();
    // The remembered folder is now gone, so the third dialog has to fall back to the home folder.
    QDir(texts).removeRecursively();
    editor->chooseAndImport();
    // One entry for each dialog: no folder used yet, the folder of the imported letter, then home
    // again. The extra parentheses keep the commas of the list from splitting the macro's
    // arguments.
    EXPECT_EQ(started, (QStringList{home, textsFolder, home}));
}

// A script long enough to be made ready and written away from the main thread.
class LongScript : public Editor {
protected:
    // The text has 2500 lines of 47 characters and a last one of 4, 117504 in all. The base
    // constructor has already opened its short script; this one opens the long script in its
    // place, so a test body may start while it is still loading.
    LongScript() : text(QStringLiteral("Une ligne du texte, assez longue pour compter.\n").repeated(2500) + "Fin.")
    {
        script = addScript(QStringLiteral("Roman"), text);
        open();
    }
    // Turns the event loop until the text is in the editor, for at most 30 seconds. The store's
    // scheduler does not move meanwhile, so no timed save is triggered by waiting.
    bool loaded() const
    {
        return QTest::qWaitFor([this] { return !editor->isLoading(); }, 30000);
    }
    // Waits for a write already under way. Advance the scheduler first, or a script with fresh
    // edits stays pending until the time limit.
    bool written() const
    {
        return QTest::qWaitFor([this] { return !pending(); }, 30000);
    }
    QString shown() const { return editor->textEditor()->text().string(); }
    // The file holds byte for byte what a save of the editor's text writes.
    void expectFileIsTheEditorsText() const
    {
        // Comparing with the editor's present text, and not with a fixed string, catches a file
        // left by an older write and any formatting lost on the way.
        EXPECT_EQ(test::readFile(store->rtfPath(script.id)), rtfData(editor->textEditor()->text()));
    }

    const QString text;
};

TEST_F(LongScript, IsShownOnceReadyThenWhatWasTypedMeanwhile)
{
    // Guards the premise of these tests: below kLongText the script would not take the background
    // path.
    ASSERT_GE(store->script(script.id)->rtfData.size(), EditorView::kLongText);
    ASSERT_TRUE(editor->isLoading());
    // The text is empty at this point, but because it is loading and not because the script is
    // blank, so the placeholder stays hidden.
    EXPECT_FALSE(find<QLabel>("placeholder")->isVisible());
    EXPECT_FALSE(find<QPushButton>("launchButton")->isEnabled());
    typeText(editor->textEditor(), QStringLiteral("Titre. "));
    // Nothing typed before the text is there is saved over it.
    EXPECT_FALSE(pending());
    // The typed words are kept aside and not shown until the script is there.
    EXPECT_TRUE(shown().isEmpty());

    ASSERT_TRUE(loaded());
    // They are then put in before the text, where the caret stood when they were typed.
    EXPECT_EQ(shown(), QStringLiteral("Titre. ") + text);
    EXPECT_TRUE(find<QPushButton>("launchButton")->isEnabled());
    EXPECT_FALSE(find<QLabel>("placeholder")->isVisible());
    // From here on the early typing counts as an edit of the full text and can be saved.
    EXPECT_TRUE(pending());
    scheduler.advance(ScriptStore::kSaveDelay);
    ASSERT_TRUE(written());
    EXPECT_EQ(storedText(script.id), QStringLiteral("Titre. ") + text);
    expectFileIsTheEditorsText();
    EXPECT_EQ(status(), QStringLiteral("Enregistré"));

    // Coming back to it shows the same text.
    open();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(editor->textEditor()->text(), attributedFromRTF(store->script(script.id)->rtfData));
    EXPECT_FALSE(pending());
}

TEST_F(LongScript, TypingOnWhileItIsWrittenSavesTheLatestText)
{
    ASSERT_TRUE(loaded());
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral(" un"));
    EXPECT_EQ(status(), QStringLiteral("Modifications non enregistrées"));
    scheduler.advance(ScriptStore::kSaveDelay);
    // Confirms that the first write is still under way, so the words typed next really fall in the
    // middle of it.
    ASSERT_TRUE(store->isWritingInBackground());
    typeText(editor->textEditor(), QStringLiteral(" deux"));
    // A second save comes due while the first may not have finished. The newest text has to win
    // whichever order they end in.
    scheduler.advance(ScriptStore::kSaveDelay);
    ASSERT_TRUE(written());
    EXPECT_EQ(storedText(script.id), text + QStringLiteral(" un deux"));
    expectFileIsTheEditorsText();
    // The write of the older text did not bring it back into the editor.
    EXPECT_EQ(shown(), text + QStringLiteral(" un deux"));
    EXPECT_EQ(status(), QStringLiteral("Enregistré"));
}

// The application writes what waits when it quits (flushPendingWrites), with
// the editor still open or closed first with its window.
TEST_F(LongScript, QuittingWhileItIsWrittenLosesNothing)
{
    // The second round starts from the text saved by the first and adds to it again, so what is
    // expected is read from the editor and not written out.
    for (const bool closedFirst : {false, true}) {
        open();
        ASSERT_TRUE(loaded());
        editor->textEditor()->moveCursor(QTextCursor::End);
        typeText(editor->textEditor(), QStringLiteral(" un"));
        scheduler.advance(ScriptStore::kSaveDelay);
        ASSERT_TRUE(store->isWritingInBackground());
        typeText(editor->textEditor(), QStringLiteral(" deux"));
        // Taken before the editor may be destroyed below, since neither value can be read from it
        // afterwards.
        const QString latest = shown();
        const QByteArray latestRtf = rtfData(editor->textEditor()->text());
        if (closedFirst)
            editor.reset();
        // Must return with everything written: the write under way and the words typed since, even
        // when the editor that held them is gone.
        store->flushPendingWrites();
        EXPECT_FALSE(store->hasUnsavedChanges()) << closedFirst;
        EXPECT_EQ(storedText(script.id), latest) << closedFirst;
        EXPECT_EQ(test::readFile(store->rtfPath(script.id)), latestRtf) << closedFirst;
        // Delivers any late report from the background write. The last check then makes sure that
        // the older text it carried has not replaced the newer one.
        QCoreApplication::processEvents();
        EXPECT_EQ(storedText(script.id), latest) << closedFirst;
    }
}

TEST_F(LongScript, OpeningAnotherScriptWhileItLoadsShowsTheOther)
{
    ASSERT_TRUE(editor->isLoading());
    // Copied because script is about to name the second one, and the first is checked at the end.
    const ScriptDocument first = script;
    // As the main window does: the first editor goes at the next turn of the loop.
    editor.release()->deleteLater();
    // The new editor is opened before the event loop turns, so for a while both exist and both are
    // loading.
    script = addScript(QStringLiteral("Autre roman"), QStringLiteral("Autre. ") + text);
    open();
    ASSERT_TRUE(loaded());
    // Lets the loading of the first script end and deliver its result, so that it could wrongly
    // reach the new editor if it were going to.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), QStringLiteral("Autre. ") + text);
    EXPECT_EQ(editor->scriptID(), script.id);
    // Neither script may be stored with the text of the other or with the empty text of an editor
    // that never finished loading.
    EXPECT_EQ(storedText(first.id), text);
    EXPECT_EQ(storedText(script.id), QStringLiteral("Autre. ") + text);
    EXPECT_FALSE(store->hasUnsavedChanges());
}

// The editor keeps its text up with each change rather than reading the whole
// document again: after any edit it is what the document holds.
TEST_F(Editor, TheTextKeptUpWithEachChangeIsWhatTheDocumentHolds)
{
    RichTextEditor* text = editor->textEditor();
    AttributedText start = AttributedText::plain(QStringLiteral("Premier paragraphe.\nDeuxième, "));
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    // The second paragraph centred: its break carries its style into the third.
    bold.paragraph = ParagraphStyle{ParagraphStyle::Alignment::Center};
    start.append(QStringLiteral("en gras\n"), bold);
    start.append(AttributedText::plain(QStringLiteral("Troisième\n\nCinquième.")));
    // The first paragraph with its break takes 20 characters, so 20 is the start of the second,
    // and the 10 that follow are its plain beginning. The rest of it was added centred above, so
    // the whole paragraph now has one style.
    start.modifyAttributes(20, 10, [](TextAttributes& attributes) {
        attributes.paragraph = ParagraphStyle{ParagraphStyle::Alignment::Center};
    });
    text->setText(start);
    // The anchor goes to the first position and the caret to the second, so the caret is left at
    // the end of the selection.
    const auto select = [text](int from, int to) {
        QTextCursor cursor(text->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
    };
    const auto at = [text](int position) {
        QTextCursor cursor(text->document());
        cursor.setPosition(position);
        text->setTextCursor(cursor);
    };
    const auto key = [text](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(text, k, modifiers);
    };
    // Run in this order, each on the document left by the one before. Moving or removing a step
    // changes what the later positions cover and what the undo step takes back.
    const std::vector<std::pair<const char*, std::function<void()>>> edits{
        {"typed at the start",
         [&] {
             at(0);
             typeText(text, QStringLiteral("Oh "));
         }},
        {"typed in the middle",
         [&] {
             at(12);
             typeText(text, QStringLiteral("é"));
         }},
        {"typed after the centred paragraph",
         [&] {
             // Looked up and not given as a number, because the edits before it have shifted the
             // paragraph.
             at(text->document()->find(QStringLiteral("Troisième")).selectionStart() + 2);
             typeText(text, QStringLiteral("x"));
         }},
        {"typed at the end",
         [&] {
             text->moveCursor(QTextCursor::End);
             typeText(text, QStringLiteral(" Fin"));
         }},
        {"a paragraph split",
         [&] {
             at(8);
             key(Qt::Key_Return);
         }},
        {"two paragraphs joined",
         [&] {
             // The split above put a break at position 8, so 9 is the start of the new paragraph
             // and Backspace removes just that break.
             at(9);
             key(Qt::Key_Backspace);
         }},
        {"a selection over paragraphs deleted",
         [&] {
             select(5, 40);
             key(Qt::Key_Delete);
         }},
        {"bold over paragraphs",
         [&] {
             select(2, 30);
             QTest::mouseClick(find<QToolButton>("boldButton"), Qt::LeftButton);
         }},
        {"a bullet list",
         [&] {
             select(3, 25);
             QTest::mouseClick(find<QToolButton>("bulletButton"), Qt::LeftButton);
         }},
        {"a colour",
         [&] {
             select(1, 6);
             QTest::mouseClick(find<QToolButton>("colorButton-Rouge"), Qt::LeftButton);
         }},
        {"a paste",
         [&] {
             auto* mime = new QMimeData;
             mime->setHtml(QStringLiteral("<p><b>collé</b></p><p style=\"text-align:center\">centré</p>"));
             QApplication::clipboard()->setMimeData(mime);
             at(4);
             text->paste();
         }},
        {"undone",
         [&] {
             // Takes back three steps at once, so the kept text has to follow changes that come
             // from the undo history and not from keys.
             text->undo();
             text->undo();
             text->undo();
         }},
        {"redone", [&] { text->redo(); }},
        {"the last paragraph emptied",
         [&] {
             // characterCount includes the final paragraph mark, so the last caret position is one
             // less. The selection covers the last 11 characters.
             select(text->document()->characterCount() - 12, text->document()->characterCount() - 1);
             key(Qt::Key_Delete);
         }},
        {"a peer's text",
         [&] { text->applyExternalText(AttributedText::plain(QStringLiteral("Autre chose\nen entier"))); }},
        {"a text put in whole", [&] { text->setText(start); }},
        {"everything deleted",
         [&] {
             select(0, text->document()->characterCount() - 1);
             key(Qt::Key_Delete);
         }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        // fromDocument reads the whole document and serves as the reference. The step's name is
        // printed, since a difference may come from how that edit was tracked.
        EXPECT_EQ(text->text(), AttributedText::fromDocument(*text->document())) << name;
        // Asked again with nothing changed, it is the same.
        EXPECT_EQ(text->text(), AttributedText::fromDocument(*text->document())) << name;
    }
}
