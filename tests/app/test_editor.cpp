#include "app/ui/editorview.h"
#include "appfixture.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace lisorel;

class Editor : public StoreFixture {
protected:
    Editor()
    {
        script = addScript(QStringLiteral("Discours"), QStringLiteral("Bonjour à tous"));
        sharing = std::make_unique<ScriptSharing>(services, *store);
        QObject::connect(sharing.get(), &ScriptSharing::notice, [this](const QString& text) { notices << text; });
        QObject::connect(sharing.get(), &ScriptSharing::localScriptAnnounced,
                         [this](const SharedText& text) { shares.push_back(text); });
        open();
    }
    void open()
    {
        editor.reset();
        editor = std::make_unique<EditorView>(services, *store, *sharing, script.id);
        editor->resize(900, 650);
        editor->show();
    }
    template <class T = QWidget>
    T* find(const char* name) const
    {
        return editor->findChild<T*>(QLatin1String(name));
    }
    QString status() const { return find<QLabel>("saveStatusText")->text(); }
    bool pending() const { return store->isPending(script.id); }
    void selectAll()
    {
        QTextCursor all(editor->textEditor()->document());
        all.select(QTextCursor::Document);
        editor->textEditor()->setTextCursor(all);
    }
    AttributedText stored() const { return attributedFromRTF(store->script(script.id)->rtfData); }

    MemoryDefaults& defaults = services.defaults;
    ScriptDocument script;
    std::unique_ptr<ScriptSharing> sharing;
    std::unique_ptr<EditorView> editor;
    QStringList notices;
    std::vector<SharedText> shares;
};

TEST_F(Editor, LoadingTheStoredTextIsNotAnEdit)
{
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous"));
    EXPECT_FALSE(pending());
    EXPECT_EQ(status(), QStringLiteral("Enregistré"));
    EXPECT_FALSE(find<QPushButton>("saveButton")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("launchButton")->isEnabled());
    EXPECT_FALSE(find<QLabel>("placeholder")->isVisible());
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
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous"));

    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_FALSE(pending());
    EXPECT_EQ(status(), QStringLiteral("Enregistré"));
    EXPECT_FALSE(find<QPushButton>("saveButton")->isEnabled());
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous !"));
    // The idle session hears nothing of the typing.
    EXPECT_TRUE(shares.empty());
}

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
    for (const QString& text : {QString(), QStringLiteral("  \n\n  ")}) {
        editor->textEditor()->setText(AttributedText::plain(text));
        EXPECT_TRUE(find<QLabel>("placeholder")->isVisible()) << text.size();
        EXPECT_FALSE(find<QPushButton>("launchButton")->isEnabled());
    }
    EXPECT_EQ(find<QLabel>("placeholder")->text(),
              QStringLiteral("Colle ton texte ici… puis clique sur « Écran de lecture »"));
    typeText(editor->textEditor(), QStringLiteral("x"));
    EXPECT_FALSE(find<QLabel>("placeholder")->isVisible());
    EXPECT_TRUE(find<QPushButton>("launchButton")->isEnabled());
}

TEST_F(Editor, ThePlaceholderSitsTwentyFourPointsInsideTheBox)
{
    editor->textEditor()->setText(AttributedText());
    QApplication::processEvents();
    auto* placeholder = find<QLabel>("placeholder");
    const QWidget* box = find("textBox");
    const QPoint textTopLeft = placeholder->mapTo(box, placeholder->contentsRect().topLeft());
    EXPECT_EQ(textTopLeft, QPoint(24, 24));
}

