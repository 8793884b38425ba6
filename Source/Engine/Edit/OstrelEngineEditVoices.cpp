// Edit commands on whole rhythm voices: where their codes and notes come from (drum maps and
// note maps), building and re-laying the voices, the routing defaults a new rhythm tree takes
// from the settings, and the per-voice settings (own length, swing, nudge, hue, velocity range)
// with the rhythm part's channel.
//
// Threads: message thread only; live cells are written with atomic exchanges.

#include "Ostrel.h"

#include "Service/State/DetachedEdit.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/OutputRouting.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/VoiceMaps.h"
#include "Utility/PropertyRemoval.h"

namespace
{
namespace ids = RhythmTree::ids;

using RhythmTree::isVoiceIndex;

juce::String entry (const char* const* table, int index)
{
    return table != nullptr ? VoiceMaps::codeText (table[index]) : juce::String();
}

constexpr int defaultVelocityLow = 80;
constexpr int defaultVelocityHigh = 110;
} // namespace

//==============================================================================
// Voice maps

int OstrelEngine::rhythmNoteMap()
{
    auto* settings = globalSettings.getUserSettings();
    if (settings == nullptr || ! settings->containsKey (ostrel::settings::rhythmMap.name))
        return -1;
    return VoiceMaps::drumMapIndex (settings->getValue (ostrel::settings::rhythmMap.name));
}

int OstrelEngine::noteMapSetting()
{
    auto* settings = globalSettings.getUserSettings();
    return settings != nullptr
               ? juce::jlimit (0, VoiceMaps::noteMapCount - 1, settings->getIntValue (ostrel::settings::rhythmNoteMap.name, 0))
               : 0;
}

juce::String OstrelEngine::rhythmVoiceInstrument (int voice)
{
    const auto voiceTree = RhythmTree::findVoice (rhythmTree(), voice);
    if (voiceTree.hasProperty (ids::instrument))
        return voiceTree[ids::instrument].toString();
    if (! isVoiceIndex (voice))
        return {};

    const int map = rhythmNoteMap();
    const auto& codes = map < 0 ? RhythmTree::defaultInstrumentCodes : VoiceMaps::drumMaps()[(size_t) map].codes;
    return VoiceMaps::codeText (codes[(size_t) voice]);
}

int OstrelEngine::rhythmVoiceNote (int voice)
{
    if (isVoiceIndex (voice) && routing != nullptr)
        if (const int routed = routing->voiceRoute (voice).routedNote; routed >= 0)
            return routed;

    const auto rhythm = rhythmTree();
    if (const int stored = RhythmTree::voiceNote (rhythm, voice); stored >= 0)
        return stored;

    const auto code = rhythmVoiceInstrument (voice);
    if (! isVoiceIndex (voice) || code.isEmpty())
        return -1;

    const int noteMap = noteMapSetting();
    if (const int fixed = fixedMapNote (rhythm, noteMap, voice, code); fixed >= 0)
        return fixed;
    return VoiceMaps::voiceNoteFor (noteMap, code);
}

bool OstrelEngine::rhythmInstrumentsMatch (const char* const* codes)
{
    const auto rhythm = rhythmTree();
    if (codes == nullptr || ! rhythm.isValid())
        return false;

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const auto voiceTree = RhythmTree::findVoice (rhythm, v);
        if (! voiceTree.isValid() || voiceTree[ids::instrument].toString() != entry (codes, v)
            || RhythmTree::voiceOrder (rhythm, v) != v)
            return false;
    }
    return true;
}

void OstrelEngine::buildRhythmVoices (juce::ValueTree rhythm, int steps)
{
    if (! rhythm.isValid() || steps < 1 || RhythmTree::findVoice (rhythm, 0).isValid())
        return;
    const int mapIndex = rhythmNoteMap();
    if (mapIndex < 0)
        return;

    const auto& map = VoiceMaps::drumMaps()[(size_t) mapIndex];
    const int noteMap = noteMapSetting();
    RhythmTree::NoteTable notes {};
    for (size_t v = 0; v < notes.size(); ++v)
    {
        const int fixed = map.fixedNotes != nullptr ? (*map.fixedNotes)[v] : -1;
        notes[v] = fixed >= 0 ? fixed : VoiceMaps::voiceNoteFor (noteMap, VoiceMaps::codeText (map.codes[v]));
    }

    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, steps, notes, &undoManager, &lanes, &map.codes, rhythmLaneLengths_ (rhythm));

    // A map of fewer voices hides the rest; -1 (all voices) hides none.
    const bool hideByCount = map.labels != nullptr || (map.voiceCount >= 0 && map.voiceCount <= RhythmTree::maxVoiceIndex);
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        if (map.labels != nullptr)
            if (const juce::String label ((*map.labels)[(size_t) v]); label.isNotEmpty())
                RhythmTree::setVoiceLabel (rhythm, v, label, &undoManager);
        if (hideByCount && (unsigned) v >= (unsigned) map.voiceCount)
            RhythmTree::setVoiceHidden (rhythm, v, true, &undoManager);
    }
}

