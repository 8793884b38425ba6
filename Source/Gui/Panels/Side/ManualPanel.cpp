#include "Gui/Panels/Side/ManualPanel.h"

#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "Platform/Launcher.h"
#include "Platform/WebView.h"
#include "Service/State/CopyPaste.h"
#include "Style/Icons.h"
#include "Style/Menus.h"
#include "Style/TextMeasure.h"
#include "Utility/Log.h"

#include <cmath>
#include <cwctype>
#include <string_view>

namespace Gui
{
namespace
{
constexpr int manualSearchDelayMs = 250;
constexpr int manualArrivalCheckMs = 250;
constexpr int manualSearchMaxLength = 80;
constexpr int manualCompactWidth = 500;
constexpr int manualRowHeight = 20;
constexpr juce::uint32 manualGround = 0xff1a1a1a;
constexpr juce::uint32 manualGrey = 0xff9a9a9a;
constexpr juce::uint32 manualWhite = 0xffffffff;
constexpr juce::uint32 manualSelectedRow = 0xff2a2a2a;
constexpr juce::uint32 manualHit = 0xffffb000;

constexpr const char* manualNoMatch = "no match";

/** How wide the count label must be to draw its text, and "no match", whole: it never squeezes
    its text, so a count short of room is cut to "no ..." and says nothing. Measured in the font
    and border that its look-and-feel draws it with; a line fits only where the room is wider
    than the text. */
int countLabelNeed (juce::Label& label)
{
    auto& look = label.getLookAndFeel();
    const auto font = look.getLabelFont (label);
    const auto widest = juce::jmax (ostrel::textWidth (font, manualNoMatch), ostrel::textWidth (font, label.getText().trim()));
    return (int) std::floor (widest) + 1 + look.getLabelBorderSize (label).getLeftAndRight();
}

void manualLog (const juce::String& line)
{
    Utility::log ("%s", ("manual: " + line).toRawUTF8());
}

juce::String decodeSixEntities (juce::String text)
{
    // One after another, in this order: an escaped ampersand that forms a new entity is decoded
    // once more, and no other entity is touched.
    return text.replace ("&amp;", "&")
        .replace ("&lt;", "<")
        .replace ("&gt;", ">")
        .replace ("&quot;", "\"")
        .replace ("&#39;", "'")
        .replace ("&nbsp;", " ");
}

juce::String manualText (std::string_view bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

juce::juce_wchar foldedReplacement (juce::juce_wchar c, const char*& pair)
{
    pair = nullptr;
    if (c >= 224 && c <= 229) return 'a';
    if (c == 231) return 'c';
    if (c >= 232 && c <= 235) return 'e';
    if (c >= 236 && c <= 239) return 'i';
    if (c == 241) return 'n';
    if ((c >= 242 && c <= 246) || c == 248) return 'o';
    if (c >= 249 && c <= 252) return 'u';
    if (c == 253 || c == 255) return 'y';
    if (c == 223) pair = "ss";
    if (c == 230) pair = "ae";
    if (c == 339) pair = "oe";
    return 0;
}

/** Lower case that does not hang on the process's locale: the C library's table, with the
    Latin letters the fold replaces covered by hand. */
juce::juce_wchar manualLower (juce::juce_wchar c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 192 && c <= 222 && c != 215)
        return c + 32;
    if (c == 338)
        return 339;
    if (c == 376)
        return 255;
    return c < 128 ? c : (juce::juce_wchar) towlower ((wint_t) c);
}

/** Letters and digits of any script; signs, punctuation and spaces separate words. */
bool manualIsWordCharacter (juce::juce_wchar c)
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == 170 || c == 181 || c == 186)
        return true;
    if (c < 192 || c == 215 || c == 247)
        return false;
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF0F) || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) || c >= 0x1F000)
        return juce::CharacterFunctions::isLetterOrDigit (c);
    return true;
}

juce::StringArray manualWords (const juce::String& folded)
{
    juce::StringArray words;
    if (folded.isNotEmpty())
        words.addTokens (folded, " ", {});
    return words;
}

juce::String joinedWords (const juce::StringArray& words)
{
    return words.joinIntoString ({});
}

/** A text as a JSON string literal in plain ASCII: quotes, backslashes and every control
    character escaped, everything past ASCII written as four-digit escapes (surrogate pairs beyond
    the first plane). JUCE's writer turns a few control characters into escapes that JSON lacks. */
juce::String manualJsonString (const juce::String& text)
{
    juce::String out ("\"");
    out.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 2);
    auto escape = [&out] (juce::uint32 unit) { out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4); };
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        if (c == '"' || c == '\\')
            out << '\\' << (juce::juce_wchar) c;
        else if (c >= 0x20 && c < 0x7f)
            out << (juce::juce_wchar) c;
        else if (c > 0xffff)
        {
            escape (0xd800 + ((c - 0x10000) >> 10));
            escape (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
        else
            escape (c);
    }
    return out + "\"";
}

// Each highlight is emptied before it leaves the registry: WebKitGTK 2.50 takes a highlight out of
// the registry without repainting the text it covered, so the old hits stayed drawn (after a clear,
// and under a search that finds nothing) until something else repainted them. Emptying it repaints
// each of its ranges.
const char* const manualClearProgram =
    "(function(){if(window.CSS&&CSS.highlights){['ostrel-match','ostrel-current'].forEach(function(k){"
    "var h=CSS.highlights.get(k);if(h)h.clear();CSS.highlights.delete(k);});}"
    "document.querySelectorAll('mark[data-ostrel]').forEach(function(m){var p=m.parentNode;if(!p)return;"
    "while(m.firstChild)p.insertBefore(m.firstChild,m);p.removeChild(m);p.normalize();});"
    "window.__ostrelMatches=[];window.__ostrelCurrent=0;window.__ostrelQuery=null;return true;})()";
} // namespace

