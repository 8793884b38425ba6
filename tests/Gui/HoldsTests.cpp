#include "Gui/ComponentProperties.h"
#include "Ostrel.h"

#include <gtest/gtest.h>

namespace
{
struct HoldsCase
{
    const char* what;
    juce::StringArray lines;
    juce::Array<int> severities;
    const char* holds;      // nullptr: no "ostrelHolds" property
    const char* severity;   // nullptr: no "ostrelHoldsSeverity" property
};

void expectProperty (const juce::Component& c, const juce::Identifier& id, const char* expected, const char* what)
{
    if (expected == nullptr)
        EXPECT_FALSE (c.getProperties().contains (id)) << what << ": " << id.toString();
    else
        EXPECT_EQ (c.getProperties()[id].toString(), juce::String (expected)) << what << ": " << id.toString();
}

TEST (ComponentHolds, KeepsNonEmptyLinesWithTheSeverityOfTheirOwnPosition)
{
    const HoldsCase cases[] = {
        { "no lines", {}, {}, nullptr, nullptr },
        { "only empty lines", { "", "" }, { 5, 5 }, nullptr, nullptr },
        { "an empty first line keeps its severity", { "", "busy" }, { 3 }, "busy", nullptr },
        { "two lines, the first severe", { "a", "b" }, { 2 }, "a\nb", "20" },
        { "severities past the end read 0", { "a", "b", "c" }, { 0, 4 }, "a\nb\nc", "040" },
        { "all zero stores no digits", { "a", "b" }, { 0, 0 }, "a\nb", nullptr },
        { "none given stores no digits", { "a" }, {}, "a", nullptr },
        { "above nine reads nine", { "a" }, { 12 }, "a", "9" },
        { "negative reads zero", { "a", "b" }, { -4, 1 }, "a\nb", "01" },
        { "a gap between severe lines", { "x", "", "y" }, { 7, 8, 6 }, "x\ny", "76" },
    };

    for (const auto& c : cases)
    {
        juce::Component component;
        // What the component held before must not survive.
        component.getProperties().set (ostrel::props::ostrelHolds, "stale");
        component.getProperties().set (ostrel::props::ostrelHoldsSeverity, "5");
        Gui::setHolds (component, c.lines, c.severities);
        expectProperty (component, ostrel::props::ostrelHolds, c.holds, c.what);
        expectProperty (component, ostrel::props::ostrelHoldsSeverity, c.severity, c.what);
    }
}

TEST (ComponentHolds, ARepeatedCallKeepsTheValuesAndDroppingTheSeverityKeepsTheLines)
{
    juce::Component component;
    auto& properties = component.getProperties();
    Gui::setHolds (component, { "parked", "hidden" }, { 1, 0 });
    Gui::setHolds (component, { "parked", "hidden" }, { 1, 0 });
    EXPECT_EQ (properties[ostrel::props::ostrelHolds].toString(), "parked\nhidden");
    EXPECT_EQ (properties[ostrel::props::ostrelHoldsSeverity].toString(), "10");

    Gui::setHolds (component, { "parked", "hidden" });
    EXPECT_EQ (properties[ostrel::props::ostrelHolds].toString(), "parked\nhidden");
    EXPECT_FALSE (properties.contains (ostrel::props::ostrelHoldsSeverity));

    Gui::setHolds (component, {});
    EXPECT_FALSE (properties.contains (ostrel::props::ostrelHolds));
}
} // namespace
