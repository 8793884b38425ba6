#include "Gui/Toolbars/Bottom/PhraseToolbarItems.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Ostrel.h"
#include "Platform/Launcher.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/MelodicEditing.h"
#include "Style/Menus.h"
#include "Utility/SettingsKeys.h"

#include <regex>

namespace Gui
{
namespace
{
constexpr int phraseMark = 67, favouriteMark = 65, openMark = 15;
const char* const defaultPrefix = "Ostrel - ";

juce::StringArray phraseHolds (OstrelEngine& engine, const juce::String& current)
{
    juce::StringArray lines;

    if (engine.patternTarget == 2 && current.isEmpty())
    {
        const auto melodic = engine.state.getChildWithName ("melodic");
        const auto a = melodic.getChildWithName ("pattern")["name"].toString();
        const auto b = melodic.getChildWithName ("antiPattern")["name"].toString();
        if (a.isNotEmpty())
            lines.add ("phrase A: " + a);
        if (b.isNotEmpty())
            lines.add ("phrase B: " + b);
    }
    else if (current.isNotEmpty())
    {
        lines.add (current);
    }

    return lines;
}
} // namespace

juce::String phraseDisplayName (const juce::String& name)
{
    // Plain std::regex over the UTF-8 bytes: the patterns are ASCII, so other text never matches
    // by accident, and a name of any length is only scanned once.
    static const std::regex numbered (R"(^Ostrel - \d\d\d\d-\d\d-\d\d \d\d\.\d\d #\d+$)");
    static const std::regex dated (R"(^Ostrel - \d\d\d\d-\d\d-\d\d \d\d\.\d\d.\d\d)");
    const std::string text = name.toStdString();

    if (std::regex_match (text, numbered))
        return name.substring (14).replace (".", ":");

    if (std::regex_search (text, dated, std::regex_constants::match_continuous))
        return name.substring (14, 25).replace (".", ":");

    if (name.startsWith (defaultPrefix))
        return name.substring (9);

    return name;
}

//==============================================================================
PatternListToolbarComboBox::PatternListToolbarComboBox (int itemId, OstrelEngine& e, BottomToolbarItemFactory& f)
    : juce::ToolbarItemComponent (itemId, "phrase", false), engine (e), factory (f)
{
    shedGroup = 1;
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setTitle ("Phrases");
    button.setTooltip ("Phrases\nSelect a saved phrase.");
    button.setButtonText ("Phrases");
    button.onClick = [this] { showMenu (0); };
    juce::WeakReference<PatternListToolbarComboBox> self (this);
    ostrel::detail::attachContextOpener (button, [self]
                                         {
                                             if (self != nullptr)
                                                 self->showMenu (1);
                                         });
    addAndMakeVisible (button);
    reloadList();
}

bool PatternListToolbarComboBox::shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical)
        return false;

    preferred = 120;
    minimum = 100;
    maximum = 140;
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

bool PatternListToolbarComboBox::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                      int& maximum)
{
    return ostrel::toolbar::sheddableItemSizes (*this, *this, depth, vertical, preferred, minimum, maximum);
}

void PatternListToolbarComboBox::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (button, area);
}

void PatternListToolbarComboBox::reloadList()
{
    names = engine.patternManager != nullptr ? engine.patternManager->names() : juce::StringArray();
    refresh();
}

void PatternListToolbarComboBox::refresh()
{
    const auto current = engine.patternManager != nullptr ? engine.patternManager->currentName() : juce::String();
    const auto lines = phraseHolds (engine, current);
    Gui::setHolds (button, lines);

    juce::String text;

    if (engine.patternTarget == 2 && current.isEmpty())
    {
        text = "multiple";
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (0x66FFFFFFu));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (0x66FFFFFFu));
    }
    else
    {
        text = current.isNotEmpty() ? phraseDisplayName (current) : juce::String ("Phrases");
        button.removeColour (juce::TextButton::textColourOffId);
        button.removeColour (juce::TextButton::textColourOnId);
    }

    if (button.getButtonText() != text)
    {
        button.setButtonText (text);
        button.repaint();
    }
}

juce::PopupMenu PatternListToolbarComboBox::buildMenu()
{
    names = engine.patternManager != nullptr ? engine.patternManager->names() : juce::StringArray();
    const auto current = engine.patternManager != nullptr ? engine.patternManager->currentName() : juce::String();

    const auto addPhrase = [&] (juce::PopupMenu& menu, int i, bool favourite)
    {
        const auto shown = phraseDisplayName (names[i]);
        ostrel::menu::addRadioItem (menu, i + 1, shown.isNotEmpty() ? shown : names[i], true, names[i] == current, {},
                                    phraseMark, favourite ? 1 : 0);
    };

    juce::PopupMenu menu, favourites;
    juce::Array<bool> isFavourite;

    for (int i = 0; i < names.size(); ++i)
    {
        const auto favourite = engine.patternManager != nullptr && engine.patternManager->isFavourite (names[i]);
        isFavourite.add (favourite);
        if (favourite)
            addPhrase (favourites, i, true);
    }

    if (favourites.getNumItems() > 0)
    {
        ostrel::menu::addSubMenu (menu, "Favourites", favourites, favouriteMark);
        menu.addSeparator();
    }

    for (int i = 0; i < names.size(); ++i)
        addPhrase (menu, i, isFavourite[i]);

    if (current.isNotEmpty())
    {
        menu.addSeparator();
        ostrel::menu::addItem (menu, -1, "Show Phrase in Finder", openMark);
    }

    return menu;
}

