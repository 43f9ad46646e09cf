/*
 * Checks the help texts from their markup up to the pages shown. The first tests feed small
 * strings to the emphasis, spacing and page parsers and compare whole results. The page tests then
 * read the real resources through helpPage and pin their block order, headings, list sizes and
 * quoted wording, so an edit to a help text may need the same edit here. The last ones cover the
 * section tables, the short help panel and the column count of a grid. The tests share no state
 * and can run in any order.
 */
#include "settings/helpmarkup.h"
#include "settings/helppanelcontent.h"
#include "settings/helpsection.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

using Kind = HelpBlock::Kind;

// Each case compares the complete list of runs, a run being a text and whether it is bold. Spaces
// next to a mark stay in the plain run: "a **b** c" gives "a ", bold "b" and " c". An empty string
// gives no run at all, not one empty run.
TEST(Emphasis, PairsOfAsterisksMakeBoldRunsAndNeverShow)
{
    struct Case {
        QString text;
        EmphasisText runs;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("plain"), {{QStringLiteral("plain"), false}}},
        {QStringLiteral("a **b** c"), {{QStringLiteral("a "), false}, {QStringLiteral("b"), true}, {QStringLiteral(" c"), false}}},
        {QStringLiteral("**V** Voix · **Espace** Partir"),
         {{QStringLiteral("V"), true}, {QStringLiteral(" Voix · "), false}, {QStringLiteral("Espace"), true},
          {QStringLiteral(" Partir"), false}}},
        // An unmatched pair is text, not a mark that swallows the rest.
        {QStringLiteral("a ** b"), {{QStringLiteral("a ** b"), false}}},
        {QStringLiteral("**a** et ** b"), {{QStringLiteral("a"), true}, {QStringLiteral(" et ** b"), false}}},
        // Empty emphasis leaves nothing behind; neighbours of one weight merge.
        {QStringLiteral("x****y"), {{QStringLiteral("xy"), false}}},
        {QString(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseEmphasis(c.text), c.runs) << c.text.toStdString();
}

// Only existing spaces are changed: the one after « and those before », :, ; ? and ! become
// U+00A0, so that a line cannot break there. The space inside "Ma voix" and the one after a colon
// stay ordinary. Nothing is inserted, which is why ":début" comes back as it was.
TEST(Emphasis, FrenchPunctuationKeepsToItsWord)
{
    const QChar nb(0x00A0);
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("« Ma voix » : vert ; oui ? non !"),
         QStringLiteral("«") + nb + "Ma voix" + nb + "»" + nb + ": vert" + nb + "; oui" + nb + "? non" + nb + "!"},
        {QStringLiteral("Ctrl+← / Ctrl+→"), QStringLiteral("Ctrl+← / Ctrl+→")},
        {QStringLiteral(":début"), QStringLiteral(":début")},
        {QString(), QString()},
    };
    for (const auto& [text, spaced] : cases)
        EXPECT_EQ(withFrenchSpacing(text), spaced) << text.toStdString();
}

