#pragma once

class QCoreApplication;

namespace lisorel {

// The interface is French; Qt's own texts (dialogs, sizes, dates) follow the
// user's locale, which on a system without one (C or POSIX) is English.

// Before the application object exists: when the user's locale is unset, C or
// POSIX, Qt's system locale becomes French. True when it did.
bool preferFrenchLocale();
// Once the application object exists (it sets the C library's locale from the
// environment): the C library gets back the locale the user's environment gives,
// so that only Qt's side changes.
void restoreUserCLocale();
// Qt's French texts, with the few its translation misses in the file dialog.
void installFrenchQtTexts(QCoreApplication& application);

} // namespace lisorel
