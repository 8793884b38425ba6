// The rhythm panel's colours, its step menu, its hover bubble and its tour steps, its label
// column's die and shortened names, on the real editor.

#include "Editor/EditorFixture.h"

#include "Gui/GallerySupport.h"
#include "Gui/Panels/Rhythm/RhythmHue.h"
#include "Gui/Panels/Rhythm/RhythmPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"

#include <cmath>

using namespace editortest;

namespace
{
/** Items of a menu and its submenus, depth first, separators left out. */
std::vector<const juce::PopupMenu::Item*> menuItems (const juce::PopupMenu& menu)
{
    std::vector<const juce::PopupMenu::Item*> items;
    const std::function<void (const juce::PopupMenu&)> collect = [&] (const juce::PopupMenu& m) {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                items.push_back (&item);
            if (item.subMenu != nullptr)
                collect (*item.subMenu);
        }
    };
    collect (menu);
    return items;
}

const juce::PopupMenu::Item* itemNamed (const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto* item : menuItems (menu))
        if (item->text == text)
            return item;
    return nullptr;
}

/** The point on a 170-pixel ring at a radius and a clockwise angle from twelve o'clock. */
juce::Point<float> ringPoint (float radius, double degrees)
{
    const double a = degrees * juce::MathConstants<double>::pi / 180.0;
    return { (float) (85.0 + radius * std::sin (a)), (float) (85.0 - radius * std::cos (a)) };
}

struct RhythmMenus : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::RhythmPanel& panel() { return steps().rhythmPanel; }

    void openRhythm()
    {
        open (true);
        steps().setShowRhythm (true, false);
        editor->setSize (1140, 520);
        pumpAll();
    }

    /** Waits for the published snapshot to show the step as a hit of the pass. */
    bool waitForHit (int voice, int step)
    {
        return waitUntil ([&] { return ostrel::rhythmStepKindInPass (engine.messageThreadLaneContext_(), voice, step) != 0; });
    }

    /** The middle of a voice's row, in the panel's own coordinates; y -1 when not shown. */
    float rowMiddle (int voice)
    {
        const auto layout = panel().rowLayout();
        const int n = (int) layout.voices.size();
        for (int i = 0; i < n; ++i)
            if (layout.voices[(size_t) i] == voice)
                return layout.top + ((float) (n - 1 - i) + 0.5f) * layout.rowHeight - (float) panel().getY();
        return -1.0f;
    }
};
} // namespace

//==============================================================================
TEST (RhythmHueRules, PresetsAreTheFourteenNamedHues)
{
    const std::vector<std::pair<juce::String, int>> expected {
        { "Kicks", 78 }, { "Snares", 96 }, { "Toms", 112 }, { "Percussion", 140 }, { "Hats", 158 }, { "Cymbals", 174 },
        { "Rhythm green", 125 }, { "Rhythm, algorithmic", 60 }, { "Melodic A red", 0 }, { "Melodic A, algorithmic", 15 },
        { "Melodic B blue", 240 }, { "Melodic B, algorithmic", 190 }, { "Chord violet", 268 }, { "Chord, algorithmic", 305 }
    };
    std::vector<std::pair<juce::String, int>> presets;
    for (const auto& p : Gui::huePresets())
        presets.push_back ({ p.name, p.hue });
    EXPECT_EQ (presets, expected);

    // 0xFFA563F0: blue is highest (240), green lowest (99): 60 x ((165 - 99) / 141 + 4) = 268.1.
    EXPECT_EQ (Gui::hueOfColour (0xffa563f0), 268);
    EXPECT_EQ (Gui::hueOfColour (0xff808080), 0);
    EXPECT_EQ (Gui::hueOfColour (0xff000000), 0);
    EXPECT_EQ (Gui::hueOfColour (0xff0000ff), 240);
}

