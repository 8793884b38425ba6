#include "Gui/Overlays/AboutWindow.h"

#include "BinaryData.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Platform/Launcher.h"
#include "Style/Icons.h"
#include "Style/TextMeasure.h"
#include "Utility/Log.h"

#include <cmath>

#ifndef OSTREL_BUILD_COMMIT
 #define OSTREL_BUILD_COMMIT ""
#endif

namespace Gui
{
namespace
{
// The build marker: a fixed text in the binary, so the revision can also be read from the file.
const char* const aboutBuildMarker = "OSTREL_BUILD commit=" OSTREL_BUILD_COMMIT;

const char* const showHashTip = "Version\nShow the commit hash";
const char* const showDateTip = "Version\nShow the build date";
const char* const copyTip = "Copy the commit hash";

std::unique_ptr<juce::Drawable> aboutPicture (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

/** Draws a picture scaled uniformly to fit the area and centred in it. */
void drawFitted (juce::Graphics& g, const juce::Drawable* image, juce::Rectangle<float> area)
{
    if (image == nullptr)
        return;
    image->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

void logAboutIcon (const juce::String& message)
{
    Utility::log ("%s", message.toRawUTF8());
}

/** Takes up to `wanted` pixels off the top of what is left. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& rest, int wanted)
{
    return rest.removeFromTop (juce::jmin (wanted, rest.getHeight()));
}
} // namespace

const char* const AboutWindowComponent::creditLines[2] = {
    "MIDI controller definitions and device pictures from an open MIDI CC & NRPN dataset, CC BY-SA 4.0",
    "The generator models build on two open-source sequence model projects by their author, MIT licence",
};

//==============================================================================
AboutBuildLine::AboutBuildLine (const juce::String& build, const juce::String& hash) : buildText (build), commitHash (hash)
{
    label.setJustificationType (juce::Justification::centred);
    label.setInterceptsMouseClicks (false, false);
    label.setText (buildText, juce::dontSendNotification);
    addAndMakeVisible (label);

    if (commitHash.isEmpty())
        return;

    setTooltip (showHashTip);
    copyButton = std::make_unique<juce::DrawableButton> ("copyHash", juce::DrawableButton::ImageFitted);
    const auto normal = loadTintedIcon ("menu-copy", juce::Colours::grey.brighter (0.1f), logAboutIcon);
    const auto over = loadTintedIcon ("menu-copy", juce::Colour (0xFFFFB000), logAboutIcon);
    copyButton->setImages (normal.get(), over.get());
    copyButton->setTooltip (copyTip);
    copyButton->onClick = [this]
    {
        if (copyText)
            copyText (commitHash);
        else
            juce::SystemClipboard::copyTextToClipboard (commitHash);
        copyButton->setTooltip ("Copied to clipboard");
    };
    addChildComponent (*copyButton);
}

void AboutBuildLine::mouseUp (const juce::MouseEvent& event)
{
    if (commitHash.isEmpty() || event.mouseWasDraggedSinceMouseDown() || event.mods.isPopupMenu() || event.mods.isCtrlDown())
        return;

    hashShown = ! hashShown;
    label.setText (hashShown ? "Commit hash: " + commitHash : buildText, juce::dontSendNotification);
    setTooltip (hashShown ? showDateTip : showHashTip);
    copyButton->setVisible (hashShown);
    copyButton->setTooltip (copyTip);
    resized();
}

void AboutBuildLine::resized()
{
    const int w = getWidth(), h = getHeight();
    if (copyButton == nullptr || ! copyButton->isVisible())
    {
        label.setBounds (0, 0, w, h);
        return;
    }

    const int s = juce::jmin (h, 18);
    const int t = juce::roundToInt (ostrel::textWidth (label.getFont(), label.getText()));
    if (w < t + 2 * s + 8)
    {
        label.setBounds (0, 0, juce::jmax (0, w - s - 4), h);
        copyButton->setBounds (w - s, (h - s) / 2, s, s);
    }
    else
    {
        label.setBounds (0, 0, w, h);
        copyButton->setBounds ((w + t) / 2 + 4, (h - s) / 2, s, s);
    }
}

//==============================================================================
juce::String AboutWindowComponent::buildTextFor (juce::Time time)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    return "Build: " + juce::String (time.getDayOfMonth()) + " " + months[juce::jlimit (0, 11, time.getMonth())] + " "
           + juce::String (time.getYear()) + " " + time.formatted ("%H:%M");
}

juce::Time AboutWindowComponent::buildTime()
{
    static const juce::Time once = []
    {
        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        return file.existsAsFile() ? file.getLastModificationTime() : juce::Time::getCurrentTime();
    }();
    return once;
}

juce::String AboutWindowComponent::commitHash()
{
    return juce::String (aboutBuildMarker).fromFirstOccurrenceOf ("commit=", false, false).trim();
}

AboutWindowComponent::AboutWindowComponent (OstrelEngine& engineToShow)
    : engine (engineToShow),
      buildLine (buildTextFor (buildTime()), commitHash()),
      makerLink ("About Lumtak", juce::URL())
{
    version.setText (ostrel::publicBuildLine (engine.processor.wrapperType), juce::dontSendNotification);
    version.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (version);

    buildLine.copyText = [this] (const juce::String& text)
    {
        if (engine.clipboard != nullptr)
            engine.clipboard->setText (text);
    };
    addAndMakeVisible (buildLine);

    // The address goes to the desktop through the launcher, never a shell.
    makerLink.onClick = [] { ostrel::platform::openAddress ("https://lumtak.com"); };
    makerLink.setFont (juce::Font (14.0f, juce::Font::underlined), true, juce::Justification::centred);
    makerLink.setTooltip ({});
    makerLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xFFFFB000));
    addAndMakeVisible (makerLink);

    rights.setText ("(c) " + juce::String (buildTime().getYear()) + " Lumtak. All rights reserved.", juce::dontSendNotification);
    rights.setJustificationType (juce::Justification::centred);
    rights.setColour (juce::Label::textColourId, juce::Colours::grey);
    addAndMakeVisible (rights);

    images[product] = aboutPicture (BinaryData::ostrel_png, BinaryData::ostrel_pngSize);
    // The maker's disc is drawn far larger than any bitmap of it; as a shape its edge stays
    // smooth at every size and display scale.
    images[maker] = aboutPicture (BinaryData::lumtak_orange_svg, BinaryData::lumtak_orange_svgSize);
    if (images[maker] == nullptr)
        images[maker] = aboutPicture (BinaryData::lumtak_orange_png, BinaryData::lumtak_orange_pngSize);
    images[vst] = aboutPicture (BinaryData::vst_png, BinaryData::vst_pngSize);
    images[clap] = aboutPicture (BinaryData::clap_png, BinaryData::clap_pngSize);
    images[au] = aboutPicture (BinaryData::au_png, BinaryData::au_pngSize);

    setSize (width, height);
}

AboutWindowComponent::~AboutWindowComponent() = default;

void AboutWindowComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    auto content = getLocalBounds().withTrimmedTop (juce::jmin (20, h)).withTrimmedBottom (juce::jmin (20, juce::jmax (0, h - 20)));
    const int columnHeight = juce::jmax (0, content.getHeight() - 32);
    auto columns = content.withHeight (columnHeight);

    const auto left = columns.removeFromLeft (juce::jmin (w, 150));
    const auto right = columns.removeFromRight (juce::jmin (juce::jmax (0, w - left.getWidth()), 150));
    const auto middle = columns;

    imageAreas[maker] = juce::Rectangle<float> (0.0f, 20.0f, (float) (juce::jmin (w, 150) + 100), (float) (juce::jmin (h - 40, 150) + 100));

    auto rightRest = right;
    const int cell = columnHeight / 3;
    imageAreas[vst] = takeTop (rightRest, cell).reduced (8).toFloat();
    imageAreas[clap] = takeTop (rightRest, cell).toFloat();
    imageAreas[au] = takeTop (rightRest, cell).reduced (8).toFloat();

    const int offset = juce::jmin (columnHeight, juce::jmax (0, (columnHeight - 140) / 2));
    auto block = middle.withTrimmedTop (offset);
    imageAreas[product] = takeTop (block, 40).reduced (8).toFloat();
    takeTop (block, 10);
    version.setBounds (takeTop (block, 40));
    buildLine.setBounds (takeTop (block, 20));
    takeTop (block, 10);
    makerLink.setBounds (takeTop (block, 20));

    rights.setBounds (0, h - juce::jmin (h, 52), w, 20);

    const int creditsTop = h - juce::jmin (h, 32);
    creditsArea = { 8, creditsTop, juce::jmax (0, w - 16), juce::jmin (28, h - creditsTop) };
}

void AboutWindowComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    drawFitted (g, images[product].get(), imageAreas[product]);
    drawFitted (g, images[maker].get(), imageAreas[maker].translated (-75.0f, -75.0f));
    drawFitted (g, images[vst].get(), imageAreas[vst]);
    drawFitted (g, images[clap].get(), imageAreas[clap]);
    drawFitted (g, images[au].get(), imageAreas[au]);

    if (creditsArea.isEmpty())
        return;
    g.setColour (juce::Colours::grey.darker (0.5f));
    g.setFont (juce::Font (11.0f));
    auto rest = creditsArea;
    for (const auto* line : creditLines)
        g.drawFittedText (line, takeTop (rest, 14), juce::Justification::centred, 1, 0.9f);
}
} // namespace Gui