//==============================================================================
juce::String ManualPanel::readPageText (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return {};
    const auto* data = static_cast<const char*> (block.getData());
    const auto size = block.getSize();
    std::string text;
    text.reserve (size);
    size_t at = 0;
    while (at < size)
    {
        const auto run = at;
        while (at < size)
        {
            const auto length = Utility::utf8SequenceLength (data + at, size - at);
            if (length == 0)
                break;
            at += length;
        }
        text.append (data + run, at - run);
        if (at < size)
        {
            text += "\xef\xbf\xbd";
            ++at;
        }
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::vector<ManualPanel::Heading> ManualPanel::extractHeadings (const juce::String& page)
{
    // Every marker is ASCII, so the scan runs over the UTF-8 bytes and cuts only between
    // whole characters.
    const std::string_view text (page.toRawUTF8(), page.getNumBytesAsUTF8());
    std::vector<Heading> found;
    size_t pos = 0;
    while (pos < text.size())
    {
        const auto open = text.find ("<h", pos);
        if (open == std::string_view::npos)
            break;
        pos = open + 2;
        if (pos >= text.size() || text[pos] < '1' || text[pos] > '3')
            continue;
        const char digit = text[pos];
        const auto tagEnd = text.find ('>', open);
        if (tagEnd == std::string_view::npos)
            break;
        const std::string closing { '<', '/', 'h', digit };
        const auto close = text.find (closing, tagEnd);
        if (close == std::string_view::npos)
            break;

        const auto tag = text.substr (open, tagEnd - open);
        juce::String id;
        if (const auto idAt = tag.find ("id=\""); idAt != std::string_view::npos)
        {
            const auto start = idAt + 4;
            const auto quote = tag.find ('"', start);
            id = manualText (tag.substr (start, quote == std::string_view::npos ? std::string_view::npos : quote - start));
        }

        std::string inner;
        bool skipping = false;
        for (auto c : text.substr (tagEnd + 1, close - tagEnd - 1))
        {
            if (c == '<')
                skipping = true;
            else if (c == '>')
                skipping = false;
            else if (! skipping)
                inner += c;
        }
        const auto headingText = decodeSixEntities (juce::String::fromUTF8 (inner.data(), (int) inner.size())).trim();
        if (id.isNotEmpty() && headingText.isNotEmpty())
            found.push_back ({ digit - '0', id, headingText });
        pos = close + 4;
    }
    return found;
}

ManualPanel::Folded ManualPanel::foldForMatching (const juce::String& text)
{
    Folded out;
    juce::juce_wchar buffer[256];
    int used = 0;
    out.map.reserve ((size_t) text.length());
    juce::String folded;
    bool lastWasSpace = true;
    int index = 0;

    auto append = [&] (juce::juce_wchar c, int source)
    {
        if (used == (int) std::size (buffer) - 1)
        {
            buffer[used] = 0;
            folded += juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (buffer)));
            used = 0;
        }
        buffer[used++] = c;
        out.map.push_back (source);
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++index)
    {
        const auto c = manualLower (p.getAndAdvance());
        const char* pair = nullptr;
        const auto single = foldedReplacement (c, pair);
        if (pair != nullptr)
        {
            append ((juce::juce_wchar) pair[0], index);
            append ((juce::juce_wchar) pair[1], index);
            lastWasSpace = false;
        }
        else if (single != 0 || manualIsWordCharacter (c))
        {
            append (single != 0 ? single : c, index);
            lastWasSpace = false;
        }
        else if (! lastWasSpace)
        {
            append (' ', index);
            lastWasSpace = true;
        }
    }
    if (lastWasSpace && ! out.map.empty())
    {
        --used;
        out.map.pop_back();
    }
    buffer[used] = 0;
    folded += juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (buffer)));
    out.text = folded;
    return out;
}

bool ManualPanel::wordsMatch (const juce::StringArray& queryWords, const juce::StringArray& headingWords)
{
    if (queryWords.isEmpty())
        return true;
    if (headingWords.isEmpty())
        return false;
    for (const auto& q : queryWords)
    {
        bool matched = false;
        for (int i = 0; i < headingWords.size() && ! matched; ++i)
            matched = headingWords[i].startsWith (q)
                      || (i + 1 < headingWords.size() && (headingWords[i] + headingWords[i + 1]).startsWith (q));
        if (! matched)
            return false;
    }
    return true;
}

std::vector<int> ManualPanel::filterHeadings (const std::vector<Heading>& all, const juce::String& searchText)
{
    const auto query = manualWords (foldForMatching (searchText).text);
    std::vector<int> rows;
    rows.reserve (all.size());
    const juce::StringArray joined (joinedWords (query));
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (query.isEmpty())
        {
            rows.push_back ((int) i);
            continue;
        }
        const auto words = manualWords (foldForMatching (all[i].text).text);
        if (wordsMatch (query, words) || (query.size() >= 2 && wordsMatch (joined, words)))
            rows.push_back ((int) i);
    }
    return rows;
}

