#include "Utility/RegexMatches.h"

#include <regex>
#include <string>

namespace ostrel
{
juce::StringArray regexMatches (const char* pattern, const juce::String& text)
{
    if (pattern == nullptr)
        return {};

    // The library reports a bad pattern, and a search it cannot finish (its complexity and
    // stack limits), by throwing; either way the caller gets no match rather than an exception.
    try
    {
        const std::regex expression (pattern, std::regex::ECMAScript);
        const std::string subject = text.toStdString();

        juce::StringArray result;
        for (std::sregex_iterator it (subject.begin(), subject.end(), expression), end; it != end; ++it)
            for (size_t group = 0; group < it->size(); ++group)
                result.add (juce::String::fromUTF8 ((*it)[group].matched ? (*it)[group].str().c_str() : ""));
        return result;
    }
    catch (const std::exception&)
    {
        return {};
    }
}
} // namespace ostrel
