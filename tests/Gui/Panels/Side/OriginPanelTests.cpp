// The credits panel: the list its builder composes from the ledger, the notes and the style
// records, the filter of the search and the chips, the layout, the summary strip and the timer's
// rebuild rule.

#include "GuiTestRuntime.h"
#include "OstrelProcessor.h"
#include "Gui/Panels/Side/OriginPanel.h"
#include "Service/State/MelodicEditing.h"
#include "Service/Style/StyleLoader.h"

#include <gtest/gtest.h>

namespace
{
using Panel = Gui::OriginPanel;
constexpr std::int64_t nowMs = 1'800'000'000'000;

struct OriginPanelTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Panel> panel;

    OriginPanelTest()
    {
        guitest::pumpAll();
        engine.originLedger.clear();
        engine.state.removeProperty ("aiNotes", nullptr);
        engine.state.removeProperty ("aiOrigins", nullptr);
        engine.state.removeChild (engine.state.getChildWithName ("styleOrigin"), nullptr);
        for (bool sideB : { false, true })
            if (auto side = ostrel::melodicPatternTree (engine.state, sideB); side.isValid())
                side.removeProperty ("aiNotes", nullptr);
    }
    ~OriginPanelTest() override
    {
        panel.reset();
        processor.reset();
    }

    Panel& openPanel (int width = 360, int height = 500)
    {
        panel = std::make_unique<Panel> (engine);
        panel->now = [] { return nowMs; };
        panel->setBounds (0, 0, width, height);
        panel->rebuild();
        return *panel;
    }

    /** Each line as one text: "H:" heading, "R:key|text|chip|s|b" row, "P:" paragraph, "-" gap. */
    static juce::StringArray describe (const Panel& p, bool visibleOnly = false)
    {
        juce::StringArray out;
        for (const auto& line : p.lines)
        {
            if (visibleOnly && ! line.visible)
                continue;
            switch (line.kind)
            {
                case Panel::heading: out.add ("H:" + line.text); break;
                case Panel::paragraph: out.add ("P:" + line.text); break;
                case Panel::gap: out.add ("-"); break;
                default:
                    out.add ("R:" + line.key + "|" + line.text + "|" + juce::String (line.chip) + "|"
                             + (line.secondary ? "s" : "") + "|" + (line.bold ? "b" : ""));
            }
        }
        return out;
    }

    juce::ValueTree addRecord (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto origins = engine.state.getOrCreateChildWithName ("styleOrigin", nullptr);
        juce::ValueTree record ("origin");
        for (const auto& [name, value] : properties)
            record.setProperty (name, value, nullptr);
        origins.appendChild (record, nullptr);
        return record;
    }

    void addEvent (int kind, const juce::String& detail, const juce::String& asked, std::int64_t at)
    {
        OriginLedger::Event e;
        e.kind = kind;
        e.detail = detail;
        e.asked = asked;
        e.atMs = at;
        engine.originLedger.events.push_back (e);
    }

    static int indexOf (const juce::StringArray& lines, const juce::String& line) { return lines.indexOf (line); }
};

const juce::String actsParagraph ("P:Credits count acts, not notes. Which of the steps you hear came from which hand is not credited yet.");
const juce::String factoryParagraph ("P:The factory styles were written with a large language model and checked by hand. "
                                     "Nearly every one lists what it was built from.");
const juce::String notYetParagraph ("P:Which steps came from which hand, per step. And for a trained roll, what the "
                                    "partition itself learned from: that waits until the training sets are settled.");

TEST_F (OriginPanelTest, AFreshPieceListsTheFourAlwaysPresentSectionsInOrder)
{
    auto& p = openPanel();
    const juce::StringArray expected { "H:Who made this", "P:Nothing recorded yet.", actsParagraph, "-",
                                       "H:Style credits",
                                       "P:No style has been picked or has written anything in this piece yet.",
                                       factoryParagraph, "-", "H:Every credit",
                                       "P:No credits yet. They appear as styles, models and sources contribute to the piece.",
                                       "-", "H:Not credited yet", notYetParagraph };
    EXPECT_EQ (describe (p), expected);
    // The count paragraph is the one paragraph drawn in white.
    for (size_t i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].kind == Panel::paragraph)
            EXPECT_EQ (p.lines[i].secondary, i != 1) << i;

    // No line has a kind, so no chip shows and the chips take no room.
    for (auto& chip : p.chips)
        EXPECT_FALSE (chip->isVisible());
    EXPECT_EQ (p.chipsHeight, 0);
}

