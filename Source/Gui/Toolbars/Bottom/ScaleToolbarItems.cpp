#include "Gui/Toolbars/Bottom/ScaleToolbarItems.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/ToolbarIconButtons.h"
#include "Gui/Toolbars/ToolbarShedding.h"
#include "Ostrel.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace Gui
{
namespace
{
constexpr int scaleChoiceCount = 38;

const char* const melodicScaleTooltip =
    "Scale\nSelect the scale that the already generated phrase will be played with. It will force all notes into "
    "the selected key and scale. The effect of it can be 'seen': the arrows show the enforced effect.";
const char* const chordScaleTooltip =
    "Scale\nthe chord sequencer's own scale: its next roll is written in it. Picking a chord style presets it to "
    "the style's scale; the melodic scale is the melodic view's.";
const char* const melodicKeyTooltip =
    "Key\nSelect the key that the already generated phrase will be played with. It will force all notes into the "
    "selected key and scale. The effect of it can be 'seen': the arrows show the enforced effect.";
const char* const chordKeyTooltip =
    "Key\nthe chord sequencer's own key: its next roll is written in it. The melodic key is the melodic view's.";

int choiceIndexOf (OstrelEngine& engine, const char* id)
{
    if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (engine.apvts.getParameter (id)))
        return (int) std::lround (parameter->convertFrom0to1 (parameter->getValue()));
    return -1;
}

void setComboTooltip (juce::ComboBox& combo, const juce::String& tip)
{
    combo.setTooltip (tip);
}
} // namespace

//==============================================================================
void ScaleComboBox::mouseDown (const juce::MouseEvent& event)
{
    if (! isEnabled() || ! menuOpener)
        return;

    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (! parent->isEnabled())
            return;

    menuOpener (isToolbarPopupClick (event) ? ostrel::menu::Trigger::contextClick : ostrel::menu::Trigger::click);
}

void ScaleComboBox::showPopup()
{
    if (menuOpener)
        menuOpener (ostrel::menu::Trigger::click);
    else
        juce::ComboBox::showPopup();
}

juce::String ScaleComboBox::getTooltip()
{
    for (auto* child : getChildren())
        if (auto* inner = dynamic_cast<juce::Label*> (child))
            return inner->getTooltip();
    return juce::ComboBox::getTooltip();
}

//==============================================================================
const std::vector<GenrePresetGroup>& genrePresets()
{
    static const std::vector<GenrePresetGroup> table {
        { "Pop", { { "C Major", 11, 1 }, { "G Major", 4, 1 }, { "D Major", 9, 1 }, { "A Major", 2, 1 },
                   { "A Minor", 2, 2 }, { "E Minor", 7, 2 } } },
        { "Dance", { { "A Dorian", 2, 7 }, { "D Dorian", 9, 7 }, { "A Minor", 2, 2 }, { "G Minor", 4, 2 },
                     { "C Minor", 11, 2 } } },
        { "Trance / Acid", { { "A Harmonic Minor", 2, 3 }, { "E Harmonic Minor", 7, 3 }, { "B Harmonic Minor", 0, 3 },
                             { "A Phrygian Dominant", 2, 10 }, { "E Phrygian Dominant", 7, 10 } } },
        { "Classical", { { "C Major", 11, 1 }, { "G Major", 4, 1 }, { "D Major", 9, 1 }, { "F Major", 6, 1 },
                         { "C Minor", 11, 2 }, { "D Minor", 9, 2 }, { "C Harmonic Minor", 11, 3 } } },
        { "Irish", { { "D Major", 9, 1 }, { "G Major", 4, 1 }, { "D Mixolydian", 9, 14 }, { "G Mixolydian", 4, 14 },
                     { "A Mixolydian", 2, 14 }, { "D Dorian", 9, 7 }, { "A Dorian", 2, 7 } } },
        { "Gypsy", { { "D Hungarian Minor", 9, 20 }, { "A Hungarian Minor", 2, 20 }, { "G Hungarian Minor", 4, 20 } } },
        { "Jewish / Klezmer", { { "D Phrygian Dominant", 9, 10 }, { "A Phrygian Dominant", 2, 10 },
                                { "G Phrygian Dominant", 4, 10 }, { "D Harmonic Minor", 9, 3 },
                                { "A Harmonic Minor", 2, 3 } } },
        { "Flamenco", { { "E Phrygian Dominant", 7, 10 }, { "A Phrygian Dominant", 2, 10 },
                        { "D Phrygian Dominant", 9, 10 }, { "A Minor", 2, 2 }, { "D Minor", 9, 2 } } },
    };
    return table;
}

