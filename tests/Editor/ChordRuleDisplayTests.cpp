// The melodic scale, key and transpose combos while a chord row rules the scale or a held input
// chord transposes the part: violet texts, disabled combos and holds that give the user's own
// settings.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "SavedStates.h"

#include "Gui/Toolbars/Bottom/PlaybackToolbarItems.h"
#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"

using namespace editortest;

namespace
{
constexpr juce::uint32 ruledViolet = 0xFFA563F0;

struct ChordRuleDisplay : EditorTest
{
    OstrelEditor& openStill()
    {
        open();
        editor->stopTimer();
        engine.state.setProperty ("showRhythm", 0, nullptr);
        engine.state.setProperty ("showChord", 0, nullptr);
        rule (0, 0);
        transposeBy (0, false);
        editor->timerCallback();
        return *editor;
    }

    void rule (int active, int kind)
    {
        engine.chordRuleActive.store ((std::uint8_t) active);
        engine.chordRuleKind.store (kind);
    }

    void transposeBy (int semitones, bool applied)
    {
        engine.chordTranspose.store (semitones);
        engine.chordTransposeApplied.store (applied ? 1 : 0);
    }

    Gui::BottomToolbarItemFactory& items() { return editor->bottomToolbarFactory; }
    Gui::ScaleToolbarComboBox& scale() { return *dynamic_cast<Gui::ScaleToolbarComboBox*> (items().scaleCombo); }
    Gui::ScaleToolbarComboBox& key() { return *dynamic_cast<Gui::ScaleToolbarComboBox*> (items().keyCombo); }
    Gui::ChoiceToolbarComboBox& transpose() { return *dynamic_cast<Gui::ChoiceToolbarComboBox*> (items().transposeCombo); }

    static juce::String holdsOf (juce::Component& component)
    {
        return component.getProperties()["ostrelHolds"].toString();
    }

    static bool violet (juce::ComboBox& combo)
    {
        return combo.isColourSpecified (juce::ComboBox::textColourId)
               && combo.findColour (juce::ComboBox::textColourId) == juce::Colour (ruledViolet);
    }

    juce::String choiceName (const char* id)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter (id));
        return choice != nullptr ? choice->getCurrentChoiceName() : juce::String();
    }
};
} // namespace

TEST_F (ChordRuleDisplay, AStrictChordRowTakesScaleAndKeyFromTheUser)
{
    openStill();
    ASSERT_TRUE (scale().isEnabled());
    ASSERT_FALSE (violet (scale().combo));

    rule (1, 1);
    editor->timerCallback();

    EXPECT_EQ (scale().combo.getText(), "Custom");
    EXPECT_TRUE (violet (scale().combo));
    EXPECT_FALSE (scale().isEnabled());
    EXPECT_EQ (holdsOf (scale().combo), "a strict chord row rules the scale\nyour scale: " + choiceName ("SCALE:MODE"));

    EXPECT_EQ (key().combo.getText(), "");
    EXPECT_EQ (key().combo.getTextWhenNothingSelected(), "");
    EXPECT_FALSE (key().isEnabled());
    EXPECT_EQ (key().attachment, nullptr) << "the key combo no longer follows its parameter";
    EXPECT_EQ (holdsOf (key().combo), "a strict chord row rules the scale\nyour key: " + choiceName ("SCALE:KEY"));
}

TEST_F (ChordRuleDisplay, ALooseRowLeavesTheScaleComboEnabledAndAnAutoRowDoesNot)
{
    openStill();
    rule (1, 2);
    editor->timerCallback();
    EXPECT_EQ (scale().combo.getText(), "Custom");
    EXPECT_TRUE (violet (scale().combo));
    EXPECT_TRUE (scale().isEnabled());
    EXPECT_FALSE (key().isEnabled());
    EXPECT_EQ (key().combo.getText(), "");
    EXPECT_TRUE (holdsOf (scale().combo).startsWith ("a loose chord row rules the scale\n"));

    rule (1, 3);
    editor->timerCallback();
    EXPECT_FALSE (scale().isEnabled());
    EXPECT_TRUE (holdsOf (key().combo).startsWith ("a auto chord row rules the scale\n"));

    rule (0, 3); // a rule that is not active counts as none
    editor->timerCallback();
    EXPECT_TRUE (scale().isEnabled());
    EXPECT_TRUE (key().isEnabled());
}

