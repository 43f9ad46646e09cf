#pragma once

#include "settings/helpsection.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace lisorel {

// A piece of a fixed text, bold or not.
struct TextRun {
    QString text;
    bool bold = false;
    bool operator==(const TextRun&) const = default;
};
using EmphasisText = std::vector<TextRun>;

// Text between two pairs of asterisks is bold and the asterisks never show; a
// pair left unmatched is kept as written. Runs are never empty, and two
// neighbours never share the same weight.
EmphasisText parseEmphasis(const QString& text);
QString plainText(const EmphasisText& text);
// French typography for display: the space before ":", ";", "?", "!", "»" and
// after "«" becomes a no-break space, so a line never starts with "»" or ":".
QString withFrenchSpacing(const QString& text);

struct HelpButton {
    QString symbol; // the symbol-set name ("play.fill")
    QString name;
    bool operator==(const HelpButton&) const = default;
};

struct HelpKey {
    QString key;
    QString action;
    bool operator==(const HelpKey&) const = default;
};

// One block of a help page.
struct HelpBlock {
    enum class Kind { Intro, Heading, Paragraph, Steps, Bullets, Tip, Reminder, ButtonGroup, KeyTable };
    Kind kind = Kind::Paragraph;
    // Intro: the bold lead ("C'est quoi ? ").
    QString lead;
    // Intro, paragraph, tip and reminder (with emphasis), heading and group name (plain).
    QString text;
    // Steps and bullets, with emphasis; a line break separates the lines of one item.
    QStringList items;
    std::vector<HelpButton> buttons;
    std::vector<HelpKey> keys;
    bool operator==(const HelpBlock&) const = default;
};

struct HelpPage {
    std::vector<HelpBlock> blocks;
    bool operator==(const HelpPage&) const = default;
};

struct HelpPageParse {
    HelpPage page;
    QString error; // empty when the whole markup was read
};

// Reads a page written one block line at a time ("step: …", "tip: …", "key: Espace | …",
// "group: Lecture" then "button: play.fill | Lecture / pause"); consecutive steps,
// bullets, buttons and keys form one block; an indented line continues the item
// above on a new line; lines starting with "#" are comments. The first fault stops
// the reading and is told with its line number.
HelpPageParse parseHelpPage(const QString& markup);

// The page of a section, read once from the program's help resource.
const HelpPage& helpPage(HelpSection section);

} // namespace lisorel