TEST (RhythmHueRules, TheMenuRingPicksOnItsBandAndNeverTheAmber)
{
    int picked = -2;
    Gui::HueRing ring (200, true, [&picked] (int hue) { picked = hue; });
    ring.setSize (170, 170);
    int w = 0, h = 0;
    ring.getIdealSize (w, h);
    EXPECT_EQ (w, 170);
    EXPECT_EQ (h, 170);

    // Outer radius 170 / 2 - 6 = 79, inner 0.58 x 79 = 45.82.
    const float outer = 79.0f, inner = 0.58f * 79.0f, middle = 62.0f;
    const struct
    {
        float radius;
        double degrees;
        int hue;
    } cases[] {
        { middle, 0.0, 0 },   { middle, 90.0, 90 },  { middle, 180.0, 180 }, { middle, 270.0, 270 },
        { outer, 0.0, 0 },    { inner, 90.0, 90 },   { outer + 0.5f, 0.0, -1 }, { inner - 0.5f, 0.0, -1 },
        { middle, 29.0, 29 }, { middle, 30.0, -1 },  { middle, 55.0, -1 },  { middle, 56.0, 56 },
        { middle, 359.4, 359 }, { middle, 359.6, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ring.hueAt (ringPoint (c.radius, c.degrees)), c.hue) << c.radius << " " << c.degrees;

    // A ring outside a menu picks without closing anything.
    EXPECT_FALSE (ring.pickAt (ringPoint (middle, 40.0)));
    EXPECT_EQ (picked, -2);
    EXPECT_TRUE (ring.pickAt (ringPoint (middle, 120.0)));
    EXPECT_EQ (picked, 120);
}

//==============================================================================
TEST_F (RhythmMenus, TheVoiceColourMenuTicksAndAppliesAsOneUndoStep)
{
    openRhythm();
    ASSERT_TRUE (engine.setRhythmLaneLabel (2, "Snare"));
    auto menu = panel().buildVoiceMenu (2);
    const auto* colour = itemNamed (menu, "Colour");
    ASSERT_NE (colour, nullptr);
    ASSERT_NE (colour->subMenu, nullptr);

    // No own hue: "Family" ticked, no preset ticked, the ring last.
    const auto items = menuItems (*colour->subMenu);
    ASSERT_EQ (items.size(), 16u);
    EXPECT_EQ (items[0]->text, "Family");
    EXPECT_TRUE (items[0]->isTicked);
    for (size_t i = 1; i < 15; ++i)
        EXPECT_FALSE (items[i]->isTicked) << items[i]->text;
    EXPECT_EQ (items[15]->text, "Hue ring");
    EXPECT_EQ (items[15]->itemID, -1);
    EXPECT_EQ (Gui::voiceColourLabel (engine, 2), "Family");

    // A preset writes the hue as one named step and the menu built next ticks it.
    const auto* green = itemNamed (*colour->subMenu, "Rhythm green");
    ASSERT_NE (green, nullptr);
    green->action();
    EXPECT_EQ (engine.rhythmVoiceHue (2), 125);
    EXPECT_EQ (newestTransaction(), named ("rhythm-voice-hue", "Snare 125"));
    EXPECT_EQ (Gui::voiceColourLabel (engine, 2), "Rhythm green");
    auto again = panel().buildVoiceMenu (2);
    const auto* greenAgain = itemNamed (again, "Rhythm green");
    ASSERT_NE (greenAgain, nullptr);
    EXPECT_TRUE (greenAgain->isTicked);
    EXPECT_FALSE (itemNamed (again, "Family")->isTicked);

    // The ring of the menu applies what it picks; the amber applies nothing.
    auto* ring = dynamic_cast<Gui::HueRing*> (menuItems (*itemNamed (again, "Colour")->subMenu).back()->customComponent.get());
    ASSERT_NE (ring, nullptr);
    EXPECT_TRUE (ring->ownHue);
    EXPECT_EQ (ring->currentHue, 125);
    ring->setSize (170, 170);
    const int before = undoSteps();
    EXPECT_FALSE (ring->pickAt (ringPoint (62.0f, 45.0)));
    EXPECT_EQ (undoSteps(), before);
    EXPECT_TRUE (ring->pickAt (ringPoint (62.0f, 200.0)));
    EXPECT_EQ (engine.rhythmVoiceHue (2), 200);
    EXPECT_EQ (Gui::voiceColourLabel (engine, 2), "Hue 200");

    // "Family" removes the own hue again.
    itemNamed (panel().buildVoiceMenu (2), "Family")->action();
    EXPECT_EQ (RhythmTree::voiceHue (engine.rhythmTree(), 2), -1);
    EXPECT_EQ (newestTransaction(), named ("rhythm-voice-hue", "Snare family"));
}

TEST_F (RhythmMenus, TheColourPickerLaysOutItsSwatchesAndWritesTheVoice)
{
    openRhythm();
    int changes = 0;
    Gui::VoiceColourPicker picker (engine, 40, [&changes] { ++changes; });
    EXPECT_EQ (picker.voice, 20);
    EXPECT_EQ (picker.getName(), "Voice colour");
    ASSERT_EQ (picker.swatches.size(), 15);
    // 22 x 15 = 330 is above 200: 330 + 16 wide; the row starts at 346 / 2 - 11 x 15 = 8.
    EXPECT_EQ (picker.getWidth(), 346);
    EXPECT_EQ (picker.getHeight(), 280);
    EXPECT_EQ (picker.swatches[0]->getBounds(), juce::Rectangle<int> (8, 8, 22, 22));
    EXPECT_EQ (picker.swatches[14]->getBounds(), juce::Rectangle<int> (8 + 14 * 22, 8, 22, 22));
    EXPECT_EQ (picker.textArea, juce::Rectangle<int> (8, 246, 330, 26));

    picker.swatches[2]->onClick(); // "Snares"
    EXPECT_EQ (engine.rhythmVoiceHue (20), 96);
    EXPECT_EQ (changes, 1);
    picker.swatches[0]->onClick(); // "Family"
    EXPECT_EQ (RhythmTree::voiceHue (engine.rhythmTree(), 20), -1);
    EXPECT_EQ (changes, 2);

    // A refused hue reaches neither the voice nor onChange.
    picker.applyHue (40, true);
    EXPECT_EQ (RhythmTree::voiceHue (engine.rhythmTree(), 20), -1);
    EXPECT_EQ (changes, 2);
}

TEST_F (RhythmMenus, ARefusedColourIsToldInOneWarningToastWithTheEnginesReason)
{
    openRhythm();
    engine.takeToasts();
    const auto expectOneToast = [this] (const juce::String& text, const juce::String& what)
    {
        const auto toasts = engine.takeToasts();
        ASSERT_EQ (toasts.size(), 1u) << what;
        EXPECT_EQ (toasts[0].kind, 2) << what;
        EXPECT_EQ (toasts[0].title, "Colour not changed") << what;
        EXPECT_EQ (toasts[0].text, text) << what;
        EXPECT_TRUE (toasts[0].actionLabel.isEmpty()) << what;
    };

    // The picker: a press or a swatch opens a step of its own, and a refusal says why.
    Gui::VoiceColourPicker picker (engine, 4, {});
    picker.applyHue (40, true);
    expectOneToast ("Hue 40 is the accent's amber (30 to 55), which no voice takes", "picker, amber");
    picker.applyHue (360, true);
    expectOneToast ("A hue is 0 to 359, or -1 for the voice family's own", "picker, out of range");
    EXPECT_EQ (RhythmTree::voiceHue (engine.rhythmTree(), 4), -1) << "nothing written";

    // A drag joins its press's step: a refused drag step is simply not shown.
    picker.applyHue (40, false);
    EXPECT_TRUE (engine.takeToasts().empty()) << "a drag raises no toast";
    picker.applyHue (200, true);
    EXPECT_EQ (engine.rhythmVoiceHue (4), 200);
    EXPECT_TRUE (engine.takeToasts().empty()) << "a hue taken raises no toast";

    // The hue menu: each kind of item passes its hue to the owner's apply, and a refusal with a
    // reason is told; one without a reason is not. What runs after runs either way.
    juce::String reason;
    std::vector<int> asked;
    int afters = 0;
    auto menu = Gui::buildHueMenu (engine, "Family", 200, true,
                                   [&] (int hue, juce::String* message)
                                   {
                                       asked.push_back (hue);
                                       *message = reason;
                                       return false;
                                   },
                                   [&afters] { ++afters; });
    const auto items = menuItems (menu);
    ASSERT_EQ (items.size(), 16u);
    reason = "No rhythm pattern";
    items[0]->action();
    expectOneToast ("No rhythm pattern", "menu, first item");
    reason = "Hue 125 is taken";
    itemNamed (menu, "Rhythm green")->action();
    expectOneToast ("Hue 125 is taken", "menu, preset");
    auto* ring = dynamic_cast<Gui::HueRing*> (items[15]->customComponent.get());
    ASSERT_NE (ring, nullptr);
    ring->setSize (170, 170);
    reason = "No rhythm voice 21";
    EXPECT_TRUE (ring->pickAt (ringPoint (62.0f, 200.0)));
    expectOneToast ("No rhythm voice 21", "menu, ring");
    reason.clear();
    items[0]->action();
    EXPECT_TRUE (engine.takeToasts().empty()) << "a refusal without a reason";
    EXPECT_EQ (asked, (std::vector<int> { -1, 125, 200, -1 }));
    EXPECT_EQ (afters, 4);
}

//==============================================================================
TEST_F (RhythmMenus, TheStepMenuShowsTheStoredValuesRoundedAsTheMenuNamesThem)
{
    openRhythm();
    auto rhythm = engine.ensureRhythmVoices();
    // Humanize, velocity and length as stored, and the level each reads as.
    const struct
    {
        int humanize, velocity, length;
        juce::String humanizeText, velocityText, lengthText;
    } cases[] {
        { 62, 100, 105, "50%", "96", "Full step" },          // 2.48; 6.25; 100 and 110 tie, the earlier wins
        { 63, 8, 12, "75%", "16", "Default (half step)" },   // 2.52; 0.5 to even is 0, raised to 1; 12 is nearer 0 than 25
        { 0, 0, 150, "Off", "From accents", "Slide (110%)" },
        { 100, 127, 1000, "100%", "127", "4 steps" },         // 7.94 rounds to 8
        { 12, 24, 250, "Off", "32", "2 steps" },             // 0.48; 1.5 to even is 2; 200 and 300 tie
    };
    for (const auto& c : cases)
    {
        RhythmTree::setStepHumanize (rhythm, 6, 3, c.humanize, nullptr);
        RhythmTree::setStepVelocity (rhythm, 6, 3, c.velocity, nullptr);
        RhythmTree::setStepLength (rhythm, 6, 3, c.length, nullptr);
        int base = 0;
        const auto aspects = panel().stepMenuAspects (6, 3, base);
        ASSERT_EQ (aspects.size(), 7u);
        const auto shown = [&aspects] (size_t i) { return aspects[i].valueLabels[aspects[i].value]; };
        EXPECT_EQ (shown (3), c.humanizeText) << c.humanize;
        EXPECT_EQ (shown (5), c.velocityText) << c.velocity;
        EXPECT_EQ (shown (6), c.lengthText) << c.length;
    }

    // A step with note 60 lists "Voice note", then C2 up to C4, with C3 chosen.
    RhythmTree::setStepNote (rhythm, 6, 3, 60, nullptr);
    int base = 0;
    auto aspects = panel().stepMenuAspects (6, 3, base);
    EXPECT_EQ (base, 60);
    const auto& note = aspects[4];
    EXPECT_EQ (note.label, "Note");
    ASSERT_EQ (note.valueLabels.size(), 26);
    EXPECT_EQ (note.valueLabels[0], "Voice note");
    EXPECT_EQ (note.valueLabels[1], "C2");
    EXPECT_EQ (note.valueLabels[25], "C4");
    EXPECT_EQ (note.value, 13);
    EXPECT_EQ (note.valueLabels[note.value], "C3");

    // At note 5 the lowest entries stop at pitch 0, "C-2".
    RhythmTree::setStepNote (rhythm, 6, 3, 5, nullptr);
    aspects = panel().stepMenuAspects (6, 3, base);
    EXPECT_EQ (aspects[4].valueLabels[1], "C-2");
    EXPECT_EQ (aspects[4].valueLabels[8], "C-2");
    EXPECT_EQ (aspects[4].valueLabels[9], "C#-2");
    const juce::StringArray labels { "Trigger", "Accent", "Ratchet", "Humanise", "Note", "Velocity", "Length" };
    for (size_t i = 0; i < aspects.size(); ++i)
        EXPECT_EQ (aspects[i].label, labels[(int) i]);
}

TEST_F (RhythmMenus, StepMenuChoicesWriteTheStepInTheirOwnUndoSteps)
{
    openRhythm();
    ASSERT_TRUE (engine.setRhythmLaneLabel (6, "Tom"));
    auto rhythm = engine.ensureRhythmVoices();
    RhythmTree::setStepVelocity (rhythm, 6, 3, 96, nullptr);
    int base = 0;
    const auto aspects = panel().stepMenuAspects (6, 3, base);
    using namespace Gui::StepMenuIds;

    // "127" (velocity is aspect 5, value 8) stores 127 and mirrors it to the playing table.
    panel().stepMenuResult (6, 3, aspectChoiceBase + 32 * 5 + 8, aspects, base);
    EXPECT_EQ (RhythmTree::stepVelocity (engine.rhythmTree(), 6, 3), 127);
    EXPECT_EQ (engine.rhythmBindings->rhythmVoices_[6].steps[3].velocity.load(), 127);
    EXPECT_EQ (newestTransaction().first, "rhythm-step-menu-aspect");

    // The value already stored writes nothing and leaves no undo step.
    const int before = undoSteps();
    panel().stepMenuResult (6, 3, aspectChoiceBase + 32 * 5 + 8, aspects, base);
    EXPECT_EQ (undoSteps(), before);

    // Note: on a step of note 60, entry 15 is 60 + 15 - 13 = 62.
    RhythmTree::setStepNote (engine.rhythmTree(), 6, 3, 60, nullptr);
    const auto noteAspects = panel().stepMenuAspects (6, 3, base);
    panel().stepMenuResult (6, 3, aspectChoiceBase + 32 * 4 + 15, noteAspects, 60);
    EXPECT_EQ (RhythmTree::stepNote (engine.rhythmTree(), 6, 3), 62);
    EXPECT_EQ (engine.rhythmBindings->rhythmVoices_[6].steps[3].note.load(), 62);
    // "Voice note" removes it.
    panel().stepMenuResult (6, 3, aspectChoiceBase + 32 * 4 + 0, noteAspects, 60);
    EXPECT_EQ (RhythmTree::stepNote (engine.rhythmTree(), 6, 3), -1);

    // Length "3 steps" (index 7) is 300; humanise "75%" (3) is 75.
    panel().stepMenuResult (6, 3, aspectChoiceBase + 32 * 6 + 7, aspects, base);
    EXPECT_EQ (RhythmTree::stepLength (engine.rhythmTree(), 6, 3), 300);
    panel().stepMenuResult (6, 3, aspectChoiceBase + 32 * 3 + 3, aspects, base);
    EXPECT_EQ (RhythmTree::stepHumanize (engine.rhythmTree(), 6, 3), 75);

    // The switches invert the stored flag.
    const bool accent = engine.rhythmStepFlag (6, "accent", 3);
    panel().stepMenuResult (6, 3, aspectSwitchBase + 1, aspects, base);
    EXPECT_EQ (engine.rhythmStepFlag (6, "accent", 3), ! accent);
    EXPECT_EQ (newestTransaction().first, "rhythm-step-menu-aspect");

    // Micro row 3 is a sixth of a step early, -384 / 6 = -64, in its own undo step.
    panel().stepMenuResult (6, 3, microPresetBase + 3, aspects, base);
    EXPECT_EQ (RhythmTree::stepMicro (engine.rhythmTree(), 6, 3), -64);
    EXPECT_EQ (engine.rhythmBindings->rhythmVoices_[6].steps[3].micro.load(), -64);
    EXPECT_EQ (newestTransaction().first, "rhythm-step-menu-micro");

    // A condition changed while the menu stood open is kept; only the chosen field moves.
    ASSERT_TRUE (engine.setRhythmStepCondition (6, 3, 100, 1, 1, 1, false));
    panel().stepMenuResult (6, 3, probabilityBase + 50, aspects, base);
    Gui::TrigCondition c;
    engine.rhythmStepCondition (6, 3, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot);
    EXPECT_EQ (c.prob, 50);
    EXPECT_EQ (c.cnd, 1);
    panel().stepMenuResult (6, 3, ratioPairBase + 1, aspects, base); // pair 1 is 1:2
    engine.rhythmStepCondition (6, 3, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot);
    EXPECT_EQ (std::make_pair (c.ratA, c.ratB), std::make_pair (1, 2));
    EXPECT_EQ (c.prob, 50);
    panel().stepMenuResult (6, 3, ratioInvert, aspects, base);
    engine.rhythmStepCondition (6, 3, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot);
    EXPECT_TRUE (c.ratNot);
    EXPECT_EQ (newestTransaction(), named ("rhythm-trig-condition", "Tom step 4"));
}

TEST_F (RhythmMenus, AHitsOwnHueIsCheckedThenWrittenAsOneUndoStep)
{
    openRhythm();
    ASSERT_TRUE (engine.setRhythmLaneLabel (6, "Tom"));
    engine.ensureRhythmVoices();
    const int steps = RhythmTree::numSteps (engine.rhythmTree());
    ASSERT_GT (steps, 3);
    const struct
    {
        int voice, step, hue;
        juce::String message;
    } refusals[] {
        { 21, 3, 100, "No rhythm voice 21" },
        { -1, 3, 100, "No rhythm voice -1" },
        { 6, 3, 360, "A hue is 0 to 359, or -1 for the voice's own" },
        { 6, 3, -2, "A hue is 0 to 359, or -1 for the voice's own" },
        { 6, 3, 30, "Hue 30 is the accent's amber (30 to 55), which no hit takes" },
        { 6, 3, 55, "Hue 55 is the accent's amber (30 to 55), which no hit takes" },
        { 6, steps, 100, "No step " + juce::String (steps) + " in the rhythm pattern" },
        { 6, -1, 100, "No step -1 in the rhythm pattern" },
    };
    const int before = undoSteps();
    for (const auto& r : refusals)
    {
        juce::String message;
        EXPECT_FALSE (Gui::RhythmPanel::applyHitHue (engine, r.voice, r.step, r.hue, &message));
        EXPECT_EQ (message, r.message);
    }
    EXPECT_EQ (undoSteps(), before);

    juce::String message;
    EXPECT_TRUE (Gui::RhythmPanel::applyHitHue (engine, 6, 3, 56, &message));
    EXPECT_EQ (RhythmTree::stepHue (engine.rhythmTree(), 6, 3), 56);
    EXPECT_EQ (newestTransaction(), named ("rhythm-step-hue", "Tom step 4 56"));
    const int after = undoSteps();
    EXPECT_TRUE (Gui::RhythmPanel::applyHitHue (engine, 6, 3, 56, &message));
    EXPECT_EQ (undoSteps(), after);
    EXPECT_TRUE (Gui::RhythmPanel::applyHitHue (engine, 6, 3, -1, &message));
    EXPECT_EQ (RhythmTree::stepHue (engine.rhythmTree(), 6, 3), -1);
    EXPECT_EQ (newestTransaction(), named ("rhythm-step-hue", "Tom step 4 voice"));

    // The step menu's colour: "Voice" ticked for a hit without a hue, then its own preset.
    auto menu = panel().buildStepMenu (6, 3, {});
    const auto* colour = itemNamed (menu, "Colour");
    ASSERT_NE (colour, nullptr);
    EXPECT_EQ (colour->subMenu != nullptr ? menuItems (*colour->subMenu).front()->text : juce::String(), "Voice");
    itemNamed (*colour->subMenu, "Hats")->action();
    EXPECT_EQ (RhythmTree::stepHue (engine.rhythmTree(), 6, 3), 158);
    EXPECT_TRUE (itemNamed (panel().buildStepMenu (6, 3, {}), "Hats")->isTicked);
}

//==============================================================================
TEST_F (RhythmMenus, TheHoverBubbleNamesTheIconAndDescribesTheHit)
{
    openRhythm();
    ASSERT_TRUE (engine.setRhythmLaneLabel (0, "Kick"));
    auto rhythm = engine.ensureRhythmVoices();
    for (int s = 0; s < 16; ++s)
        RhythmTree::setStepTrig (rhythm, 0, s, s == 3, nullptr);
    RhythmTree::setStepAccent (rhythm, 0, 3, false, nullptr);
    engine.connectRhythm();
    steps().setCurrentRhythmVoice (0);
    ASSERT_TRUE (waitForHit (0, 3));
    pumpAll();
    auto& p = panel();
    const float y = rowMiddle (0);
    ASSERT_GE (y, 0.0f);

    // Across the label column the titles follow the icons in order.
    juce::StringArray titles;
    juce::StringArray mutateGestures;
    for (int x = (int) p.labelLeft(); x < (int) p.gridLeft(); ++x)
    {
        const auto info = p.hoverInfo ({ x, (int) y });
        if (info.title.isNotEmpty() && ! titles.contains (info.title))
            titles.add (info.title);
        if (info.title == "Mutate Kick voice")
            mutateGestures = info.gestures;
    }
    EXPECT_EQ (titles, juce::StringArray ({ "Regenerate Kick voice (Trained)", "Continue Kick groove", "Mutate Kick voice",
                                            "Mute Kick voice", "Clear Kick voice" }));
    EXPECT_EQ (mutateGestures, juce::StringArray ({ "shift-click: mutate more - 5 per cent of the steps" }));

    ASSERT_TRUE (engine.setRhythmLaneMuted (0, true));
    bool unmute = false;
    for (int x = (int) p.labelLeft(); x < (int) p.gridLeft(); ++x)
        unmute = unmute || p.hoverInfo ({ x, (int) y }).title == "Unmute Kick voice";
    EXPECT_TRUE (unmute);

    // The stored hit of column 3: its title and what it is; a column without a hit says nothing.
    const auto& grid = steps().getGrid();
    ASSERT_EQ (grid.firstVisible, 0);
    const int x3 = (int) (p.gridLeft() + 3.5f * grid.columnWidth);
    const auto hit = p.hoverInfo ({ x3, (int) y });
    EXPECT_EQ (hit.title, "Step 4 Kick");
    ASSERT_GE (hit.holds.size(), 1);
    EXPECT_TRUE (hit.holds[0] == "hit  placed" || hit.holds[0].startsWith ("accented hit  placed")) << hit.holds[0];
    EXPECT_TRUE (p.hoverInfo ({ (int) (p.gridLeft() + 5.5f * grid.columnWidth), (int) y }).title.isEmpty());
    // The cell's 4-pixel inset answers nothing.
    EXPECT_TRUE (p.hoverInfo ({ (int) (p.gridLeft() + 3.0f * grid.columnWidth) + 1, (int) y }).title.isEmpty());

    EXPECT_EQ (Gui::laneKindCaption ("MONO"), "Mono part (one note per step)");
    EXPECT_EQ (Gui::laneKindCaption ("POLY"), "Poly part (a chord per step)");
    EXPECT_EQ (Gui::laneKindCaption ("mono"), "");
}

TEST_F (RhythmMenus, TheHoverNamesANotesChordAndConditionAndExplainsTheCondition)
{
    openRhythm();
    ASSERT_TRUE (engine.setRhythmLaneLabel (0, "Kick"));
    auto rhythm = engine.ensureRhythmVoices();
    for (int s = 0; s < 16; ++s)
        RhythmTree::setStepTrig (rhythm, 0, s, s == 3 || s == 6, nullptr);
    // Step 4: C3 with a third and a fifth above, named by the step, 80 per cent on the first loop.
    RhythmTree::setStepNote (rhythm, 0, 3, 60, nullptr);
    auto third = RhythmTree::voiceStep (RhythmTree::findVoice (rhythm, 0), 3);
    third.setProperty (RhythmTree::ids::iv, "4,7", nullptr);
    third.setProperty (RhythmTree::ids::chord, " Cmaj ", nullptr);
    RhythmTree::setStepProbability (rhythm, 0, 3, 80, nullptr);
    RhythmTree::setStepCondition (rhythm, 0, 3, 7, nullptr);
    // Step 7: a plain drum hit, "Not fill".
    RhythmTree::setStepCondition (rhythm, 0, 6, 2, nullptr);
    engine.connectRhythm();
    steps().setCurrentRhythmVoice (0);
    ASSERT_TRUE (waitForHit (0, 3));
    ASSERT_TRUE (waitForHit (0, 6));
    pumpAll();
    auto& p = panel();
    const auto& grid = steps().getGrid();
    ASSERT_EQ (grid.firstVisible, 0);
    const float y = rowMiddle (0);
    ASSERT_GE (y, 0.0f);

    struct Case
    {
        int column;
        const char* title;
        const char* tail;        // how the first line ends, after the hit's kind and "placed"
        const char* explanation; // the second line
    };
    const Case cases[] {
        { 3, "Step 4 Kick", "note C3 + 4,7 (Cmaj)  [80% 1ST]", "First: plays on the first loop only" },
        { 6, "Step 7 Kick", "[!FILL]", "Not fill: plays only while Fill is off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.column);
        const auto info = p.hoverInfo ({ (int) (p.gridLeft() + ((float) c.column + 0.5f) * grid.columnWidth), (int) y });
        EXPECT_EQ (info.title, c.title);
        ASSERT_EQ (info.holds.size(), 2);
        const auto& line = info.holds[0];
        EXPECT_TRUE (line.startsWith ("hit  placed  ") || line.startsWith ("accented hit  placed  ")) << line;
        EXPECT_TRUE (line.endsWith (c.tail)) << line;
        EXPECT_EQ (info.holds[1], c.explanation);
    }
}

TEST_F (RhythmMenus, TheTourFramesTheCurrentVoicesIconsAndRow)
{
    openRhythm();
    steps().setCurrentRhythmVoice (2);
    pumpAll();
    auto tour = panel().tutorialSteps();
    ASSERT_EQ (tour.size(), 5u);
    const juce::StringArray titles { "Roll a voice", "Continue the groove", "Mutate it", "Mute a voice", "The hits" };
    const auto b = panel().band();
    ASSERT_TRUE (b.valid);
    const auto found = std::find (b.voices.begin(), b.voices.end(), 2);
    ASSERT_NE (found, b.voices.end());
    const float rowTop = b.top + (float) (b.rows - 1 - (int) (found - b.voices.begin())) * b.rowHeight;
    const auto& grid = steps().getGrid();
    for (size_t i = 0; i < tour.size(); ++i)
    {
        EXPECT_EQ (tour[i].title, titles[(int) i]);
        EXPECT_EQ (tour[i].target.get(), &steps());
        ASSERT_TRUE (tour[i].area);
        const auto area = tour[i].area();
        EXPECT_FALSE (area.isEmpty()) << i;
        if (i > 0)
        {
            EXPECT_EQ (area.getY(), juce::roundToInt (rowTop)) << i;
            EXPECT_EQ (area.getHeight(), juce::roundToInt (b.rowHeight)) << i;
        }
    }
    // Each icon slot starts where the one before ends; the hits span the visible columns.
    EXPECT_EQ (tour[0].area().getX(), juce::roundToInt (panel().labelLeft()));
    const auto hits = tour[4].area();
    EXPECT_EQ (hits.getX(), juce::roundToInt (panel().gridLeft()));
    EXPECT_EQ (hits.getWidth(), juce::roundToInt ((float) grid.visibleStepCount * grid.columnWidth));

    steps().setShowRhythm (false, false);
    pumpAll();
    for (auto& step : tour)
        EXPECT_TRUE (step.area().isEmpty()) << step.title;
}

TEST_F (RhythmMenus, TheHueRingAndThePickerRenderWithTheAmberBandGrey)
{
    openRhythm();
    ASSERT_TRUE (engine.setRhythmVoiceHue (5, 200, nullptr, true));
    const auto write = [] (const juce::Image& image, const juce::String& name) {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
        if (folder.isEmpty())
            return;
        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    };

    Gui::HueRing ring (200, true, {});
    ring.setSize (170, 170);
    const auto ringImage = ring.createComponentSnapshot (ring.getLocalBounds(), true, 1.0f);
    write (ringImage, "hue-ring");
    // At the middle radius 62: 45 degrees lies in a grey sector, 90 degrees in a coloured one.
    const auto pixelAt = [] (const juce::Image& image, float cx, float cy, float r, double degrees) {
        const double a = degrees * juce::MathConstants<double>::pi / 180.0;
        return image.getPixelAt (juce::roundToInt (cx + r * std::sin (a)), juce::roundToInt (cy - r * std::cos (a)));
    };
    const auto grey = pixelAt (ringImage, 85.0f, 85.0f, 62.0f, 45.0);
    EXPECT_EQ (grey.getRed(), grey.getGreen());
    EXPECT_EQ (grey.getGreen(), grey.getBlue());
    EXPECT_GT (grey.getAlpha(), 0);
    const auto coloured = pixelAt (ringImage, 85.0f, 85.0f, 62.0f, 97.0);
    EXPECT_NE (coloured.getRed(), coloured.getBlue());

    Gui::VoiceColourPicker picker (engine, 5, {});
    const auto pickerImage = picker.createComponentSnapshot (picker.getLocalBounds(), true, 1.0f);
    write (pickerImage, "voice-colour-picker");
    EXPECT_EQ (pickerImage.getPixelAt (2, 2).getARGB(), 0xff000000u);
    const auto pickerGrey = pixelAt (pickerImage, 173.0f, 138.0f, 72.5f, 45.0);
    EXPECT_EQ (pickerGrey.getRed(), pickerGrey.getBlue());
    // The preview strip shows hue 200: fromHSL (200 / 360, 1, 0.5) is 0xFF00AAFF.
    EXPECT_EQ (pickerImage.getPixelAt (14, 259).getARGB(), 0xff00aaffu);
}

TEST_F (RhythmMenus, TheVoiceStepAndHueMenusRenderForAPerson)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    if (folder.isEmpty())
        GTEST_SKIP() << "renders only into OSTREL_RENDER_DIR";
    openRhythm();
    editor->setVisible (true);
    editor->addToDesktop (0);
    ASSERT_TRUE (engine.setRhythmLaneLabel (3, "Tom"));
    auto rhythm = engine.ensureRhythmVoices();
    RhythmTree::setStepTrig (rhythm, 3, 2, true, nullptr);
    engine.connectRhythm();
    pumpAll();

    const auto capture = [&] (juce::PopupMenu menu, const juce::String& name) {
        std::vector<juce::Component*> before;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            before.push_back (juce::Desktop::getInstance().getComponent (i));
        ostrel::menu::show (menu, ostrel::menu::optionsAt (editor->getScreenBounds().getCentre()),
                            ostrel::menu::Trigger::contextClick, [] (int) {});
        pumpAll();
        juce::Component* window = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); std::find (before.begin(), before.end(), c) == before.end())
                window = c;
        ASSERT_NE (window, nullptr) << name;
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpAll();
    };
    capture (panel().buildVoiceMenu (3), "rhythm-voice-menu");
    capture (panel().buildColourMenu (3, {}), "rhythm-hue-menu");
    int base = 0;
    capture (panel().buildStepMenu (3, 2, panel().stepMenuAspects (3, 2, base)), "rhythm-step-menu");
    editor->removeFromDesktop();
}