TEST_F (ChordRuleDisplay, AHeldChordTransposesOnTopOfTheUsersTranspose)
{
    openStill();
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter ("NOTE:TRANSPOSE"));
    ASSERT_NE (choice, nullptr);
    *choice = 39; // from "+36" at index 0 down: index 39 is -3
    ASSERT_EQ (choice->getCurrentChoiceName(), "-3");

    transposeBy (2, true);
    editor->timerCallback();
    EXPECT_EQ (transpose().combo.getText(), "-1");
    EXPECT_TRUE (violet (transpose().combo));
    EXPECT_FALSE (transpose().isEnabled());
    EXPECT_EQ (holdsOf (transpose().combo), "applied -1 semitone\nyour -3 semitones\nchord +2 semitones");

    transposeBy (2, false);
    editor->timerCallback();
    EXPECT_EQ (transpose().combo.getText(), "-3");
    EXPECT_FALSE (violet (transpose().combo));
    EXPECT_TRUE (transpose().isEnabled());
    EXPECT_EQ (holdsOf (transpose().combo), "-3 semitones");
}

TEST_F (ChordRuleDisplay, WhenTheRuleEndsTheUsersScaleAndKeyComeBack)
{
    openStill();
    rule (1, 1);
    editor->timerCallback();
    rule (0, 0);
    editor->timerCallback();

    EXPECT_EQ (key().combo.getTextWhenNothingSelected(), "No Key");
    EXPECT_NE (key().attachment, nullptr);
    EXPECT_TRUE (key().isEnabled());
    EXPECT_FALSE (holdsOf (key().combo).isNotEmpty());
    EXPECT_FALSE (violet (scale().combo));
    EXPECT_EQ (scale().combo.getText(), choiceName ("SCALE:MODE"));
    EXPECT_EQ (holdsOf (scale().combo), choiceName ("SCALE:MODE"));
    EXPECT_EQ (key().combo.getText(), choiceName ("SCALE:KEY"));
}

TEST_F (ChordRuleDisplay, TheChordViewKeepsItsScaleAndKeyWhateverTheRule)
{
    openStill();
    engine.state.setProperty ("showChord", 1, nullptr);
    for (int kind : { 1, 2, 3 })
    {
        rule (1, kind);
        editor->timerCallback();
        EXPECT_TRUE (scale().isEnabled()) << kind;
        EXPECT_TRUE (key().isEnabled()) << kind;
        EXPECT_FALSE (violet (scale().combo)) << kind;
        EXPECT_NE (scale().combo.getText(), "Custom") << kind;
    }
}

TEST_F (ChordRuleDisplay, NothingIsRedoneWhileTheKeyStaysTheSame)
{
    openStill();
    rule (1, 1);
    editor->timerCallback();
    const int key = items().chordRuleKey;
    // Worked by hand: in the melodic view, rule 1, no transpose: (key index + 1) x 65536 + 8192 + 4096 + 512.
    const int keyIndex = engine.choiceIndex ("SCALE:KEY");
    EXPECT_EQ (key, (keyIndex + 1) * 65536 + 8192 + 4096 + 512);

    scale().combo.setText ("touched", juce::dontSendNotification);
    editor->timerCallback();
    EXPECT_EQ (scale().combo.getText(), "touched") << "the display runs only when its key changes";
}