bool OstrelEngine::remapRhythmVoices (const char* const* codes, const juce::String& transactionName,
                                      const char* const* labels, const int* fixedNotes, int voiceCount)
{
    if (codes == nullptr)
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    // Voices built for an incomplete tree belong to the remap's own step.
    if (transactionName.isNotEmpty())
        undoManager.beginNamedTransaction (transactionName, {});
    auto rhythm = ensureRhythmVoices();

    // What each voice held before anything moves: its code, and the first voice of every code.
    std::array<juce::String, RhythmTree::voiceCount> oldCodes;
    struct FormerVoice
    {
        int voice;
        juce::ValueTree properties;            // the voice's properties, without its children
        std::vector<juce::ValueTree> children; // for the first voice to take them; copies for the rest
        bool taken = false;
    };
    std::map<juce::String, FormerVoice> voiceOfCode;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const auto voiceTree = RhythmTree::findVoice (rhythm, v);
        oldCodes[(size_t) v] = voiceTree[ids::instrument].toString();
        if (voiceTree.isValid() && oldCodes[(size_t) v].isNotEmpty() && voiceOfCode.count (oldCodes[(size_t) v]) == 0)
            voiceOfCode[oldCodes[(size_t) v]] = { v, {}, {} };
    }
    // Only an instrument that moves to another voice needs what it had. A voice that takes
    // another's instrument gives up its own children, so the first voice taking its instrument
    // gets those very nodes, which nothing changes before they move; a voice that keeps its
    // children (and may have its steps cleared below) hands out a copy made now. Later voices
    // taking the same instrument get copies. Moving instead of copying keeps the thousands of
    // lane steps out of the allocator, and the tree ends up the same.
    std::array<bool, RhythmTree::voiceCount> givesUpChildren {};
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        if (const auto source = voiceOfCode.find (entry (codes, v)); source != voiceOfCode.end() && source->second.voice != v)
            givesUpChildren[(size_t) v] = RhythmTree::findVoice (rhythm, v).isValid();
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const auto source = voiceOfCode.find (entry (codes, v));
        if (source == voiceOfCode.end() || source->second.voice == v || source->second.properties.isValid())
            continue;
        auto& former = source->second;
        const auto sourceTree = RhythmTree::findVoice (rhythm, former.voice);
        former.properties = juce::ValueTree (sourceTree.getType());
        former.properties.copyPropertiesFrom (sourceTree, nullptr);
        if (givesUpChildren[(size_t) former.voice])
        {
            for (const auto& child : sourceTree)
                former.children.push_back (child);
        }
        else
        {
            auto copy = sourceTree.createCopy();
            for (const auto& child : copy)
                former.children.push_back (child);
            copy.removeAllChildren (nullptr);
        }
    }

    const int steps = juce::jlimit (0, RhythmTree::maxSteps, RhythmTree::numSteps (rhythm));
    const int noteMap = noteMapSetting();
    int spareVoices = 0;

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const auto code = entry (codes, v);
        auto voiceTree = RhythmTree::findVoice (rhythm, v);
        if (! voiceTree.isValid())
        {
            spareVoices += code.isEmpty() ? 1 : 0;
            continue;
        }

        if (const auto source = voiceOfCode.find (code); source != voiceOfCode.end())
        {
            // The voice takes over the steps, lanes and settings its instrument had. A voice that
            // keeps its own instrument is untouched so far, so it already holds all of that.
            if (source->second.voice != v)
            {
                auto& former = source->second;
                const auto& copy = former.properties;
                for (int p = 0; p < copy.getNumProperties(); ++p)
                {
                    const auto name = copy.getPropertyName (p);
                    if (name != ids::index && name != ids::order && name != ids::instrument)
                        voiceTree.setProperty (name, copy[name], &undoManager);
                }
                const bool take = ! former.taken;
                former.taken = true;
                ostrel::editDetached (voiceTree, &undoManager, [this, &former, take] (juce::ValueTree& detached)
                {
                    detached.removeAllChildren (&undoManager);
                    for (const auto& child : former.children)
                    {
                        if (! take)
                        {
                            detached.appendChild (child.createCopy(), &undoManager);
                            continue;
                        }
                        // The voice giving them up may not have been reached yet.
                        if (auto holder = child.getParent(); holder.isValid())
                            holder.removeChild (child, &undoManager);
                        detached.appendChild (child, &undoManager);
                    }
                });
            }
        }
        else
        {
            const auto voiceSteps = RhythmTree::patternSteps (voiceTree);
            for (int s = 0; s < std::min (steps, (int) voiceSteps.size()); ++s)
            {
                RhythmTree::setStepTrig (voiceSteps[(size_t) s], false, &undoManager);
                RhythmTree::setStepAccent (voiceSteps[(size_t) s], false, &undoManager);
                RhythmTree::setStepRatchet (voiceSteps[(size_t) s], false, &undoManager);
            }
            RhythmTree::setVoiceHidden (rhythm, v, false, &undoManager);
        }

        RhythmTree::setVoiceInstrument (rhythm, v, code, &undoManager);

        auto label = entry (labels, v);
        if (code.isEmpty())
        {
            ++spareVoices;
            if (label.isEmpty())
                label = "AUX" + juce::String (spareVoices);
        }
        RhythmTree::setVoiceLabel (rhythm, v, label, &undoManager);

        const int fixed = fixedNotes != nullptr ? fixedNotes[v] : -1;
        RhythmTree::setVoiceNote (rhythm, v, fixed >= 0 ? fixed : VoiceMaps::voiceNoteFor (noteMap, code), &undoManager);
        RhythmTree::setVoiceNoteSet (rhythm, v, false, &undoManager);
        RhythmTree::setVoiceOrder (rhythm, v, v, &undoManager);
    }

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const auto code = RhythmTree::voiceInstrument (rhythm, v);
        const bool hidden = (unsigned) v >= (unsigned) voiceCount || code.isEmpty() || code.substring (0, 3) == "AUX";
        if (RhythmTree::findVoice (rhythm, v).isValid())
            RhythmTree::setVoiceHidden (rhythm, v, hidden, &undoManager);
    }

    // Macros aimed at a lane of a voice whose instrument moved follow the instrument.
    auto* settings = globalSettings.getUserSettings();
    for (int m = 1; m <= ostrel::macroCount; ++m)
    {
        auto macro = paramNodeFor_ ("MACRO:" + juce::String (m));
        if (! macro.isValid() || ! macro.hasProperty ("target"))
            continue;

        const auto parts = juce::StringArray::fromTokens (macro["target"].toString(), ":", {});
        if (parts.size() < 4 || parts[0] != "RHYTHM" || ! parts[1].startsWith ("L"))
            continue;
        const int old = parts[1].substring (1).getIntValue() - 1;
        if (! isVoiceIndex (old) || oldCodes[(size_t) old].isEmpty())
            continue;

        int moved = -1;
        for (int k = 0; k < RhythmTree::voiceCount && moved < 0; ++k)
            if (RhythmTree::voiceInstrument (rhythm, k) == oldCodes[(size_t) old])
                moved = k;
        if (moved < 0 || moved == old)
            continue;

        const auto target = "RHYTHM:L" + juce::String (moved + 1) + ":" + parts[2] + ":" + parts[3];
        macro.setProperty ("target", target, &undoManager);

        const auto oldPrefix = "L" + juce::String (old + 1) + " ";
        const auto label = macro["label"].toString();
        const bool relabel = label.startsWith (oldPrefix);
        const auto newLabel = "L" + juce::String (moved + 1) + " " + label.substring (oldPrefix.length());
        if (relabel)
            macro.setProperty ("label", newLabel, &undoManager);

        if (settings != nullptr)
        {
            settings->setValue ("macro:" + juce::String (m) + "/target", target);
            if (relabel)
                settings->setValue ("macro:" + juce::String (m) + "/label", newLabel);
        }
    }

    // A voice's lanes came from another voice, whose lane parameters may give another length.
    rhythmBindings->fitLanesToPattern (state, &undoManager);
    connectRhythm();
    refreshRouting();
    stepsViewDirty.store (true);
    return true;
}

