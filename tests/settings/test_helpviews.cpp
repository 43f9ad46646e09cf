/*
 * Exercises the help window, its pages, the help card shown under an editor, and plain tool tips
 * by building the real widgets and finding their parts by object name. HelpWindow shows a guide
 * view and records the URLs it asks to open. Panel builds cards that share one settings store, so
 * a choice made in one can be observed in another. Tests that only count blocks, rows or labels
 * build a page without showing it, while focus and geometry checks need a shown window whose
 * pending events have been handled. Counts and French texts are written out here, so changing the
 * help content means changing them too.
 */
#include "base/defaults.h"
#include "base/serveraddress.h"
#include "settings/helppanelcontent.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/emphasislabel.h"
#include "settings/ui/helpguideview.h"
#include "settings/ui/helppageview.h"
#include "settings/ui/helppanelview.h"
#include "support/accessibility.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace lisorel {
namespace {

// The help view in a window of its own, as the application shows it.
struct HelpWindow {
    // Root of the Qt ownership tree: the layout and the view are deleted with it, so view is only
    // a borrowed pointer.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    HelpGuideView* view = nullptr;
    // URLs passed to openUrl, in the order they were asked for. Recording them lets a test check a
    // click without starting a browser.
    std::vector<QUrl> opened;

    // Leaves the window shown and active, so tests can send keys and read the focus straight away.
    // The openUrl callback captures this, so a HelpWindow moved elsewhere would leave it writing
    // to the old object.
    HelpWindow()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new HelpGuideView(QStringLiteral("1.2 (3)"), window.get());
        view->openUrl = [this](const QUrl& url) { opened.push_back(url); };
        layout->addWidget(view);
        // The layout has no margins, so the window's hint is the size the view itself asks for.
        // That is what the 780 by 600 check below relies on.
        window->setFixedSize(window->sizeHint());
        window->show();
        QApplication::setActiveWindow(window.get());
        // This has to be an EXPECT: gtest's fatal assertions need a function returning void and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QListWidget* sidebar() const { return view->findChild<QListWidget*>(QStringLiteral("helpSidebar")); }
    QScrollArea* detail() const { return view->findChild<QScrollArea*>(QStringLiteral("helpDetail")); }
    // Reads the page now in the pane, so the result changes with the section. The label is used
    // without a null check and must exist on the page.
    QString pageTitle() const
    {
        return view->page()->findChild<QLabel*>(QStringLiteral("helpPageTitle"))->text();
    }
};

TEST(HelpGuideView, OpensOnTheFirstSectionAtItsFixedSizeWithVersionAndPrintableHelp)
{
    HelpWindow help;
    EXPECT_EQ(help.window->size(), QSize(780, 600));
    EXPECT_EQ(help.view->section(), HelpSection::Start);
    EXPECT_EQ(help.pageTitle(), QStringLiteral("Pour démarrer"));
    EXPECT_EQ(help.view->findChild<QLabel*>(QStringLiteral("helpVersion"))->text(),
              QStringLiteral("Version 1.2 (3) · fenêtre à part : place-la à côté de l'app"));

    auto* printable = help.view->findChild<QPushButton*>(QStringLiteral("helpPrintable"));
    EXPECT_EQ(printable->text(), QStringLiteral("Version imprimable"));
    EXPECT_TRUE(printable->toolTip().contains(QStringLiteral("Toute l'aide sur une page, à imprimer ou garder en PDF")));
    printable->click();
    // Fatal because the next lines read the first entry, which would not exist if the click had
    // opened nothing.
    ASSERT_EQ(help.opened.size(), 1u);
    EXPECT_EQ(help.opened[0], QUrl(serverBase() + QStringLiteral("/aide.html")));
    EXPECT_TRUE(serverBase().startsWith(QStringLiteral("http")));
    EXPECT_TRUE(help.window->isVisible());
}

TEST(HelpGuideView, EveryVisibleControlHasAnAccessibleName)
{
    HelpWindow help;
    // Joining the list into one string makes a failure print the offending controls instead of
    // just their number.
    EXPECT_EQ(test::unnamedControls(help.window.get()).join(QLatin1Char('\n')).toStdString(), "");
}

TEST(HelpGuideView, SidebarWalksEveryPageByKeyboardAndNeverLosesItsSelection)
{
    HelpWindow help;
    QListWidget* sidebar = help.sidebar();
    // Checked before the loop, because item() returns null for a row that does not exist and the
    // loop reads its text at once.
    ASSERT_EQ(sidebar->count(), 13);
    sidebar->setFocus();
    for (std::size_t i = 0; i < kHelpSections.size(); ++i) {
        const HelpSection section = kHelpSections[i];
        EXPECT_EQ(sidebar->item(int(i))->text(), kHelpSectionTitle.text(section));
        EXPECT_EQ(help.view->section(), section);
        // Only the selected page is in the pane.
        EXPECT_EQ(help.view->page()->section(), section);
        EXPECT_EQ(help.pageTitle(), kHelpSectionTitle.text(section));
        EXPECT_EQ(help.detail()->widget(), help.view->page());
        // Each press selects the page checked in the next round. On the last row there is nothing
        // below, so the final press leaves the selection there and the section is still Keys after
        // the loop.
        QTest::keyClick(sidebar, Qt::Key_Down);
    }
    EXPECT_EQ(help.view->section(), HelpSection::Keys);

    // A page seen before comes back as it was built.
    HelpPageView* keys = help.view->page();
    help.view->setSection(HelpSection::Derush);
    help.view->setSection(HelpSection::Keys);
    // Comparing pointers checks that the page object survived while another one was in the pane,
    // not merely that the section is the same.
    EXPECT_EQ(help.view->page(), keys);

    // Deselecting the row (Ctrl+click) keeps the section and its page.
    sidebar->clearSelection();
    EXPECT_EQ(help.view->section(), HelpSection::Keys);
    // The view has to put the selection back itself, since clearSelection() leaves the list with
    // no selected row.
    ASSERT_EQ(sidebar->selectedItems().size(), 1);
    EXPECT_EQ(sidebar->selectedItems()[0]->text(), QStringLiteral("Raccourcis clavier"));
    EXPECT_EQ(help.view->page(), keys);
}

TEST(HelpGuideView, EscapeClosesTheWindowAndOnlyAFocusedButtonTakesReturn)
{
    {
        // Escape hides the window, so each part of this test works on a new one in its own scope.
        HelpWindow help;
        QTest::keyClick(help.sidebar(), Qt::Key_Escape);
        EXPECT_FALSE(help.window->isVisible());
    }
    {
        HelpWindow help;
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // With the list focused, neither key may act on a default button, which could close
            // the help or open the printable page.
            QTest::keyClick(help.sidebar(), key);
            EXPECT_TRUE(help.window->isVisible());
        }
    }
    {
        HelpWindow help;
        auto* printable = help.view->findChild<QPushButton*>(QStringLiteral("helpPrintable"));
        printable->setFocus();
        QTest::keyClick(printable, Qt::Key_Return);
        EXPECT_EQ(help.opened.size(), 1u);
        EXPECT_TRUE(help.window->isVisible());
    }
}

