#pragma once

#include "script/attributedtext.h"

#include <QByteArray>

namespace lisorel {

// Inputs larger than this are refused (read as an empty text): no script comes near it.
inline constexpr qsizetype kMaxRtfInputBytes = 32 * 1024 * 1024;

// Reads an RTF document. Never fails: empty, oversized or unreadable bytes give an
// empty text. Document attributes (page size and the like) are not kept.
AttributedText attributedFromRTF(const QByteArray& bytes);

// Writes the whole text as an RTF document in 7-bit ASCII (non-ASCII characters
// as \uN escapes), so that it travels inside a UTF-8 string unchanged.
QByteArray rtfData(const AttributedText& text);

} // namespace lisorel