void OstrelEngine::applyRhythmRouting (juce::ValueTree rhythm)
{
    if (! rhythm.isValid())
        return;

    rhythm.setProperty (ids::rhythmChannel, Service::rhythmChannelSetting (globalSettings.getUserSettings()), &undoManager);
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        RhythmTree::setVoiceVelocityLow (rhythm, v, rhythmVoiceVelocityLow (v), &undoManager);
        RhythmTree::setVoiceVelocityHigh (rhythm, v, rhythmVoiceVelocityHigh (v), &undoManager);
    }

    // A detached tree (one built before it replaces the state's) gets the tree writes only.
    const bool live = rhythm == state.getChildWithName (ostrel::ids::rhythm);
    const int noteMap = noteMapSetting();
    bool notesChanged = false;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        const auto voiceTree = RhythmTree::findVoice (rhythm, v);
        if (! voiceTree.isValid() || RhythmTree::voiceNoteSet (rhythm, v))
            continue;

        const auto code = voiceTree[ids::instrument].toString();
        int note = fixedMapNote (rhythm, noteMap, v, code);
        if (note < 0)
            note = VoiceMaps::noteMapNote (noteMap, code);
        if (note < 0 || note == RhythmTree::voiceNote (rhythm, v))
            continue;

        RhythmTree::setVoiceNote (rhythm, v, note, &undoManager);
        if (live)
        {
            rhythmBindings->rhythmVoices_[(size_t) v].note.exchange (note);
            notesChanged = true;
        }
    }
    if (notesChanged)
        refreshRouting();
}