TEST(HelpGuideView, TabGoesThroughTheWindowInVisualOrder)
{
    HelpWindow help;
    // The window opens with the sections under the keyboard.
    EXPECT_EQ(QApplication::focusWidget(), help.sidebar());
    auto* printable = help.view->findChild<QPushButton*>(QStringLiteral("helpPrintable"));
    printable->setFocus();
    std::vector<QWidget*> visited;
    // The focus is noted before each Tab. Four rounds therefore record the printable button, the
    // close button, the list and the pane, and the fourth Tab wraps round to the printable button.
    for (int i = 0; i < 4; ++i) {
        visited.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, (std::vector<QWidget*>{printable, help.view->findChild<QPushButton*>(QStringLiteral("helpClose")),
                                             help.sidebar(), help.detail()}));
    EXPECT_EQ(QApplication::focusWidget(), printable);
}

TEST(HelpGuideView, KeysTypedInTheHelpNeverReachAnotherWindowsShortcuts)
{
    // Another window (a reading screen) with application-wide keys.
    QWidget reading;
    int escapes = 0, voices = 0;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &reading);
    // With this context the shortcut can fire while a different window of the program has the
    // keyboard, which is the case the help must hold off.
    escape->setContext(Qt::ApplicationShortcut);
    QObject::connect(escape, &QShortcut::activated, [&] { ++escapes; });
    auto* voice = new QShortcut(QKeySequence(Qt::Key_V), &reading);
    voice->setContext(Qt::ApplicationShortcut);
    QObject::connect(voice, &QShortcut::activated, [&] { ++voices; });
    reading.show();

    HelpWindow help;
    QTest::keyClick(help.sidebar(), Qt::Key_V);
    // Escape has two results to check: it closes the help, and it does not count as an escape for
    // the reading window.
    QTest::keyClick(help.sidebar(), Qt::Key_Escape);
    EXPECT_EQ(voices, 0);
    EXPECT_EQ(escapes, 0);
    EXPECT_FALSE(help.window->isVisible());
}


