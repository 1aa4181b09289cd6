/*
 * Checks that int, float and bool arrays come back unchanged from their Base64 text form, and that
 * damaged text reads as an empty array. The round trips and the byte checks cover well-formed
 * blocks: a type code, then the values, with a count in front for flags. The corrupt cases feed
 * bad text to an unpacker together with a key, and expect that key in a single error line. The log
 * is shared between tests, so it has to be emptied before lines are counted.
 */
#include "core/packed_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/scene/log.h"

namespace tf {
namespace {

class PackedArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override { Log::SetEcho(true); }
};

TEST_F(PackedArrayTest, RoundTripsOfEveryLength) {
    // Eight flags fill one byte exactly, nine spill into a second, and 36 leave the fifth byte
    // half used.
    for (int n : {1, 8, 9, 36}) {
        std::vector<int> ints;
        std::vector<float> floats;
        std::vector<bool> bools;
        for (int i = 0; i < n; ++i) {
            ints.push_back(i * 1000 - 7);
            // Infinity equals itself, so plain vector equality still works here; a NaN would make
            // the comparison fail.
            floats.push_back(i % 3 == 0 ? std::numeric_limits<float>::infinity() : i * 0.1f);
            bools.push_back(i % 3 == 1);
        }
        EXPECT_EQ(UnpackInts(PackInts(ints), "HiScores"), ints) << n;
        EXPECT_EQ(UnpackFloats(PackFloats(floats), "BestTimes"), floats) << n;
        EXPECT_EQ(UnpackBools(PackBools(bools), "LevelsCompleted"), bools) << n;
    }
    EXPECT_TRUE(Log::Lines().empty());
}

TEST_F(PackedArrayTest, BytesAreLittleEndianWithTheTypeCodeFirst) {
    // Infinity is 00 00 80 7F.
    auto block = DecodeBase64(PackFloats({std::numeric_limits<float>::infinity()}));
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, (std::vector<std::uint8_t>{0, 0x00, 0x00, 0x80, 0x7F}));
    block = DecodeBase64(PackInts({-2, 258}));
    // No count is stored for ints: it follows from the block's length, here (9 - 1) / 4 = 2.
    EXPECT_EQ(*block, (std::vector<std::uint8_t>{1, 0xFE, 0xFF, 0xFF, 0xFF, 2, 1, 0, 0}));
    // Nine flags: count 9, then bits from the least significant, unused high bits clear.
    block = DecodeBase64(PackBools({true, false, true, false, false, false, false, true, true}));
    // Flags 0, 2 and 7 give 1 + 4 + 128 = 0x85, and flag 8 is bit 0 of the next byte.
    EXPECT_EQ(*block, (std::vector<std::uint8_t>{2, 9, 0, 0, 0, 0x85, 0x01}));
    EXPECT_EQ(PackInts({1}), "AQEAAAA=");
}

struct CorruptCase {
    // Becomes the test's name suffix, so it must be unique and a valid identifier part.
    const char* name;
    std::string stored;
    std::string expectedLine;  // the whole error line
};

std::string Base64Of(std::vector<std::uint8_t> bytes) {
    return EncodeBase64(bytes);
}

class CorruptIntsTest : public PackedArrayTest,
                        public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptIntsTest, ReadsAsEmptyWithItsErrorLine) {
    const CorruptCase& c = GetParam();
    EXPECT_TRUE(UnpackInts(c.stored, "HiScores").empty());
    ASSERT_EQ(Log::Lines().size(), 1u);
    EXPECT_EQ(Log::Lines()[0].text, c.expectedLine);
}

// A whole float block is named as the wrong type, but one packed flag leaves five bytes after the
// type code, no multiple of four, and so counts as corrupt.
INSTANTIATE_TEST_SUITE_P(
    Forms, CorruptIntsTest,
    ::testing::Values(
        CorruptCase{"ragged", Base64Of({1, 1, 2, 3}), "Corrupt preference file for HiScores"},
        CorruptCase{"floats", PackFloats({1.0f}), "HiScores is not a Int32 array"},
        CorruptCase{"bools", PackBools({true}), "Corrupt preference file for HiScores"},
        CorruptCase{"notBase64", "not base64!", "Corrupt preference file for HiScores"},
        CorruptCase{"badPadding", "AQ=A", "Corrupt preference file for HiScores"},
        CorruptCase{"empty", "", "Corrupt preference file for HiScores"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackedArrayTest, CorruptFloatAndBoolForms) {
    struct Case {
        std::string stored;
        bool asBools;
        std::string line;
    };
    const Case cases[] = {
        {PackInts({3}), false, "BestTimes is not a Float array"},
        {Base64Of({0, 1, 2}), false, "Corrupt preference file for BestTimes"},
        {Base64Of({2, 1, 0, 0}), true, "Corrupt preference file for LevelsCompleted"},
        {PackInts({1, 2}), true, "LevelsCompleted is not a boolean array"},
        // More flags declared than the block holds, or a negative count.
        {Base64Of({2, 9, 0, 0, 0, 0xFF}), true, "Corrupt preference file for LevelsCompleted"},
        {Base64Of({2, 0xFF, 0xFF, 0xFF, 0xFF, 0}), true,
         "Corrupt preference file for LevelsCompleted"},
        {"", true, "Corrupt preference file for LevelsCompleted"},
    };
    for (const Case& c : cases) {
        // Clears the previous row's error, or the count of one below would fail from the second
        // row on.
        Log::Clear();
        if (c.asBools) {
            EXPECT_TRUE(UnpackBools(c.stored, "LevelsCompleted").empty());
        } else {
            EXPECT_TRUE(UnpackFloats(c.stored, "BestTimes").empty());
        }
        ASSERT_EQ(Log::Lines().size(), 1u) << c.line;
        EXPECT_EQ(Log::Lines()[0].text, c.line);
    }
}

}  // namespace
}  // namespace tf
