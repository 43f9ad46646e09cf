#pragma once

#include <QStringView>

namespace lisorel {

// Whether `text` is a témoin's id as the témoin service gives it and as peers
// send it: exactly 32 characters, each 0-9 or a-f (ASCII only). Anything else a
// peer or a pasted link brings is refused before it names a page or a request.
bool isTemoinID(QStringView text);

} // namespace lisorel
