#include "script/html.h"

namespace lisorel {

std::optional<AttributedText> attributedFromHTML(const QString&) { return std::nullopt; }

} // namespace lisorel