std::vector<std::pair<int, int>> buildGenrePresetMenu (juce::PopupMenu& menu, int firstId, int keyIndex,
                                                       int scaleIndex)
{
    std::vector<std::pair<int, int>> pairs;
    auto id = firstId;

    for (const auto& group : genrePresets())
    {
        juce::PopupMenu sub;
        bool anyTicked = false;

        for (const auto& preset : group.presets)
        {
            const auto ticked = preset.key == keyIndex && preset.scale == scaleIndex;
            anyTicked = anyTicked || ticked;
            ostrel::menu::addRadioItem (sub, id++, preset.label, true, ticked, {}, 0);
            pairs.emplace_back (preset.key, preset.scale);
        }

        menu.addSubMenu (group.name, sub, true, nullptr, anyTicked);
    }

    return pairs;
}

void applyGenrePreset (OstrelEngine& engine, int keyIndex, int scaleIndex)
{
    if (engine.apvts.getParameter ("SCALE:KEY") == nullptr || engine.apvts.getParameter ("SCALE:MODE") == nullptr)
        return;

    engine.undoManager.beginNamedTransaction ("melodic-genre-preset", {});
    engine.setParameterValue ("SCALE:KEY", (float) keyIndex);
    engine.setParameterValue ("SCALE:MODE", (float) scaleIndex);
}

void showScalePopup (OstrelEngine& engine, juce::ComboBox* combo, bool withGenrePresets, bool keyPopup,
                     ostrel::menu::Trigger trigger)
{
    if (combo == nullptr)
        return;

    juce::PopupMenu menu;
    juce::Array<int> ids;
    juce::StringArray texts;
    juce::Array<bool> enabled;

    for (juce::PopupMenu::MenuItemIterator it (*combo->getRootMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
        {
            ids.add (item.itemID);
            texts.add (item.text);
            enabled.add (item.isEnabled);
        }
    }

    const auto n = ids.size();
    const auto selected = combo->getSelectedItemIndex();
    for (int j = 0; j < n; ++j)
        ostrel::menu::addRadioItem (menu, j + 1, texts[j], keyPopup || enabled[j], j == selected, {}, 0);

    std::vector<std::pair<int, int>> presets;
    if (withGenrePresets)
    {
        const auto key = keyPopup ? selected : choiceIndexOf (engine, "SCALE:KEY");
        const auto scale = keyPopup ? choiceIndexOf (engine, "SCALE:MODE") : selected;
        juce::PopupMenu sub;
        presets = buildGenrePresetMenu (sub, n + 1, key, scale);
        menu.addSeparator();
        menu.addSubMenu ("Genre Presets", sub);
    }

    juce::Component::SafePointer<juce::ComboBox> safe (combo);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (combo), trigger,
                        [&engine, safe, ids, n, presets] (int r)
                        {
                            if (r <= 0)
                                return;
                            if (r > n)
                            {
                                const auto index = (size_t) (r - n - 1);
                                if (index < presets.size())
                                    applyGenrePreset (engine, presets[index].first, presets[index].second);
                                return;
                            }
                            if (safe != nullptr)
                                safe->setSelectedId (ids[r - 1], juce::sendNotificationSync);
                        });
}

