/*
 * Checks what sharedTextOf carries over for two documents that differ only in shareDoc, with the
 * edit flag once set and once clear.
 */
#include "script/sharedtext.h"

#include "script/rtf.h"

#include <gtest/gtest.h>

using namespace lisorel;

TEST(SharedText, CarriesThePlainTextTitleSharedIdentityAndRtf)
{
    TextAttributes bold = AttributedText::defaultAttributes();
    bold.font->bold = true;
    const AttributedText text(QStringLiteral("Bonjour à tous"), bold);
    ScriptDocument own = ScriptDocument::make(QStringLiteral("Discours"), QDateTime::currentDateTimeUtc());
    ScriptDocument received = own;
    // The copy keeps the id of own, so a different doc below can only come from shareDoc.
    received.shareDoc = QStringLiteral("DOC-DE-MARIE");

    const SharedText mine = sharedTextOf(own, text, true);
    EXPECT_EQ(mine.text, QStringLiteral("Bonjour à tous"));
    EXPECT_EQ(mine.title, QStringLiteral("Discours"));
    EXPECT_EQ(mine.doc, uuidText(own.id));
    // Fatal check, because the next line dereferences rtf.
    ASSERT_TRUE(mine.rtf);
    EXPECT_EQ(mine.rtf->toUtf8(), rtfData(text));
    EXPECT_TRUE(mine.isEdit);

    const SharedText theirs = sharedTextOf(received, text, false);
    EXPECT_EQ(theirs.doc, QStringLiteral("DOC-DE-MARIE"));
    EXPECT_FALSE(theirs.isEdit);
}