bool ManualPanel::matchRanges (const juce::StringArray& words, const std::vector<int>& starts,
                               const juce::StringArray& query, std::vector<juce::Range<int>>& ranges)
{
    for (const auto& q : query)
    {
        bool matched = false;
        for (int i = 0; i < words.size() && i < (int) starts.size(); ++i)
        {
            const auto& w = words[i];
            const int p = starts[(size_t) i];
            if (w.startsWith (q))
            {
                ranges.push_back ({ p, p + q.length() });
                matched = true;
            }
            else if (i + 1 < words.size() && i + 1 < (int) starts.size() && w.length() < q.length()
                     && (w + words[i + 1]).startsWith (q))
            {
                const int next = starts[(size_t) i + 1];
                ranges.push_back ({ p, p + w.length() });
                ranges.push_back ({ next, next + q.length() - w.length() });
                matched = true;
            }
        }
        if (! matched)
            return false;
    }
    return true;
}

std::vector<juce::Range<int>> ManualPanel::highlightRanges (const juce::String& headingText, const juce::String& searchText)
{
    const auto folded = foldForMatching (headingText);
    const auto query = manualWords (foldForMatching (searchText).text);
    std::vector<juce::Range<int>> merged;
    if (query.isEmpty())
        return merged;

    juce::StringArray words;
    std::vector<int> starts;
    {
        int start = 0;
        const auto length = folded.text.length();
        for (int i = 0; i <= length; ++i)
        {
            if (i == length || folded.text[i] == ' ')
            {
                if (i > start)
                {
                    words.add (folded.text.substring (start, i));
                    starts.push_back (start);
                }
                start = i + 1;
            }
        }
    }

    std::vector<juce::Range<int>> ranges;
    if (! matchRanges (words, starts, query, ranges) && query.size() >= 2)
    {
        ranges.clear();
        matchRanges (words, starts, juce::StringArray (joinedWords (query)), ranges);
    }

    const auto& map = folded.map;
    for (auto r : ranges)
    {
        const int s = r.getStart(), e = r.getEnd();
        if (s < 0 || s == e || e > (int) map.size() || s >= (int) map.size())
            continue;
        const int from = map[(size_t) s];
        const int to = juce::jmax (map[(size_t) e - 1] + 1, from);
        juce::Range<int> source (from, to);
        bool joined = false;
        for (auto& m : merged)
        {
            if (source.getStart() <= m.getEnd() && m.getStart() <= source.getEnd())
            {
                m = m.getUnionWith (source);
                joined = true;
                break;
            }
        }
        if (! joined)
            merged.push_back (source);
    }
    std::sort (merged.begin(), merged.end(), [] (juce::Range<int> a, juce::Range<int> b)
               { return a.getStart() != b.getStart() ? a.getStart() < b.getStart() : a.getEnd() < b.getEnd(); });
    return merged;
}

juce::StringArray ManualPanel::queryVariants (const juce::String& trimmedText)
{
    juce::StringArray pieces;
    pieces.addTokens (trimmedText, " ", {});
    pieces.removeEmptyStrings (true);
    const auto joined = pieces.joinIntoString (" ");
    juce::StringArray variants;
    for (const auto& v : { joined, joined.replace (" ", "-"), joined.replace ("-", " "),
                           joined.removeCharacters (" -") })
        if (! variants.contains (v) && v.trim().isNotEmpty())
            variants.add (v);
    return variants;
}

juce::String ManualPanel::findScript (const juce::StringArray& variants, bool fromTop)
{
    const juce::String hit ("255,176,0");
    const juce::String currentText = "#" + juce::Colour (manualGround).toDisplayString (false).toUpperCase();
    const juce::String m = "background-color:rgba(" + hit + ",0.25);";
    const juce::String c = "background-color:rgb(" + hit + ");color:" + currentText + ";";
    const juce::String css = "::highlight(ostrel-match){" + m + "}::highlight(ostrel-current){" + c + "}"
                             + "mark[data-ostrel]{background:none;color:inherit;}mark.ostrel-match{" + m
                             + "}mark.ostrel-current{" + c + "}";

    juce::StringArray quoted;
    for (const auto& v : variants)
        quoted.add (manualJsonString (v));

    const juce::String body =
        "(function(vs,css,fromTop){"
        "if(!document.getElementById('ostrel-find-style')){var st=document.createElement('style');"
        "st.id='ostrel-find-style';st.textContent=css;(document.head||document.documentElement).appendChild(st);}"
        "var hl=!!(window.CSS&&CSS.highlights&&window.Highlight);"
        "function show(){var m=window.__ostrelMatches||[];var c=window.__ostrelCurrent||0;"
        "if(hl){var cur=new Highlight();var rest=new Highlight();"
        "m.forEach(function(r,i){(i===c?cur:rest).add(r);});"
        "CSS.highlights.set('ostrel-current',cur);CSS.highlights.set('ostrel-match',rest);}"
        "else{m.forEach(function(e,i){e.className=i===c?'ostrel-current':'ostrel-match';});}"
        "var h=m[c];if(h){var r=h.getBoundingClientRect();"
        "if(r.top<0||r.bottom>window.innerHeight)window.scrollBy(0,r.top-window.innerHeight/3);}"
        "return m.length>0?(c+1)+','+m.length:'0,0';}"
        "var key=vs.join('|');"
        "if(!fromTop&&key===window.__ostrelQuery&&(window.__ostrelMatches||[]).length>0){"
        "window.__ostrelCurrent=(window.__ostrelCurrent+1)%window.__ostrelMatches.length;return show();}"
        + juce::String (manualClearProgram) + ";"
        "window.__ostrelQuery=key;"
        "var root=document.body||document.documentElement;"
        "var walk=document.createTreeWalker(root,NodeFilter.SHOW_TEXT);var nodes=[];"
        "while(walk.nextNode())nodes.push(walk.currentNode);"
        "var hits=[];"
        "for(var vi=0;vi<vs.length&&hits.length===0;vi++){var v=vs[vi].toLowerCase();if(!v)continue;"
        "for(var ni=0;ni<nodes.length;ni++){var n=nodes[ni];var t=n.nodeValue.toLowerCase();"
        "if(t.indexOf(v)<0)continue;var p=n.parentElement;"
        "if(!p||p.closest('script,style,head')||p.getClientRects().length===0)continue;"
        "for(var at=t.indexOf(v);at>=0;at=t.indexOf(v,at+v.length))hits.push([n,at,v.length]);}}"
        "var out=[];"
        "for(var i=hits.length-1;i>=0;i--){var rg=document.createRange();"
        "rg.setStart(hits[i][0],hits[i][1]);rg.setEnd(hits[i][0],hits[i][1]+hits[i][2]);"
        "if(hl)out.unshift(rg);else{var mk=document.createElement('mark');mk.setAttribute('data-ostrel','');"
        "rg.surroundContents(mk);out.unshift(mk);}}"
        "window.__ostrelMatches=out;window.__ostrelCurrent=0;return show();})(";

    return body + "[" + quoted.joinIntoString (",") + "]," + manualJsonString (css)
           + "," + (fromTop ? "true" : "false") + ")";
}

