#include "Gui/Panels/Side/OriginPanel.h"

#include "Gui/Chip.h"
#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/OriginLedger.h"
#include "Service/Style/StyleLoader.h"
#include "Style/Abbreviation.h"
#include "Style/Icons.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace Gui
{
namespace origincredits
{
constexpr juce::uint32 white = 0xffffffff, secondaryGrey = 0xff9a9a9a, keyGrey = 0xff808080, ruleGrey = 0xff444444;

/** Longest text a single line lays out: a pasted megabyte of notes stays searchable but is
    shown cut, so a layout never stalls the message thread. */
constexpr int longestLaidOutText = 20000;

juce::String creditNumber (std::int64_t n)
{
    return juce::String (n);
}

/** h = h * 101 + c over the code points, wrapping in 64 bits. */
juce::String creditTextHash (const juce::String& text)
{
    std::uint64_t h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (std::uint64_t) p.getAndAdvance();
    return juce::String (h);
}

juce::String creditAgeText (std::int64_t atMs, std::int64_t nowMs)
{
    if (atMs < 1)
        return {};
    const auto a = nowMs - atMs;
    if (a <= 1999)
        return "now";
    if (a <= 59999)
        return creditNumber (a / 1000) + "s ago";
    if (a <= 3599999)
        return creditNumber (a / 60000) + "m ago";
    if (a <= 86399999)
        return creditNumber (a / 3600000) + "h ago";
    return juce::Time (atMs).formatted ("%Y-%m-%d");
}

void drawCreditLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification j)
{
    g.drawText (text, area, j, true);
}
} // namespace origincredits

//==============================================================================
ChipToggleButton::ChipToggleButton (const juce::String& name, juce::Colour c, const juce::String& icon)
    : juce::Button (name), colour (c), iconName (icon)
{
    setButtonText (name);
}

ChipToggleButton::~ChipToggleButton()
{
    iconCache.clear();
}

void ChipToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A chip with no more than 2 pixels inside its margin has no room for a body.
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    if (area.getWidth() <= 2.0f || area.getHeight() <= 2.0f)
        return;
    const bool on = getToggleState();
    const bool disabled = ! isEnabled();
    const bool active = (highlighted || down) && ! disabled;
    auto labelArea = paintChip (g, getHeight(), colour, colour, on, active, area, disabled, false);

    auto labelColour = on ? juce::Colour (origincredits::white) : juce::Colour (0xffffb000);
    if (disabled)
        labelColour = labelColour.withMultipliedAlpha (0.45f);
    const auto font = chipFont (getHeight());

    if (iconName.isNotEmpty())
    {
        const float s = (float) juce::jmin (juce::jmax (juce::jmax (getHeight() - 4, 0) - 6, 8), 14);
        auto& icon = iconCache[labelColour.getARGB()];
        if (icon == nullptr)
            icon = loadToolbarIcon (iconName, labelColour, {});
        const auto slot = labelArea.removeFromLeft (juce::jmin (labelArea.getWidth(), s + 3.0f));
        if (icon != nullptr)
            icon->drawWithin (g, juce::Rectangle<float> (s, s).withCentre (slot.getCentre()),
                              juce::RectanglePlacement::centred, 1.0f);
    }

    const float room = labelArea.getWidth();
    const auto shown = ostrel::abbreviateToFit (
        getButtonText(), [&] (const juce::String& t) { return ostrel::textWidth (font, t) + 18.0f <= room + 0.5f; },
        ostrel::wordByWord);
    g.setColour (labelColour);
    g.setFont (font);
    g.drawText (shown, labelArea, juce::Justification::centred, false);
}

//==============================================================================
juce::Colour OriginPanel::kindColour (int kind)
{
    return juce::isPositiveAndBelow (kind, kindCount) ? juce::Colour (ostrel::palette::originColours[(size_t) kind])
                                                      : juce::Colour (origincredits::keyGrey);
}

juce::String OriginPanel::chipIconName (int kind)
{
    return juce::isPositiveAndBelow (kind, kindCount) ? "menu-" + OriginLedger::keyOf (kind) : juce::String();
}

