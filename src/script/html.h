#pragma once

#include "script/attributedtext.h"

#include <QString>

#include <optional>

namespace lisorel {

// Reads an HTML fragment sent by a peer. Fonts become the system font at 24 points
// (bold and italic kept), paragraph styles are dropped, colours, underlines and
// links stay. No resource the HTML names (images, style sheets) is ever loaded.
// None when the fragment cannot be read.
std::optional<AttributedText> attributedFromHTML(const QString& html);

} // namespace lisorel
