#include "Gui/Toolbars/Top/TimeSignatureToolbarItem.h"

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/ToolbarShedding.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Style/Menus.h"

namespace Gui
{
namespace
{
constexpr int signatureMark = 45;
constexpr int refreshHz = 4;
} // namespace

TimeSignatureToolbarItem::TimeSignatureToolbarItem (int itemId, OstrelEngine& e)
    : juce::ToolbarItemComponent (itemId, "time signature", false), engine (e)
{
    signatureButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    signatureButton.setTooltip ("Time Signature\nAffects beat/bar markers and Link phase sync.\nDoes not change step "
                                "count or playback speed.");
    refresh();
    startTimerHz (refreshHz);

    signatureButton.onClick = [this] { showMenu(); };
    auto flag = openedByContextClick;
    juce::WeakReference<TimeSignatureToolbarItem> self (this);
    ostrel::detail::attachContextOpener (signatureButton, [self, flag]
                                         {
                                             *flag = true;
                                             if (self != nullptr)
                                                 self->showMenu();
                                         });
    addAndMakeVisible (signatureButton);
}

TimeSignatureToolbarItem::~TimeSignatureToolbarItem() = default;

bool TimeSignatureToolbarItem::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                    int& maximum)
{
    if (hidden)
    {
        preferred = minimum = maximum = 0;
        return true;
    }

    preferred = 46;
    minimum = 40;
    maximum = 54;
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void TimeSignatureToolbarItem::contentAreaChanged (const juce::Rectangle<int>& area)
{
    signatureButton.setSize (area.getWidth() - 2, area.getHeight() < 24 ? area.getHeight() - 2 : 22);
    signatureButton.setCentrePosition (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
}

void TimeSignatureToolbarItem::currentSignature (int& numerator, int& denominator) const
{
    numerator = (int) engine.state.getProperty ("timeSigNumerator", engine.standaloneNumerator);
    denominator = (int) engine.state.getProperty ("timeSigDenominator", engine.standaloneDenominator);
}

void TimeSignatureToolbarItem::refresh()
{
    int numerator = 4, denominator = 4;
    currentSignature (numerator, denominator);
    const auto text = juce::String (numerator) + "/" + juce::String (denominator);

    if (signatureButton.getButtonText() != text)
    {
        signatureButton.setButtonText (text);
        signatureButton.repaint();
    }

    const auto standalone = engine.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const juce::String lines[] = { text, "from the host" };
    Gui::setHolds (signatureButton, juce::StringArray (lines, standalone ? 1 : 2));
}

juce::PopupMenu TimeSignatureToolbarItem::buildMenu() const
{
    int numerator = 4, denominator = 4;
    currentSignature (numerator, denominator);
    juce::PopupMenu menu;

    for (int k = 0; k < 13; ++k)
    {
        const auto n = signatures[k][0], d = signatures[k][1];
        ostrel::menu::addRadioItem (menu, k + 1, juce::String (n) + "/" + juce::String (d), true,
                                    n == numerator && d == denominator, {}, signatureMark);
    }

    return menu;
}

void TimeSignatureToolbarItem::showMenu()
{
    const auto trigger = *openedByContextClick ? ostrel::menu::Trigger::contextClick : ostrel::menu::Trigger::click;
    *openedByContextClick = false;
    lastTrigger = (int) trigger;
    auto menu = buildMenu();
    juce::WeakReference<TimeSignatureToolbarItem> self (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (&signatureButton), trigger,
                        [self] (int result)
                        {
                            if (self != nullptr)
                                self->handleChoice (result);
                        });
}

void TimeSignatureToolbarItem::handleChoice (int result)
{
    if (result < 1 || result > 13)
        return;

    const auto n = signatures[result - 1][0], d = signatures[result - 1][1];

    if (n > 0 && d > 0)
        engine.setStandaloneTimeSignature (n, d);

    refresh();
}
} // namespace Gui