//==============================================================================
TEST (RhythmDie, BlackPartsTakeTheTintAndGreyPartsItsContrastShade)
{
    // A face whose left half is black and right half the artwork's grey.
    const auto svg = juce::parseXML (R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10" width="20" height="10">)"
                                     R"(<rect x="0" y="0" width="10" height="10" fill="#000000"/>)"
                                     R"(<rect x="10" y="0" width="10" height="10" fill="#808080"/></svg>)");
    ASSERT_NE (svg, nullptr);
    const auto face = juce::Drawable::createFromSVG (*svg);
    ASSERT_NE (face, nullptr);

    // The shade, by hand: brightness = sqrt (0.241 r^2 + 0.691 g^2 + 0.068 b^2) of the channels
    // in 0..1; above 0.45 each channel becomes c * 5 / 9, else 255 - (255 - c) * 5 / 12, both
    // truncated; the alpha stays. Drawn over opaque black.
    struct Case
    {
        juce::uint32 tint, body, shade;
    };
    const Case cases[] {
        { 0xffff0000, 0xffff0000, 0xff8d0000 }, // red: 0.491, 255 -> 141
        { 0xff00ff00, 0xff00ff00, 0xff008d00 }, // green: 0.831
        { 0xff0000ff, 0xff0000ff, 0xff9494ff }, // blue: 0.261, 0 -> 148, 255 stays
        { 0xffffffff, 0xffffffff, 0xff8d8d8d }, // white: 1.0
        { 0xff2a6f9e, 0xff2a6f9e, 0xffa6c3d6 }, // 0.404: 42 -> 166, 111 -> 195, 158 -> 214
        { 0x40ff0000, 0xff400000, 0xff230000 }, // an untrained voice's faded red: 0x40 of 255, 0x40 of 141
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 20, 10, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            Gui::RhythmPanel::drawDieFace (g, face.get(), juce::Colour (c.tint), { 0.0f, 0.0f, 20.0f, 10.0f });
        }
        const auto body = image.getPixelAt (5, 5), shade = image.getPixelAt (15, 5);
        const auto near = [] (juce::Colour a, juce::uint32 b) {
            const juce::Colour e (b);
            return std::abs (a.getRed() - e.getRed()) <= 1 && std::abs (a.getGreen() - e.getGreen()) <= 1
                   && std::abs (a.getBlue() - e.getBlue()) <= 1;
        };
        EXPECT_TRUE (near (body, c.body)) << juce::String::toHexString ((int) c.tint) << " body " << body.toDisplayString (true);
        EXPECT_TRUE (near (shade, c.shade)) << juce::String::toHexString ((int) c.tint) << " shade " << shade.toDisplayString (true);
    }

    // Nothing to draw draws nothing.
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    Gui::RhythmPanel::drawDieFace (g, nullptr, juce::Colours::red, { 0.0f, 0.0f, 4.0f, 4.0f });
    Gui::RhythmPanel::drawDieFace (g, face.get(), juce::Colours::red, {});
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0u);
}