TEST(HelpPageView, EveryPageWrapsItsTextsInsideThePaneAndShowsNoMarkup)
{
    HelpWindow help;
    for (HelpSection section : kHelpSections) {
        SCOPED_TRACE(kHelpSectionPage.text(section).toStdString());
        help.view->setSection(section);
        // Lets the layout settle after the page change. Without it the widths and heights below
        // could belong to a page not yet laid out.
        QApplication::processEvents();
        HelpPageView* page = help.view->page();
        // The viewport is measured instead of the scroll area, because its width leaves out the
        // frame and a visible scroll bar.
        const int pane = help.detail()->viewport()->width();
        EXPECT_EQ(page->width(), pane);
        for (EmphasisLabel* label : page->findChildren<EmphasisLabel*>()) {
            EXPECT_FALSE(label->text().contains(QStringLiteral("**")));
            // Laid out at full height for its width, and inside the pane.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            // Maps the label's right edge into page coordinates, since a label may sit inside
            // nested rows and its own x would be relative to its parent.
            EXPECT_LE(label->mapTo(page, QPoint(label->width(), 0)).x(), pane);
        }
    }
    // The longest page scrolls.
    help.view->setSection(HelpSection::Derush);
    QApplication::processEvents();
    EXPECT_GT(help.detail()->verticalScrollBar()->maximum(), 0);
}

TEST(HelpPageView, ListsNumberFromOneAndSomePagesHoldOnlyTheirOneBlock)
{
    HelpPageView derush(HelpSection::Derush);
    // One inner list for each block of steps, so numbering that ran on from the first block to the
    // second would show as 6, 7 instead of 1, 2.
    std::vector<std::vector<int>> numbers;
    for (QWidget* steps : derush.findChildren<QWidget*>(QStringLiteral("helpSteps"))) {
        numbers.emplace_back();
        for (NumberBadge* badge : steps->findChildren<NumberBadge*>())
            numbers.back().push_back(badge->number());
    }
    EXPECT_EQ(numbers, (std::vector<std::vector<int>>{{1, 2, 3, 4, 5}, {1, 2}}));

    HelpPageView keys(HelpSection::Keys);
    // The pattern takes names that start with "help" but are not helpPageTitle, and the search
    // stops at direct children. What remains is the page's own blocks, without the widgets nested
    // in them.
    const auto blocks = keys.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^help(?!PageTitle)")),
                                                    Qt::FindDirectChildrenOnly);
    // The reading screen's keys, then under a heading those of every window.
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0]->objectName(), QStringLiteral("helpKeyTable"));
    EXPECT_EQ(blocks[0]->findChildren<QLabel*>().size(), 40);
    EXPECT_EQ(blocks[2]->objectName(), QStringLiteral("helpKeyTable"));
    EXPECT_EQ(blocks[2]->findChildren<QLabel*>().size(), 8);

    HelpPageView trouble(HelpSection::Trouble);
    const auto troubleBlocks = trouble.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^help(?!PageTitle)")),
                                                              Qt::FindDirectChildrenOnly);
    ASSERT_EQ(troubleBlocks.size(), 1);
    EXPECT_EQ(troubleBlocks[0]->findChildren<MarkedRow*>().size(), 5);

    // The third start step is one row of three lines.
    HelpPageView start(HelpSection::Start);
    const auto rows = start.findChild<QWidget*>(QStringLiteral("helpSteps"))->findChildren<MarkedRow*>();
    ASSERT_EQ(rows.size(), 5);
    // Two line breaks inside a single text make three lines, while the five rows counted above
    // show that they were not split into extra steps.
    EXPECT_EQ(static_cast<EmphasisLabel*>(rows[2]->textWidget())->text().count(QLatin1Char('\n')), 2);

    // Group names are shown in capitals.
    HelpPageView toolbar(HelpSection::Toolbar);
    QStringList groups;
    for (QWidget* group : toolbar.findChildren<QWidget*>(QStringLiteral("helpButtonGroup")))
        groups << group->findChildren<QLabel*>()[0]->text();
    EXPECT_EQ(groups, (QStringList{"LECTURE", "VOIX", "TEXTE", "VIDÉO", "ÉCRAN", "FENÊTRES"}));
}