TEST_F (OriginPanelTest, TheCountParagraphSpellsTheCountedKindsAndTheModelShare)
{
    struct Case
    {
        std::array<int, 9> counts;
        const char* text;
    };
    const Case cases[] {
        { { 0, 5, 0, 0, 0, 0, 0, 0, 0 }, "Nothing recorded yet." },
        { { 1, 0, 0, 0, 0, 0, 0, 0, 0 }, "1 gesture made this: 1 by hand. 0 of the 1 came from a model." },
        { { 3, 2, 0, 0, 1, 0, 0, 0, 0 },
          "4 gestures made this: 3 by hand, 1 from a model. 1 of the 4 came from a model; 2 parameter moves are "
          "recorded but not counted here." },
        { { 2, 1, 0, 0, 0, 0, 0, 0, 0 },
          "2 gestures made this: 2 by hand. 0 of the 2 came from a model; 1 parameter move is recorded but not "
          "counted here." },
        { { 0, 0, 1, 2, 0, 1, 3, 1, 2 },
          "10 gestures made this: 1 from a style, 2 trained rolls, 1 paste, 3 undos, 1 redo, 2 imports. 2 of the 10 "
          "came from a model." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        for (size_t k = 0; k < 9; ++k)
            engine.originLedger.counts[k] = c.counts[k];
        auto& p = openPanel();
        EXPECT_EQ (p.lines[1].text, c.text);
    }
}

TEST_F (OriginPanelTest, LinerNotesAndTheModelsSourcesAppearOnlyWithTheirTexts)
{
    engine.state.setProperty ("aiNotes", "  a warm piece \n", nullptr);
    auto sideB = ostrel::melodicPatternTree (engine.state, true);
    ASSERT_TRUE (sideB.isValid());
    sideB.setProperty ("aiNotes", " answer line ", nullptr);
    engine.state.setProperty ("aiOrigins",
                              "drums  from a style [repo x]\n   \nbass\nlead  training\nkeys  a [b] c [d e]", nullptr);
    auto lines = describe (openPanel());

    const int liner = indexOf (lines, "H:Liner notes");
    ASSERT_EQ (liner, 4);
    EXPECT_EQ (lines[5], "R:preset|a warm piece|-1||");
    EXPECT_EQ (lines[6], "R:pattern B|answer line|-1||");
    EXPECT_EQ (lines[7], "-");

    const int sources = indexOf (lines, "H:The model's sources");
    ASSERT_GT (sources, liner);
    const juce::StringArray expected {
        "R:drums|from a style, through repo x|4||", "R:bass||4||", "R:lead|training|4||",
        "R:keys|a [b] c, through d e|4||",
        "P:\"training\" means the model wrote from what it knows, with no particular source. That is an answer, not "
        "a blank. \"repo\" and \"style\" name something that must exist here, or the write is refused.",
        "-", "H:Every credit" };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[sources + 1 + i], expected[i]) << i;

    // A model count alone opens the section with its own words.
    engine.state.removeProperty ("aiOrigins", nullptr);
    engine.originLedger.counts[4] = 1;
    lines = describe (openPanel());
    const int again = indexOf (lines, "H:The model's sources");
    ASSERT_GE (again, 0);
    EXPECT_EQ (lines[again + 1], "P:No model has written to this piece. A model's own words appear here when one generates.");
}

TEST_F (OriginPanelTest, StyleRecordsGoChordMelodicRhythmThenTheRest)
{
    addRecord ({ { "sequencer", "other" }, { "id", "x" }, { "line", "l0" } });
    addRecord ({ { "sequencer", "melodic" }, { "id", "m-id" }, { "line", "l1" } });
    addRecord ({ { "sequencer", "rhythm" }, { "id", "r" }, { "name", "Rhy" }, { "line", "l2" } });
    addRecord ({ { "sequencer", "chord" }, { "id", "c" }, { "name", "Cho" }, { "wrote", 1 }, { "ai", 1 }, { "line", "l3" },
                 { "basis", "basis: repo y" }, { "basisChecked", 1 }, { "brief", "calm" }, { "reasoning", "because" } });
    addRecord ({ { "sequencer", "melodic" }, { "id", "m2" }, { "ai", 1 }, { "line", "l4" } });
    const auto lines = describe (openPanel());
    const int start = indexOf (lines, "H:Style credits");
    ASSERT_GE (start, 0);
    const juce::StringArray expected {
        "R:chord|Cho, wrote part of this piece|4||b", "R:|l3|-1|s|", "R:|basis: repo y, checked|-1|s|",
        "R:|Asked for: calm|-1|s|", "R:|Why: because|-1|s|",
        "R:melodic|m-id|-1||b", "R:|l1|-1|s|",
        "R:melodic|m2|4||b", "R:|l4|-1|s|", "R:|basis: not declared (written before sources were asked for)|-1|s|",
        "R:rhythm|Rhy|-1||b", "R:|l2|-1|s|",
        "R:other|x|-1||b", "R:|l0|-1|s|", factoryParagraph, "-" };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[start + 1 + i], expected[i]) << i;
}