TEST_F (RhythmMenus, ANameDrawnShortenedHoversInFullAndAFittingOneSaysNothing)
{
    openRhythm();
    const juce::String longName ("Closed Hat Extended Variation");
    ASSERT_TRUE (engine.setRhythmLaneLabel (3, longName));
    ASSERT_TRUE (engine.setRhythmLaneLabel (0, "Kick"));
    ASSERT_TRUE (engine.setRhythmLaneLabel (6, "Ride Bell Accent"));
    pumpAll();
    const auto image = gallery::renderComponent (*editor, 1.0f);
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {}); folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("rhythm-long-names.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // The premise: the whole label column is narrower than the long name in the row's font.
    const auto& grid = steps().getGrid();
    ASSERT_TRUE (grid.valid);
    const float column = panel().gridLeft() - panel().labelLeft();
    ASSERT_GT (column, 8.0f);
    const auto layout = panel().rowLayout();
    const float unit = grid.laneRowScale * grid.rowHeight;
    const float nameHeight = unit > 0.0f && unit < layout.rowHeight ? unit : layout.rowHeight;
    ASSERT_GT (Gui::StepsPanel::laneLabelFont (nameHeight).getStringWidthFloat (longName), column);

    const auto nameHover = [&] (int voice) {
        const float y = rowMiddle (voice);
        EXPECT_GE (y, 0.0f) << voice;
        return panel().hoverInfo ({ (int) panel().gridLeft() - 3, (int) y });
    };
    const auto shortened = nameHover (3);
    EXPECT_EQ (shortened.holds, juce::StringArray (longName));
    EXPECT_FALSE (shortened.anchor.isEmpty());
    EXPECT_TRUE (shortened.title.isEmpty());

    // "Kick" fits: no bubble at all.
    const auto fitting = nameHover (0);
    EXPECT_TRUE (fitting.holds.isEmpty());
    EXPECT_TRUE (fitting.title.isEmpty());

    // A new name that fits drops the old one's full text at the next paint.
    ASSERT_TRUE (engine.setRhythmLaneLabel (3, "Tom"));
    pumpAll();
    gallery::renderComponent (*editor, 1.0f);
    EXPECT_TRUE (nameHover (3).holds.isEmpty());
}