// The card under an editor's text, in a window of its own.
struct Panel {
    // Shared by the cards of one Panel. It is declared before windows so that it is destroyed
    // after them, as the cards are built on it.
    MemoryDefaults defaults;
    int closes = 0;
    // Owns a window for each card made. The first one belongs to view, and it is the one resize()
    // changes.
    std::vector<std::unique_ptr<QWidget>> windows;
    HelpPanelView* view = nullptr;

    explicit Panel(bool closable = true) { view = make(closable); }
    // Adds another card on the same store, in a window of its own. The pointer returned belongs to
    // that window and stays valid as long as the Panel lives.
    HelpPanelView* make(bool closable = true)
    {
        auto& window = windows.emplace_back(std::make_unique<QWidget>());
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height above the card, leaving the card free to keep the
        // height it wants. The height checks further down depend on this.
        column->addStretch(1);
        // An empty function means that the card cannot be closed, and such a card has no close
        // button at all.
        auto* panel = new HelpPanelView(
            defaults, closable ? std::function<void()>([this] { ++closes; }) : std::function<void()>(), window.get());
        column->addWidget(panel);
        window->resize(800, 500);
        window->show();
        QApplication::processEvents();
        return panel;
    }
    void resize(int width)
    {
        windows.front()->resize(width, 500);
        QApplication::processEvents();
    }
    QWidget* grid() const { return view->findChild<QWidget*>(QStringLiteral("helpShortcutGrid")); }
    QToolButton* toggle() const { return view->findChild<QToolButton*>(QStringLiteral("helpShortcutsToggle")); }
};