TEST_F (OriginPanelTest, ARecordWithoutALineIsLookedUpAndAnIdLeavingTheFolderNeverNamesAFile)
{
    // The test resources hold A.bin, a trained set no style answers to.
    ASSERT_TRUE (OstrelEngine::bundleResourcesFolder().getChildFile ("A.bin").existsAsFile());
    const auto escaping = "../" + OstrelEngine::bundleResourcesFolder().getFileName() + "/A";
    addRecord ({ { "sequencer", "chord" }, { "id", "A" } });
    addRecord ({ { "sequencer", "chord" }, { "id", escaping } });
    addRecord ({ { "sequencer", "chord" }, { "id", "no-such-style" } });
    addRecord ({ { "sequencer", "chord" }, { "id", "ambient-chords" }, { "name", "Ambient" } });
    const auto lines = describe (openPanel());
    const int start = indexOf (lines, "H:Style credits");
    const juce::StringArray expected {
        "R:chord|A|-1||b", "R:|A trained model set that ships with Ostrel|3|s|",
        "R:chord|" + escaping + "|-1||b", "R:|Not installed on this machine, so its credit cannot be read here|-1|s|",
        "R:chord|no-such-style|-1||b", "R:|Not installed on this machine, so its credit cannot be read here|-1|s|",
        "R:chord|Ambient|-1||b", "R:|Ships with Ostrel|-1|s|", factoryParagraph };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[start + 1 + i], expected[i]) << i;
}

TEST_F (OriginPanelTest, AStyleIdNamesATrainedSetOnlyAsAPlainFileName)
{
    // Each of these resolves to the bundle's A.bin once separators or dots are followed; none
    // may name it.
    ASSERT_TRUE (OstrelEngine::bundleResourcesFolder().getChildFile ("A.bin").existsAsFile());
    const juce::String refused[] = { "./A", "x/../A", "A/../A", "../" + OstrelEngine::bundleResourcesFolder().getFileName() + "/A",
                                     OstrelEngine::bundleResourcesFolder().getChildFile ("A").getFullPathName(), "..\\A", "" };
    for (const auto& id : refused)
    {
        engine.state.removeChild (engine.state.getChildWithName ("styleOrigin"), nullptr);
        addRecord ({ { "sequencer", "chord" }, { "id", id }, { "name", "set" } });
        const auto lines = describe (openPanel());
        const int start = indexOf (lines, "H:Style credits");
        ASSERT_GE (start, 0);
        EXPECT_EQ (lines[start + 2], "R:|Not installed on this machine, so its credit cannot be read here|-1|s|") << id;
    }
}

TEST_F (OriginPanelTest, AChipWithNoRoomInsideItsMarginDrawsNothing)
{
    // The margin is 2 on each side: 6 pixels wide leaves 2 inside, too little for a body; 7
    // leaves 3.
    for (const auto& [width, drawn] : { std::pair (6, false), std::pair (7, true) })
    {
        Gui::ChipToggleButton chip ("hand", juce::Colour (0xffff6ec7), "menu-hand");
        chip.setBounds (0, 0, width, 24);
        juce::Image image (juce::Image::ARGB, width, 24, true);
        {
            juce::Graphics g (image);
            chip.paintEntireComponent (g, true);
        }
        bool any = false;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < width; ++x)
                any = any || image.getPixelAt (x, y).getAlpha() != 0;
        EXPECT_EQ (any, drawn) << width;
    }
}