// One markup text goes through each kind of joining and splitting. Its fifteen lines become eight
// blocks: two intros, a heading, a list, a paragraph, a second list, a button group and a key
// table. The comment line and the blank line leave no block, and the line ending in \r\n must give
// "Second." without the carriage return.
TEST(HelpMarkup, GroupsLinesIntoBlocksAndRestartsListsAfterAnotherBlock)
{
    const QString markup = QStringLiteral(
        "# a comment\n"
        "what: First.\n"
        "why: Second.\r\n"
        "heading: Comment faire\n"
        "step: one\n"
        "step: two\n"
        "    two, line 2\n"
        "\n"
        "para: between\n"
        "step: again\n"
        "group: Lecture\n"
        "button: play.fill | Lecture / pause\n"
        "button: hare.fill|Plus vite\n"
        "key: ⇧↑ ⇧↓ | monter\n"
        "key: Échap | sortir : retour\n");
    const HelpPageParse parse = parseHelpPage(markup);
    // These two checks are ASSERTs because the lines below index b[0] to b[7]; going on after a
    // failed parse would read past the end of the vector.
    ASSERT_TRUE(parse.error.isEmpty()) << parse.error.toStdString();
    const auto& b = parse.page.blocks;
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b[0].kind, Kind::Intro);
    EXPECT_EQ(b[0].lead, QStringLiteral("C'est quoi ? "));
    EXPECT_EQ(b[0].text, QStringLiteral("First."));
    EXPECT_EQ(b[1].lead, QStringLiteral("À quoi ça sert ? "));
    EXPECT_EQ(b[1].text, QStringLiteral("Second."));
    EXPECT_EQ(b[2].kind, Kind::Heading);
    EXPECT_EQ(b[3].kind, Kind::Steps);
    // Consecutive step lines share one block. The indented line adds to the step above it, without
    // its indentation and after a newline, so there are two items here and not three.
    EXPECT_EQ(b[3].items, (QStringList{QStringLiteral("one"), QStringLiteral("two\ntwo, line 2")}));
    EXPECT_EQ(b[4].kind, Kind::Paragraph);
    EXPECT_EQ(b[5].kind, Kind::Steps);
    // The paragraph closed the first list, so the same "step:" keyword now opens a new block, with
    // "again" as its only item.
    EXPECT_EQ(b[5].items, QStringList{QStringLiteral("again")});
    EXPECT_EQ(b[6].kind, Kind::ButtonGroup);
    EXPECT_EQ(b[6].text, QStringLiteral("Lecture"));
    // Buttons are gathered into the group opened above them. Blanks around the bar are optional:
    // "hare.fill|Plus vite" splits as well as the spaced form.
    EXPECT_EQ(b[6].buttons, (std::vector<HelpButton>{{QStringLiteral("play.fill"), QStringLiteral("Lecture / pause")},
                                                      {QStringLiteral("hare.fill"), QStringLiteral("Plus vite")}}));
    EXPECT_EQ(b[7].kind, Kind::KeyTable);
    // Only the first colon of a line ends its keyword, so the one in "sortir : retour" stays in
    // the action. Key lines need no group line before them, and following ones fill a single
    // table.
    EXPECT_EQ(b[7].keys, (std::vector<HelpKey>{{QStringLiteral("⇧↑ ⇧↓"), QStringLiteral("monter")},
                                                {QStringLiteral("Échap"), QStringLiteral("sortir : retour")}}));
}

// Messages are compared in full, so their wording and the line number, counted from 1, are part of
// what is kept. A fault on the second line must say "ligne 2" even though the first line is valid.
// An empty half counts as a missing one: "key: Espace |" gets the message for a badly written key.
// A line without a colon is quoted whole as an unknown kind.
TEST(HelpMarkup, TellsTheFirstFaultWithItsLine)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("title: x"), QStringLiteral("ligne 1 : « title » n'est pas un genre de bloc")},
        {QStringLiteral("tip:\n"), QStringLiteral("ligne 1 : « tip » sans texte")},
        {QStringLiteral("para: a\nbutton: play.fill | Lecture"), QStringLiteral("ligne 2 : un bouton hors d'un groupe")},
        {QStringLiteral("group: G\nbutton: play.fill"), QStringLiteral("ligne 2 : un bouton s'écrit « symbole | nom »")},
        {QStringLiteral("key: Espace |"), QStringLiteral("ligne 1 : une touche s'écrit « touche | action »")},
        {QStringLiteral("  orphan"), QStringLiteral("ligne 1 : une suite de ligne sans texte au-dessus")},
        {QStringLiteral("heading: H\n  more"), QStringLiteral("ligne 2 : ce bloc ne se continue pas sur une autre ligne")},
        {QStringLiteral("no colon here"), QStringLiteral("ligne 1 : « no colon here » n'est pas un genre de bloc")},
    };
    for (const auto& [markup, error] : cases)
        EXPECT_EQ(parseHelpPage(markup).error, error) << markup.toStdString();
}

