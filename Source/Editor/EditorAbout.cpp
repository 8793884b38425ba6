// The About panel: inside the window, or in a window of its own while the editor shows only the
// bond band, which is too small to hold it.

#include "OstrelEditor.h"

#include "Gui/Overlays/AboutWindow.h"
#include "Gui/Overlays/InScreenModal.h"

namespace
{
class BandAboutWindow : public juce::DialogWindow
{
public:
    BandAboutWindow() : juce::DialogWindow ("About Ostrel", juce::Colours::black, true, true) {}

    void closeButtonPressed() override
    {
        if (onClose)
            onClose();
    }

    /** Posts the window's removal; never deletes it while its own close handling runs. */
    std::function<void()> onClose;
};
} // namespace

void OstrelEditor::showAboutWindow()
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;

    if (! bondBandShown)
    {
        Gui::InScreenModal::show (*this, new Gui::AboutWindowComponent (engine), Gui::AboutWindowComponent::width,
                                  Gui::AboutWindowComponent::height);
        return;
    }

    auto window = std::make_unique<BandAboutWindow>();
    window->setUsingNativeTitleBar (true);
    window->onClose = [weak = juce::Component::SafePointer<OstrelEditor> (this)]
    {
        juce::MessageManager::callAsync ([weak]
                                         {
                                             if (weak != nullptr)
                                                 weak->aboutWindow.reset();
                                         });
    };
    window->setContentOwned (new Gui::AboutWindowComponent (engine), true);
    window->centreAroundComponent (this, Gui::AboutWindowComponent::width, Gui::AboutWindowComponent::height);
    window->setVisible (true);
    window->toFront (true);
    aboutWindow = std::move (window);
}