TEST_F (OriginPanelTest, ListedSourcesOfAShippedStyleAndAUserStyleAreSaidApart)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ostrel-credits-" + juce::Uuid().toDashedString());
    const auto factory = root.getChildFile ("styles"), user = root.getChildFile ("user");
    const auto realStyles = OstrelEngine::bundleResourcesFolder().getChildFile ("styles");
    ASSERT_TRUE (factory.getChildFile ("chord").createDirectory());
    ASSERT_TRUE (user.createDirectory());
    realStyles.getChildFile ("style.schema.json").copyFileTo (factory.getChildFile ("style.schema.json"));
    auto document = juce::JSON::parse (realStyles.getChildFile ("chord/ambient-chords.style.json"));
    document["meta"].getDynamicObject()->setProperty ("sources", juce::Array<juce::var> { " repo x ", "", "book y" });
    factory.getChildFile ("chord/ambient-chords.style.json").replaceWithText (juce::JSON::toString (document));
    document.getDynamicObject()->setProperty ("id", "my-chords");
    user.getChildFile ("my-chords.style.json").replaceWithText (juce::JSON::toString (document));

    auto loader = std::make_unique<Service::StyleLoader> (factory, user);
    loader->resetToBakedTable();
    loader->reload();
    std::swap (engine.styleLoader, loader);
    addRecord ({ { "sequencer", "chord" }, { "id", "ambient-chords" } });
    addRecord ({ { "sequencer", "chord" }, { "id", "my-chords" } });
    const auto lines = describe (openPanel());
    std::swap (engine.styleLoader, loader);
    root.deleteRecursively();

    const int start = indexOf (lines, "H:Style credits");
    const juce::StringArray expected { "R:chord|ambient-chords|-1||b", "R:|Ships with Ostrel|-1|s|",
                                       "R:|Built from: repo x|-1|s|", "R:|Built from: book y|-1|s|",
                                       "R:chord|my-chords|-1||b",
                                       "R:|Your own style, saved before styles carried credits|-1|s|" };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[start + 1 + i], expected[i]) << i;
}

