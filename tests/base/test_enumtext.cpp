/*
 * Checks the constant tables that tie enum cases to texts or numbers: lookups in both directions,
 * the answer for values that are not in the table, and the cycle through the rows.
 */
#include "base/enumtext.h"

#include <gtest/gtest.h>

#include <limits>

namespace lisorel::test {
namespace {

// Unlisted is left out of both tables, to show what a case without a row gives.
enum class Size { Small, Medium, Large, Unlisted };

constexpr auto kSizeText = enumTable<Size, QStringView>({{Size::Small, u"small"}, {Size::Medium, u"médium"}, {Size::Large, u"large"}});
// The numbers differ from the cases' own positions (Medium is 1 in the enum, 0 here), so a plain
// cast would fail.
constexpr auto kSizeNumber = enumTable<Size, double>({{Size::Small, 2}, {Size::Medium, 0}, {Size::Large, 16}});

TEST(EnumTableTest, TextsBothWays)
{
    for (const auto& [size, text] : kSizeText.rows()) {
        EXPECT_EQ(kSizeText.text(size), text.toString());
        EXPECT_EQ(kSizeText.find(text.toString()), size);
    }
    // Only the exact text names a case.
    for (const char* other : {"Small", "small ", "", "medium"})
        EXPECT_FALSE(kSizeText.find(QString::fromUtf8(other))) << other;
    EXPECT_FALSE(kSizeText.find(std::optional<QString>()));
    EXPECT_EQ(kSizeText.find(std::optional<QString>(QStringLiteral("large"))), Size::Large);
    // A case the table leaves out reads as the first row's text.
    EXPECT_EQ(kSizeText.text(Size::Unlisted), QStringLiteral("small"));
}

TEST(EnumTableTest, NumbersMatchExactly)
{
    EXPECT_EQ(kSizeNumber.valueOf(Size::Large), 16);
    EXPECT_EQ(kSizeNumber.find(0.0), Size::Medium);
    EXPECT_EQ(kSizeNumber.find(16), Size::Large);
    // NaN equals nothing, itself included, so it finds no row.
    for (double other : {5.0, 2.0000001, -0.5, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(kSizeNumber.find(other)) << other;
    EXPECT_FALSE(kSizeNumber.find(std::optional<double>()));
}

TEST(EnumTableTest, NextCyclesInTheTablesOrder)
{
    EXPECT_EQ(kSizeText.next(Size::Small), Size::Medium);
    // The last row wraps round to the first.
    EXPECT_EQ(kSizeText.next(Size::Large), Size::Small);
    EXPECT_EQ(kSizeText.next(Size::Unlisted), Size::Small);
}

} // namespace
} // namespace lisorel::test
