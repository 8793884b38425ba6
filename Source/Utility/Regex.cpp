#include "Utility/Regex.h"

#include <regex>
#include <string>

namespace ostrel
{
juce::StringArray regexMatches (const juce::String& pattern, const juce::String& text)
{
    juce::StringArray found;

    try
    {
        const std::regex expression (pattern.toStdString());
        const auto subject = text.toStdString();

        for (std::sregex_iterator it (subject.begin(), subject.end(), expression), end; it != end; ++it)
            found.add (juce::String::fromUTF8 (it->str().c_str()));
    }
    catch (const std::regex_error&)
    {
        return {};
    }

    return found;
}
} // namespace ostrel