bool copyComboMenu (const juce::PopupMenu& source, juce::PopupMenu& target, int selectedId)
{
    bool anyTicked = false;

    for (juce::PopupMenu::MenuItemIterator it (source); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            target.addSeparator();
        else if (item.isSectionHeader)
            target.addSectionHeader (item.text);
        else if (item.subMenu != nullptr)
        {
            juce::PopupMenu sub;
            const auto ticked = copyComboMenu (*item.subMenu, sub, selectedId);
            anyTicked = anyTicked || ticked;
            target.addSubMenu (item.text, sub, item.isEnabled, nullptr, ticked);
        }
        else if (item.itemID != 0)
        {
            const auto ticked = item.itemID == selectedId;
            anyTicked = anyTicked || ticked;
            ostrel::menu::addRadioItem (target, item.itemID, item.text, item.isEnabled, ticked, {}, 0);
        }
    }

    return anyTicked;
}

void showHouseComboMenu (juce::ComboBox& combo, ostrel::menu::Trigger trigger)
{
    juce::PopupMenu menu;
    copyComboMenu (*combo.getRootMenu(), menu, combo.getSelectedId());

    bool anyItem = false;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next() && ! anyItem;)
        anyItem = ! it.getItem().isSeparator;
    if (! anyItem)
        return;

    juce::Component::SafePointer<juce::ComboBox> safe (&combo);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&combo), trigger,
                        [safe] (int r)
                        {
                            if (r > 0 && safe != nullptr)
                                safe->setSelectedId (r, juce::sendNotificationSync);
                        });
}

int widestComboText (juce::ComboBox& combo)
{
    const juce::Font font (16.0f);
    float widest = 0.0f;
    bool any = false;

    for (juce::PopupMenu::MenuItemIterator it (*combo.getRootMenu(), true); it.next();)
        if (it.getItem().itemID != 0)
        {
            any = true;
            widest = std::max (widest, ostrel::textWidth (font, it.getItem().text));
        }

    if (! any)
        widest = ostrel::textWidth (font, combo.getText());
    return (int) std::ceil (widest);
}

void fittedComboSizes (juce::ComboBox& combo, int depth, int basePreferred, int extra, int& preferred,
                       int& minimum, int& maximum)
{
    const auto m = (int) std::min (std::lround (0.08 * depth), std::lround (0.08 * basePreferred));
    const auto frame = basePreferred - 2 * m < 3 ? basePreferred + 12 : 14 + 2 * m;
    minimum = widestComboText (combo) + frame;
    preferred = std::max (basePreferred, minimum);
    maximum = preferred + extra;
}

//==============================================================================
ScaleToolbarComboBox::ScaleToolbarComboBox (int id, const juce::String& label, OstrelEngine& e, bool key)
    : juce::ToolbarItemComponent (id, label, false), engine (e), keyItem (key)
{
    combo.setJustificationType (juce::Justification::centred);
    combo.setTextWhenNothingSelected (keyItem ? "No Key" : "No Scale");
    combo.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    combo.menuOpener = [this] (ostrel::menu::Trigger trigger)
    { showScalePopup (engine, &combo, ! parameterId.startsWith ("CHORD:"), keyItem, trigger); };
    combo.onChange = [this]
    {
        const auto line = combo.getText();
        setHolds (combo, { line });
    };
    addAndMakeVisible (combo);
    refresh (keyItem ? "SCALE:KEY" : "SCALE:MODE");
}

ScaleToolbarComboBox::~ScaleToolbarComboBox()
{
    attachment.reset();
}

void ScaleToolbarComboBox::refresh (const juce::String& id)
{
    if (id == parameterId)
        return;

    attachment.reset();
    combo.clear (juce::dontSendNotification);

    if (keyItem)
    {
        ruled = false;
        if (combo.getTextWhenNothingSelected() != "No Key")
            combo.setTextWhenNothingSelected ("No Key");
    }
    else
    {
        combo.removeColour (juce::ComboBox::textColourId);
    }

    if (const auto* definition = engine.findParameterDef (id))
        for (int i = 0; i < definition->choices.size(); ++i)
            if (definition->choices[i].isNotEmpty())
                combo.addItem (definition->choices[i], i + 1);

    const auto chord = id.startsWith ("CHORD:");
    if (chord && ! keyItem)
    {
        combo.setItemEnabled (1, false);
        combo.setItemEnabled (scaleChoiceCount, false);
    }

    setComboTooltip (combo, keyItem ? (chord ? chordKeyTooltip : melodicKeyTooltip)
                                    : (chord ? chordScaleTooltip : melodicScaleTooltip));
    parameterId = id;

    if (engine.apvts.getParameter (id) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (engine.apvts, id, combo);
}

bool ScaleToolbarComboBox::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical)
        return false;

    if (keyItem)
    {
        fittedComboSizes (combo, depth, 40, 0, preferred, minimum, maximum);
    }
    else
    {
        preferred = 170;
        minimum = 70;
        maximum = 170;
    }

    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void ScaleToolbarComboBox::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (combo, area);
}

