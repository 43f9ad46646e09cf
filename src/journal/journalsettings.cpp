/*
 * Hands the text-sharing flag, with its key and change signal, to follow() at construction.
 */
#include "journal/journalsettings.h"

namespace lisorel {

JournalSettings::JournalSettings(Defaults& defaults, QObject* parent) : StoredSettings(defaults, parent)
{
    follow(m_shareText, shareTextKey, &storedShareText, &JournalSettings::shareTextChanged);
}

} // namespace lisorel