TEST_F(Editor, FormatBarEditsAreSavedLikeTyping)
{
    selectAll();
    QTest::mouseClick(find<QToolButton>("boldButton"), Qt::LeftButton);
    EXPECT_TRUE(pending());
    QTest::mouseClick(find<QToolButton>("colorButton-Jaune"), Qt::LeftButton);
    scheduler.advance(ScriptStore::kSaveDelay);
    const AttributedText text = stored();
    ASSERT_TRUE(text.attributesAt(3).font);
    EXPECT_TRUE(text.attributesAt(3).font->bold);
    EXPECT_EQ(text.attributesAt(3).foreground, QColor(214, 161, 0));

    QTest::mouseClick(find<QToolButton>("noColorButton"), Qt::LeftButton);
    QTest::mouseClick(find<QToolButton>("underlineButton"), Qt::LeftButton);
    editor->save(true);
    EXPECT_EQ(stored().attributesAt(3).foreground, QColor(Qt::black));
    EXPECT_TRUE(stored().attributesAt(3).underline);
    EXPECT_EQ(find<QToolButton>("colorButton-Jaune")->toolTip(), QStringLiteral("Texte en jaune"));
}

TEST_F(Editor, ColourWithoutSelectionDoesNothing)
{
    editor->textEditor()->moveCursor(QTextCursor::End);
    QTest::mouseClick(find<QToolButton>("colorButton-Rouge"), Qt::LeftButton);
    EXPECT_FALSE(pending());
}

TEST_F(Editor, ImportReplacesTextAndTitleAndSavesAtOnce)
{
    const QString path = folder.file(QStringLiteral("notes.md"));
    test::writeFile(path, "\r\n  # Titre\r\nDeuxième ligne\r\n\r\n");
    editor->chooseImportFile = [&] { return path; };
    QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
    EXPECT_EQ(store->script(script.id)->title, QStringLiteral("notes"));
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("# Titre\nDeuxième ligne"));
    EXPECT_FALSE(pending());
    EXPECT_EQ(storedText(script.id), QStringLiteral("# Titre\nDeuxième ligne"));
    EXPECT_EQ(editor->textEditor()->text().attributesAt(0).font.value_or(TextFont()).pointSize, 24);
}

TEST_F(Editor, AFailedImportShowsTheAlertAndChangesNothing)
{
    QStringList errors;
    editor->showImportError = [&](const QString& message) { errors << message; };
    editor->chooseImportFile = [&] { return folder.file(QStringLiteral("absent.rtf")); };
    QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("Le fichier « absent.rtf » n'a pas pu être ouvert car il n'existe pas."));
    EXPECT_EQ(store->script(script.id)->title, QStringLiteral("Discours"));
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous"));
    EXPECT_FALSE(pending());

    // A cancelled dialog does nothing at all.
    editor->chooseImportFile = [] { return QString(); };
    QTest::mouseClick(find<QPushButton>("importButton"), Qt::LeftButton);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(Editor, ReadErrorsAreToldInFrench)
{
    QStringList errors;
    editor->showImportError = [&](const QString& message) { errors << message; };
    // A folder opens but cannot be read as a file.
    const QString folderPath = folder.file(QStringLiteral("dossier.txt"));
    ASSERT_TRUE(QDir().mkpath(folderPath));
    editor->importFile(folderPath);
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
    typeText(editor->textEditor(), QStringLiteral(" et bienvenue"));

    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(other.textEditor()->text().string(), QStringLiteral("Bonjour à tous et bienvenue"));
    other.textEditor()->moveCursor(QTextCursor::End);
    typeText(other.textEditor(), QStringLiteral("."));
    scheduler.advance(ScriptStore::kSaveDelay);
    EXPECT_EQ(storedText(script.id), QStringLiteral("Bonjour à tous et bienvenue."));

    // Coming back to an editor whose text is current changes nothing in it.
    editor->textEditor()->moveCursor(QTextCursor::End);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Bonjour à tous et bienvenue."));
    EXPECT_FALSE(pending());
}

