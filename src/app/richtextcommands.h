#pragma once

#include "script/attributedtext.h"
#include "script/textcomparison.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

class QFont;
class QTextCursor;
class QTextDocumentFragment;

namespace lisorel {

// The format bar's colours, in display order.
struct TextColorChoice {
    QString name; // "Rouge"
    QString hex;  // "#e5484d"
};
const std::vector<TextColorChoice>& textColorChoices();

// The bullet rule on a block of lines joined by "\n": when every non-empty line
// starts with "• " the bullets go, otherwise every non-empty line gets one more.
QString toggleBulletLines(const QString& lines);

// Runs without a colour get black (the editor's box is white whatever the theme).
AttributedText withDefaultTextColor(const AttributedText& text);

// A pasted fragment as the text model keeps it, so that what a paste shows is
// what is saved: list items start with their marker as text ("• ", "1. "),
// relative sizes (headings, <big>) become point sizes over `baseFont`, every
// size is rounded to the half point the saved text can hold, object
// characters (images) are dropped, and what the model has no place for
// (backgrounds, tables, lists) goes.
AttributedText pastedText(const QTextDocumentFragment& fragment, const QFont& baseFont);

// Formatting commands on the selection of `cursor` (its document is edited in
// place). Bold, italic, underline and colour do nothing without a selection.
namespace textcommands {
// Each font run is flipped on its own: a half-bold selection swaps its halves.
void toggleBold(const QTextCursor& cursor);
void toggleItalic(const QTextCursor& cursor);
// Underlines the selection, or removes the underline when its first character has one.
void toggleUnderline(const QTextCursor& cursor);
// The bullet rule on the whole lines the selection touches (also with a bare caret).
void toggleBullet(const QTextCursor& cursor);
// No colour means black.
void setColor(const QTextCursor& cursor, const std::optional<QColor>& color);
} // namespace textcommands

} // namespace lisorel