TEST_F (RhythmMenus, TheBandIsTheRowsPaintDrawsWithTheLabelColumnsSizes)
{
    openRhythm();
    gallery::renderComponent (*editor, 1.0f);
    auto& p = panel();
    const auto layout = p.rowLayout();
    const auto band = p.band();
    ASSERT_TRUE (layout.valid);
    ASSERT_TRUE (band.valid);
    EXPECT_EQ (band.top, layout.top);
    EXPECT_EQ (band.height, layout.height);
    EXPECT_EQ (band.rowHeight, layout.rowHeight);
    EXPECT_EQ (band.rows, (int) layout.voices.size());
    EXPECT_EQ (band.labelLeft, p.labelLeft());
    EXPECT_EQ (band.gridLeft, p.gridLeft());
    // The die square and five slots fit inside the label column, the die no narrower than 6 px.
    EXPECT_GE (band.iconSize, 6.0f);
    EXPECT_GT (band.slotWidth, 0.0f);
    EXPECT_LE (band.iconSize + 5.0f * band.slotWidth, band.gridLeft - band.labelLeft + 0.001f);
    // Every row of the band lies inside the panel.
    EXPECT_GE (band.top, (float) p.getY());
    EXPECT_LE (band.top + band.height, (float) p.getBottom() + 0.001f);
}

TEST_F (RhythmMenus, EveryPaintCountsAndOnlyAWholeWidthOneCountsAsWhole)
{
    openRhythm();
    auto& p = panel();
    ASSERT_GT (p.getWidth(), 40);
    juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
    const auto before = steps().paintCounters;
    {
        juce::Graphics g (image);
        p.paint (g);
    }
    {
        // A playing column's repaint: the clip is one column wide.
        juce::Graphics g (image);
        g.reduceClipRegion ((int) p.gridLeft(), 0, 20, p.getHeight());
        p.paint (g);
    }
    EXPECT_EQ (steps().paintCounters.all, before.all + 2);
    EXPECT_EQ (steps().paintCounters.whole, before.whole + 1);
}
