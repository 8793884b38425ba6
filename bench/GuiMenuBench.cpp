// The GUI foundation's costs: a popup menu of all 75 menu marks opening (prepared, its window
// built and laid out, every row painted once, as on screen), and icons, which are parsed once and
// then only copied and recoloured. Needs a display (run under xvfb-run).

#include "Gui/IconCaches.h"
#include "Style/Icons.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace gui_menu_bench
{
bool guiAvailable (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return false;
    }
    static juce::ScopedJuceInitialiser_GUI gui;
    return true;
}

void drainMessages()
{
    for (int idle = 0; idle < 3;)
        idle = juce::dispatchNextMessageOnSystemQueue (true) ? 0 : idle + 1;
}

juce::PopupMenu menuOfAllMarks()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Every mark: 75 rows");
    for (const auto& row : ostrel::menu::marks())
    {
        const juce::String words (row.words);
        const auto text = words.isEmpty() ? juce::String (row.name) : words.upToFirstOccurrenceOf ("|", false, false);
        if (row.id % 3 == 0)
            ostrel::menu::addToggleItem (menu, row.id, text, true, row.id % 2 == 0, row.id);
        else
            ostrel::menu::addItem (menu, row.id, text, row.id);
    }
    return menu;
}

void PopupMenuOf75MarksOpening (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;

    auto lookAndFeel = ostrel::sharedLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // The menu opens inside a parent component, as in a plug-in window, so that no window
    // manager is needed; JUCE builds, lays out and paints the same menu window either way.
    juce::Component parent;
    parent.setBounds (0, 0, 1600, 2000);

    for (auto _ : state)
    {
        auto menu = menuOfAllMarks();
        ostrel::menu::show (menu, ostrel::menu::optionsAt ({ 100, 40 }).withParentComponent (&parent),
                            ostrel::menu::Trigger::click, {});

        if (parent.getNumChildComponents() == 0)
        {
            state.SkipWithError ("the menu window did not open");
            break;
        }
        auto* window = parent.getChildComponent (parent.getNumChildComponents() - 1);
        auto snapshot = window->createComponentSnapshot (window->getLocalBounds());
        benchmark::DoNotOptimize (snapshot);

        state.PauseTiming();
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
        state.ResumeTiming();
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (PopupMenuOf75MarksOpening)->Unit (benchmark::kMillisecond);

void TintedIconFromCache (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;

    Gui::loadIcon ("menu-copy", {});
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::loadTintedIcon ("menu-copy", juce::Colour (0xffffb000), {}));
}
BENCHMARK (TintedIconFromCache)->Unit (benchmark::kMicrosecond);

void IconParsedAfresh (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;

    for (auto _ : state)
    {
        Gui::iconDrawableCache().erase ("menu-copy");
        benchmark::DoNotOptimize (Gui::loadTintedIcon ("menu-copy", juce::Colour (0xffffb000), {}));
    }
}
BENCHMARK (IconParsedAfresh)->Unit (benchmark::kMicrosecond);

void MarkIconFromLookAndFeel (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;

    ostrel::LookAndFeel_V4 lookAndFeel;
    for (auto _ : state)
        benchmark::DoNotOptimize (lookAndFeel.markIcon (ostrel::menu::markIds::copy, juce::Colour (0xff6c8cff), 0));
}
BENCHMARK (MarkIconFromLookAndFeel)->Unit (benchmark::kMicrosecond);
} // namespace gui_menu_bench
