/*
 * Gives a script its identity text and reading time, and brings its settings into range. The
 * store's file names and the ids in the index both come from uuidText, so a change of its spelling
 * would change where texts are looked for.
 */
#include "script/scriptdocument.h"

#include "script/rtf.h"
#include "script/scriptword.h"
#include "script/textcomparison.h"

#include <algorithm>
#include <cmath>

namespace lisorel {

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QUuid uuidFromText(const QString& text) { return QUuid::fromString(text.trimmed()); }

ScriptDocument ScriptDocument::make(const QString& title, const QDateTime& now)
{
    ScriptDocument d;
    d.id = QUuid::createUuid();
    d.title = title;
    d.createdAt = now;
    d.modifiedAt = now;
    return d;
}

// An empty shareDoc still counts as set. ScriptStore::scriptMatching compares this as plain text,
// so the case matters.
QString ScriptDocument::sharedIdentity() const { return shareDoc ? *shareDoc : uuidText(id); }

double ScriptDocument::readingTime() const
{
    if (rtfData.isEmpty())
        return 0;
    return readingTimeForWords(ScriptWord::count(attributedFromRTF(rtfData).string()));
}

double SettingRange::clamp(double value, double fallback) const
{
    // std::clamp would hand a NaN back, as comparisons with it are false. Infinities do clamp:
    // +infinity as a speed gives 400.
    return std::isnan(value) ? fallback : std::clamp(value, lowest, highest);
}

ScriptDocument ScriptDocument::withSettingsInRange() const
{
    // The member initialisers serve as fallbacks: a NaN speed becomes 50.
    const ScriptDocument defaults;
    ScriptDocument d = *this;
    d.speed = kSpeedRange.clamp(speed, defaults.speed);
    d.fontSize = kFontSizeRange.clamp(fontSize, defaults.fontSize);
    d.columnWidth = kColumnWidthRange.clamp(columnWidth, defaults.columnWidth);
    d.cursorRatio = kCursorRatioRange.clamp(cursorRatio, defaults.cursorRatio);
    return d;
}

bool ScriptDocument::operator==(const ScriptDocument& o) const
{
    return id == o.id && title == o.title && rtfData == o.rtfData && createdAt == o.createdAt
        && modifiedAt == o.modifiedAt && speed == o.speed && fontSize == o.fontSize && columnWidth == o.columnWidth
        && cursorRatio == o.cursorRatio && sharedFrom == o.sharedFrom && shareDoc == o.shareDoc;
}

} // namespace lisorel