TEST(HelpPanelView, FirstLaunchShowsStepsAndSummaryWithTheTableFolded)
{
    Panel panel;
    HelpPanelView& view = *panel.view;
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("helpCardTitle"))->text(), QStringLiteral("Pour démarrer"));
    const auto steps = view.findChild<QWidget*>(QStringLiteral("helpCardSteps"))->findChildren<MarkedRow*>();
    ASSERT_EQ(steps.size(), 4);
    // The texts are compared with the content source in order, so a step shown twice or out of
    // place fails even though the count is right.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<EmphasisLabel*>(steps[i]->textWidget())->text(), HelpPanelContent::startSteps()[std::size_t(i)]);
    EXPECT_EQ(view.findChild<EmphasisLabel*>(QStringLiteral("helpKeySummary"))->text(),
              QStringLiteral("V Voix · Espace Partir / Pause · R Enregistrer · Échap Sortir"));
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("helpSharedReading"))->isVisible());
    EXPECT_FALSE(panel.grid()->isVisible());

    auto* close = view.findChild<QToolButton*>(QStringLiteral("helpCloseButton"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Masquer l'aide"));
    close->click();
    EXPECT_EQ(panel.closes, 1);

    Panel bare(false);
    EXPECT_EQ(bare.view->findChild<QToolButton*>(QStringLiteral("helpCloseButton")), nullptr);
}

TEST(HelpPanelView, UnfoldingShowsAllRowsStoresTheChoiceAndEveryCardFollows)
{
    Panel panel;
    // Made before the toggle is clicked, to check that a card already on screen follows the change
    // as well as one built later.
    HelpPanelView* second = panel.make();
    panel.toggle()->click();
    EXPECT_TRUE(panel.grid()->isVisible());
    EXPECT_EQ(panel.grid()->findChildren<MarkedRow*>(QStringLiteral("helpShortcutRow")).size(), 18);
    EXPECT_EQ(panel.defaults.value(HelpPanelSettings::showAllShortcutsKey), QJsonValue(true));
    // The other editor window's card, and a card made later (a relaunch), are unfolded.
    EXPECT_TRUE(second->findChild<QWidget*>(QStringLiteral("helpShortcutGrid"))->isVisible());
    HelpPanelView* later = panel.make();
    EXPECT_TRUE(later->findChild<QWidget*>(QStringLiteral("helpShortcutGrid"))->isVisible());

    panel.toggle()->click();
    // Folding again stores an explicit false instead of removing the key.
    EXPECT_EQ(panel.defaults.value(HelpPanelSettings::showAllShortcutsKey), QJsonValue(false));
    EXPECT_FALSE(later->findChild<QWidget*>(QStringLiteral("helpShortcutGrid"))->isVisible());
}

// How many items of a grid share the first row.
int firstRowCount(const QList<MarkedRow*>& rows)
{
    // Counts rows whose y equals that of the first, adding each comparison as 0 or 1. An empty
    // list gives 0, because front() is only reached inside the loop.
    int n = 0;
    for (MarkedRow* row : rows)
        n += row->y() == rows.front()->y();
    return n;
}

TEST(HelpPanelView, GridsReColumnWithTheWidthAndTheFrameFollowsTheCardUpTo260)
{
    Panel panel;
    panel.view->setShowAllShortcuts(true);
    // From wide to narrow on the same card, so the grids must rearrange items they have already
    // placed and not just lay them out once.
    for (int width : {1000, 700, 300, 180}) {
        SCOPED_TRACE(width);
        panel.resize(width);
        QWidget* stepGrid = panel.view->findChild<QWidget*>(QStringLiteral("helpCardSteps"));
        const auto steps = stepGrid->findChildren<MarkedRow*>();
        const auto shortcuts = panel.grid()->findChildren<MarkedRow*>(QStringLiteral("helpShortcutRow"));
        EXPECT_EQ(firstRowCount(steps), adaptiveColumnCount(stepGrid->width(), 220, 8));
        EXPECT_EQ(firstRowCount(shortcuts), adaptiveColumnCount(panel.grid()->width(), 250, 12));
        // The column counts above come from the same helper the expectation uses. These fixed
        // bounds, at least three columns at 1000 and exactly one at 300 and 180, would catch a
        // mistake in the helper itself.
        if (width >= 1000) {
            EXPECT_GE(firstRowCount(steps), 3);
            EXPECT_GE(firstRowCount(shortcuts), 3);
        }
        if (width <= 300) {
            EXPECT_EQ(firstRowCount(steps), 1);
            EXPECT_EQ(firstRowCount(shortcuts), 1);
        }
        for (EmphasisLabel* label : panel.view->card()->findChildren<EmphasisLabel*>())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        // Unfolded, the card is taller than the frame, which stops at 260 and scrolls.
        EXPECT_EQ(panel.view->height(), HelpPanelView::maximumPanelHeight);
        EXPECT_GT(panel.view->verticalScrollBar()->maximum(), 0);
    }
    panel.view->setShowAllShortcuts(false);
    panel.resize(800);
    // Folded, the card fits below the limit, so the frame must be exactly as high as the card
    // needs at this width, with no empty space left under it.
    const int card = panel.view->widget()->heightForWidth(panel.view->viewport()->width());
    EXPECT_LT(card, HelpPanelView::maximumPanelHeight);
    EXPECT_EQ(panel.view->height(), card);
}

TEST(PlainToolTip, ShowsTheTextAsWrittenEvenWhenItLooksLikeHtml)
{
    QWidget widget;
    setPlainToolTip(&widget, QStringLiteral("<b>Jean</b> & co : #ff0000"));
    QTextDocument shown;
    // Qt tool tips can be read as rich text, so the tip is rendered as HTML and turned back into
    // plain text. The tags and the ampersand only survive if they were escaped when the tip was
    // set.
    shown.setHtml(widget.toolTip());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("<b>Jean</b> & co : #ff0000"));
}

} // namespace
} // namespace lisorel