juce::String ManualPanel::scrollScript (const juce::String& id)
{
    return "(function(id){var e=id?document.getElementById(id):null;if(!e){window.scrollTo(0,0);return false;}"
           "e.scrollIntoView({block:'start'});window.__ostrelPlace=id;window.__ostrelLast='jumped #'+id;return true;})("
           + manualJsonString (id) + ")";
}

juce::String ManualPanel::placeKeeperScript()
{
    return "(function(){if(window.__ostrelPlaceKeeper)return;window.__ostrelPlaceKeeper=true;"
           "window.__ostrelPlace=null;window.__ostrelLast='installed';var settling=0;"
           "function mark(){if(Date.now()<settling){window.__ostrelLast='reflow scroll ignored';return;}"
           "var hs=document.querySelectorAll('h1[id],h2[id],h3[id]');var place=null;"
           "for(var i=0;i<hs.length;i++){if(hs[i].getBoundingClientRect().top<=8)place=hs[i].id;else break;}"
           "window.__ostrelPlace=place;window.__ostrelLast='marked';}"
           "window.__ostrelMark=mark;window.addEventListener('scroll',mark,{passive:true});"
           "window.addEventListener('resize',function(){settling=Date.now()+300;"
           "var e=window.__ostrelPlace?document.getElementById(window.__ostrelPlace):null;"
           "if(e){e.scrollIntoView({block:'start'});window.__ostrelLast='restored #'+window.__ostrelPlace;}"
           "else window.__ostrelLast='resize, nothing to restore';});"
           "mark();})()";
}

juce::String ManualPanel::clearHighlightsScript()
{
    return manualClearProgram;
}

juce::String ManualPanel::headingsMenuText (const Heading& heading)
{
    return juce::String::repeatedString ("    ", juce::jlimit (0, 2, heading.level - 1)) + heading.text;
}

juce::String ManualPanel::manualAddress()
{
#ifdef OSTREL_MANUAL_ADDRESS
    const juce::String configured (OSTREL_MANUAL_ADDRESS);
    if (configured.isNotEmpty())
        return configured;
#endif
    const auto page = OstrelEngine::bundleResourcesFolder().getChildFile ("manual").getChildFile ("MANUAL.html");
    return juce::URL (page).toString (false);
}

juce::String ManualPanel::openInBrowserTooltip (const juce::String& address)
{
    const juce::URL url (address);
    const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    const auto site = scheme == "http" || scheme == "https" ? url.getDomain() : juce::String();
    return "Open in browser\n"
           + (site.isNotEmpty() ? "Shows this manual on " + site : juce::String ("Shows this manual in your web browser"))
           + ", at the same place";
}

juce::String ManualPanel::countText (const juce::String& answer, int& current, int& total)
{
    const auto comma = answer.indexOfChar (',');
    const auto before = comma < 0 ? answer : answer.substring (0, comma);
    const auto after = comma < 0 ? juce::String() : answer.substring (comma + 1);
    auto number = [] (const juce::String& t)
    {
        const auto s = t.trim();
        return s.containsOnly ("0123456789") && s.isNotEmpty() && s.length() < 10 ? s.getIntValue() : 0;
    };
    total = number (after);
    if (total < 1)
    {
        current = 0;
        return manualNoMatch;
    }
    current = juce::jlimit (1, total, number (before));
    return juce::String (current) + " of " + juce::String (total);
}

