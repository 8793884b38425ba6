#include "Utility/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string captured;
int lines = 0;

void capture (const char* line, std::size_t length) noexcept
{
    captured.assign (line, length);
    ++lines;
}

struct LogCapture : ::testing::Test
{
    void SetUp() override
    {
        captured.clear();
        lines = 0;
        previous = Utility::setLogSink (&capture);
    }
    void TearDown() override { Utility::setLogSink (previous); }
    Utility::LogSink previous = nullptr;
};
} // namespace

TEST_F (LogCapture, FormatsWithoutAddingAnything)
{
    Utility::log ("load: schema %d is newer than this build's %d", 21, 19);
    EXPECT_EQ (captured, "load: schema 21 is newer than this build's 19");
    EXPECT_EQ (lines, 1);
}

TEST_F (LogCapture, EmptyFormatDoesNothing)
{
    Utility::log ("%s", "");
    Utility::log ("");
    EXPECT_EQ (lines, 0) << "an empty line reaches no sink";
}

TEST_F (LogCapture, LongLineIsCutTo1023Bytes)
{
    Utility::log ("%s", std::string (5000, 'a').c_str());
    EXPECT_EQ (captured.size(), 1023u);
}

TEST_F (LogCapture, CutInsideAMultiByteCharacterDropsThePartialCharacter)
{
    // 1,021 ASCII bytes, then a 3-byte character that the 1,023-byte limit cuts after its
    // second byte: the two stray bytes go, 1,021 remain.
    const std::string euro = "\xE2\x82\xAC";
    Utility::log ("%s", (std::string (1021, 'x') + euro).c_str());
    EXPECT_EQ (captured, std::string (1021, 'x'));

    // 1,020 ASCII bytes and a 4-byte character cut after three of its bytes.
    const std::string clef = "\xF0\x9D\x84\x9E";
    Utility::log ("%s", (std::string (1020, 'y') + clef).c_str());
    EXPECT_EQ (captured, std::string (1020, 'y'));

    // A character that fits whole is kept.
    Utility::log ("%s", (std::string (1020, 'z') + euro).c_str());
    EXPECT_EQ (captured, std::string (1020, 'z') + euro);
}

TEST (LogUtf8, ValidPrefixTable)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t expected;
    };

    const Case cases[] = {
        { "ascii", "hello", 5 },
        { "two-byte", "caf\xC3\xA9", 5 },
        { "overlong lead C0", "ab\xC0\x80" "cd", 2 },
        { "lead C1", "ab\xC1\xBF", 2 },
        { "overlong three-byte", "a\xE0\x80\x80", 1 },
        { "smallest three-byte", "a\xE0\xA0\x80", 4 },
        { "surrogate", "a\xED\xA0\x80z", 1 },
        { "last before surrogates", "a\xED\x9F\xBF", 4 },
        { "overlong four-byte", "a\xF0\x80\x80\x80", 1 },
        { "largest code point", "a\xF4\x8F\xBF\xBF", 5 },
        { "beyond U+10FFFF", "a\xF4\x90\x80\x80", 1 },
        { "lead F5", "a\xF5\x80\x80\x80", 1 },
        { "stray continuation", "ab\x80" "cd", 2 },
        { "bad continuation", "a\xC3(b", 1 },
        { "invalid byte in the middle", "abc\xFF" "def", 3 },
        { "truncated sequence at end", "abc\xE2\x82", 3 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Utility::validUtf8PrefixLength (c.text.data(), c.text.size()), c.expected) << c.name;
}