//==============================================================================
VariantToolbarComboBox::VariantToolbarComboBox (int id, OstrelEngine& e)
    : juce::ToolbarItemComponent (id, "pattern", false), engine (e)
{
    auto* root = combo.getRootMenu();
    for (int bank = 0; bank < 8; ++bank)
    {
        juce::PopupMenu sub;
        for (int n = 1; n <= 16; ++n)
            sub.addItem (bank * 16 + n, OstrelEngine::patternLabel (bank * 16 + n - 1), false);
        root->addSubMenu ("Bank " + juce::String::charToString ((juce::juce_wchar) ('A' + bank)), sub);
    }

    combo.setJustificationType (juce::Justification::centred);
    combo.setTextWhenNothingSelected ("No Pattern");
    combo.setTitle ("Pattern");
    combo.setTooltip ("Pattern\nSelect a pattern slot: eight banks (A-H) of sixteen (A01-H16). The right panel's "
                      "marbles show them; drag a marble onto another to copy. A MIDI Program Change picks a slot; "
                      "notes in the lowest octave pick a pattern in the current bank.");
    combo.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    combo.menuOpener = [this] (ostrel::menu::Trigger trigger) { showHouseComboMenu (combo, trigger); };
    addAndMakeVisible (combo);
    refresh();
    combo.addListener (this);
}

VariantToolbarComboBox::~VariantToolbarComboBox()
{
    combo.removeListener (this);
}

void VariantToolbarComboBox::refresh()
{
    const auto variants = engine.state.getChildWithName ("variants");

    for (int i = 0; i < 128; ++i)
        combo.setItemEnabled (i + 1, Service::VariantManager::slotHolds (variants, i));

    const auto current = variants.isValid()
                             ? OstrelEngine::patternIndexForLabel (
                                   variants.getProperty ("current", OstrelEngine::patternLabel (0)).toString())
                             : -1;
    if (combo.getSelectedId() != current + 1)
        combo.setSelectedId (std::max (current + 1, 0), juce::dontSendNotification);

    juce::StringArray lines;
    if (current >= 0)
    {
        const auto bank = current / 16;
        const auto letter = bank <= 7 ? juce::String::charToString ((juce::juce_wchar) ('A' + bank)) : juce::String();
        lines.add ("bank " + letter + ", pattern " + juce::String (current % 16 + 1));
    }
    const auto future = variants.getProperty ("future").toString();
    if (variants.isValid() && future.isNotEmpty())
        lines.add ("queued: " + future);

    setHolds (combo, lines);
}

void VariantToolbarComboBox::comboBoxChanged (juce::ComboBox*)
{
    if (engine.applyingWholeState)
        return;

    const auto chosen = combo.getSelectedId();
    if (chosen <= 0)
        return;

    const auto variants = engine.state.getChildWithName ("variants");
    const auto current = OstrelEngine::patternIndexForLabel (
        variants.getProperty ("current", OstrelEngine::patternLabel (0)).toString());

    if (chosen != current + 1 && engine.variants != nullptr)
        engine.variants->queueVariant (chosen <= 128 ? OstrelEngine::patternLabel (chosen - 1) : juce::String());
}

bool VariantToolbarComboBox::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                  int& maximum)
{
    if (vertical)
        return false;
    fittedComboSizes (combo, depth, 50, 10, preferred, minimum, maximum);
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void VariantToolbarComboBox::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (combo, area);
}
} // namespace Gui