//==============================================================================
ManualPanel::HeadingsButton::HeadingsButton() : juce::Button ("headings")
{
    setTooltip ("Headings");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ManualPanel::HeadingsButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const float s = (float) juce::jmin (getWidth(), getHeight(), 16);
    const float left = (float) getWidth() / 2.0f - s / 2.0f;
    const float top = (float) getHeight() / 2.0f - s / 2.0f;
    g.setColour (juce::Colour (isMouseOver || isMouseDown ? manualWhite : manualGrey));
    for (const float f : { 0.2f, 0.5f, 0.8f })
    {
        const float y = top + f * s;
        g.fillEllipse (left, y - 1.25f, 2.5f, 2.5f);
        g.drawLine (left + 5.0f, y, left + s, y, 1.5f);
    }
}

//==============================================================================
ManualPanel::ManualPanel (OstrelEngine& e) : engine (e)
{
    styleSearchField (searchField, clearSearchButton, "Search the manual");
    searchField.setTooltip ("Search the manual\nTyping narrows the headings and finds the words in the page.");
    auto* limit = new TextField::PasteGuard();
    limit->maxLength = manualSearchMaxLength;
    searchField.setInputFilter (limit, true);
    auto logIcon = [] (const juce::String& message) { manualLog (message); };
    countLabel.setFont (juce::Font (11.0f));
    countLabel.setJustificationType (juce::Justification::centredRight);
    countLabel.setColour (juce::Label::textColourId, juce::Colour (manualGrey));
    countLabel.setMinimumHorizontalScale (1.0f);
    {
        auto normal = loadToolbarIcon ("alt-arrow-down", juce::Colour (manualGrey), logIcon);
        auto over = loadToolbarIcon ("alt-arrow-down", juce::Colour (manualWhite), logIcon);
        nextMatchButton.setImages (normal.get(), over.get(), over.get());
        nextMatchButton.setTooltip ("Next match");
        nextMatchButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        nextMatchButton.setEnabled (false);
    }

    searchBar.addAndMakeVisible (searchField);
    searchBar.addChildComponent (clearSearchButton);
    searchBar.addChildComponent (countLabel);
    searchBar.addChildComponent (nextMatchButton);
    searchBar.addChildComponent (headingsButton);
    searchBar.layout = [this] { layoutSearchBar(); };
    addAndMakeVisible (searchBar);

    headingsList.setModel (this);
    headingsList.setTitle ("Manual headings");
    headingsList.setRowHeight (manualRowHeight);
    headingsList.getViewport()->setSingleStepSizes (manualRowHeight, manualRowHeight);
    headingsList.setColour (juce::ListBox::backgroundColourId, juce::Colour (manualGround));
    addAndMakeVisible (headingsList);

    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setColour (juce::Label::textColourId, juce::Colour (manualGrey));
    addAndMakeVisible (messageLabel);
    openInBrowserButton.setTooltip (openInBrowserTooltip (manualAddress()));
    addAndMakeVisible (openInBrowserButton);

    searchField.onTextChange = [this] { searchTextChanged(); };
    searchField.onReturnKey = [this] { findNext(); };
    searchField.onEscapeKey = [this] { clearSearch(); };
    clearSearchButton.onClick = [this] { clearSearch(); };
    nextMatchButton.onClick = [this] { findNext(); };
    headingsButton.onClick = [this] { showHeadingsMenu(); };
    openInBrowserButton.onClick = [this] { openInBrowser(); };
    arrivalWatch.check = [this] { checkPageArrival(); };

    juce::WeakReference<ManualPanel> self (this);
    ostrel::detail::attachContextItems (*this, [self] (juce::PopupMenu& menu)
    {
        ostrel::menu::addAction (menu, "Copy", 0, [self] { if (self != nullptr) self->copyPageSelection(); });
        ostrel::menu::addAction (menu, "Open in browser", 0, [self] { if (self != nullptr) self->openInBrowser(); });
    });
}

ManualPanel::~ManualPanel()
{
    // Answers still on their way find no panel.
    masterReference.clear();
    stopTimer();
    arrivalWatch.stopTimer();
    headingsList.setModel (nullptr);
    webView.reset();
}

//==============================================================================
void ManualPanel::visibilityChanged()
{
    if (isVisible() && ! loadAttempted)
        loadManual();
}

void ManualPanel::loadManual()
{
    loadAttempted = true;
    const auto resources = OstrelEngine::bundleResourcesFolder();
    const auto page = resources.getChildFile ("manual").getChildFile ("MANUAL.html");
    manualExists = resources != juce::File() && page.existsAsFile() && page.hasReadAccess();

    auto found = manualExists ? extractHeadings (readPageText (page)) : std::vector<Heading>();
    found.erase (std::remove_if (found.begin(), found.end(), [] (const Heading& h) { return h.id == "table-of-contents"; }),
                 found.end());
    headings = std::move (found);
    visibleRows = filterHeadings (headings, searchField.getText());
    headingsList.setModel (this);
    headingsList.updateContent();

    if (manualExists && webView == nullptr)
    {
        if (auto view = ostrel::platform::WebView::create())
        {
            juce::WeakReference<ManualPanel> self (this);
            view->onPageLoaded = [self] (const juce::String& url)
            {
                if (self != nullptr && url.startsWithIgnoreCase ("file:"))
                    self->pageDidLoad();
            };
            view->onOpenOutside = [] (const juce::String& url) { ostrel::platform::openAddress (url); };
            view->onFailed = [self]
            {
                // The viewer is gone: fall back to the listed headings, outside its own callback.
                juce::MessageManager::callAsync ([self]
                {
                    if (self != nullptr)
                        self->showPagelessForm();
                });
            };
            view->setGround (juce::Colour (manualGround));
            view->goToURL (juce::URL (page).toString (false));
            webView = std::move (view);
            addChildComponent (*webView);
            webView->setVisible (! hiddenForOverlay);
            pageAwaitedSince = clock();
            arrivalWatch.startTimer (manualArrivalCheckMs);
        }
    }

    messageLabel.setText (manualExists ? "Ostrel can't show the manual in this window yet." : "The manual isn't installed.",
                          juce::dontSendNotification);
    messageLabel.setVisible (webView == nullptr);
    openInBrowserButton.setVisible (webView == nullptr);

    resized();
    selectPlaceRow();
    if (webView != nullptr && manualExists && place.isNotEmpty())
    {
        if (pageLoaded)
            scrollPageTo (place);
        else
            pendingJump = place;
    }
}