// Reads the raw markup of a section from the application's resources, under the page name of that
// section. A file that cannot be opened gives an empty string, which the caller treats as a
// failure.
QString resourceText(HelpSection section)
{
    QFile file(QStringLiteral(":/lisorel/help/") + kHelpSectionPage.text(section) + QStringLiteral(".txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every text a page shows, as the user reads it.
QStringList shownTexts(const HelpPage& page)
{
    QStringList texts;
    for (const HelpBlock& block : page.blocks) {
        // Block and item texts pass through the emphasis parser first, so paired marks are gone
        // and an asterisk pair still present in the result was unmatched. Button names and keys
        // are added untouched, and a button's symbol is left out because it is an identifier, not
        // wording.
        texts << block.lead << plainText(parseEmphasis(block.text));
        for (const QString& item : block.items)
            texts << plainText(parseEmphasis(item));
        for (const HelpButton& button : block.buttons)
            texts << button.name;
        for (const HelpKey& key : block.keys)
            texts << key.key << key.action;
    }
    return texts;
}

// Walks through every section, so a new one is covered as soon as it is in kHelpSections. A
// missing resource or a page without blocks ends the whole test at that section, while the other
// checks let the remaining pages be examined.
TEST(HelpPages, EveryPageOfTheResourceReadsAndShowsNoMarkupNorMacWording)
{
    for (HelpSection section : kHelpSections) {
        SCOPED_TRACE(kHelpSectionPage.text(section).toStdString());
        const QString markup = resourceText(section);
        ASSERT_FALSE(markup.isEmpty());
        const HelpPageParse parse = parseHelpPage(markup);
        EXPECT_TRUE(parse.error.isEmpty()) << parse.error.toStdString();
        // The page handed to the application must equal a fresh parse of its resource.
        EXPECT_EQ(helpPage(section), parse.page);
        ASSERT_FALSE(parse.page.blocks.empty());
        const QString shown = shownTexts(parse.page).join(QLatin1Char('\n'));
        for (const char* absent : {"**", "⌘", "Mac", "Finder", "Réglages Système", "<b>", "&nbsp;"})
            EXPECT_FALSE(shown.contains(QString::fromUtf8(absent))) << absent;
        // The minus of "+ / −" is the typographic one.
        EXPECT_FALSE(shown.contains(QStringLiteral("+ -"))) << "hyphen used as minus";
        EXPECT_FALSE(shown.contains(QStringLiteral("- / +"))) << "hyphen used as minus";
    }
}

std::vector<Kind> kinds(const HelpPage& page)
{
    std::vector<Kind> k;
    for (const HelpBlock& block : page.blocks)
        k.push_back(block.kind);
    return k;
}

// Group titles count as headings too, which is how the six group names of the toolbar page appear
// in the table below. Both kinds keep their title in the block's text.
QStringList headings(const HelpPage& page)
{
    QStringList h;
    for (const HelpBlock& block : page.blocks)
        if (block.kind == Kind::Heading || block.kind == Kind::ButtonGroup)
            h << block.text;
    return h;
}

TEST(HelpPages, EachPageHasItsBlocksInOrderWithTheQuotedHeadings)
{
    // One letter per kind lets the shape of a page be read on a single row.
    const Kind I = Kind::Intro, H = Kind::Heading, S = Kind::Steps, B = Kind::Bullets, T = Kind::Tip,
               R = Kind::Reminder, P = Kind::Paragraph, G = Kind::ButtonGroup, K = Kind::KeyTable;
    struct Case {
        HelpSection section;
        std::vector<Kind> kinds;
        QStringList headings;
        std::vector<int> listSizes; // items of each step or bullet list, in order
    };
    // For the Start row, the first list S holds 5 steps and the later B holds 3 bullets, hence {5,
    // 3}; its two H blocks match the two headings in the same order. Pages without a step or
    // bullet list, such as Toolbar and Keys, have an empty size list.
    const std::vector<Case> cases = {
        {HelpSection::Start, {I, I, H, S, R, H, B, T}, {"Comment faire", "Tu peux aussi"}, {5, 3}},
        {HelpSection::Voice, {I, I, H, S, H, B}, {"Comment faire", "Bon à savoir"}, {6, 4}},
        {HelpSection::Timed, {I, I, H, S, H, B}, {"Comment faire", "Bon à savoir"}, {2, 2}},
        {HelpSection::Display, {I, I, H, B, T}, {"Comment faire"}, {10}},
        {HelpSection::Speakers, {I, I, H, S}, {"Comment faire"}, {4}},
        {HelpSection::Video, {I, I, H, S, H, P, P, T}, {"Comment faire", "Retrouver et trier tes vidéos"}, {3}},
        {HelpSection::Shared, {I, I, H, S, T, T}, {"Comment faire"}, {5}},
        {HelpSection::Call, {I, I, H, S, T}, {"Comment faire"}, {3}},
        {HelpSection::Temoin, {I, I, H, S, T}, {"Comment faire"}, {3}},
        {HelpSection::Derush,
         {I, I, H, B, P, H, B, H, S, H, P, H, P, S, T},
         {"Deux sortes de vidéos", "Laquelle dérusher ?", "Comment faire", "Sur un témoin, à plusieurs",
          "Quand les coupes sont validées : envoyer les vidéos"},
         {2, 2, 5, 2}},
        {HelpSection::Trouble, {B}, {}, {5}},
        {HelpSection::Toolbar,
         {P, G, G, G, G, G, G, P},
         {"Lecture", "Voix", "Texte", "Vidéo", "Écran", "Fenêtres"},
         {}},
        {HelpSection::Keys, {K, H, K}, {"Dans toutes les fenêtres"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kHelpSectionPage.text(c.section).toStdString());
        const HelpPage& page = helpPage(c.section);
        EXPECT_EQ(kinds(page), c.kinds);
        EXPECT_EQ(headings(page), c.headings);
        std::vector<int> sizes;
        for (const HelpBlock& block : page.blocks)
            if (block.kind == S || block.kind == B)
                sizes.push_back(int(block.items.size()));
        EXPECT_EQ(sizes, c.listSizes);
    }
    // Intros always lead with the two questions.
    EXPECT_EQ(helpPage(HelpSection::Voice).blocks[0].lead, QStringLiteral("C'est quoi ? "));
    EXPECT_EQ(helpPage(HelpSection::Voice).blocks[1].lead, QStringLiteral("À quoi ça sert ? "));
}

TEST(HelpPages, QuotedTextsAreAsWritten)
{
    const HelpPage& start = helpPage(HelpSection::Start);
    // Block 4 is the reminder R of the Start row above. Its text still carries the asterisks,
    // since parsing a page leaves the emphasis for parseEmphasis to resolve.
    EXPECT_EQ(start.blocks[4].text,
              QStringLiteral("À retenir : **V** = Voix · **Espace** = Partir / Pause · **R** = Enregistrer · **Échap** = Sortir"));
    // The third step is one step of three lines.
    EXPECT_EQ(start.blocks[3].items[2].count(QLatin1Char('\n')), 2);

    std::vector<int> buttonsPerGroup;
    for (const HelpBlock& block : helpPage(HelpSection::Toolbar).blocks)
        if (block.kind == Kind::ButtonGroup)
            buttonsPerGroup.push_back(int(block.buttons.size()));
    EXPECT_EQ(buttonsPerGroup, (std::vector<int>{5, 3, 7, 3, 5, 4}));
    // The toolbar page opens with a paragraph at index 0, so its six groups sit at 1 to 6 and this
    // is the last of them, with 4 buttons.
    const HelpBlock& windows = helpPage(HelpSection::Toolbar).blocks[6];
    EXPECT_EQ(windows.buttons.back(), (HelpButton{QStringLiteral("xmark"), QStringLiteral("Retour à l'accueil")}));

    // The comparison covers order as well as wording, so moving a row in the resource fails just
    // like rewriting it.
    const std::vector<HelpKey> keys = {
        {"Espace", "démarrer ou mettre en pause"},
        {"Ctrl+← Ctrl+→", "aller au début ou à la fin du texte"},
        {"↑ ↓", "défiler plus vite ou moins vite"},
        {"+ −", "texte plus grand ou plus petit"},
        {"← →", "lignes plus courtes ou plus longues"},
        {"⇧↑ ⇧↓", "monter ou descendre le trait de lecture"},
        {"V", "le texte suit ta voix (ou ne la suit plus)"},
        {"C", "colorer le mot que tu lis"},
        {"E", "afficher les mots entendus"},
        {"K", "montrer ou cacher ta caméra en petit"},
        {"R", "te filmer : démarrer ou arrêter l'enregistrement"},
        {"L", "changer les couleurs de l'écran (sombre, clair…)"},
        {"G", "masquer ou afficher le trait de lecture"},
        {"P", "montrer ou cacher le plan du texte (miniature sur le côté)"},
        {"T", "montrer ou cacher le gros chrono"},
        {"H", "barre des boutons en bas : grande, petite ou cachée"},
        {"S", "ouvrir les réglages"},
        {"?", "ouvrir cette aide"},
        {"F", "plein écran (ou le quitter)"},
        {"Échap", "quitter l'écran de lecture, retour à l'écran d'édition"},
    };
    EXPECT_EQ(helpPage(HelpSection::Keys).blocks[0].keys, keys);
}

// The page is a key table, a heading and a second key table; index 2 is that second table, whose
// keys must match in this order.
TEST(HelpPages, TheShortcutsListTheKeysOfEveryWindow)
{
    const std::vector<HelpBlock>& blocks = helpPage(HelpSection::Keys).blocks;
    ASSERT_EQ(blocks.size(), 3u);
    QStringList keys;
    for (const HelpKey& key : blocks[2].keys)
        keys.append(key.key);
    EXPECT_EQ(keys, (QStringList{"Ctrl+N", "Ctrl+W", "Ctrl+Q", "F1"}));
}

TEST(HelpPages, CaptureButtonsNameNoKeyAndTheCardOnlyShowsTheVideoName)
{
    // The derush window binds no key to its capture buttons, and the take's name
    // is chosen in the save dialog, not on the card.
    const QString derush = shownTexts(helpPage(HelpSection::Derush)).join(QLatin1Char('\n'));
    for (const char* key : {"(C)", "(N)", "(G)", "touche"})
        EXPECT_FALSE(derush.contains(QString::fromUtf8(key))) << key;
    // Block 3 is the list of three steps. The second step must say that the name can be changed,
    // and the third must not suggest it.
    const QStringList& video = helpPage(HelpSection::Video).blocks[3].items;
    EXPECT_TRUE(video[1].contains(QStringLiteral("que tu peux changer")));
    EXPECT_FALSE(video[2].contains(QStringLiteral("changer")));
    EXPECT_FALSE(video[2].contains(QStringLiteral("renomm")));
}

// Looking up a title is exact: another case, a trailing space or an empty string finds nothing.
// The round trip over all sections also requires titles to be unique, because with two equal ones
// a single lookup could not return both sections.
TEST(HelpSections, TitlesSymbolsAndLookupByExactTitle)
{
    ASSERT_EQ(kHelpSections.size(), 13u);
    EXPECT_EQ(kHelpSectionTitle.text(HelpSection::Start), QStringLiteral("Pour démarrer"));
    EXPECT_EQ(kHelpSectionSymbol.text(HelpSection::Trouble), QStringLiteral("wrench.and.screwdriver.fill"));
    EXPECT_EQ(kHelpSectionTitle.text(HelpSection::Keys), QStringLiteral("Raccourcis clavier"));
    for (HelpSection section : kHelpSections)
        EXPECT_EQ(kHelpSectionTitle.find(kHelpSectionTitle.text(section)), section);
    for (const char* other : {"pour démarrer", "Pour démarrer ", "", "start"})
        EXPECT_EQ(kHelpSectionTitle.find(QString::fromUtf8(other)), std::nullopt) << other;
}

// Rows are checked by position, so inserting one before index 14 shifts the expectations. The
// start steps must hold no emphasis marks, whereas the key summary may, and is compared once they
// are resolved.
TEST(HelpPanelContent, EighteenRowsWithTheTypographicMinusAndCtrl)
{
    const auto& rows = HelpPanelContent::shortcuts();
    EXPECT_EQ(rows[3], (HelpKey{QStringLiteral("+ / −"), QStringLiteral("taille du texte")}));
    EXPECT_EQ(rows[14], (HelpKey{QStringLiteral("Ctrl+← / →"), QStringLiteral("début / fin du texte")}));
    EXPECT_EQ(rows.back(), (HelpKey{QStringLiteral("Échap"), QStringLiteral("retour à l'écran d'édition")}));
    for (const QString& step : HelpPanelContent::startSteps())
        EXPECT_FALSE(step.contains(QStringLiteral("⌘")) || step.contains(QStringLiteral("**")));
    EXPECT_EQ(plainText(parseEmphasis(HelpPanelContent::keySummary())),
              QStringLiteral("V Voix · Espace Partir / Pause · R Enregistrer · Échap Sortir"));
}

// n columns need n * minimum + (n - 1) * spacing. With 220 and 8, two columns need 448, so 447
// still gives one; at 700 three fit in 676 while four would need 904. A zero or negative width
// gives one column, never none.
TEST(AdaptiveGrid, ColumnsOfAtLeastTheMinimumFitTheWidth)
{
    struct Case {
        double width, minimum, spacing;
        int columns;
    };
    for (const Case& c : std::vector<Case>{
             {100, 220, 8, 1}, {220, 220, 8, 1}, {447, 220, 8, 1}, {448, 220, 8, 2},
             {700, 220, 8, 3}, {511, 250, 12, 1}, {512, 250, 12, 2}, {0, 220, 8, 1}, {-5, 220, 8, 1}})
        EXPECT_EQ(adaptiveColumnCount(c.width, c.minimum, c.spacing), c.columns) << c.width;
}

} // namespace
} // namespace lisorel