TEST_F (ChordRuleDisplay, TheRuledCombosShowVioletTextInTheRealEditor)
{
    openStill();
    editor->setSize (OstrelEditor::defaultWidth, OstrelEditor::defaultHeight);
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (engine.apvts.getParameter ("NOTE:TRANSPOSE"));
    ASSERT_NE (choice, nullptr);
    *choice = 39;
    rule (1, 2);
    transposeBy (2, true);
    editor->timerCallback();

    const auto image = gallery::renderComponent (*editor, 1.0f);
    {
        juce::FileOutputStream out (gallery::sheetFolder().getChildFile ("editor-chord-rule.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    const auto countPixels = [&] (juce::Component& combo, auto matches)
    {
        const auto area = editor->getLocalArea (&combo, combo.getLocalBounds());
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += matches (image.getPixelAt (x, y)) ? 1 : 0;
        return count;
    };
    // Text pixels of the ruled combos are violet, blended with the dark field at their edges.
    const auto nearViolet = [] (juce::Colour c)
    {
        return std::abs ((int) c.getRed() - 0xA5) < 12 && std::abs ((int) c.getGreen() - 0x63) < 12
               && std::abs ((int) c.getBlue() - 0xF0) < 12;
    };
    // The transpose combo is disabled while the chord transposes, so its violet is dimmed:
    // pixels of a violet hue count there.
    const auto violetHue = [] (juce::Colour c)
    { return (int) c.getBlue() > (int) c.getGreen() + 40 && (int) c.getRed() > (int) c.getGreen() + 20; };
    const auto violetPixels = [&] (juce::Component& combo) { return countPixels (combo, nearViolet); };
    EXPECT_GT (violetPixels (scale().combo), 5) << "\"Custom\" in violet";
    EXPECT_GT (countPixels (transpose().combo, violetHue), 2) << "\"-1\" in violet";
    EXPECT_EQ (violetPixels (key().combo), 0) << "the ruled key combo is empty";
}

namespace
{
/** A chord part of four one-step blocks, all on the root key 0 (a C major triad), coupled to the
    melodic line as given. */
juce::ValueTree chordPartCoupled (int couple, int key)
{
    juce::ValueTree chord ("chord"), pattern ("pattern");
    pattern.setProperty ("steps", 4, nullptr);
    pattern.setProperty ("rootKey", 0, nullptr);
    for (int s = 0; s < 4; ++s)
        pattern.appendChild (juce::ValueTree ("step")
                                 .setProperty ("key", key, nullptr)
                                 .setProperty ("octave", 3, nullptr)
                                 .setProperty ("intervals", "4,7", nullptr)
                                 .setProperty ("couple", couple, nullptr),
                             nullptr);
    chord.appendChild (pattern, nullptr);
    return chord;
}

struct PlayedChordRule : ChordRuleDisplay
{
    densestate::HostPlayHead head { 120.0 };
    juce::AudioBuffer<float> audio { 2, 512 };
    juce::MidiBuffer midi;

    void openWithChordPart (int couple, int key)
    {
        auto tree = savedstates::savedTree (*processor);
        tree.removeChild (tree.getChildWithName ("chord"), nullptr);
        tree.appendChild (chordPartCoupled (couple, key), nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        openStill();
        prepareOnHost (head);
        head.locate (0.0);
    }

    /** Plays block by block until the condition holds; false after two seconds of blocks. */
    bool playUntil (const std::function<bool()>& reached)
    {
        for (int block = 0; block < 200; ++block)
        {
            if (reached())
                return true;
            audio.clear();
            midi.clear();
            processor->processBlock (audio, midi);
            head.sample += 512;
        }
        return reached();
    }

    ~PlayedChordRule() override { processor->setPlayHead (nullptr); }
};
} // namespace

// The chord step on the audio thread leaves the follow it worked out in the four values the
// display reads: a strict row ("couple" 1, chord tones only) rules the scale of the melodic view.
TEST_F (PlayedChordRule, AStrictChordRowPlayedByTheHostRulesTheScaleCombos)
{
    openWithChordPart (1, 0);
    ASSERT_EQ (engine.chordRuleActive.load(), 0);
    ASSERT_TRUE (playUntil ([&] { return engine.chordRuleActive.load() != 0; }));
    EXPECT_EQ (engine.chordRuleKind.load(), 1);
    EXPECT_EQ (engine.chordTransposeApplied.load(), 0);
    EXPECT_EQ (engine.chordTranspose.load(), 0);
    EXPECT_NE (engine.chordRuleScaleHash.load(), 0u) << "a temporary scale is in force";

    editor->timerCallback();
    EXPECT_EQ (scale().combo.getText(), "Custom");
    EXPECT_TRUE (violet (scale().combo));
    EXPECT_FALSE (scale().isEnabled());
    EXPECT_EQ (holdsOf (key().combo), "a strict chord row rules the scale\nyour key: " + choiceName ("SCALE:KEY"));

    // A stop ends the rule, and the user's scale shows again.
    head.playing = false;
    ASSERT_TRUE (playUntil ([&] { return engine.chordRuleActive.load() == 0; }));
    EXPECT_EQ (engine.chordRuleScaleHash.load(), 0u);
    editor->timerCallback();
    EXPECT_EQ (scale().combo.getText(), choiceName ("SCALE:MODE"));
    EXPECT_TRUE (scale().isEnabled());
}

// "couple" 5 shifts the melodic line by the block's root against the chord root key: the key 2
// against root key 0 is +2 semitones, with no rule over the scale.
TEST_F (PlayedChordRule, ARootShiftingRowShowsItsTransposeOnTheTransposeCombo)
{
    openWithChordPart (5, 2);
    ASSERT_TRUE (playUntil ([&] { return engine.chordTransposeApplied.load() != 0; }));
    EXPECT_EQ (engine.chordTranspose.load(), 2);
    EXPECT_EQ (engine.chordRuleActive.load(), 0);

    editor->timerCallback();
    const auto user = 36 - engine.choiceIndex ("NOTE:TRANSPOSE");
    const auto signedText = [] (int n) { return n > 0 ? "+" + juce::String (n) : juce::String (n); };
    const auto unit = [] (int n) { return n == 1 || n == -1 ? " semitone" : " semitones"; };
    EXPECT_EQ (transpose().combo.getText(), signedText (user + 2));
    EXPECT_TRUE (violet (transpose().combo));
    EXPECT_FALSE (transpose().isEnabled());
    EXPECT_EQ (holdsOf (transpose().combo), "applied " + signedText (user + 2) + unit (user + 2) + "\nyour "
                                                + signedText (user) + unit (user) + "\nchord +2 semitones");
}
