/*
 * Tests the length first, then each UTF-16 unit against two ASCII ranges, so uppercase hex is
 * refused.
 */
#include "base/temoinid.h"

namespace lisorel {

bool isTemoinID(QStringView text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

} // namespace lisorel
