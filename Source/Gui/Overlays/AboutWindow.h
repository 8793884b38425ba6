#pragma once

// The About panel: logos, the version and build line, the maker's link and the credits, at a
// fixed 500 x 300. The build line turns into the source revision on a click, which it can copy.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class OstrelEngine;

namespace Gui
{
/** When the build was made ("Build: 15 Dec 2026 19:45", local time) and, on a click, the source
    revision with a copy button; a line without a revision shows only the date. */
class AboutBuildLine : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    AboutBuildLine (const juce::String& buildText, const juce::String& commitHash);

    void mouseUp (const juce::MouseEvent& event) override;
    void resized() override;

    /** Puts the revision on the clipboard (the engine's, so tests can read it). */
    std::function<void (const juce::String&)> copyText;

    juce::String buildText, commitHash;
    bool hashShown = false;
    juce::Label label { "build" };
    std::unique_ptr<juce::DrawableButton> copyButton;
};

class AboutWindowComponent : public juce::Component
{
public:
    static constexpr int width = 500, height = 300;

    explicit AboutWindowComponent (OstrelEngine& engine);
    ~AboutWindowComponent() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** "Build: " + day, month abbreviation, year and "%H:%M" of a time. */
    static juce::String buildTextFor (juce::Time time);
    /** The executable's modification time, read once per process; now when it has none. */
    static juce::Time buildTime();
    /** The revision the build marker carries; empty when the build was made outside git. */
    static juce::String commitHash();

    OstrelEngine& engine;
    juce::Label version { "version" };
    AboutBuildLine buildLine;
    juce::HyperlinkButton makerLink;
    juce::Label rights { "rights" };

    enum Image
    {
        product = 0,
        maker,
        vst,
        clap,
        au,
        imageCount
    };
    std::array<std::unique_ptr<juce::Drawable>, imageCount> images;
    std::array<juce::Rectangle<float>, imageCount> imageAreas;
    juce::Rectangle<int> creditsArea;

    static const char* const creditLines[2];

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindowComponent)
};
} // namespace Gui