//==============================================================================
// Voice settings

bool OstrelEngine::setRhythmVoiceSteps (int voice, int steps, bool named)
{
    auto rhythm = rhythmTree();
    if (! isVoiceIndex (voice) || ! rhythm.isValid())
        return false;

    const int length = RhythmTree::numSteps (rhythm) >= 1 ? RhythmTree::numSteps (rhythm) : generatorSteps;
    const int value = steps <= 0 ? 0 : std::min (steps, length);
    if (named)
        undoManager.beginNamedTransaction ("rhythm-voice-steps", rhythmVoiceLabel (voice) + " " + juce::String (value));
    RhythmTree::setVoiceSteps (rhythm, voice, value, &undoManager);
    rhythmBindings->rhythmVoices_[(size_t) voice].ownStepCount.exchange (value);
    fitLanesFollowingParts_();
    return true;
}

bool OstrelEngine::setRhythmVoiceSwing (int voice, int swing, bool named)
{
    auto rhythm = rhythmTree();
    if (! isVoiceIndex (voice) || ! rhythm.isValid())
        return false;

    if (named)
        undoManager.beginNamedTransaction ("rhythm-voice-swing", rhythmVoiceLabel (voice) + " " + juce::String (swing));
    RhythmTree::setVoiceSwing (rhythm, voice, swing, &undoManager);
    rhythmBindings->rhythmVoices_[(size_t) voice].swing.exchange (RhythmTree::voiceSwing (rhythm, voice));
    snapshotDirty.store (true);
    return true;
}

bool OstrelEngine::setRhythmVoiceNudge (int voice, int nudge, bool named)
{
    auto rhythm = rhythmTree();
    if (! isVoiceIndex (voice) || ! rhythm.isValid())
        return false;

    if (named)
        undoManager.beginNamedTransaction ("rhythm-voice-nudge", rhythmVoiceLabel (voice) + " " + juce::String (nudge) + "%");
    RhythmTree::setVoiceNudge (rhythm, voice, nudge, &undoManager);
    rhythmBindings->rhythmVoices_[(size_t) voice].nudge.exchange (RhythmTree::voiceNudge (rhythm, voice));
    snapshotDirty.store (true);
    return true;
}

int OstrelEngine::rhythmVoiceHue (int voice)
{
    const auto rhythm = rhythmTree();
    if (rhythm.isValid())
        if (const int hue = RhythmTree::voiceHue (rhythm, voice); hue >= 0)
            return hue;
    return RhythmTree::instrumentHue (rhythmVoiceInstrument (voice));
}

bool OstrelEngine::setRhythmVoiceHue (int voice, int hue, juce::String* error, bool named)
{
    const auto refuse = [error] (const juce::String& message)
    {
        if (error != nullptr)
            *error = message;
        return false;
    };

    if (! isVoiceIndex (voice))
        return refuse ("No rhythm voice " + juce::String (voice));
    if (hue < -1 || hue > 359)
        return refuse ("A hue is 0 to 359, or -1 for the voice family's own");
    if (hue >= 30 && hue <= 55)
        return refuse ("Hue " + juce::String (hue) + " is the accent's amber (30 to 55), which no voice takes");

    if (named)
        undoManager.beginNamedTransaction ("rhythm-voice-hue", rhythmVoiceLabel (voice)
                                                                   + (hue < 0 ? juce::String (" family") : " " + juce::String (hue)));
    auto rhythm = ensureRhythmVoices();
    if (! rhythm.isValid())
        return refuse ("No rhythm pattern");

    if (auto voiceTree = RhythmTree::findVoice (rhythm, voice); voiceTree.isValid())
    {
        if (hue < 0)
            ostrel::removePropertyInPlace (voiceTree, ids::hue, &undoManager);
        else
            voiceTree.setProperty (ids::hue, hue, &undoManager);
    }
    viewRefreshRequested.store (true);
    return true;
}

