#include "script/rtf.h"

namespace lisorel {

AttributedText attributedFromRTF(const QByteArray&) { return {}; }
QByteArray rtfData(const AttributedText&) { return {}; }

} // namespace lisorel
