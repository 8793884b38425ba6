#include "Service/Generation/TrainedParts.h"

#include "Service/State/DetachedEdit.h"
#include "Utility/SettingsKeys.h"

#include <array>

namespace Service
{
namespace
{
const juce::Identifier trainedStepId { "step" }, aiNotesId { "aiNotes" };

const std::array<juce::Identifier, 6> generationOwned { juce::Identifier ("key"), juce::Identifier ("octave"),
                                                         juce::Identifier ("mute"), juce::Identifier ("accent"),
                                                         juce::Identifier ("slide"), juce::Identifier ("micro") };

bool isGenerationOwned (const juce::Identifier& name)
{
    return std::find (generationOwned.begin(), generationOwned.end(), name) != generationOwned.end();
}

} // namespace

juce::String generatedStamp()
{
    return juce::Time::getCurrentTime().toISO8601 (true);
}

AuthorStamp authorStampFrom (juce::PropertySet* settings)
{
    AuthorStamp author;
    if (settings != nullptr)
    {
        author.available = true;
        author.user = settings->getValue (ostrel::settings::authorName.name);
        author.email = settings->getValue (ostrel::settings::authorEmail.name);
    }
    return author;
}

std::vector<juce::NamedValueSet> clearSideForGeneration (juce::ValueTree side, juce::UndoManager* undo)
{
    std::vector<juce::NamedValueSet> carried;
    for (const auto& child : side)
    {
        if (! child.hasType (trainedStepId))
            continue;
        juce::NamedValueSet kept;
        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            if (! isGenerationOwned (name))
                kept.set (name, child.getProperty (name));
        }
        carried.push_back (std::move (kept));
    }
    const auto aiNotes = side.getProperty (aiNotesId).toString();

    for (int i = side.getNumChildren(); --i >= 0;)
        side.removeChild (i, undo);
    side.removeAllProperties (undo);
    if (aiNotes.isNotEmpty())
        side.setProperty (aiNotesId, aiNotes, undo);
    return carried;
}

juce::String temperatureText (float temperature)
{
    return juce::String::formatted ("%.2f", (double) temperature);
}

void writeTrainedMelodicSide (juce::ValueTree sideInTree, const std::vector<MelodicModelStep>& records, const juce::String& modelName,
                              float temperature, std::int64_t seed, const AuthorStamp& author, juce::UndoManager* undo)
{
    if (! sideInTree.isValid())
        return;

    // Rewritten out of the tree: its child changes reach only its own listeners, and the tree
    // hears of one removal and one insertion.
    ostrel::editDetached (sideInTree, undo, [&] (juce::ValueTree& side)
    {
        const auto carried = clearSideForGeneration (side, undo);

        side.setProperty ("training", modelName, undo);
        side.setProperty ("temperature", temperatureText (temperature), undo);
        side.setProperty ("trainedSeed", (juce::int64) seed, undo);
        side.setProperty ("generated", generatedStamp(), undo);
        side.setProperty ("source", "local", undo);
        if (author.available)
        {
            side.setProperty ("user", author.user, undo);
            side.setProperty ("email", author.email, undo);
        }

        for (size_t i = 0; i < records.size(); ++i)
        {
            const auto& r = records[i];
            juce::ValueTree step (trainedStepId);
            if (i < carried.size())
                for (const auto& property : carried[i])
                    step.setProperty (property.name, property.value, nullptr);
            step.setProperty ("key", r.note % 12, nullptr);
            step.setProperty ("octave", r.note / 12 - 2, nullptr);
            step.setProperty ("accent", r.accent, nullptr);
            step.setProperty ("slide", r.slide, nullptr);
            step.setProperty ("mute", r.mute, nullptr);
            side.appendChild (step, undo);
        }
    });
}

void markTrainedRhythm (juce::ValueTree rhythm, const juce::String& style, float temperature, juce::UndoManager* undo)
{
    rhythm.setProperty ("training", style, undo);
    rhythm.setProperty ("temperature", temperatureText (temperature), undo);
    rhythm.setProperty ("generated", generatedStamp(), undo);
    rhythm.setProperty ("source", "local", undo);
}
} // namespace Service