void ManualPanel::checkPageArrival()
{
    if (webView == nullptr || pageLoaded)
    {
        arrivalWatch.stopTimer();
        return;
    }
    if (clock() - pageAwaitedSince < pageArrivalLimitMs)
        return;
    manualLog ("the page did not arrive in the viewer; the headings are shown instead");
    showPagelessForm();
}

void ManualPanel::showPagelessForm()
{
    arrivalWatch.stopTimer();
    webView.reset();
    pageLoaded = false;
    messageLabel.setText ("Ostrel can't show the manual in this window yet.", juce::dontSendNotification);
    messageLabel.setVisible (true);
    openInBrowserButton.setVisible (true);
    resized();
}

void ManualPanel::pageDidLoad()
{
    pageLoaded = true;
    arrivalWatch.stopTimer();
    const auto target = pendingJump.isNotEmpty() ? pendingJump : place;
    pendingJump.clear();
    if (webView != nullptr)
        webView->evaluate (placeKeeperScript());
    if (target.isNotEmpty())
        scrollPageTo (target);
}

bool ManualPanel::showHeading (const juce::String& id)
{
    if (! loadAttempted)
        loadManual();
    if (! manualExists || webView == nullptr)
        return false;
    if (std::none_of (headings.begin(), headings.end(), [&] (const Heading& h) { return h.id == id; }))
        return false;
    if (onRevealRequest)
        onRevealRequest();
    if (! loadAttempted)
        loadManual();
    place = id;
    selectPlaceRow();
    goToPlace (id);
    return true;
}

void ManualPanel::goToPlace (const juce::String& id)
{
    if (webView == nullptr || ! manualExists)
        return;
    if (pageLoaded)
        scrollPageTo (id);
    else
        pendingJump = id;
}

void ManualPanel::openInBrowser()
{
    auto address = manualAddress();
    if (place.isNotEmpty())
        address << "#" << place;
    if (! ostrel::platform::openAddress (address))
        manualLog ("the browser did not open " + address);
}

//==============================================================================
void ManualPanel::scrollPageTo (const juce::String& id)
{
    if (webView == nullptr)
        return;
    juce::WeakReference<ManualPanel> self (this);
    webView->evaluate (scrollScript (id), [self, id] (const ostrel::platform::WebView::EvaluationResult& result)
    {
        if (self == nullptr)
            return;
        if (result.failed)
            manualLog ("the jump to #" + id + " failed: " + result.error);
        else if (id.isNotEmpty() && ! (result.value.isBool() && (bool) result.value))
            manualLog ("#" + id + " is not in the page; it went to the top");
    });
}

void ManualPanel::runFind (bool fromTop, std::function<void (int, juce::String)> onDone)
{
    const auto query = searchField.getText().trim();
    if (query.isEmpty() || webView == nullptr || ! pageLoaded)
    {
        if (onDone)
            onDone ((int) visibleRows.size(), {});
        return;
    }
    juce::WeakReference<ManualPanel> self (this);
    webView->evaluate (findScript (queryVariants (query), fromTop),
                       [self, query, onDone] (const ostrel::platform::WebView::EvaluationResult& result)
    {
        if (self != nullptr)
            self->applyCount (query, result.value.toString(), result.failed, result.error, onDone);
    });
}

void ManualPanel::applyCount (const juce::String& query, const juce::String& answer, bool failed,
                              const juce::String& error, const std::function<void (int, juce::String)>& onDone)
{
    // An answer to a query that has since been edited is stale: the newer search will answer.
    if (searchField.getText().trim() != query)
        return;
    if (failed)
    {
        manualLog ("the search failed: " + error);
    }
    else
    {
        int total = 0;
        countLabel.setText (countText (answer, currentMatch, total), juce::dontSendNotification);
        nextMatchButton.setEnabled (total > 0);
        layoutSearchBar();
    }
    if (onDone)
        onDone ((int) visibleRows.size(), countLabel.getText());
}

void ManualPanel::copyPageSelection()
{
    if (webView == nullptr || ! pageLoaded)
        return;
    // Through the engine's clipboard, the one every other copy and paste uses.
    auto* owner = &engine;
    webView->evaluate ("window.getSelection().toString()", [owner] (const ostrel::platform::WebView::EvaluationResult& result)
    {
        if (result.failed)
            manualLog ("copying the selection failed: " + result.error);
        else if (const auto text = result.value.toString(); text.isNotEmpty() && owner->clipboard != nullptr)
            owner->clipboard->setText (text);
    });
}

bool ManualPanel::hasPageFocus() const
{
    return webView != nullptr && pageLoaded && webView->hasPageFocus();
}

