/*
 * Checks that an identifier passes only with exactly 32 characters, each an ASCII digit or a
 * letter from a to f.
 */
#include "base/temoinid.h"

#include <QString>

#include <gtest/gtest.h>

using namespace lisorel;

TEST(TemoinID, OnlyThirtyTwoAsciiLowerCaseHexDigits)
{
    const QString valid = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(isTemoinID(valid));
    EXPECT_TRUE(isTemoinID(QStringLiteral("ffffffffffffffffffffffffffffffff")));
    // Unicode counts these as a digit and a letter, so a test such as QChar::isDigit would let the
    // digit through.
    QString fullwidth = valid;
    fullwidth[0] = QChar(0xFF10); // fullwidth digit zero
    QString fullwidthLetter = valid;
    fullwidthLetter[31] = QChar(0xFF46); // fullwidth small f
    QString nul = valid;
    nul[16] = QChar(0);
    // The path ending has the right length, 29 plus 3, so only its characters rule it out.
    for (const QString& bad : {valid.left(31), valid + "a", valid.left(31) + "A", valid.left(31) + "g",
                               valid.left(31) + "-", QString(), fullwidth, fullwidthLetter, nul,
                               valid.left(29) + "/.."})
        EXPECT_FALSE(isTemoinID(bad)) << bad.toStdString();
}