int OstrelEngine::familyHue (int family)
{
    // Families 3 and 4 are the chord colour as it stands and as the display harmonises it.
    switch (family)
    {
        case 1: return 0;
        case 2: return 240;
        case 3: return juce::roundToInt (juce::Colour (RhythmTree::chordFamilyColour).getHue() * 360.0f) % 360;
        case 4: return juce::roundToInt (juce::Colour (harmonisedColour (RhythmTree::chordFamilyColour, false)).getHue() * 360.0f) % 360;
        default: return -1;
    }
}

juce::uint32 OstrelEngine::harmonisedColour (juce::uint32 argb, bool asIs)
{
    if (asIs)
        return argb;

    const juce::Colour colour (argb);
    const int high = std::max ({ colour.getRed(), colour.getGreen(), colour.getBlue() });
    const int low = std::min ({ colour.getRed(), colour.getGreen(), colour.getBlue() });
    const float hue = high == 0 || high == low ? 0.0f : colour.getHue() * 360.0f;

    float newHue, lightness;
    switch (argb)
    {
        case 0xff1414ff:
        case 0xff6c6cff: newHue = 190.0f; lightness = 0.52f; break;
        case 0xffa563f0: newHue = 305.0f; lightness = 0.55f; break;
        case 0xffff0000: newHue = 15.0f;  lightness = 0.62f; break;
        default:
            if (std::abs (hue - 125.0f) < 0.5f)
            {
                newHue = 60.0f;
                lightness = 0.5f;
            }
            else
            {
                newHue = hue > 60.0f && hue < 200.0f ? hue - 20.0f : hue + 20.0f;
                lightness = std::min ((float) (high + low) / 2.0f / 255.0f, 0.55f);
            }
    }

    newHue = std::fmod (newHue, 360.0f);
    return juce::Colour::fromHSL (newHue / 360.0f, 1.0f, lightness, colour.getFloatAlpha()).getARGB();
}

static int storedVelocityBound (OstrelEngine& engine, const juce::String& key, int fallback)
{
    auto* settings = engine.globalSettings.getUserSettings();
    return settings != nullptr ? juce::jlimit (1, 127, settings->getIntValue (key, fallback)) : fallback;
}

int OstrelEngine::rhythmVoiceVelocityLow (int voice)
{
    return storedVelocityBound (*this, ostrel::settings::rhythmVelocityLowKey (voice), defaultVelocityLow);
}

int OstrelEngine::rhythmVoiceVelocityHigh (int voice)
{
    return storedVelocityBound (*this, ostrel::settings::rhythmVelocityHighKey (voice), defaultVelocityHigh);
}

static bool storeVelocityBound (OstrelEngine& engine, int voice, int velocity, bool high)
{
    // A voice that does not exist leaves the settings file alone too.
    if (! isVoiceIndex (voice))
        return false;

    const int value = juce::jlimit (1, 127, velocity);
    if (auto* settings = engine.globalSettings.getUserSettings())
        settings->setValue (high ? ostrel::settings::rhythmVelocityHighKey (voice) : ostrel::settings::rhythmVelocityLowKey (voice), value);

    if (auto rhythm = engine.rhythmTree(); rhythm.isValid())
    {
        // Kept with the settings, which carry it to new patterns: no undo step.
        (high ? RhythmTree::setVoiceVelocityHigh : RhythmTree::setVoiceVelocityLow) (rhythm, voice, value, nullptr);
        auto& cell = engine.rhythmBindings->rhythmVoices_[(size_t) voice];
        (high ? cell.velocityHigh : cell.velocityLow).exchange (value);
    }
    return true;
}

bool OstrelEngine::setRhythmVoiceVelocityLow (int voice, int velocity)
{
    return storeVelocityBound (*this, voice, velocity, false);
}

bool OstrelEngine::setRhythmVoiceVelocityHigh (int voice, int velocity)
{
    return storeVelocityBound (*this, voice, velocity, true);
}

void OstrelEngine::setRhythmChannel (int channel)
{
    const int value = juce::jlimit (0, 16, channel);
    if (auto* settings = globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::rhythmChannel.name, value);

    if (auto rhythm = rhythmTree(); rhythm.isValid())
    {
        rhythm.setProperty (ids::rhythmChannel, value, nullptr);
        rhythmBindings->liveRhythmChannel_.exchange (value);
        refreshChannelMask (-1);
    }
}
