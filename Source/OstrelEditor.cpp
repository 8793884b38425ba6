// The editor's tick, painting and layout. Its construction, commands, side panels, dialogs,
// context clicks and the bond surface live in Source/Editor/.

#include "OstrelEditor.h"

#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"

namespace
{
constexpr int toolbarHeight = 50, bottomToolbarHeight = 42, trackBandHeight = 14;
constexpr int flowStripHeight = 62, compactFlowStripHeight = 34;
} // namespace

void OstrelEditor::timerCallback()
{
    ++refreshTicks;
    updateBondSurface();

    if (refreshPending)
    {
        refreshPending = false;
        refreshAllViews();
    }
    tickStepsPanel();
    if (engine.repaintRequested.exchange (false))
        repaint();
    if (viewSignature() != laidOutViews)
        resized();
    if (macroDragRepaint)
        repaint();
    rightDock.mainPanel.deviceControls.refreshInputChord();
}

juce::String OstrelEditor::viewSignature() const
{
    juce::String signature;
    for (auto* flag : { "showKeyboard", "showEditor", "showRhythm", "showChord", "showAlgorithmicGenerator", "showClips",
                        "showHistory", "showManual", "showOrigin", "showMacros", "showFlowStrip", "showAspects",
                        "showGutter" })
        signature << (int) engine.state.getProperty (flag, 0);
    return signature;
}

void OstrelEditor::resized()
{
    laidOutViews = viewSignature();
    const int width = getWidth(), height = getHeight();

    if (bondBandShown && bondBand != nullptr)
    {
        const int top = juce::jmin (height, toolbarHeight);
        topToolbar.setBounds (0, 0, width, top);
        bondBand->setBounds (0, top, width, height - top);
        return;
    }

    contextClickCatcher.setBounds (getLocalBounds());
    toastLayer.setBounds (getLocalBounds());

    const int x = 4, innerWidth = juce::jmax (0, width - 8);
    int y = 4, rest = juce::jmax (0, height - 8);

    const int topHeight = juce::jmin (rest, toolbarHeight);
    topToolbar.setBounds (x, y, innerWidth, topHeight);
    y += topHeight;
    rest -= topHeight;
    const auto gap = [&] (int pixels)
    {
        const int taken = juce::jmin (rest, pixels);
        y += taken;
        rest -= taken;
    };
    gap (8);

    const bool inBond = engine.brainSyncService != nullptr && engine.brainSyncService->isConnected();
    const bool trackBandShown = inBond && OstrelEngine::transportSourceKind ((int) engine.processor.wrapperType) == 1;
    if (bondTrackBand != nullptr)
    {
        bondTrackBand->setVisible (trackBandShown);
        if (trackBandShown)
        {
            const int bandHeight = juce::jmin (rest, trackBandHeight);
            bondTrackBand->setBounds (x, y, innerWidth, bandHeight);
            y += bandHeight;
            rest -= bandHeight;
        }
    }

    const int flowMode = engine.stateBindings != nullptr ? flowStripMode() : 1;
    flowStrip.setVisible (flowMode != 0);
    if (flowMode != 0)
    {
        const bool compact = flowMode == 2;
        if (flowStrip.compact != compact)
        {
            flowStrip.compact = compact;
            flowStrip.layoutStale = true;
            flowStrip.repaint();
        }
        const int stripHeight = juce::jmin (rest, compact ? compactFlowStripHeight : flowStripHeight);
        flowStrip.setBounds (x, y, innerWidth, stripHeight);
        y += stripHeight;
        rest -= stripHeight;
        gap (8);
    }

    const int bottomHeight = juce::jmin (rest, bottomToolbarHeight);
    bottomToolbar.setBounds (x, y + rest - bottomHeight, innerWidth, bottomHeight);
    rest -= bottomHeight;
    rest -= juce::jmin (rest, 4);

    const bool keyboardShown = engine.stateBindings != nullptr && flagValue (views().showKeyboard_) != 0;
    keyboardPanel.setVisible (keyboardShown);
    if (keyboardShown)
    {
        const int keysHeight = juce::jmin (rest, keyboardHeight);
        keyboardPanel.setBounds (x, y + rest - keysHeight, innerWidth, keysHeight);
        rest -= keysHeight;
    }

    const bool macrosShown = engine.stateBindings != nullptr && flagValue (views().showMacros_) != 0;
    macroPanel.setVisible (macrosShown);
    macroResizer.setVisible (macrosShown);
    if (macrosShown)
    {
        juce::Component* column[] = { &macroPanel, &macroResizer, &rightDock };
        macroLayout.layOutComponents (column, 3, x, y, innerWidth, rest, true, true);
        if (! macroResizer.isMouseButtonDown() && macroPanelHeight != macroPanel.getHeight())
        {
            const int m = macroPanelHeight < 20 ? 20
                                                : juce::jmin (macroPanelHeight, juce::jmin (juce::jmax (rest, 70), 196) - 50);
            macroPanel.setBounds (x, y, innerWidth, m);
            macroResizer.setBounds (x, y + m, innerWidth, 5);
            rightDock.setBounds (x, y + m + 5, innerWidth, rest - m < 6 ? 0 : rest - m - 5);
        }
    }
    else
    {
        rightDock.setBounds (x, y, innerWidth, rest);
    }
    rightDock.syncPanels();
}

void OstrelEditor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (backgroundColour));
    g.fillRect (getLocalBounds());
}

bool OstrelEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

void OstrelEditor::filesDropped (const juce::StringArray&, int, int) {}

void OstrelEditor::flashBubble (juce::Component& target, const juce::String& text)
{
    hoverBubbleManager.flash (target, text, juce::Font (13.5f));
}

void OstrelEditor::presetEdited()
{
    // An edit right after the editor opened comes from its own construction, not from the user.
    if (refreshTicks > 120)
        markPresetModified();
}

void OstrelEditor::markPresetModified()
{
    if (presetMarkedModified)
        return;
    presetMarkedModified = true;
    repaint();
}