juce::String OriginPanel::melodicNotes (const juce::ValueTree& state, int side)
{
    const auto tree = ostrel::melodicPatternTree (state, side == 1);
    return tree.isValid() ? tree.getProperty ("aiNotes").toString().trim() : juce::String();
}

void OriginPanel::setUpSearchField (TextField& field, juce::DrawableButton& button, const juce::String& placeholder)
{
    styleSearchField (field, button, placeholder);
    field.setIndents (6, 0);
}

//==============================================================================
OriginPanel::OriginPanel (OstrelEngine& e) : engine (e)
{
    now = [] { return (std::int64_t) juce::Time::currentTimeMillis(); };
    setUpSearchField (searchField, clearButton, "Search the credits");

    searchField.onTextChange = [this] { searchChanged(); };
    searchField.onReturnKey = [this]
    {
        if (onSearch)
            onSearch();
    };
    searchBar.onResized = [this] { layoutSearchBar(); };
    clearButton.onClick = [this] { clearSearch(); };
    searchBar.addAndMakeVisible (searchField);
    searchBar.addChildComponent (clearButton);
    addAndMakeVisible (searchBar);

    for (int k = 0; k < kindCount; ++k)
    {
        const auto& kind = OriginLedger::kinds[(size_t) k];
        auto chip = std::make_unique<ChipToggleButton> (kind.key, kindColour (k), chipIconName (k));
        chip->setClickingTogglesState (true);
        chip->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        chip->setWantsKeyboardFocus (false);
        chip->setTooltip (juce::String (kind.plural) + " credits\nShow only the credits for: " + kind.plural);
        chip->onClick = [this, k] { chipClicked (k); };
        addAndMakeVisible (*chip);
        chips[(size_t) k] = std::move (chip);
    }

    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    rebuild();
    startTimer (500);
}

