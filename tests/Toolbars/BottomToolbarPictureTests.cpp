// Pictures of the bottom toolbar as the editor builds it (the factory's default set), wide and
// narrow, fresh and dense, in each of the three views, written for review and checked by pixel.

#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/Bottom/TrainingToolbarButton.h"
#include "DenseState.h"
#include "GuiTestRuntime.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "SavedStates.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
juce::File pictureFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()
                      .getParentDirectory().getChildFile ("gallery");
    folder.createDirectory();
    return folder;
}

struct Picture
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    ostrel::LookAndFeel_V4 lookAndFeel;
    juce::Component editor;
    Gui::BottomToolbarItemFactory factory { engine, &editor };
    juce::Toolbar toolbar;

    explicit Picture (bool dense)
    {
        if (dense)
        {
            auto tree = savedstates::savedTree (*processor);
            densestate::makeDense (tree, 128, 16);
            densestate::addAllParts (tree, 128);
            const auto block = savedstates::blockOf (tree);
            processor->setStateInformation (block.getData(), (int) block.getSize());
            guitest::pumpAll();
        }

        toolbar.setLookAndFeel (&lookAndFeel);
        toolbar.setColour (juce::Toolbar::backgroundColourId, juce::Colour (0xff202020));
        toolbar.setStyle (juce::Toolbar::iconsWithText);
        toolbar.addDefaultItems (factory);
    }

    ~Picture() { toolbar.setLookAndFeel (nullptr); }

    juce::Image render (int width, int view)
    {
        engine.chordViewShown = view == 2;
        engine.rhythmViewShown = view == 1;
        factory.refreshDie();
        factory.refreshStepsSlider();
        if (auto* source = dynamic_cast<Gui::TrainingToolbarButton*> (factory.trainingButton))
            source->refresh(); // what its 10 Hz poll would do
        toolbar.setBounds (0, 0, width, 40);
        toolbar.resized();
        return toolbar.createComponentSnapshot (toolbar.getLocalBounds(), true, 1.0f);
    }
};

void write (const juce::Image& image, const juce::String& name)
{
    const auto file = pictureFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

TEST (BottomToolbarPictures, WideAndNarrowFreshAndDenseEachView)
{
    const char* views[] = { "melodic", "rhythm", "chord" };

    for (const auto dense : { false, true })
    {
        Picture picture (dense);

        for (int view = 0; view < 3; ++view)
        {
            for (const auto width : { 1140, 600, 360 })
            {
                const auto image = picture.render (width, view);
                write (image, juce::String ("bottom-toolbar-") + (dense ? "dense-" : "fresh-") + views[view] + "-"
                                  + juce::String (width));

                // Every shown item lies inside the bar, and none overlaps the next.
                int lastRight = 0;
                for (int i = 0; i < picture.toolbar.getNumItems(); ++i)
                {
                    auto* item = picture.toolbar.getItemComponent (i);
                    if (! item->isVisible() || item->getWidth() == 0)
                        continue;
                    EXPECT_GE (item->getX(), lastRight) << width << " item " << i;
                    EXPECT_LE (item->getRight(), width) << width << " item " << i;
                    lastRight = item->getRight();
                }

                // The die's body at its centre takes its target's colour.
                auto* die = picture.factory.generateDie;
                ASSERT_NE (die, nullptr);
                if (die->isVisible())
                {
                    const auto centre = die->getBounds().getCentre();
                    const auto [colour, shade] = picture.factory.dieColours();
                    EXPECT_EQ (image.getPixelAt (centre.x, centre.y).getARGB(), colour)
                        << views[view] << " " << width;
                }
            }
        }

        // The automation lanes' die is the neutral purple.
        picture.engine.state.setProperty ("showAutomation", 1, nullptr);
        const auto image = picture.render (1140, 0);
        write (image, juce::String ("bottom-toolbar-") + (dense ? "dense" : "fresh") + "-automation-1140");
        const auto centre = picture.factory.generateDie->getBounds().getCentre();
        EXPECT_EQ (image.getPixelAt (centre.x, centre.y).getARGB(), 0xFF9C27B0u);
        picture.engine.state.setProperty ("showAutomation", 0, nullptr);
    }
}
