#include "Gui/Panels/Lanes/DeviationPanels.h"

#include "Style/Menus.h"

#include <cmath>

namespace Gui
{
namespace
{
using ostrel::menu::markIds::none;

void addRadio (juce::PopupMenu& menu, int id, const juce::String& text, bool ticked)
{
    ostrel::menu::addRadioItem (menu, id, text, true, ticked, juce::Colour(), none);
}

/** The step fraction an offset names; 0 when it names none. 191 stands for half a step because
    a step holds no later offset. */
int microDenominator (int micro)
{
    switch (std::abs ((long long) micro))
    {
        case 4: return 96;
        case 6: return 64;
        case 8: return 48;
        case 12: return 32;
        case 16: return 24;
        case 24: return 16;
        case 32: return 12;
        case 48: return 8;
        case 64: return 6;
        case 96: return 4;
        case 128: return 3;
        case 191:
        case 192: return 2;
        default: return 0;
    }
}

/** The preset row nearest the offset; the earlier row wins a tie. */
int nearestMicroPreset (int micro)
{
    int best = 0;
    auto bestDistance = std::abs ((long long) micro - microTimingPresets[0].offset);

    for (int row = 1; row < (int) microTimingPresets.size(); ++row)
    {
        const auto distance = std::abs ((long long) micro - microTimingPresets[(size_t) row].offset);

        if (distance < bestDistance)
        {
            best = row;
            bestDistance = distance;
        }
    }

    return best;
}

constexpr int gridRow = 12;
constexpr int maxAspects = 64;
constexpr int maxChoiceValues = 32;
} // namespace

//==============================================================================
void addDeviationLaneItems (juce::PopupMenu& menu, bool hidden)
{
    using namespace ostrel::menu;
    addItem (menu, 1, "Regenerate lane", markIds::dice);
    addItem (menu, 2, "Mutate lane", markIds::mutate);
    menu.addSeparator();

    if (hidden)
        addItem (menu, 3, "Unhide lane", markIds::show);
    else
        addItem (menu, 3, "Hide lane", markIds::hide);
}

juce::String deviationZoneTitle (int zone, const juce::String& laneName)
{
    if (zone == 1)
        return "Regenerate " + laneName + " lane";

    if (zone == 2)
        return "Mutate " + laneName + " lane";

    return {};
}

int deviationDieFace (std::int64_t seed) noexcept
{
    return (int) ((std::uint64_t) seed % 6u) + 1;
}

juce::Colour deviationDieColour (std::int64_t seed)
{
    // Negating in unsigned arithmetic: the lowest seed has no signed magnitude.
    const auto u = (std::uint64_t) seed;
    const std::uint64_t magnitude = seed < 0 ? 0u - u : u;
    return juce::Colour::fromHSV ((float) (magnitude % 10000000u) / 10000000.0f,
                                  0.6f + (float) (magnitude % 400u) / 1000.0f,
                                  0.7f + (float) (magnitude % 300u) / 1000.0f, 1.0f);
}

//==============================================================================
const std::array<TrigConditionKind, 11> trigConditionKinds { {
    { 0, "None", "", false, 0 },
    { 1, "FILL", "FILL", false, 0 },
    { 2, "not FILL", "FILL", true, 0 },
    { 7, "1ST", "1ST", false, 0 },
    { 8, "not 1ST", "1ST", true, 0 },
    { 9, "LST", "LST", false, 0 },
    { 10, "not LST", "LST", true, 0 },
    { 3, "PRE", "PRE", false, 1 },
    { 4, "not PRE", "PRE", true, 1 },
    { 5, "NEI", "NEI", false, 2 },
    { 6, "not NEI", "NEI", true, 2 },
} };

const std::array<MicroTimingPreset, 25> microTimingPresets { {
    { -192, 2, false }, { -128, 3, false }, { -96, 4, true }, { -64, 6, false }, { -48, 8, true },
    { -32, 12, false }, { -24, 16, true }, { -16, 24, false }, { -12, 32, true }, { -8, 48, false },
    { -6, 64, false }, { -4, 96, false }, { 0, 0, true }, { 4, 96, false }, { 6, 64, false },
    { 8, 48, false }, { 12, 32, true }, { 16, 24, false }, { 24, 16, true }, { 32, 12, false },
    { 48, 8, true }, { 64, 6, false }, { 96, 4, true }, { 128, 3, false }, { 191, 2, false },
} };

const std::array<RatioPair, 35> ratioPairs = []
{
    std::array<RatioPair, 35> pairs {};
    size_t n = 0;

    for (int b = 2; b <= 8; ++b)
        for (int a = 1; a <= b; ++a)
            pairs[n++] = { a, b };

    return pairs;
}();

//==============================================================================
juce::String stepFractionLabel (int denominator, bool withStep)
{
    return "1/" + juce::String (denominator) + (withStep ? " step" : "");
}

juce::String microTimingLabel (int micro, double stepMs)
{
    if (micro == 0)
        return {};

    const auto denominator = microDenominator (micro);

    if (stepMs > 0.0)
    {
        const auto ms = std::abs (stepMs * (double) micro / 384.0);
        const auto number = ms < 10.0 ? juce::String (ms, 1) : juce::String ((long long) std::nearbyint (ms));
        auto text = number + " ms " + (micro > 0 ? "late" : "early");

        if (denominator != 0)
            text << "  (" << stepFractionLabel (denominator, false) << ")";

        return text;
    }

    const juce::String sign (micro > 0 ? "+" : "-");

    if (denominator != 0)
        return sign + stepFractionLabel (denominator, true);

    return sign + juce::String (std::abs ((long long) micro)) + "/384";
}

void addMicroTimingMenu (juce::PopupMenu& menu, int micro, double stepMs)
{
    using namespace StepMenuIds;
    const auto tickedRow = micro == 0 ? gridRow : nearestMicroPreset (micro);

    const auto rowText = [stepMs] (int row)
    {
        return row == gridRow ? juce::String ("On the grid")
                              : microTimingLabel (microTimingPresets[(size_t) row].offset, stepMs);
    };

    juce::PopupMenu more;

    for (int row = 0; row < (int) microTimingPresets.size(); ++row)
    {
        if (row == gridRow || row == gridRow + 1)
            more.addSeparator();

        addRadio (more, microPresetBase + row, rowText (row), row == tickedRow);
    }

    juce::PopupMenu main;
    addRadio (main, microPresetBase + gridRow, rowText (gridRow), tickedRow == gridRow);

    for (const auto& rows : { std::array<int, 4> { 2, 4, 6, 8 }, std::array<int, 4> { 16, 18, 20, 22 } })
    {
        main.addSeparator();

        for (const auto row : rows)
            addRadio (main, microPresetBase + row, rowText (row), row == tickedRow);
    }

    main.addSeparator();
    ostrel::menu::addSubMenu (main, "More...", std::move (more), none);

    menu.addSectionHeader ("Micro timing");
    ostrel::menu::addSubMenu (menu, micro == 0 ? juce::String ("On the grid") : microTimingLabel (micro, stepMs),
                              std::move (main), none, true, micro != 0);
}

void drawMicroTimingMark (juce::Graphics& g, int micro, juce::uint32 colour, juce::Rectangle<float> cell)
{
    if (cell.getWidth() < 6.0f || cell.getHeight() < 4.0f)
        return;

    const auto strength = juce::jmin (1.0f, (float) std::abs ((double) micro) / 192.0f);
    const auto size = juce::jlimit (4.0f, 9.0f, 0.42f * cell.getHeight());
    const auto cy = cell.getY() + cell.getHeight() / 2.0f;

    const auto tipX = micro >= 0 ? cell.getRight() - 2.0f : cell.getX() + 2.0f;
    const auto baseX = micro >= 0 ? tipX - 0.55f * size : tipX + 0.55f * size;

    juce::Path triangle;
    triangle.addTriangle (tipX, cy, baseX, cy - size / 2.0f, baseX, cy + size / 2.0f);

    const juce::Colour base (colour);
    const auto alpha = juce::jmin (255, juce::roundToInt (base.getAlpha() * (0.35f + 0.65f * strength)));
    g.setColour (base.withAlpha ((juce::uint8) alpha));
    g.fillPath (triangle);
}

//==============================================================================
juce::String conditionShortName (int kind)
{
    if (kind < 1 || kind > 10)
        return {};

    for (const auto& row : trigConditionKinds)
        if (row.kind == kind)
            return (row.negated ? "!" : "") + juce::String (row.positiveName);

    return {};
}

juce::String trigConditionLabel (const TrigCondition& condition)
{
    juce::StringArray parts;

    if (condition.prob < 100)
        parts.add (juce::String (condition.prob) + "%");

    if (condition.cnd != 0)
        parts.add (conditionShortName (condition.cnd));

    if (condition.ratB >= 2)
        parts.add ((condition.ratNot ? "!" : "") + juce::String (condition.ratA) + ":" + juce::String (condition.ratB));

    parts.removeEmptyStrings();
    return parts.joinIntoString (" ");
}

void addTrigConditionMenu (juce::PopupMenu& menu, const TrigCondition& condition, bool offerNeighbour)
{
    using namespace StepMenuIds;

    juce::PopupMenu chances;

    for (int percent = 100; percent >= 0; --percent)
        addRadio (chances, probabilityBase + percent, juce::String (percent) + "%", percent == condition.prob);

    menu.addSectionHeader ("Probability");
    ostrel::menu::addSubMenu (menu, condition.prob >= 100 ? juce::String ("Chance") : juce::String (condition.prob) + "%",
                              std::move (chances), none, true, condition.prob < 100);

    juce::PopupMenu kinds;
    juce::String kindTitle ("Logic");

    for (const auto& row : trigConditionKinds)
    {
        if (row.group == 2 && ! offerNeighbour)
            continue;

        addRadio (kinds, conditionBase + row.kind, row.menuName, row.kind == condition.cnd);

        if (condition.cnd != 0 && row.kind == condition.cnd)
            kindTitle = row.menuName;
    }

    menu.addSectionHeader ("Condition");
    ostrel::menu::addSubMenu (menu, kindTitle, std::move (kinds), none, true, condition.cnd != 0);

    const auto hasRatio = condition.ratB >= 2;
    juce::PopupMenu ratios;
    addRadio (ratios, ratioOff, "Off", ! hasRatio);

    for (size_t n = 0; n < ratioPairs.size(); ++n)
    {
        const auto& pair = ratioPairs[n];
        addRadio (ratios, ratioPairBase + (int) n + 1, juce::String (pair.a) + ":" + juce::String (pair.b),
                  hasRatio && pair.a == condition.ratA && pair.b == condition.ratB);
    }

    const auto ratioTitle = hasRatio ? (condition.ratNot ? "not " : "") + juce::String (condition.ratA) + ":"
                                           + juce::String (condition.ratB)
                                     : juce::String ("A:B");
    menu.addSectionHeader ("Ratio");
    ostrel::menu::addSubMenu (menu, ratioTitle, std::move (ratios), none, true, hasRatio);

    ostrel::menu::addToggleItem (menu, ratioInvert, "Invert (not A:B)", hasRatio, condition.ratNot, none);
}

void drawConditionBadge (juce::Graphics& g, int prob, int cnd, int ratA, int ratB, bool ratNot,
                         juce::Rectangle<float> cell, juce::uint32 colour)
{
    if (prob >= 100 && cnd == 0 && ratB < 2)
        return;

    const auto fh = juce::jmin (0.16f * cell.getWidth(), 0.5f * cell.getHeight(), 9.0f);

    if (fh < 7.0f)
        return;

    g.setFont (juce::Font (fh));
    g.setColour (juce::Colour (colour));

    const auto box = [&] (float y)
    {
        return juce::Rectangle<float> (cell.getX() + 3.0f, y, cell.getWidth() - 6.0f, fh + 2.0f)
            .toNearestInt();
    };

    if (prob < 100)
        g.drawText (juce::String (prob) + "%", box (cell.getY() + 1.0f), juce::Justification::topLeft, false);

    const auto bottom = box (cell.getBottom() - fh - 3.0f);

    if (cnd != 0)
        g.drawText (conditionShortName (cnd), bottom, juce::Justification::bottomLeft, false);

    if (ratB >= 2)
        g.drawText ((ratNot ? "!" : "") + juce::String (ratA) + ":" + juce::String (ratB), bottom,
                    juce::Justification::bottomRight, false);
}

//==============================================================================
void buildSpiceMenu (juce::PopupMenu& menu, bool forVoice)
{
    using namespace StepMenuIds;
    using namespace ostrel::menu;
    const juce::String noun (forVoice ? "voice" : "phrase");

    addItem (menu, spiceVoice, "Spice " + noun + " (Breathe)", markIds::mutate);
    addItem (menu, spiceVoiceFew, "Spice " + noun + " 5% (Breathe)", markIds::mutate);

    juce::PopupMenu flavours;
    int flavour = 0;

    for (const auto* name : { "Breathe", "Ghost humanise", "Long-form", "Elektron classic", "Call & response (exotic)" })
        addItem (flavours, spiceFlavourBase + flavour++, name, none);

    addSubMenu (menu, "Spice with flavour", std::move (flavours), markIds::mutate);
    menu.addSeparator();
    addItem (menu, rerollDice, "Re-roll dice (new outcome, same layout)", markIds::dice);
    addItem (menu, clearConditions, "Clear conditions (this " + noun + ")", markIds::clear);
    menu.addSeparator();
    addItem (menu, spiceAll, "Spice all voices + phrase", markIds::mutate);
    addItem (menu, clearAllConditions, "Clear all conditions", markIds::clear);
}

void addStepAspectItems (juce::PopupMenu& menu, const std::vector<StepAspect>& aspects)
{
    using namespace StepMenuIds;
    const auto count = juce::jmin ((int) aspects.size(), maxAspects);
    bool headed = false;

    for (int i = 0; i < count; ++i)
    {
        const auto& aspect = aspects[(size_t) i];

        if (aspect.valueCount > 2)
            continue;

        if (! std::exchange (headed, true))
            menu.addSectionHeader ("Step");

        ostrel::menu::addToggleItem (menu, aspectSwitchBase + i, aspect.label, true, aspect.value != 0, none);
    }

    const auto valueText = [] (const StepAspect& aspect, int value)
    {
        return juce::isPositiveAndBelow (value, aspect.valueLabels.size()) ? aspect.valueLabels[value]
                                                                            : juce::String (value);
    };

    for (int i = 0; i < count; ++i)
    {
        const auto& aspect = aspects[(size_t) i];

        if (aspect.valueCount <= 2)
            continue;

        juce::PopupMenu values;

        for (int v = juce::jmin (aspect.valueCount, maxChoiceValues) - 1; v >= 0; --v)
            addRadio (values, aspectChoiceBase + maxChoiceValues * i + v, valueText (aspect, v), v == aspect.value);

        menu.addSectionHeader (aspect.label);
        ostrel::menu::addSubMenu (menu, valueText (aspect, aspect.value), std::move (values), none, true,
                                  aspect.defaultValue >= 0 && aspect.value != aspect.defaultValue);
    }
}
} // namespace Gui
