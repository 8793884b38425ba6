#include "Style/Abbreviation.h"

#include "Style/TextMeasure.h"

#include <cmath>
#include <vector>

namespace abbreviation_detail
{
bool isVowel (juce::juce_wchar c)
{
    const auto lower = juce::CharacterFunctions::toLowerCase (c);
    return lower == 'a' || lower == 'e' || lower == 'i' || lower == 'o' || lower == 'u';
}

bool isTrailingSeparator (juce::juce_wchar c)
{
    return c == ' ' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

/** Removes trailing separators, keeping at least one character. */
juce::String trimTrailingSeparators (juce::String text)
{
    while (text.length() > 1 && isTrailingSeparator (text.getLastCharacter()))
        text = text.dropLastCharacters (1);
    return text;
}

juce::StringArray wordsOf (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " ", "");
    juce::StringArray kept;
    for (const auto& word : words)
        if (word.trim().isNotEmpty())
            kept.add (word);
    return kept;
}

/** The first shortening of a toolbar word: its stem's inner vowels dropped at once. */
juce::String vowelDroppedForm (const juce::String& word)
{
    const auto suffixLength = Gui::numericSuffixLength (word);
    const auto stem = word.dropLastCharacters (suffixLength);
    const auto suffix = word.getLastCharacters (suffixLength);

    if (stem.length() <= 2)
        return word;

    juce::String result;
    result << juce::String::charToString (stem[0]);
    for (int i = 1; i < stem.length(); ++i)
        if (! isVowel (stem[i]))
            result << juce::String::charToString (stem[i]);

    if (suffix.isEmpty())
        result = trimTrailingSeparators (result);

    if (result.length() < 2)
        return word;

    return result + suffix;
}

const std::map<juce::String, juce::String>& toolbarDictionary()
{
    static const std::map<juce::String, juce::String> dictionary { { "previous", "prev" }, { "next", "next" } };
    return dictionary;
}


/** Shortens the words one step at a time, always the longest word that can still change (the
    first of equally long ones), appending each new form to the ladder. nextFormOf (i) gives the
    word's next form (the word itself when it cannot change); chosen (i, word) hears which word moves, before its step. */
void shortenLongestFirst (juce::StringArray& ladder, juce::StringArray words,
                          const std::function<juce::String (int, const juce::String&)>& nextFormOf,
                          const std::function<void (int, const juce::String&)>& chosen)
{
    for (;;)
    {
        int pick = -1;
        juce::String pickForm;

        for (int i = 0; i < words.size(); ++i)
        {
            if (pick >= 0 && words[i].length() <= words[pick].length())
                continue;

            const auto next = nextFormOf (i, words[i]);
            if (next != words[i])
            {
                pick = i;
                pickForm = next;
            }
        }

        if (pick < 0)
            return;

        if (chosen)
            chosen (pick, words[pick]);
        words.set (pick, pickForm);

        const auto joined = words.joinIntoString (" ");
        if (joined != ladder[ladder.size() - 1])
            ladder.add (joined);
    }
}

/** Keeps the rungs of the plain ladder, from the first on, in which every word keeps at least
    half of its stem; stops at the first rung that does not. */
juce::StringArray halfWordsLadder (const juce::String& text, const juce::StringArray& plain)
{
    const auto original = wordsOf (text);
    juce::StringArray kept;

    for (const auto& rung : plain)
    {
        const auto words = wordsOf (rung);
        bool keeps = words.size() == original.size();

        for (int i = 0; keeps && i < words.size(); ++i)
        {
            const auto rungStem = words[i].length() - Gui::numericSuffixLength (words[i]);
            const auto textStem = original[i].length() - Gui::numericSuffixLength (original[i]);
            keeps = 2 * rungStem >= textStem;
        }

        if (! keeps)
            break;

        kept.add (rung);
    }

    return kept.isEmpty() ? plain : kept;
}

juce::String cacheKey (const juce::Font& font, const juce::String& text, float width, int vocabulary)
{
    juce::String key;
    key << text << '\n'
        << font.getTypefaceName() << '\n'
        << font.getTypefaceStyle() << '\n'
        << juce::String ((double) font.getHeight()) << '\n'
        << juce::String ((double) font.getHorizontalScale()) << '\n'
        << juce::String ((double) font.getExtraKerningFactor()) << '\n'
        << juce::String ((double) width) << '\n'
        << juce::String (vocabulary);
    return key;
}

constexpr size_t cacheBound = 512;
constexpr float narrowestSqueeze = 0.7f;
} // namespace abbreviation_detail