TEST_F(Editor, TheHelpToggleIsStoredAndSharedByEveryEditor)
{
    EXPECT_TRUE(find<QScrollArea>("helpPanel")->isVisible());
    EXPECT_EQ(find<QPushButton>("helpToggleButton")->text(), QStringLiteral("Masquer l'aide"));
    EditorView other(services, *store, *sharing, script.id);
    other.show();

    QTest::mouseClick(find<QPushButton>("helpToggleButton"), Qt::LeftButton);
    EXPECT_EQ(defaults.boolean(QStringLiteral("editor.showHelp")), std::optional<bool>(false));
    EXPECT_FALSE(find<QScrollArea>("helpPanel")->isVisible());
    EXPECT_EQ(find<QPushButton>("helpToggleButton")->text(), QStringLiteral("Afficher l'aide"));
    EXPECT_FALSE(other.findChild<QScrollArea*>(QStringLiteral("helpPanel"))->isVisible());

    open();
    EXPECT_FALSE(find<QScrollArea>("helpPanel")->isVisible());
    QTest::mouseClick(find<QPushButton>("helpToggleButton"), Qt::LeftButton);
    EXPECT_TRUE(find<QScrollArea>("helpPanel")->isVisible());
    QTest::mouseClick(find<QToolButton>("helpCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(find<QScrollArea>("helpPanel")->isVisible());
}

TEST_F(Editor, LaunchSavesThenHandsOverTheStoredDocument)
{
    std::vector<ScriptDocument> launched;
    editor->onLaunch = [&](const ScriptDocument& doc) { launched.push_back(doc); };
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral("!"));
    QTest::mouseClick(find<QPushButton>("launchButton"), Qt::LeftButton);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_FALSE(pending());
    EXPECT_EQ(launched[0], *store->script(script.id));
    EXPECT_EQ(attributedFromRTF(launched[0].rtfData).string(), QStringLiteral("Bonjour à tous!"));
}

TEST_F(Editor, WithoutAStoredScriptNothingIsSavedAndReadingGetsAFreshDocument)
{
    const QUuid gone = QUuid::createUuid();
    EditorView orphan(services, *store, *sharing, gone);
    std::vector<ScriptDocument> launched;
    orphan.onLaunch = [&](const ScriptDocument& doc) { launched.push_back(doc); };
    typeText(orphan.textEditor(), QStringLiteral("x"));
    EXPECT_TRUE(store->pendingSaveIDs().isEmpty());
    orphan.launchReading();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].title, QStringLiteral("Sans titre"));
    EXPECT_FALSE(store->script(launched[0].id));
}

TEST_F(Editor, APeersEditWithoutLocalChangesIsShownNotSavedAgain)
{
    const AttributedText theirs = AttributedText::plain(QStringLiteral("Bonjour à toutes et à tous"));
    ASSERT_TRUE(store->applyRemoteEdit(script.id, QStringLiteral("Discours"), theirs, QStringLiteral("Marie")));
    EXPECT_EQ(editor->textEditor()->text().string(), theirs.string());
    EXPECT_FALSE(pending());
    EXPECT_EQ(notices, QStringList{QStringLiteral("✏️ Marie a modifié le texte")});
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_FALSE(shares[0].isEdit);
    EXPECT_EQ(shares[0].doc, uuidText(script.id));
}

TEST_F(Editor, APeersEditMergesWithALocalChangeElsewhere)
{
    editor->textEditor()->setText(AttributedText::plain(QStringLiteral("Un deux trois")));
    editor->save(true);
    open();
    // Local: a word at the end; peer: a word at the start.
    editor->textEditor()->moveCursor(QTextCursor::End);
    typeText(editor->textEditor(), QStringLiteral(" quatre"));
    store->applyRemoteEdit(script.id, QStringLiteral("Discours"), AttributedText::plain(QStringLiteral("Zéro un deux trois")),
                           QString());
    EXPECT_EQ(editor->textEditor()->text().string(), QStringLiteral("Zéro un deux trois quatre"));
    EXPECT_EQ(storedText(script.id), QStringLiteral("Zéro un deux trois quatre"));
    EXPECT_EQ(notices.value(0), QStringLiteral("✏️ L'autre a modifié le texte"));
    ASSERT_FALSE(shares.empty());
    EXPECT_TRUE(shares.back().isEdit);
}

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
    sharing->isSessionEngaged = [] { return true; };
    editor->textEditor()->moveCursor(QTextCursor::End);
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
    QTest::keyClick(editor->textEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(launched.size(), 1u);
    EXPECT_FALSE(pending());
}