void PatternListToolbarComboBox::showMenu (int trigger)
{
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        return;

    auto menu = buildMenu();
    juce::WeakReference<PatternListToolbarComboBox> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&button),
                        trigger == 1 ? ostrel::menu::Trigger::contextClick : ostrel::menu::Trigger::click,
                        [self, listed = names] (int result)
                        {
                            if (self != nullptr)
                                self->handleResult (result, listed);
                        });
}

void PatternListToolbarComboBox::handleResult (int result, const juce::StringArray& listed)
{
    if (engine.patternManager == nullptr)
        return;

    if (result == -1)
    {
        // The desktop launcher takes the path as one argument, never through a shell.
        ostrel::platform::revealInFolder (engine.patternManager->currentFile());
        return;
    }

    if (result < 1 || result > listed.size())
        return;

    engine.patternManager->load (listed[result - 1]);

    if (factory.editor != nullptr)
    {
        if (factory.hooks.markPresetModified)
            factory.hooks.markPresetModified();
        if (factory.hooks.refreshToolbarFromDisk)
            factory.hooks.refreshToolbarFromDisk();
    }
}

//==============================================================================
PatternTargetToolbarToggle::PatternTargetToolbarToggle (int itemId, OstrelEngine& e, BottomToolbarItemFactory& f)
    : juce::ToolbarItemComponent (itemId, "target", false), engine (e), factory (f)
{
    button.getProperties().set ("wholeValue", true);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setTitle ("Phrase target");
    button.setTooltip ("Phrase target\nCycle between A, B and A+B.");
    refresh();
    button.onClick = [this] { setTarget ((engine.patternTarget + 1) % 3); };
    juce::WeakReference<PatternTargetToolbarToggle> self (this);
    ostrel::detail::attachContextItems (button, [self] (juce::PopupMenu& menu)
                                        {
                                            if (self != nullptr)
                                                self->addTargetRadio (menu);
                                        });
    addAndMakeVisible (button);
}

bool PatternTargetToolbarToggle::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                      int& maximum)
{
    if (vertical)
        return false;

    constexpr int base = 44;
    auto a = juce::roundToInt (0.55 * depth);
    if (a < 3)
        a = 2;
    const auto c = juce::jmin (a, 24) - 2;
    const auto h = juce::jmin (0.6f * (float) c, 15.0f);
    const auto m = juce::jmin (juce::roundToInt (0.08 * depth), juce::roundToInt (0.08 * base));
    const auto w = base - 2 * m >= 3 ? base - 2 * m : 2;
    const auto p = juce::jmin ((juce::jmin (w - 2, c) / 4) + 2, juce::roundToInt (0.6f * h));
    const auto frame = (base - w) + 2 * p + 2;
    const juce::Font font (h);
    float widest = 0.0f;
    for (const auto* text : { "A", "B", "A+B" })
        widest = juce::jmax (widest, font.getStringWidthFloat (text));

    minimum = frame + (int) std::ceil (widest);
    preferred = juce::jmax (base, minimum);
    maximum = preferred < 45 ? 52 : preferred + 8;
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void PatternTargetToolbarToggle::contentAreaChanged (const juce::Rectangle<int>& area)
{
    ostrel::toolbar::placeInContentArea (button, area);
}

void PatternTargetToolbarToggle::refresh()
{
    const auto target = juce::jlimit (0, 2, engine.patternTarget);
    const char* texts[] = { "A", "B", "A+B" };
    const char* holds[] = { "phrase A", "phrase B", "phrases A and B" };

    if (button.getButtonText() != texts[target])
        button.setButtonText (texts[target]);

    const juce::String line (holds[target]);
    Gui::setHolds (button, { line });
}

void PatternTargetToolbarToggle::setTarget (int target)
{
    target = juce::jlimit (0, 2, target);
    engine.patternTarget = target;

    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::patternTarget.name, target);

    // Both sides targeted name a phrase only when they hold the same one; else the list reads
    // "multiple".
    if (engine.patternManager != nullptr)
        engine.patternManager->setCurrentName (Service::MelodicEditing::melodicPatternName (engine.state, target), nullptr);

    if (auto* list = dynamic_cast<PatternListToolbarComboBox*> (factory.phraseList))
        list->reloadList();

    engine.reflectPatternSetup();

    if (factory.editor != nullptr && factory.hooks.refreshToolbarFromDisk)
        factory.hooks.refreshToolbarFromDisk();

    refresh();
}

void PatternTargetToolbarToggle::addTargetRadio (juce::PopupMenu& menu)
{
    const auto target = engine.patternTarget;
    ostrel::menu::addRadioItem (menu, 1, "Phrase A", true, target == 0, {}, 0);
    ostrel::menu::addRadioItem (menu, 2, "Phrase B", true, target == 1, {}, 0);
    ostrel::menu::addRadioItem (menu, 3, "Phrases A and B", true, target == 2, {}, 0);

    juce::WeakReference<PatternTargetToolbarToggle> self (this);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.itemID >= 1 && item.itemID <= 3)
        {
            const auto chosen = item.itemID - 1;
            item.action = [self, chosen]
            {
                if (self != nullptr)
                    self->setTarget (chosen);
            };
        }
    }
}
} // namespace Gui