TEST_F (OriginPanelTest, EveryCreditMergesRunsNewestFirstWithTheirAges)
{
    // Oldest first, as the ledger keeps them.
    addEvent (0, "steps-draw", "", nowMs - 86'400'000);
    addEvent (5, "paste", "", nowMs - 3'600'000);
    addEvent (4, "mcp-set-tempo", "model", nowMs - 60'000);
    addEvent (4, "mcp-set-tempo", "model", nowMs - 59'999);
    addEvent (4, "mcp-set-tempo", "model", nowMs - 2'000);
    addEvent (2, "style", "", 0);
    addEvent (2, "style", "", nowMs - 1'999);
    const auto lines = describe (openPanel());
    const int start = indexOf (lines, "H:Every credit");
    const auto date = juce::Time (nowMs - 86'400'000).formatted ("%Y-%m-%d");
    const juce::StringArray expected { "R:now|from a style: style, 2 times|2||",
                                       "R:2s ago|from a model: set tempo, asked for by model, 3 times|4||",
                                       "R:1h ago|paste: paste|5||", "R:" + date + "|by hand: steps draw|0||", "-",
                                       "H:Not credited yet" };
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[start + 1 + i], expected[i]) << i;

    // The same events apart make rows of their own.
    engine.originLedger.events.clear();
    addEvent (6, "undo", "", nowMs - 5'000);
    addEvent (7, "redo", "", nowMs - 4'000);
    addEvent (6, "undo", "", nowMs - 3'000);
    const auto apart = describe (openPanel());
    const int at = indexOf (apart, "H:Every credit");
    EXPECT_EQ (apart[at + 1], "R:3s ago|undo: undo|6||");
    EXPECT_EQ (apart[at + 2], "R:4s ago|redo: redo|7||");
    EXPECT_EQ (apart[at + 3], "R:5s ago|undo: undo|6||");

    // Ages at their edges: 59,999 ms is seconds, 60,000 minutes, 3,599,999 minutes, 86,399,999 hours.
    engine.originLedger.events.clear();
    addEvent (1, "a", "", nowMs - 86'399'999);
    addEvent (1, "b", "", nowMs - 3'599'999);
    addEvent (1, "c", "", nowMs - 60'000);
    addEvent (1, "d", "", nowMs - 59'999);
    addEvent (1, "z", "", 0);
    const auto edges = describe (openPanel());
    const int e = indexOf (edges, "H:Every credit");
    EXPECT_EQ (edges[e + 1], "R:|parameter move: z|1||") << "no time, no age";
    EXPECT_EQ (edges[e + 2], "R:59s ago|parameter move: d|1||");
    EXPECT_EQ (edges[e + 3], "R:1m ago|parameter move: c|1||");
    EXPECT_EQ (edges[e + 4], "R:59m ago|parameter move: b|1||");
    EXPECT_EQ (edges[e + 5], "R:23h ago|parameter move: a|1||");
}

TEST_F (OriginPanelTest, AChipShowsItsKindAloneAndTheSearchKeepsMatchingLines)
{
    engine.originLedger.counts[0] = 1;
    engine.originLedger.counts[4] = 1;
    addEvent (0, "draw", "", nowMs - 10'000);
    addEvent (4, "compose", "", nowMs - 5'000);
    engine.state.setProperty ("aiOrigins", "lead  training", nullptr);
    auto& p = openPanel();

    // Kinds 0 and 4 occur in rows; the others' chips stay hidden.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ (p.chips[(size_t) k]->isVisible(), k == 0 || k == 4) << k;

    p.chips[4]->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (p.soloKind, 4);
    EXPECT_EQ (describe (p, true), juce::StringArray ({ "H:The model's sources", "R:lead|training|4||", "-",
                                                        "H:Every credit", "R:5s ago|from a model: compose|4||", "-" }));
    p.chips[0]->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (p.soloKind, 0);
    EXPECT_FALSE (p.chips[4]->getToggleState()) << "at most one chip is on";
    p.chips[0]->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (p.soloKind, -1);
    EXPECT_EQ (describe (p, true), describe (p));

    // Case is ignored; keys match too; a query of blanks filters nothing but shows the clear button.
    p.searchField.setText ("COMPOSE", true);
    guitest::pumpAll(); // the field reports its change through the message loop
    EXPECT_EQ (describe (p, true), juce::StringArray ({ "H:Every credit", "R:5s ago|from a model: compose|4||", "-" }));
    p.searchField.setText ("lead", true);
    guitest::pumpAll(); // the field reports its change through the message loop
    EXPECT_EQ (describe (p, true), juce::StringArray ({ "H:The model's sources", "R:lead|training|4||", "-" }));
    p.searchField.setText ("   ", true);
    guitest::pumpAll(); // the field reports its change through the message loop
    EXPECT_EQ (describe (p, true), describe (p));
    EXPECT_TRUE (p.clearButton.isVisible());
    p.clearButton.triggerClick();
    guitest::pumpAll();
    EXPECT_TRUE (p.searchField.getText().isEmpty());
    EXPECT_FALSE (p.clearButton.isVisible());

    // A rebuild without the kind shown alone hides its chip and shows every kind again.
    p.chips[4]->setToggleState (true, juce::sendNotificationSync);
    engine.originLedger.events.clear();
    engine.originLedger.counts[4] = 0;
    engine.state.removeProperty ("aiOrigins", nullptr);
    p.rebuild();
    EXPECT_FALSE (p.chips[4]->isVisible());
    EXPECT_FALSE (p.chips[4]->getToggleState());
    EXPECT_EQ (p.soloKind, -1);
    EXPECT_EQ (describe (p, true), describe (p));
}

TEST_F (OriginPanelTest, TheLayoutPlacesSearchChipsSummaryAndListAsMeasured)
{
    engine.originLedger.counts[0] = 3;
    addEvent (0, "draw", "", nowMs - 10'000);
    addEvent (4, "compose", "", nowMs - 5'000);
    auto& p = openPanel (360, 500);
    // The search bar: (8, 7, 360 - 16, 30 - 6); chips from y = 30 + 4 + 4.
    EXPECT_EQ (p.searchBar.getBounds(), juce::Rectangle<int> (8, 7, 344, 24));
    EXPECT_EQ (p.chips[0]->getY(), 38);
    EXPECT_EQ (p.chips[0]->getX(), 8);
    EXPECT_EQ (p.chips[0]->getHeight(), 24);
    EXPECT_EQ (p.chips[4]->getX(), p.chips[0]->getRight() + 4);
    EXPECT_EQ (p.chipsHeight, 24);
    // Summary with a total of 3: bar 8, gap 4, one legend row, result y1 - y + 33 = 12 + 33.
    EXPECT_EQ (p.summaryHeight, 45);
    EXPECT_EQ (p.viewport.getBounds(), juce::Rectangle<int> (8, 34 + 32 + 45 + 12, 352, 500 - 123));

    // The search bar in the dock's header: no room kept for it, chips at y 4.
    juce::Component header;
    header.addAndMakeVisible (p.searchBar);
    p.resized();
    EXPECT_EQ (p.chips[0]->getY(), 4);
    EXPECT_EQ (p.viewport.getY(), 32 + 45 + 12);
    p.addAndMakeVisible (p.searchBar);

    // Narrow: each chip that would end past the right edge starts a row 28 lower at x 8.
    p.setSize (60, 500);
    EXPECT_EQ (p.chips[0]->getPosition(), juce::Point<int> (8, 38));
    EXPECT_EQ (p.chips[4]->getPosition(), juce::Point<int> (8, 66));
    EXPECT_EQ (p.chipsHeight, 52);
}

TEST_F (OriginPanelTest, TheSummaryDrawsTheBarLegendAndTotal)
{
    auto& p = openPanel();
    {
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        EXPECT_EQ (p.paintSummary (g, 0, 0, 200, 40, false), 16) << "nothing counted yet";
    }
    // hand 1 of 4 takes 50 px, model 3 of 4 takes 150 px; a knob count adds only to the legend.
    engine.originLedger.counts[0] = 1;
    engine.originLedger.counts[4] = 3;
    engine.originLedger.counts[1] = 2;
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        EXPECT_EQ (p.paintSummary (g, 0, 0, 200, 60, false), 45);
    }
    EXPECT_EQ (image.getPixelAt (10, 4), juce::Colour (0xffff6ec7));
    EXPECT_EQ (image.getPixelAt (49, 4), juce::Colour (0xffff6ec7));
    EXPECT_EQ (image.getPixelAt (50, 4), juce::Colour (0xffffb000));
    EXPECT_EQ (image.getPixelAt (199, 4), juce::Colour (0xffffb000));
    EXPECT_EQ (image.getPixelAt (2, 12 + 7), juce::Colour (0xffff6ec7)) << "the first legend square";
    // The amber total line "3 of 4 gestures came from a model" at y 12 + 17.
    bool amberText = false;
    for (int y = 29; y < 45; ++y)
        for (int x = 0; x < 200; ++x)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() > 120 && c.getBlue() < 60)
                amberText = true;
    EXPECT_TRUE (amberText);
}

TEST_F (OriginPanelTest, TheTimerRebuildsOnlyWhenSomethingItShowsChanged)
{
    auto& p = openPanel();
    EXPECT_TRUE (p.checkForChanges()) << "the first tick after construction rebuilds";
    EXPECT_FALSE (p.checkForChanges());
    engine.state.setProperty ("aiNotes", "new notes", nullptr);
    EXPECT_TRUE (p.checkForChanges());
    EXPECT_FALSE (p.checkForChanges());
    engine.originLedger.counts[1] += 1;
    EXPECT_FALSE (p.checkForChanges()) << "parameter moves are not in the count sum";
    engine.originLedger.counts[2] += 1;
    EXPECT_TRUE (p.checkForChanges());
    addRecord ({ { "sequencer", "chord" }, { "id", "A" } });
    EXPECT_TRUE (p.checkForChanges());
    p.now = [] { return nowMs + 60'000; };
    EXPECT_TRUE (p.checkForChanges()) << "a new minute rebuilds the ages";
}

TEST_F (OriginPanelTest, OutsideTextStaysPlainAndAMegabyteOfNotesLaysOutCut)
{
    engine.state.setProperty ("aiNotes", "<b>bold</b> &amp; " + juce::String::repeatedString ("word ", 200000), nullptr);
    addEvent (0, "<i>x</i>", "", nowMs - 1);
    auto& p = openPanel();
    p.layoutLines();
    const auto lines = describe (p);
    EXPECT_TRUE (lines.contains ("R:now|by hand: <i>x</i>|0||"));
    const auto& notes = p.lines[(size_t) indexOf (lines, "H:Liner notes") + 1];
    EXPECT_TRUE (notes.text.startsWith ("<b>bold</b> &amp; word"));
    EXPECT_GT (notes.height, 3);
    p.searchField.setText ("&amp;", true);
    guitest::pumpAll(); // the field reports its change through the message loop
    EXPECT_TRUE (notes.visible) << "the whole text stays searchable";
}
} // namespace
