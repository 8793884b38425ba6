// Byte-wise text comparisons, held to the answers juce::String's own comparisons give.

#include "Utility/TextBytes.h"

#include <gtest/gtest.h>

TEST (TextBytes, AnswerAsJucesStringComparisons)
{
    const juce::String texts[] = {
        "", "p", "PARAM", "param", "param-reset", "melodic-change-param", "-param", "paste",
        "pasteVariant", juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0-param"), juce::String::fromUTF8 ("\xc3\xa9"),
    };
    const char* others[] = { "", "p", "PARAM", "param", "-param", "paste", "import", "melodic-change-param" };

    for (const auto& text : texts)
    {
        for (const auto* other : others)
        {
            SCOPED_TRACE (text + " / " + other);
            EXPECT_EQ (ostrel::textbytes::equal (text, other), text == other);
            EXPECT_EQ (ostrel::textbytes::startsWith (text, other), text.startsWith (other));
            EXPECT_EQ (ostrel::textbytes::endsWith (text, other), text.endsWith (other));
        }

        for (const auto& second : texts)
        {
            EXPECT_EQ (ostrel::textbytes::equal (text, second), text == second) << text << " / " << second;

            // Names as identifiers: by their pooled text, whether or not the string shares it.
            if (second.isNotEmpty())
            {
                const juce::Identifier name (second);
                EXPECT_EQ (ostrel::textbytes::equal (text, name), text == second) << text << " / " << second;
                EXPECT_EQ (ostrel::textbytes::startsWith (name, text.toRawUTF8()), second.startsWith (text)) << second << " / " << text;
            }
        }

        // A copy shares the text's storage; an equal text made apart does not.
        EXPECT_TRUE (ostrel::textbytes::equal (text, juce::String (text)));
        EXPECT_TRUE (ostrel::textbytes::equal (text, juce::String::fromUTF8 (text.toRawUTF8())));
    }
}

TEST (TextBytes, AssignLeavesTheTextEqualToWhatItWasGiven)
{
    // From the same storage, from equal text made apart, from another text, and to empty, for
    // strings and for identifiers' names.
    const juce::String held ("step"), apart = juce::String::fromUTF8 ("step"), other ("trig");
    const juce::Identifier name ("value");

    for (const auto& given : { held, apart, other, juce::String() })
    {
        juce::String text = held;
        ostrel::textbytes::assign (text, given);
        EXPECT_EQ (text, given) << "from \"" << given << "\"";
    }

    juce::String text = held;
    ostrel::textbytes::assign (text, name);
    EXPECT_EQ (text, "value");
    EXPECT_EQ (ostrel::textbytes::of (text), ostrel::textbytes::of (name)); // the name's own storage
    ostrel::textbytes::assign (text, juce::Identifier ("step"));
    EXPECT_EQ (text, "step");
}