void ManualPanel::setHiddenForOverlay (bool hidden)
{
    if (hidden == hiddenForOverlay)
        return;
    hiddenForOverlay = hidden;
    snapshot = {};
    ++snapshotGeneration;
    if (hidden && webView != nullptr && webView->isShowing() && pageLoaded)
    {
        snapshotSize = { webView->getWidth(), webView->getHeight() };
        juce::WeakReference<ManualPanel> self (this);
        const int generation = snapshotGeneration;
        webView->takePicture ([self, generation] (juce::Image picture)
        {
            if (self == nullptr || ! self->hiddenForOverlay || self->snapshotGeneration != generation || ! picture.isValid())
                return;
            self->snapshot = picture;
            self->repaint();
        });
    }
    if (webView != nullptr)
        webView->setVisible (! hidden);
    repaint();
}

//==============================================================================
void ManualPanel::searchTextChanged()
{
    visibleRows = filterHeadings (headings, searchField.getText());
    headingsList.updateContent();
    headingsList.repaint();
    selectPlaceRow();
    clearSearchButton.setVisible (searchField.getText().isNotEmpty());
    layoutSearchBar();
    currentMatch = 0;
    countLabel.setText ({}, juce::dontSendNotification);
    nextMatchButton.setEnabled (false);
    if (searchField.getText().trim().isNotEmpty())
    {
        startTimer (manualSearchDelayMs);
    }
    else
    {
        stopTimer();
        if (webView != nullptr && pageLoaded)
            webView->evaluate (clearHighlightsScript());
    }
}

void ManualPanel::clearSearch()
{
    stopTimer();
    searchField.setText ({}, false);
    searchField.repaint();
    searchTextChanged();
}

void ManualPanel::findNext()
{
    // This search answers for the text as it stands: the delayed one that the last edit
    // scheduled would only take the reader back to the first hit.
    stopTimer();
    runFind (false);
}

void ManualPanel::timerCallback()
{
    stopTimer();
    runFind (true);
}

//==============================================================================
const ManualPanel::Heading* ManualPanel::headingOfRow (int row) const
{
    if (row < 0 || row >= (int) visibleRows.size())
        return nullptr;
    const int index = visibleRows[(size_t) row];
    return index >= 0 && index < (int) headings.size() ? &headings[(size_t) index] : nullptr;
}

void ManualPanel::selectPlaceRow()
{
    const auto was = syncingSelection;
    syncingSelection = true;
    int row = -1;
    for (int i = 0; i < (int) visibleRows.size() && row < 0; ++i)
        if (const auto* h = headingOfRow (i); h != nullptr && place.isNotEmpty() && h->id == place)
            row = i;
    // The list stays where the reader scrolled it: marking the place does not move it.
    if (row >= 0)
        headingsList.selectRow (row, true, false);
    else
        headingsList.deselectAllRows();
    syncingSelection = was;
}

void ManualPanel::moveToRow (int row)
{
    const auto* heading = headingOfRow (row);
    if (heading == nullptr)
        return;
    place = heading->id;
    selectPlaceRow();
    goToPlace (place);
}

int ManualPanel::getNumRows()
{
    return (int) visibleRows.size();
}

void ManualPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    moveToRow (row);
}

void ManualPanel::returnKeyPressed (int lastRowSelected)
{
    moveToRow (lastRowSelected);
}

void ManualPanel::selectedRowsChanged (int lastRowSelected)
{
    if (syncingSelection)
        return;
    if (const auto* heading = headingOfRow (lastRowSelected); heading != nullptr && heading->id != place)
        moveToRow (lastRowSelected);
}

juce::String ManualPanel::getTooltipForRow (int row)
{
    const auto* heading = headingOfRow (row);
    return heading != nullptr ? heading->text : juce::String();
}

void ManualPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const auto* heading = headingOfRow (row);
    if (heading == nullptr)
        return;
    if (rowIsSelected)
        g.fillAll (juce::Colour (manualSelectedRow));

    const int level = heading->level;
    const juce::Font font (level == 1 ? 13.5f : 12.5f);
    const juce::Colour textColour (level == 1 ? manualWhite : manualGrey);
    const int x0 = 10 * level - 4;
    const int room = width - 10 * level;
    const int right = width - 4;
    const auto& text = heading->text;
    g.setFont (font);

    const auto ranges = highlightRanges (text, searchField.getText());
    if (ranges.empty())
    {
        g.setColour (textColour);
        g.drawText (text, x0, 0, room, height, juce::Justification::centredLeft, true);
        return;
    }

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const int length = text.length();
    int kept = length;
    const bool cut = font.getStringWidthFloat (text) > (float) room;
    if (cut)
    {
        kept = 0;
        for (int k = length; k >= 1; --k)
        {
            if (font.getStringWidthFloat (text.substring (0, k) + ellipsis) <= (float) room)
            {
                kept = k;
                break;
            }
        }
    }

    int c = 0;
    auto segment = [&] (int end, juce::Colour colour)
    {
        if (end <= c)
            return;
        const int x = x0 + juce::roundToInt (font.getStringWidthFloat (text.substring (0, c)));
        g.setColour (colour);
        g.drawText (text.substring (c, end), x, 0, juce::jmax (right - x, 0), height, juce::Justification::centredLeft, false);
        c = end;
    };
    for (auto r : ranges)
    {
        segment (juce::jmin (kept, r.getStart()), textColour);
        segment (juce::jmin (kept, r.getEnd()), juce::Colour (manualHit));
    }
    segment (kept, textColour);
    if (cut)
    {
        const int x = x0 + juce::roundToInt (font.getStringWidthFloat (text.substring (0, kept)));
        g.setColour (textColour);
        g.drawText (ellipsis, x, 0, juce::jmax (right - x, 0), height, juce::Justification::centredLeft, false);
    }
}

