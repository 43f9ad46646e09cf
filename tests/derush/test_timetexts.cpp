/*
 * Pins the exact texts made from times, timecodes and lengths, and the rounding of times to
 * hundredths. The same table runs under the default locale and under a French one, whose decimal
 * comma would show up wherever a formatter followed the locale.
 */
#include "derush/timetexts.h"
#include "derushsamples.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace lisorel;
using lisorel::test::makeNote;
using lisorel::test::u8;
using Kind = DerushNote::Kind;

namespace {

void expectTimeTexts()
{
    struct Clock {
        std::optional<double> t;
        const char* text;
    };
    // Tenths are rounded before the split into fields: 59.96 becomes 60.0 and reads 01:00.0, not
    // 00:60.0. Negative times count as 0.
    const Clock clocks[] = {
        {std::nullopt, "—"},    {-3, "00:00.0"},       {-0.0, "00:00.0"},     {0.04, "00:00.0"},
        {65.34, "01:05.3"},     {59.96, "01:00.0"},    {599.99, "10:00.0"},   {3599.96, "1:00:00.0"},
        {3725.5, "1:02:05.5"},  {0.05, "00:00.1"},     {36000, "10:00:00.0"}, {59.94, "00:59.9"},
    };
    for (const Clock& c : clocks)
        EXPECT_EQ(clockText(c.t), u8(c.text)) << (c.t ? *c.t : -1);

    struct Code {
        double t;
        const char* text;
    };
    // The last field is a frame number, and rounding is done in frames: 65.3 times 25 is 1632.5,
    // so 1633 frames, which is 65 s and 8 frames.
    const Code codes[] = {
        {61.5, "00:01:01:13"}, {3600, "01:00:00:00"},  {0.02, "00:00:00:01"},
        {-1, "00:00:00:00"},   {65.3, "00:01:05:08"},  {360000, "100:00:00:00"},
    };
    for (const Code& c : codes)
        EXPECT_EQ(timecode(c.t, 25), u8(c.text)) << c.t;
    EXPECT_EQ(timecode(1.5, 30), "00:00:01:15");

    struct Duration {
        double d;
        const char* text;
    };
    // Below a minute the form is chosen before rounding, so 9.96 keeps its decimal as 10,0 s and
    // 59.6 gives 60 s. Minutes and hours are split after rounding: 3599.6 becomes 3600 and reads
    // as one hour.
    const Duration durations[] = {
        {3.46, "3,5 s"},     {9.96, "10,0 s"},     {10, "10 s"},  {42.5, "43 s"},       {59.6, "60 s"},
        {125.4, "2 min 05"}, {119.6, "2 min 00"},  {-4, "0,0 s"}, {3.25, "3,2 s"},      {60, "1 min 00"},
        {3599.4, "59 min 59"}, {3599.6, "1 h 00 min 00"}, {3725, "1 h 02 min 05"},
    };
    for (const Duration& c : durations)
        EXPECT_EQ(durationText(c.d), u8(c.text)) << c.d;

    EXPECT_EQ(timeText(makeNote(Kind::coupe, 65.3, 70.8)), u8("01:05.3 → 01:10.8 (5,5 s)"));
    // As a clock time 13.25 rounds up to 13.3, but as a length the tie 3.25 goes to the even
    // digit, 3,2.
    EXPECT_EQ(timeText(makeNote(Kind::coupe, 10, 13.25)), u8("00:10.0 → 00:13.3 (3,2 s)"));
    EXPECT_EQ(timeText(makeNote(Kind::coupe, 20, 15)), u8("00:20.0 → 00:15.0 (0,0 s)"));
    EXPECT_EQ(timeText(makeNote(Kind::coupe, 20)), u8("00:20.0"));
    EXPECT_EQ(timeText(makeNote(Kind::note, 20, 25)), u8("00:20.0"));
    EXPECT_EQ(timeText(makeNote(Kind::generale, std::nullopt)), u8("—"));

    EXPECT_EQ(fixedTextWithComma(65.3, 2), "65,30");
    EXPECT_EQ(fixedTextWithComma(-0.5, 2), "-0,50");
    EXPECT_EQ(fixedText(1234567.125, 2), "1234567.12");
}

} // namespace

TEST(TimeTexts, Table) { expectTimeTexts(); }

TEST(TimeTexts, SameUnderAFrenchLocale)
{
    lisorel::test::FrenchLocale french;
    ASSERT_TRUE(french.active());
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5"); // the locale really is in force
    expectTimeTexts();
}

TEST(TimeTexts, RoundingHalvesAwayFromZeroOnTheProduct)
{
    // 0.125 times 100 is exactly 12.5 and goes to 13, where fixedText() settles such a tie on the
    // even digit.
    EXPECT_EQ(roundToHundredths(0.125), 0.13);
    EXPECT_EQ(roundToHundredths(12.344), 12.34);
    EXPECT_EQ(roundToHundredths(1.005), 1.0); // 100.49999999999999
    EXPECT_EQ(roundToHundredths(-0.125), -0.13);
    EXPECT_EQ(roundToHundredths(12.3456), 12.35);
    EXPECT_EQ(roundToHundredths(31.006), 31.01);
}