OriginPanel::~OriginPanel()
{
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

//==============================================================================
void OriginPanel::addHeading (const juce::String& text)
{
    Line line;
    line.kind = heading;
    line.text = text;
    lines.push_back (std::move (line));
}

void OriginPanel::addParagraph (const juce::String& text)
{
    Line line;
    line.kind = paragraph;
    line.text = text;
    line.secondary = true;
    lines.push_back (std::move (line));
}

void OriginPanel::addGap()
{
    Line line;
    line.kind = gap;
    lines.push_back (std::move (line));
}

void OriginPanel::addRow (const juce::String& key, const juce::String& text, int chip, bool secondary, bool bold)
{
    Line line;
    line.kind = row;
    line.key = key;
    line.text = text;
    line.chip = chip;
    line.secondary = secondary;
    line.bold = bold;
    lines.push_back (std::move (line));
}

void OriginPanel::buildCredits()
{
    using namespace origincredits;
    lines.clear();
    const auto& kinds = OriginLedger::kinds;
    const auto& ledger = engine.originLedger;
    const auto& root = engine.state;

    // Who made this.
    addHeading ("Who made this");
    {
        std::int64_t total = 0;
        for (int k = 0; k < kindCount; ++k)
            if (kinds[(size_t) k].counted)
                total += ledger.counts[(size_t) k];
        juce::String text;
        if (total == 0)
            text = "Nothing recorded yet.";
        else
        {
            juce::StringArray items;
            for (int k = 0; k < kindCount; ++k)
                if (const auto n = ledger.counts[(size_t) k]; kinds[(size_t) k].counted && n > 0)
                    items.add (creditNumber (n) + " " + (n == 1 ? juce::String (kinds[(size_t) k].singular) : juce::String (kinds[(size_t) k].plural)));
            text << creditNumber (total) << (total == 1 ? " gesture made this: " : " gestures made this: ")
                 << items.joinIntoString (", ") << ". "
                 << creditNumber ((std::int64_t) ledger.counts[3] + ledger.counts[4]) << " of the " << creditNumber (total)
                 << " came from a model";
            if (const auto moves = ledger.counts[1]; moves > 0)
                text << "; " << creditNumber (moves) << " " << (moves == 1 ? "parameter move" : "parameter moves")
                     << (moves == 1 ? " is" : " are") << " recorded but not counted here";
            text << ".";
        }
        Line count;
        count.kind = paragraph;
        count.text = text;
        lines.push_back (std::move (count));
    }
    addParagraph ("Credits count acts, not notes. Which of the steps you hear came from which hand is not credited yet.");
    addGap();

    // Liner notes.
    const auto rootNotes = root.getProperty ("aiNotes").toString().trim();
    const auto notesA = melodicNotes (root, 0), notesB = melodicNotes (root, 1);
    if (rootNotes.isNotEmpty() || notesA.isNotEmpty() || notesB.isNotEmpty())
    {
        addHeading ("Liner notes");
        if (rootNotes.isNotEmpty())
            addRow ("preset", rootNotes, -1, false, false);
        if (notesA.isNotEmpty())
            addRow ("pattern A", notesA, -1, false, false);
        if (notesB.isNotEmpty())
            addRow ("pattern B", notesB, -1, false, false);
        addGap();
    }

    // Style credits.
    addHeading ("Style credits");
    const auto origins = root.getChildWithName ("styleOrigin");
    if (! origins.isValid() || origins.getNumChildren() == 0)
        addParagraph ("No style has been picked or has written anything in this piece yet.");
    std::vector<juce::ValueTree> records;
    {
        std::vector<bool> taken ((size_t) origins.getNumChildren(), false);
        auto takeWhere = [&] (const std::function<bool (const juce::ValueTree&)>& wanted)
        {
            for (int i = 0; i < origins.getNumChildren(); ++i)
                if (! taken[(size_t) i] && wanted (origins.getChild (i)))
                {
                    taken[(size_t) i] = true;
                    records.push_back (origins.getChild (i));
                }
        };
        for (const char* part : { "chord", "melodic", "rhythm" })
            takeWhere ([part] (const juce::ValueTree& r) { return r.getProperty ("sequencer").toString() == part; });
        takeWhere ([] (const juce::ValueTree&) { return true; });
    }
    for (const auto& record : records)
    {
        auto text = [&record] (const char* name) { return record.getProperty (name).toString(); };
        auto number = [&record] (const char* name) { return (int) record.getProperty (name, 0); };
        const auto id = text ("id");
        const bool ai = number ("ai") == 1;
        auto label = text ("name").isNotEmpty() ? text ("name") : id;
        if (number ("wrote") == 1)
            label << ", wrote part of this piece";
        addRow (text ("sequencer"), label, ai ? 4 : -1, false, true);

        if (text ("line").isNotEmpty())
        {
            addRow ({}, text ("line"), -1, true, false);
            if (text ("basis").isNotEmpty())
                addRow ({}, text ("basis") + (number ("basisChecked") == 1 ? ", checked" : ""), -1, true, false);
            else if (ai)
                addRow ({}, "basis: not declared (written before sources were asked for)", -1, true, false);
            if (text ("brief").isNotEmpty())
                addRow ({}, "Asked for: " + text ("brief"), -1, true, false);
            if (text ("reasoning").isNotEmpty())
                addRow ({}, "Why: " + text ("reasoning"), -1, true, false);
            continue;
        }

        auto* library = engine.styleLoader.get();
        bool known = false, user = false;
        if (library != nullptr)
        {
            const juce::ScopedReadLock lock (library->getLock());
            known = library->find (id) != nullptr;
        }
        if (known && library != nullptr)
        {
            const juce::ScopedReadLock lock (library->getLock());
            for (const auto& loaded : library->getStyles())
                if (loaded.id == id)
                    user = loaded.user;
        }
        if (! known)
        {
            // The id comes from the state: only a plain file name inside the bundle's folder is
            // looked up there.
            const bool shipsTrained
                = id.isNotEmpty()
                  && Service::StyleLoader::safeChildFile (OstrelEngine::bundleResourcesFolder(), id + ".bin").existsAsFile();
            if (shipsTrained)
                addRow ({}, "A trained model set that ships with Ostrel", 3, true, false);
            else
                addRow ({}, "Not installed on this machine, so its credit cannot be read here", -1, true, false);
        }
        else if (user)
            addRow ({}, "Your own style, saved before styles carried credits", -1, true, false);
        else
        {
            addRow ({}, "Ships with Ostrel", -1, true, false);
            juce::var document;
            {
                const juce::ScopedReadLock lock (library->getLock());
                document = library->document (id);
            }
            if (const auto* sources = document["meta"]["sources"].getArray())
                for (const auto& source : *sources)
                    if (const auto s = source.toString().trim(); s.isNotEmpty())
                        addRow ({}, "Built from: " + s, -1, true, false);
        }
    }
    addParagraph ("The factory styles were written with a large language model and checked by hand. "
                  "Nearly every one lists what it was built from.");
    addGap();

    // The model's sources.
    const auto aiOrigins = root.getProperty ("aiOrigins").toString();
    if (ledger.counts[4] >= 1 || aiOrigins.isNotEmpty())
    {
        addHeading ("The model's sources");
        if (aiOrigins.isEmpty())
            addParagraph ("No model has written to this piece. A model's own words appear here when one generates.");
        for (const auto& line : juce::StringArray::fromLines (aiOrigins))
        {
            if (line.trim().isEmpty())
                continue;
            const int split = line.indexOf ("  ");
            const auto key = split < 0 ? line : line.substring (0, split);
            auto text = split < 0 ? juce::String() : line.substring (split + 2).trim();
            if (text.endsWith ("]") && text.contains ("["))
            {
                const int open = text.lastIndexOf ("[");
                text = text.substring (0, open).trim() + ", through " + text.substring (open + 1).dropLastCharacters (1);
            }
            addRow (key, text, 4, false, false);
        }
        addParagraph ("\"training\" means the model wrote from what it knows, with no particular source. That is an "
                      "answer, not a blank. \"repo\" and \"style\" name something that must exist here, or the write "
                      "is refused.");
        addGap();
    }

    // Every credit, newest first, runs of one kind, label and asker merged.
    addHeading ("Every credit");
    if (ledger.events.empty())
        addParagraph ("No credits yet. They appear as styles, models and sources contribute to the piece.");
    const auto nowMs = now();
    for (auto it = ledger.events.rbegin(); it != ledger.events.rend();)
    {
        const auto& e = *it;
        int m = 0;
        while (it != ledger.events.rend() && it->kind == e.kind && it->detail == e.detail && it->asked == e.asked)
            ++it, ++m;
        auto shown = e.detail.startsWith ("mcp-") ? e.detail.substring (4) : e.detail;
        shown = shown.replaceCharacter ('-', ' ');
        const bool knownKind = juce::isPositiveAndBelow ((int) e.kind, kindCount);
        juce::String text = knownKind ? kinds[(size_t) e.kind].singular : "";
        text << ": " << shown;
        if (e.asked.isNotEmpty())
            text << ", asked for by " << e.asked;
        if (m > 1)
            text << ", " << m << " times";
        addRow (creditAgeText (e.atMs, nowMs), text, (int) e.kind, false, false);
    }
    addGap();

    addHeading ("Not credited yet");
    addParagraph ("Which steps came from which hand, per step. And for a trained roll, what the partition itself "
                  "learned from: that waits until the training sets are settled.");
}

//==============================================================================
juce::String OriginPanel::currentSignature() const
{
    using origincredits::creditTextHash;
    const auto& root = engine.state;
    const auto origins = root.getChildWithName ("styleOrigin");
    juce::StringArray parts { creditTextHash (root.getProperty ("aiNotes").toString()),
                              creditTextHash (root.getProperty ("aiOrigins").toString()),
                              creditTextHash (ostrel::melodicPatternTree (root, false).getProperty ("aiNotes").toString()),
                              creditTextHash (ostrel::melodicPatternTree (root, true).getProperty ("aiNotes").toString()),
                              origins.isValid() ? creditTextHash (origins.toXmlString()) : juce::String ("0"),
                              juce::String (now() / 60000) };
    return parts.joinIntoString (":");
}

bool OriginPanel::checkForChanges()
{
    int countSum = 0;
    for (int k = 0; k < kindCount; ++k)
        if (k != 1)
            countSum += engine.originLedger.counts[(size_t) k];
    const auto changes = (std::int64_t) engine.changeSerial.load();
    const auto sig = currentSignature();
    if (changes == seenChangeCount && countSum == seenCountSum && ! forceRebuild && sig == signature)
        return false;
    seenChangeCount = changes;
    seenCountSum = countSum;
    forceRebuild = false;
    signature = sig;
    rebuild();
    return true;
}

void OriginPanel::timerCallback()
{
    if (getHeight() <= 0 || ! isShowing())
        return;
    checkForChanges();
}

void OriginPanel::rebuild()
{
    buildCredits();
    std::array<bool, kindCount> present {};
    for (const auto& line : lines)
        if (juce::isPositiveAndBelow (line.chip, kindCount))
            present[(size_t) line.chip] = true;
    for (int k = 0; k < kindCount; ++k)
    {
        chips[(size_t) k]->setVisible (present[(size_t) k]);
        if (! present[(size_t) k] && k == soloKind)
        {
            soloKind = -1;
            chips[(size_t) k]->setToggleState (false, juce::dontSendNotification);
        }
    }
    applyFilter();
    laidOutWidth = -1;
    resized();
    repaint();
}

void OriginPanel::applyFilter()
{
    for (int k = 0; k < kindCount; ++k)
        setHolds (*chips[(size_t) k], juce::StringArray (soloKind == -1 ? "shown" : k == soloKind ? "shown alone" : "filtered out"));
    const auto query = searchField.getText().trim();
    for (auto& line : lines)
    {
        if (line.kind == heading || line.kind == gap)
            line.visible = true;
        else if (soloKind >= 0 && line.chip != soloKind)
            line.visible = false;
        else
            line.visible = query.isEmpty() || line.text.containsIgnoreCase (query) || line.key.containsIgnoreCase (query);
    }
    if (soloKind >= 0 || query.isNotEmpty())
    {
        for (size_t start = 0; start < lines.size();)
        {
            size_t end = start + 1;
            while (end < lines.size() && lines[end].kind != heading)
                ++end;
            bool anyShown = false;
            for (size_t i = start; i < end; ++i)
                if ((lines[i].kind == row || lines[i].kind == paragraph) && lines[i].visible)
                    anyShown = true;
            if (! anyShown)
                for (size_t i = start; i < end; ++i)
                    lines[i].visible = false;
            start = end;
        }
    }
    laidOutWidth = -1;
}

void OriginPanel::layoutLines()
{
    const int w = juce::jmax (80, viewport.getMaximumVisibleWidth());
    if (w != laidOutWidth)
    {
        laidOutWidth = w;
        for (auto& line : lines)
        {
            if (! line.visible)
                line.height = 0;
            else if (line.kind == heading)
                line.height = 24;
            else if (line.kind == gap)
                line.height = 6;
            else
            {
                const bool isRow = line.kind == row;
                juce::Font font ((isRow ? 12.0f : 11.0f), line.bold ? juce::Font::bold : juce::Font::plain);
                auto shown = line.text;
                if (shown.length() > origincredits::longestLaidOutText)
                    shown = shown.substring (0, origincredits::longestLaidOutText) + juce::String::fromUTF8 ("\xe2\x80\xa6");
                juce::AttributedString text;
                text.setJustification (juce::Justification::topLeft);
                text.setWordWrap (juce::AttributedString::byWord);
                text.append (shown, font, juce::Colour (line.secondary ? origincredits::secondaryGrey : origincredits::white));
                line.layout.createLayout (text, (float) juce::jmax (1, isRow ? w - 80 : w - 4));
                line.height = juce::roundToInt (line.layout.getHeight()) + 3;
            }
        }
    }
    int sum = 12;
    for (const auto& line : lines)
        if (line.visible)
            sum += line.height;
    body.setSize (w, juce::jmax (viewport.getMaximumVisibleHeight(), sum));
    body.repaint();
}

int OriginPanel::paintSummary (juce::Graphics& g, int x, int y, int w, int h, bool measuring)
{
    const auto& n = engine.originLedger.counts;
    std::int64_t total = 0;
    for (int k = 0; k < kindCount; ++k)
        if (k != 1)
            total += n[(size_t) k];
    const juce::Font font (10.5f);
    g.setFont (font);
    if (total == 0)
    {
        if (! measuring)
        {
            g.setColour (juce::Colour (origincredits::secondaryGrey));
            origincredits::drawCreditLine (g, "No credits yet", { x, y, w, juce::jmin (h, 16) }, juce::Justification::centredLeft);
        }
        return 16;
    }
    const int d = juce::jmin (h, 8);
    if (! measuring)
    {
        int cx = x;
        for (int k : { 0, 2, 3, 4, 5, 6, 7, 8 })
            if (n[(size_t) k] != 0)
            {
                const int f = (int) std::llround ((double) n[(size_t) k] * w / (double) total);
                g.setColour (kindColour (k));
                g.fillRect (cx, y, juce::jmax (f, 1), d);
                cx += f;
            }
    }
    int y1 = y + d + juce::jmin (h - d, 4);
    int lx = x;
    for (int k = 0; k < kindCount; ++k)
    {
        if (n[(size_t) k] == 0)
            continue;
        const auto text = juce::String (n[(size_t) k]) + " " + OriginLedger::keyOf (k);
        const int iw = (int) std::ceil (ostrel::textWidth (font, text)) + 18;
        if (lx > x && lx + iw > x + w)
        {
            lx = x;
            y1 += 15;
        }
        if (! measuring)
        {
            g.setColour (kindColour (k));
            g.fillRect (lx, y1 + 5, 6, 6);
            g.setColour (juce::Colour (k == 1 ? origincredits::keyGrey : origincredits::secondaryGrey));
            origincredits::drawCreditLine (g, text, { lx + 10, y1, iw, 15 }, juce::Justification::centredLeft);
        }
        lx += iw;
    }
    if (! measuring)
    {
        const auto fromModel = (std::int64_t) n[3] + n[4];
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.setColour (juce::Colour (fromModel > 0 ? 0xffffb000 : origincredits::secondaryGrey));
        origincredits::drawCreditLine (g, juce::String (fromModel) + " of " + juce::String (total)
                                           + (total == 1 ? " gesture" : " gestures") + " came from a model",
                                    { x, y1 + 17, w, 16 }, juce::Justification::centredLeft);
    }
    return y1 - y + 33;
}

//==============================================================================
bool OriginPanel::searchBarIsOurs() const
{
    return searchBar.getParentComponent() == this;
}

void OriginPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int aw = juce::jmax (0, W - 16);
    int ah = juce::jmax (0, H - 8), y0 = 4;
    if (searchBar.getParentComponent() == nullptr)
        addAndMakeVisible (searchBar);
    const bool ours = searchBarIsOurs();
    if (ours)
    {
        const int t = juce::jmin (ah, 30);
        searchBar.setBounds (8, 7, aw, juce::jmax (0, t - 6));
        const int g = juce::jmin (ah - t, 4);
        y0 = t + g + 4;
        ah = ah - t - g;
    }

    int x = 8, y = y0;
    bool anyChip = false;
    const auto font = chipFont (24);
    for (auto& chip : chips)
    {
        if (! chip->isVisible())
            continue;
        const int cw = (int) std::ceil (ostrel::textWidth (font, chip->getButtonText())
                                        + (chip->iconName.isNotEmpty() ? 33.0f : 16.0f) + 18.0f);
        if (x > 8 && x + cw + 4 > aw + 8)
        {
            x = 8;
            y += 28;
        }
        chip->setBounds (x, y, cw + 4, 24);
        x += cw + 8;
        anyChip = true;
    }
    chipsHeight = anyChip ? y - y0 + 24 : 0;

    const int e = juce::jmin (ah, chipsHeight > 0 ? chipsHeight + 8 : 0);
    {
        juce::Image scratch (juce::Image::ARGB, 1, 1, true);
        juce::Graphics g (scratch);
        summaryHeight = paintSummary (g, 8, y0 + e, aw, ah - e, true);
    }
    const int top = (ours ? 34 : 0) + (chipsHeight > 0 ? chipsHeight + 8 : 0) + summaryHeight + 12;
    viewport.setBounds (8, top, juce::jmax (0, W - 8), juce::jmax (0, H - top));
    layoutLines();
}

void OriginPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const int W = getWidth();
    int ah = juce::jmax (0, getHeight() - 8), d = 4;
    if (searchBarIsOurs())
    {
        d = juce::jmin (ah, 34) + 4;
        ah -= juce::jmin (ah, 34);
    }
    const int e = juce::jmin (ah, chipsHeight > 0 ? chipsHeight + 8 : 0);
    paintSummary (g, 8, d + e, juce::jmax (0, W - 16), juce::jmin (ah - e, summaryHeight), false);
    g.setColour (juce::Colour (origincredits::ruleGrey));
    g.fillRect (0, viewport.getY() - 4, W, 1);
}

void OriginPanel::Body::paint (juce::Graphics& g)
{
    const int bw = getWidth();
    int y = 4;
    for (const auto& line : panel.lines)
    {
        if (! line.visible)
            continue;
        if (line.kind == heading)
        {
            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.setColour (juce::Colour (origincredits::secondaryGrey));
            origincredits::drawCreditLine (g, line.text.toUpperCase(), { 0, y + 6, bw, 14 }, juce::Justification::centredLeft);
            g.setColour (juce::Colour (origincredits::ruleGrey));
            g.fillRect (0, y + 21, bw, 1);
        }
        else if (line.kind == row)
        {
            if (line.key.isNotEmpty())
            {
                g.setFont (juce::Font (10.5f));
                g.setColour (juce::Colour (origincredits::keyGrey));
                origincredits::drawCreditLine (g, line.key, { 0, y + 1, 62, 14 }, juce::Justification::topLeft);
            }
            if (line.chip >= 0)
            {
                g.setColour (kindColour (line.chip));
                g.fillRect (62, y + 5, 6, 6);
            }
            line.layout.draw (g, juce::Rectangle<int> (76, y, bw - 76, line.height).toFloat());
        }
        else if (line.kind == paragraph)
            line.layout.draw (g, juce::Rectangle<int> (0, y, bw, line.height).toFloat());
        y += line.height;
    }
}