void ManualPanel::showHeadingsMenu()
{
    juce::PopupMenu menu;
    for (int row = 0; row < (int) visibleRows.size(); ++row)
        if (const auto* heading = headingOfRow (row))
            ostrel::menu::addRadioItem (menu, row + 1, headingsMenuText (*heading), true, heading->id == place,
                                        juce::Colour(), 0);
    juce::WeakReference<ManualPanel> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&headingsButton),
                        ostrel::menu::Trigger {}, [self] (int result)
    {
        if (self != nullptr && result >= 1 && result <= (int) self->visibleRows.size())
            self->moveToRow (result - 1);
    });
}

//==============================================================================
void ManualPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (manualGround));
    g.fillRect (getLocalBounds());
    if (! compact)
    {
        g.setColour (juce::Colours::black);
        g.fillRect (headingsList.getRight(), 0, 1, getHeight());
    }
    if (hiddenForOverlay && snapshot.isValid() && webView != nullptr && snapshotSize.x > 0 && snapshotSize.y > 0)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (webView->getBounds());
        if (g.isClipEmpty())
            return;
        const float sx = snapshot.getWidth() > 0 ? (float) snapshotSize.x / (float) snapshot.getWidth() : 1.0f;
        const float sy = snapshot.getHeight() > 0 ? (float) snapshotSize.y / (float) snapshot.getHeight() : 1.0f;
        g.drawImageTransformed (snapshot, juce::AffineTransform::scale (sx, sy)
                                              .translated ((float) webView->getX(), (float) webView->getY()));
    }
}

void ManualPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    if (webView != nullptr && pageLoaded && webView->getWidth() > 0)
        webView->evaluate ("window.__ostrelMark&&window.__ostrelMark()");

    const bool nowCompact = w < manualCompactWidth + 1;
    if (nowCompact != compact)
    {
        compact = nowCompact;
        headingsList.setVisible (! compact);
    }
    if (searchBar.getParentComponent() == nullptr)
        addAndMakeVisible (searchBar);

    const int b = juce::jmin (h, 30);
    const bool barHere = searchBar.getParentComponent() == this;
    juce::Rectangle<int> content;
    if (compact)
    {
        if (barHere)
        {
            searchBar.setBounds (2, 3, juce::jmax (w - 4, 0), juce::jmax (b - 6, 0));
            content = { 0, b, w, h - b };
        }
        else
        {
            content = getLocalBounds();
        }
    }
    else
    {
        const int c = juce::jmin (w / 3, 180);
        if (barHere)
        {
            searchBar.setBounds (2, 3, juce::jmax (c - 4, 0), juce::jmax (b - 6, 0));
            headingsList.setBounds (0, b, c, h - b);
        }
        else
        {
            headingsList.setBounds (0, 0, c, h);
        }
        const int gap = w - c < 1 ? w - c : 1;
        content = { c + gap, 0, w - c - gap, h };
    }

    layoutSearchBar();
    if (webView != nullptr)
        webView->setBounds (content);
    const int labelY = content.getY() + (content.getHeight() - 60) / 2;
    messageLabel.setBounds (content.getX(), labelY, content.getWidth(), 28);
    openInBrowserButton.setBounds (content.getX() + (content.getWidth() - 140) / 2, labelY + 29, 140, 26);
}

void ManualPanel::layoutSearchBar()
{
    const int w = searchBar.getWidth(), h = searchBar.getHeight();
    int x = 0, r = w;
    headingsButton.setVisible (compact);
    if (compact)
    {
        const int s = juce::jmin (w, h);
        headingsButton.setBounds (2, 2, juce::jmax (s - 4, 0), juce::jmax (h - 4, 0));
        x = s + juce::jmin (w - s, 2);
        r = w - x;
    }
    const bool searching = searchField.getText().trim().isNotEmpty();
    nextMatchButton.setVisible (searching);
    countLabel.setVisible (searching);
    if (searching)
    {
        const int s = juce::jmin (r, h);
        nextMatchButton.setBounds (x + r - s + 3, 3, juce::jmax (s - 6, 0), juce::jmax (h - 6, 0));
        const int rest = r - s;
        // A third of the room, at most 56, unless the count needs more: the field gives it up.
        const int l = juce::jmin (juce::jmax (juce::jmin (rest / 3, 56), countLabelNeed (countLabel)), juce::jmax (rest, 0));
        countLabel.setBounds (x + rest - l, 0, l, h);
        r = rest - l - juce::jmin (rest - l, 2);
    }
    searchField.setBounds (x, 0, r, h);
    const int c = juce::jmax (h, 8);
    const int e = c - 8;
    const int m = juce::jmin (r, c - 2);
    clearSearchButton.setBounds (x + r - m + (m - e) / 2, (h - e) / 2, e, e);
    searchField.setBorder (juce::BorderSize<int> (0, 0, 0, c - 2));
}
juce::Component* ManualPanel::pageView() const noexcept
{
    return webView.get();
}
} // namespace Gui
