/*
 * Turns a catch-up setting into a scroll speed cap and picks out warning messages by their French
 * wording.
 */
#include "engine/enginetypes.h"

#include <limits>

namespace lisorel {

double catchUpCap(CatchUpSpeed speed, double fontSize)
{
    // Immediate is stored as 0, which the product below would turn into a cap of zero.
    if (speed == CatchUpSpeed::Immediate)
        return std::numeric_limits<double>::infinity();
    // Normal at font size 40 gives 1.35 × 40 × 4 = 216.
    return 1.35 * fontSize * kCatchUpRawValue.valueOf(speed);
}

bool isWarningToast(const QString& text)
{
    // Fragments must be lower case, as they are sought in lower-cased text.
    static const QString fragments[] = {
        QStringLiteral("\u26A0"),          QStringLiteral("annulé"),        QStringLiteral("refus"),
        QStringLiteral("impossible"),      QStringLiteral("échou"),         QStringLiteral("pas de connexion"),
        QStringLiteral("pas de caméra"),   QStringLiteral("en attente de"), QStringLiteral("en attente d'"),
    };
    const QString lower = text.toLower();
    for (const QString& fragment : fragments)
        if (lower.contains(fragment))
            return true;
    return false;
}

} // namespace lisorel