//==============================================================================
void OriginPanel::layoutSearchBar()
{
    const int w = searchBar.getWidth(), h = searchBar.getHeight();
    searchField.setBounds (searchBar.getLocalBounds());
    const int b = h >= 9 ? h : 8;
    const int s = juce::jmin (w, b - 2), c = b - 8;
    clearButton.setBounds (w + (s - c) / 2 - s, (h - c) / 2, c, c);
    searchField.setBorder (juce::BorderSize<int> (0, 0, 0, b - 2));
}

void OriginPanel::searchChanged()
{
    clearButton.setVisible (searchField.getText().isNotEmpty());
    applyFilter();
    layoutLines();
    if (searchField.getText().trim().isNotEmpty() && onSearch)
        onSearch();
}

void OriginPanel::clearSearch()
{
    searchField.setText ({}, false); // a new text also empties the field's undo history
    searchField.repaint();
    clearButton.setVisible (false);
    applyFilter();
    layoutLines();
}

void OriginPanel::chipClicked (int kind)
{
    soloKind = chips[(size_t) kind]->getToggleState() ? kind : -1;
    for (int k = 0; k < kindCount; ++k)
        if (k != kind)
            chips[(size_t) k]->setToggleState (false, juce::dontSendNotification);
    applyFilter();
    layoutLines();
}
} // namespace Gui
