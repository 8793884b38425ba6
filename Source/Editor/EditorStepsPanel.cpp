// The steps panel's ties to the editor: what the page LEDs' clicks do, the variants panel's change
// messages, and the part of each refresh tick that serves the step grid (the view flags the panels
// raise, the page LEDs, the playhead and the variant marks).

#include "OstrelEditor.h"

#include "Service/Bindings/StateBindings.h"

#include <cmath>

void OstrelEditor::wireStepsPanel()
{
    auto& main = rightDock.mainPanel;
    auto& steps = main.laneChips.stepsPanel;
    auto& leds = main.laneParams.pageLeds;

    leds.onPageClick = [&steps] (int page) { steps.setShownPage (page); };
    leds.onPageShiftClick = [&steps] (int page)
    {
        if (page >= 0)
            steps.setPatternSteps ((page + 1) * Gui::StepsPanel::pageSizeFor (steps.pageSizeSetting));
    };
    leds.onPageMenu = [&steps] (int page)
    { steps.showPagerMenu (juce::Desktop::getMousePosition(), page); };

    main.laneParams.variantsPanel.addChangeListener (this);
}

void OstrelEditor::unwireStepsPanel()
{
    rightDock.mainPanel.laneParams.variantsPanel.removeChangeListener (this);
}

void OstrelEditor::feedPageLeds()
{
    auto& main = rightDock.mainPanel;
    auto& steps = main.laneChips.stepsPanel;
    const auto& grid = steps.getGrid();
    const int playing = steps.playingStep (grid.valid ? grid.stepCount : 0);

    auto& leds = main.laneParams.pageLeds;
    const int rowsBefore = (leds.ledCount + std::min (std::max (leds.ledCount, 1), 4) - 1)
                           / std::min (std::max (leds.ledCount, 1), 4);
    const auto feed = Gui::PageLeds::feedFor (grid.valid, grid.pageCount, grid.shownPage, playing,
                                              steps.pageSizeSetting, juce::Time::getMillisecondCounter());
    if (leds.feed (feed))
    {
        const int columns = std::min (std::max (leds.ledCount, 1), 4);
        if (std::max (1, (leds.ledCount + columns - 1) / columns) != std::max (1, rowsBefore))
            main.laneParams.resized();
    }
}

//==============================================================================
namespace
{
/** 32-bit FNV-1a over one 32-bit word, byte by byte from the low end. */
juce::uint32 gridFrameHashWord (juce::uint32 hash, juce::uint32 word)
{
    for (int i = 0; i < 4; ++i)
    {
        hash ^= (word >> (8 * i)) & 0xFFu;
        hash *= 16777619u;
    }
    return hash;
}

constexpr juce::uint32 gridFrameHashBasis = 0x811C9DC5u;
} // namespace

OstrelEditor::GridFrame OstrelEditor::currentGridFrame()
{
    if (! gridWatchBuilt)
    {
        gridWatchBuilt = true;
        juce::StringArray ids { "SCALE:MODE", "SCALE:KEY", "SCALE:SOURCE", "NOTE:TRANSPOSE", "NOTE:ROOTKEY",
                                "NOTE:LENGTH", "PATTERN:ZOOM", "MELODIC:MUTE", "RHYTHM:MUTE", "CHORD:SOURCE" };
        for (int voice = 1; voice <= 21; ++voice)
            for (auto* lane : { "TRIGGER", "ACCENT", "RATCHET", "HUMANIZE" })
                for (auto* suffix : { "ITERATIONS", "REPEATS", "IMPACT", "THRESHOLD", "PULSES", "ROTATION" })
                    ids.add ("RHYTHM:L" + juce::String (voice) + ":" + lane + ":" + suffix);
        for (const auto& lane : engine.passLaneNames.parameterIds)
            for (const auto& id : lane)
                ids.add (juce::String (id.data()));
        for (const auto& id : ids)
            if (auto* value = engine.apvts.getRawParameterValue (id))
                gridWatchedParameters.push_back (value);
    }

    auto& steps = rightDock.mainPanel.laneChips.stepsPanel;
    const auto& grid = steps.getGrid();
    const auto part = shownPart();

    GridFrame frame;
    frame.changeCount = engine.changeSerial.load();
    frame.viewBits = (part.rhythm ? 1 : 0) + (part.chord ? 2 : 0)
                     + (engine.stateBindings != nullptr && flagValue (views().showDeviation_) != 0 ? 4 : 0)
                     + (part.automation ? 8 : 0);
    frame.shownPage = grid.valid ? grid.shownPage : 0;
    frame.width = steps.getWidth();
    frame.height = steps.getHeight();
    frame.stepCursor = engine.keyStepCursor.load();

    auto hash = gridFrameHashBasis;
    for (auto* value : gridWatchedParameters)
        hash = gridFrameHashWord (hash, (juce::uint32) (std::int32_t) std::lround (value->load() * 10000.0f));
    frame.parameterHash = hash;

    const int rule = engine.chordRuleActive.load() != 0 ? engine.chordRuleKind.load() : 0;
    const int transpose = engine.chordTranspose.load();
    const bool applied = engine.chordTransposeApplied.load() != 0;
    if (rule != 0 || applied || transpose != 0)
    {
        auto ruleHash = gridFrameHashWord (gridFrameHashBasis, (juce::uint32) transpose);
        ruleHash = gridFrameHashWord (ruleHash, (juce::uint32) rule);
        frame.chordRuleHash = gridFrameHashWord (ruleHash, applied ? 1u : 0u);
    }
    return frame;
}