namespace Gui
{
int numericSuffixLength (const juce::String& word)
{
    int end = word.length();

    while (end > 0 && (word[end - 1] == ')' || word[end - 1] == ']'))
        --end;

    while (end > 0)
    {
        const auto c = word[end - 1];
        if (juce::CharacterFunctions::isDigit (c))
            --end;
        else if (c == '.' && end >= 2 && juce::CharacterFunctions::isDigit (word[end - 2]))
            --end;
        else
            break;
    }

    return word.length() - end;
}

juce::String addWordAbbreviations (const juce::String& word)
{
    using namespace abbreviation_detail;

    const auto suffixLength = numericSuffixLength (word);
    const auto stem = word.dropLastCharacters (suffixLength);
    const auto suffix = word.getLastCharacters (suffixLength);
    const auto n = stem.length();

    if (n <= 2)
        return word;

    int remove = -1;

    for (int i = n - 1; i >= 1 && remove < 0; --i)
        if (isVowel (stem[i]))
            remove = i;

    for (int i = n - 1; i >= 1 && remove < 0; --i)
    {
        const auto before = juce::CharacterFunctions::toLowerCase (stem[i - 1]);
        if (juce::CharacterFunctions::toLowerCase (stem[i]) == 'h'
            && (before == 'c' || before == 'g' || before == 'p' || before == 's' || before == 't' || before == 'w'))
            remove = i;
    }

    for (int i = n - 1; i >= 1 && remove < 0; --i)
        if (juce::CharacterFunctions::toLowerCase (stem[i]) == juce::CharacterFunctions::toLowerCase (stem[i - 1]))
            remove = i;

    if (remove < 0)
        remove = n - 1;

    const auto shortened = stem.substring (0, remove) + stem.substring (remove + 1);

    if (suffix.isEmpty())
        return trimTrailingSeparators (shortened);

    return shortened + suffix;
}

juce::StringArray abbreviationLadder (const juce::String& text)
{
    using namespace abbreviation_detail;

    juce::StringArray ladder { text };
    auto words = wordsOf (text);

    if (words.isEmpty())
        return ladder;

    std::vector<bool> done ((size_t) words.size(), false);
    std::vector<bool> started ((size_t) words.size(), false);
    const auto& dictionary = toolbarDictionary();

    shortenLongestFirst (ladder, words, [&] (int i, const juce::String& word)
    {
        const auto entry = dictionary.find (word.toLowerCase());
        juce::String next;

        if (done[(size_t) i])
            next = word;
        else if (entry != dictionary.end())
            next = entry->second;
        else if (! started[(size_t) i])
        {
            next = vowelDroppedForm (word);
            if (next == word)
                next = addWordAbbreviations (word);
        }
        else
            next = addWordAbbreviations (word);

        // A dictionary word that cannot change any more is done.
        if (next == word && entry != dictionary.end())
            done[(size_t) i] = true;
        return next;
    },
    [&] (int i, const juce::String& word)
    {
        // A dictionary word takes its one step and is done.
        if (dictionary.count (word.toLowerCase()) > 0)
            done[(size_t) i] = true;
        started[(size_t) i] = true;
    });

    return ladder;
}
} // namespace Gui

namespace ostrel
{
juce::StringArray abbreviationLadder (const juce::String& text, int vocabulary)
{
    using namespace abbreviation_detail;

    if (vocabulary == toolbarLadder)
        return Gui::abbreviationLadder (text);

    juce::StringArray ladder { text };
    shortenLongestFirst (ladder, wordsOf (text),
                         [] (int, const juce::String& word) { return Gui::addWordAbbreviations (word); }, {});

    if (vocabulary == halfWords)
        return halfWordsLadder (text, ladder);

    return ladder;
}

juce::String abbreviateToFit (const juce::String& text,
                              const std::function<bool (const juce::String&)>& fits,
                              int vocabulary)
{
    if (! fits)
        return text;

    const auto ladder = abbreviationLadder (text, vocabulary);
    if (ladder.isEmpty())
        return {};

    for (const auto& rung : ladder)
        if (fits (rung))
            return rung;

    return ladder[ladder.size() - 1];
}

juce::String abbreviateToWidth (const juce::Font& font, const juce::String& text, float width, int vocabulary)
{
    return abbreviateToFit (text, [&font, width] (const juce::String& candidate)
                            {
                                // A width that is not a number fits nothing.
                                return textWidth (font, candidate) <= width;
                            },
                            vocabulary);
}

juce::String abbreviateToWidthCached (AbbreviationCache& cache, const juce::Font& font,
                                      const juce::String& text, float width, int vocabulary)
{
    const auto key = abbreviation_detail::cacheKey (font, text, width, vocabulary);

    if (const auto found = cache.find (key); found != cache.end())
        return found->second;

    if (cache.size() >= abbreviation_detail::cacheBound)
        cache.clear();

    const auto result = abbreviateToWidth (font, text, width, vocabulary);
    cache.emplace (key, result);
    return result;
}

void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification)
{
    const auto font = g.getCurrentFont();
    const auto measured = textWidth (font, text);
    const auto w = (float) area.getWidth();

    if (measured <= 0.0f || measured <= w || w <= 0.0f)
    {
        g.drawText (text, area.toFloat(), justification, false);
        return;
    }

    auto squeezed = font;
    squeezed.setHorizontalScale (font.getHorizontalScale()
                                 * juce::jmax (w / measured, abbreviation_detail::narrowestSqueeze));

    auto shown = text;

    if (textWidth (squeezed, text) > w)
    {
        const auto n = text.length();
        int keep = 1;

        for (int count = n; count >= 2; --count)
        {
            if (textWidth (squeezed, text.substring (0, count)) <= w)
            {
                keep = count;
                break;
            }
        }

        if (n >= 2)
        {
            shown = text.substring (0, keep);
            while (shown.length() > 1 && abbreviation_detail::isTrailingSeparator (shown.getLastCharacter()))
                shown = shown.dropLastCharacters (1);
        }
    }

    g.setFont (squeezed);
    g.drawText (shown, area.toFloat(), justification, false);
    g.setFont (font);
}

void drawFittedText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                     juce::Justification justification)
{
    drawFittedText (g, text, { x, y, width, height }, justification);
}
} // namespace ostrel
