#pragma once

#include "script/scriptdocument.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace lisorel {

// The second line of a script's row: "Vide" when its text has no word, else its
// approximate reading time, "≈ 45 s de lecture", "≈ 2 min de lecture".
QString readingTimeText(const ScriptDocument& script);
// The third line: "Créé le " and the day in the abbreviated style of `locale`
// ("Créé le 2 mars 2026"), in local time.
QString creationDateText(const QDateTime& createdAt, const QLocale& locale = QLocale());

// A title is one line: every line break (CR LF counts as one) and tab becomes a
// space; nothing is trimmed.
QString oneLineTitle(const QString& title);

} // namespace lisorel
