// Text quoted into the JSON files the game writes by hand: escapes where JSON needs them, and
// bytes that are not UTF-8 (a part name from a model file, a line quoting a bad script) as
// U+FFFD, so the file always parses.
#include "platform/storage/json_text.h"

#include <gtest/gtest.h>

namespace tf {
namespace {

TEST(JsonTextTest, QuotesEscapesAndRepairsWhatIsNotUtf8) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Lid", "\"Lid\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"a\nb\tc\x01", "\"a\\nb\\tc\\u0001\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},             // kept: well-formed UTF-8
        {"bad\xFF", "\"bad\\ufffd\""},                  // a byte no sequence starts with
        {"cut\xE2\x82", "\"cut\\ufffd\\ufffd\""},       // a sequence cut short
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},             // an overlong form
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tf
