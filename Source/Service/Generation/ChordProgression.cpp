#include "Service/Generation/ChordProgression.h"

#include "Sequencer/LaneArithmetic.h"
#include "Service/State/ChordPattern.h"
#include "Utility/JsonProperty.h"
#include "Utility/ParameterLayout.h"
#include "Utility/PropertyRemoval.h"

#include <algorithm>

namespace Service
{
namespace
{
const juce::Identifier stepId { "step" }, keyId { "key" }, octaveId { "octave" }, inversionId { "inversion" },
    holdId { "hold" }, muteId { "mute" }, lockId { "lock" }, intervalsId { "intervals" }, accentId { "accent" },
    slideId { "slide" }, coupleId { "couple" }, seedId { "seed" }, valueId { "value" };

constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;
constexpr int deviationValueCount = 2048;

std::uint64_t mix (std::uint64_t z) noexcept { return ostrel::laneMath::splitMix64Finalise (z); }
double unit (std::uint64_t z) noexcept { return ostrel::laneMath::unitInterval (mix (z)); }

int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    const auto* v = tree.getPropertyPointer (name);
    if (v == nullptr)
        return fallback;
    const auto d = (double) *v;
    return std::isfinite (d) ? (int) std::clamp (d, -1.0e9, 1.0e9) : fallback;
}

bool readFlag (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return (bool) tree.getProperty (name, false);
}

/** The scale a run walks: "CHORD:SCALE" when it names one of the scales 1 to 36, else the
    genre's own (0, "Chromatic", and 37, the live custom row, are never picked that way). */
int chosenScale (const ChordProgressionRequest& request) noexcept
{
    constexpr int firstPickable = 1, lastPickable = 36;
    return request.scaleParameter >= firstPickable && request.scaleParameter <= lastPickable ? request.scaleParameter
                                                                                              : std::clamp (request.genreScale, 0, scaleCount - 1);
}

bool isMinorShape (const ostrel::ChordShape& s) noexcept
{
    return s.count >= 1 && s.intervals[0] < 4;
}

juce::String numeral (int degree, const ostrel::ChordShape& shape)
{
    static const char* const numerals[12] = { "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII" };
    juce::String text (numerals[std::min (degree, 11)]);
    const bool minor = isMinorShape (shape);
    if (minor)
        text = text.toLowerCase();
    const int second = shape.count >= 2 ? shape.intervals[1] : 7;
    if (second == 6)
        text << "o";
    else if (! minor && second == 8)
        text << "+";
    return text;
}

juce::String chordName (int note, const ostrel::ChordShape& shape)
{
    char suffix[Utility::chordSymbolCapacity];
    Utility::chordSymbolSuffix (shape, suffix);
    return ostrel::noteNames()[((note % 12) + 12) % 12] + juce::String (suffix);
}

juce::String counted (int n, const char* one, const char* many)
{
    return juce::String (n) + (n == 1 ? one : many);
}

struct Block
{
    int first = 0, length = 1;
};

/** Blocks for the story and report: a sounding record that is first or not held starts one;
    held, sounding records after it extend it; muted records are rests. */
std::vector<Block> soundingBlocks (const std::vector<ChordGenStep>& records, int& rests)
{
    std::vector<Block> blocks;
    rests = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        const auto& r = records[i];
        if (r.mute != 0)
        {
            ++rests;
            continue;
        }
        if (i == 0 || r.held == 0 || blocks.empty())
            blocks.push_back ({ (int) i, 1 });
        else if (records[i - 1].mute == 0)
            ++blocks.back().length;
        else
            blocks.push_back ({ (int) i, 1 });
    }
    return blocks;
}

void applyFormLayers (ChordProgression& result, const ChordProgressionRequest& request)
{
    auto* layers = request.formState.isObject() ? Utility::findProperty (request.formState, "layers") : nullptr;
    if (layers == nullptr || ! layers->isObject())
        return;

    auto& records = result.records;
    std::vector<Block> blocks;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (i == 0 || records[i].held == 0)
            blocks.push_back ({ (int) i, 1 });
        else
            ++blocks.back().length;
    }

    const auto seed = (std::uint64_t) request.seed;
    const auto hasLock = [&] (const Block& b)
    {
        if (! result.anchored)
            return false;
        for (int i = b.first; i < b.first + b.length; ++i)
            if (result.locks[(size_t) i] == 1)
                return true;
        return false;
    };
    const auto mute = [&] (const Block& b)
    {
        if (hasLock (b))
            return;
        for (int i = b.first; i < b.first + b.length; ++i)
            records[(size_t) i].mute = 1;
    };

    if (auto* chord = Utility::findProperty (*layers, "chord"))
    {
        if (chord->isBool())
        {
            if (! (bool) *chord)
                for (auto& b : blocks)
                    mute (b);
        }
        else if (Utility::isNumber (*chord))
        {
            const auto p = std::clamp ((double) *chord, 0.0, 1.0);
            for (size_t b = 0; b < blocks.size(); ++b)
                if (chordLayerDraw (1, seed, (int) b) >= p)
                    mute (blocks[b]);
        }
        else if (chord->isString())
        {
            const auto text = chord->toString();
            for (size_t b = 0; b < blocks.size(); ++b)
                if ((text == "half" && b % 2 == 1) || (text == "thin" && b >= 1 && chordLayerDraw (2, seed, (int) b) < 0.5))
                    mute (blocks[b]);
        }
    }

    auto* intensity = Utility::findProperty (*layers, "intensity");
    if (intensity == nullptr || ! intensity->isArray() || intensity->size() < 2
        || ! Utility::isNumber ((*intensity)[0]) || ! Utility::isNumber ((*intensity)[1]))
        return;

    const auto from = std::clamp ((double) (*intensity)[0], 0.0, 1.0);
    const auto to = std::clamp ((double) (*intensity)[1], 0.0, 1.0);
    const auto count = (int) blocks.size();
    for (int b = 0; b < count; ++b)
    {
        const auto& block = blocks[(size_t) b];
        if (records[(size_t) block.first].mute != 0 || hasLock (block))
            continue;
        const auto t = count < 2 ? 0.5 : (double) b / (count - 1);
        const auto level = from + (to - from) * t;
        const auto p = std::max (0.0, (level - 0.7) / 0.3) * 0.5;
        if (p > 0.0 && chordLayerDraw (3, seed, b) < p)
            records[(size_t) block.first].accent = 1;
    }
}

void composeStoryAndReport (ChordProgression& result, const ChordProgressionRequest& request)
{
    const auto& records = result.records;
    int rests = 0;
    const auto blocks = soundingBlocks (records, rests);
    int outside = 0, colour = 0, bare = 0, inverted = 0, locked = 0, changes = 0;

    const auto genreName = result.genreName.isNotEmpty() ? result.genreName : request.genreName;
    const auto scaleMode = std::clamp (request.genreScale, 0, 37);
    const auto& notes = ostrel::noteNames();

    juce::StringArray chordTexts;
    juce::Array<juce::var> blockObjects;
    int previousRoot = -1;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const auto& block = blocks[b];
        const auto& r = records[(size_t) block.first];
        const bool isLocked = result.anchored && result.locks[(size_t) block.first] == 1;
        outside += r.degree == -1;
        colour += r.shape.count > 2;
        bare += r.shape.count < 2;
        inverted += r.inversion > 0;
        locked += isLocked;
        const auto rootClass = ((r.note % 12) + 12) % 12;
        if (b > 0 && rootClass != previousRoot)
            ++changes;
        previousRoot = rootClass;

        juce::String text;
        if (r.degree >= 0)
            text << numeral (r.degree, r.shape) << " ";
        else if (r.degree == -1)
            text << "(outside) ";
        text << chordName (r.note, r.shape);
        if (r.inversion == 1)
            text << " 1st inv";
        else if (r.inversion == 2)
            text << " 2nd inv";
        else if (r.inversion >= 3)
            text << " 3rd inv";
        if (block.length > 1)
            text << " x" << block.length;
        if (isLocked)
            text << " [locked]";
        chordTexts.add (text);

        auto* object = new juce::DynamicObject();
        object->setProperty ("step", block.first);
        object->setProperty ("length", block.length);
        object->setProperty ("root", rootClass);
        object->setProperty ("octave", r.note / 12 - 2);
        object->setProperty ("name", chordName (r.note, r.shape));
        if (r.degree == -1)
            object->setProperty ("outsideKey", true);
        else if (r.degree >= 0)
        {
            object->setProperty ("degree", r.degree);
            object->setProperty ("numeral", numeral (r.degree, r.shape));
        }
        object->setProperty ("intervals", ostrel::formatIntervals (r.shape));
        object->setProperty ("tones", r.shape.count + 1);
        object->setProperty ("inversion", r.inversion);
        if (isLocked)
            object->setProperty ("locked", true);
        blockObjects.add (juce::var (object));
    }

    juce::String story;
    story << genreName;
    if (request.flavour.isNotEmpty())
        story << ", flavour " << request.flavourDisplayName;
    const auto key = std::clamp (request.key, 0, 11);
    story << ", " << notes[key] << " " << ostrel::scaleNames()[scaleMode] << ", " << (int) records.size()
          << " steps, seed " << juce::String (request.seed) << ", " << result.source << ".";
    if (! chordTexts.isEmpty())
        story << " Progression: " << chordTexts.joinIntoString (" - ") << ".";

    juce::StringArray remarks;
    if (outside > 0)
        remarks.add (counted (outside, " chord steps outside the key (a substitution)", " chords step outside the key (substitutions)"));
    if (colour > 0)
        remarks.add (counted (colour, " chord carries colour tones", " chords carry colour tones (7ths and up)"));
    if (bare > 0)
        remarks.add (counted (bare, " bare fifth", " bare fifths"));
    if (inverted > 0)
        remarks.add (counted (inverted, " inverted for voice leading", " inverted for voice leading"));
    if (locked > 0)
        remarks.add (juce::String (locked) + " locked " + (locked == 1 ? "block kept" : "blocks kept")
                     + ", the walk re-anchored around " + (locked == 1 ? "it" : "them"));
    if (rests > 0)
        remarks.add (counted (rests, " rest step", " rest steps"));
    if (! remarks.isEmpty())
    {
        for (auto& remark : remarks)
            remark = remark.substring (0, 1).toUpperCase() + remark.substring (1);
        story << " " << remarks.joinIntoString (", ") << ".";
    }
    result.story = story;

    auto* report = new juce::DynamicObject();
    report->setProperty ("sequencer", "chord");
    report->setProperty ("style", request.chordStyleId);
    report->setProperty ("genre", genreName);
    if (result.section.isNotEmpty())
        report->setProperty ("section", result.section);
    report->setProperty ("flavour", request.flavour);
    report->setProperty ("source", result.source);
    report->setProperty ("seed", (juce::int64) request.seed);
    report->setProperty ("rootKey", key);
    report->setProperty ("scaleMode", scaleMode);
    report->setProperty ("steps", (int) records.size());
    report->setProperty ("blocks", blockObjects);
    report->setProperty ("chords", (int) blocks.size());
    report->setProperty ("changes", changes);
    report->setProperty ("outsideKey", outside);
    report->setProperty ("colourTones", colour);
    report->setProperty ("bareFifths", bare);
    report->setProperty ("inverted", inverted);
    report->setProperty ("locked", locked);
    report->setProperty ("rests", rests);
    result.report = juce::JSON::toString (juce::var (report), true);
}
} // namespace

const std::array<const char*, 6>& chordDeviationLaneIds()
{
    static const std::array<const char*, 6> ids { "bright", "add7", "drop5", "invert", "octave", "retrig" };
    return ids;
}

double chordLayerDraw (int which, std::uint64_t seed, int block) noexcept
{
    constexpr std::uint64_t tail = 0x8d12e6b76c84d11ull;
    const auto b = (std::uint64_t) (std::int64_t) block;
    switch (which)
    {
        case 1: return unit (mix (mix (seed - 0x45cd986db502c96full) + 0x538454127b096493ull + b * golden) + tail);
        case 2: return unit (mix (mix (seed + 0x5869e14bca47b2a6ull) + (b + 7) * golden) + tail);
        default: return unit (mix (mix (seed - 0x95ea4fab66dd145ull) + b * golden + 0x538454127b096493ull) + tail);
    }
}

std::array<int, 2048> chordDeviationValues (std::int64_t seed)
{
    std::array<int, deviationValueCount> values {};
    juce::Random random (seed);
    for (auto& v : values)
        v = random.nextInt (100) + 1;
    return values;
}

ChordProgression composeChordProgression (const ChordProgressionRequest& request, juce::Random& random)
{
    ChordProgression result;
    const auto steps = std::clamp (request.steps, 1, chordWalkMaxSlots);
    const auto key = std::clamp (request.key, 0, 11);
    result.trainedRun = request.trained;
    result.lockedSteps.resize ((size_t) chordWalkMaxSlots);

    // Locked blocks: a locked step that sounds, and the holds that continue it.
    ChordWalkSlot input[chordWalkMaxSlots] {};
    const auto existing = std::min (steps, request.pattern.isValid() ? request.pattern.getNumChildren() : 0);
    bool previousLocked = false;
    for (int i = 0; i < existing; ++i)
    {
        const auto step = request.pattern.getChild (i);
        const bool held = readFlag (step, holdId);
        const bool isLocked = (held && previousLocked) || (! held && ! readFlag (step, muteId) && readFlag (step, lockId));
        if (isLocked)
        {
            result.locks[(size_t) i] = 1;
            result.lockedSteps[(size_t) i] = step.createCopy();
            auto& slot = input[i];
            slot.root = std::clamp (readInt (step, keyId, 0) + 12 * readInt (step, octaveId, 2) + 24, 0, 127);
            slot.degree = 0;
            slot.shape = Service::parseIntervalText (step.getProperty (intervalsId).toString());
            slot.inversion = readInt (step, inversionId, 0);
            slot.octave = 0;
            slot.held = held ? 1 : 0;
            result.anchored = true;
        }
        previousLocked = isLocked;
    }

    if (request.trained)
    {
        result.records = sampleChordModel (request.modelFile, steps, key, std::clamp (request.temperature, 1.0f, 5.0f), random);
        if (! result.records.empty())
        {
            result.genreName = request.modelGenreName;
            result.source = "trained";
        }
    }

    if (result.records.empty())
    {
        auto params = request.walk;
        params.slotCount = steps;
        params.seed = (std::uint64_t) request.seed;
        params.key = key;
        if (request.genre >= 0 && request.genreInTable)
        {
            params.scale = (std::uint32_t) chosenScale (request);
            result.genreName = request.genreName;
            result.section = request.section;
        }

        ChordWalkSlot out[chordWalkMaxSlots];
        const auto count = walkChordProgression (params, *request.scales, out, result.anchored ? result.locks.data() : nullptr,
                                                 result.anchored ? input : nullptr);
        for (int k = 0; k < count; ++k)
        {
            ChordGenStep r;
            r.note = std::clamp (out[k].root + 12 * out[k].octave, 0, 127);
            r.shape = out[k].shape;
            r.inversion = out[k].inversion;
            r.held = out[k].held;
            r.degree = out[k].degree;
            result.records.push_back (r);
        }
        if (result.section.isNotEmpty() && ! result.records.empty())
            applyFormLayers (result, request);
        result.source = "algorithmic";
    }

    if (result.records.empty())
        return result;

    result.genScale = chosenScale (request);
    composeStoryAndReport (result, request);
    return result;
}

void writeChordProgression (juce::ValueTree pattern, const ChordProgression& progression, const ChordProgressionRequest& request,
                            juce::UndoManager* undo)
{
    if (! pattern.isValid() || progression.records.empty())
        return;

    for (int i = pattern.getNumChildren(); --i >= 0;)
        pattern.removeChild (i, undo);
    pattern.removeAllProperties (undo);

    pattern.setProperty ("steps", (int) progression.records.size(), undo);
    pattern.setProperty ("generated", juce::Time::currentTimeMillis(), undo);
    pattern.setProperty ("source", progression.source, undo);
    pattern.setProperty ("story", progression.story, undo);
    pattern.setProperty ("report", progression.report, undo);
    pattern.setProperty ("genSeed", (juce::int64) request.seed, undo);
    pattern.setProperty ("rootKey", std::clamp (request.key, 0, 11), undo);
    pattern.setProperty ("genScale", progression.genScale, undo);
    if (progression.genreName.isNotEmpty())
        pattern.setProperty ("name", progression.genreName, undo);

    for (size_t i = 0; i < progression.records.size(); ++i)
    {
        if (i < progression.lockedSteps.size() && progression.locks[i] == 1 && progression.lockedSteps[i].isValid())
        {
            pattern.appendChild (progression.lockedSteps[i].createCopy(), undo);
            continue;
        }

        const auto& r = progression.records[i];
        juce::ValueTree step (stepId);
        if (r.mute != 0)
        {
            step.setProperty (muteId, 1, nullptr);
        }
        else
        {
            step.setProperty (keyId, r.note % 12, nullptr);
            step.setProperty (octaveId, r.note / 12 - 2, nullptr);
            if (r.inversion != 0)
                step.setProperty (inversionId, r.inversion, nullptr);
            if (r.held != 0)
                step.setProperty (holdId, 1, nullptr);
            if (r.accent != 0)
                step.setProperty (accentId, r.accent, nullptr);
            if (r.slide != 0)
                step.setProperty (slideId, r.slide, nullptr);
            if (request.chordCouple != 0 && r.held == 0)
                step.setProperty (coupleId, request.chordCouple, nullptr);
            ostrel::writeStepIntervals (step, r.shape, nullptr);
        }
        // The step is filled before it is attached: attaching it is the one undoable change.
        pattern.appendChild (step, undo);
    }

    ostrel::normaliseChordHolds (pattern, undo);
    pattern.setProperty ("generatedBy", progression.trainedRun ? 1 : 0, undo);
}

void redrawChordDeviationLanes (juce::ValueTree root, std::int64_t seed, int stepCount, const std::array<int, 6>& iterations,
                                juce::UndoManager* undo)
{
    for (int lane = 0; lane < 6; ++lane)
    {
        auto tree = ostrel::getOrCreateChordDeviationLane (root, chordDeviationLaneIds()[(size_t) lane], undo);
        if (! tree.isValid())
            return;

        auto laneSeed = (std::int64_t) (double) tree.getProperty (seedId, 0);
        if (laneSeed < 1)
        {
            const auto state = (std::uint64_t) (lane + 1) * 7919u + (std::uint64_t) seed;
            const auto v = (std::uint32_t) ((state * 0x5DEECE66Dull + 11u) >> 16);
            laneSeed = (std::int64_t) (((std::uint64_t) v * 0x3FFFFFFFull) >> 32) + 1;
        }
        tree.setProperty (seedId, (juce::int64) laneSeed, undo);

        ostrel::resizeLaneSteps (tree, std::clamp (std::clamp (iterations[(size_t) lane], 1, 16) * stepCount, 0, deviationValueCount), undo);
        const auto values = chordDeviationValues (laneSeed);
        for (int j = 0; j < tree.getNumChildren() && j < deviationValueCount; ++j)
            tree.getChild (j).setProperty (valueId, values[(size_t) j], undo);
    }
}

//==============================================================================
std::optional<ChordBlockRedraw> redrawChordBlock (const juce::ValueTree& pattern, int step, ChordWalkParams params, int defaultScale,
                                                  const ScaleTable& scales, juce::Random& random)
{
    if (! pattern.isValid() || step < 0 || step >= pattern.getNumChildren())
        return std::nullopt;
    const auto [first, length] = ostrel::chordBlockBounds (pattern, step);
    if (length < 1 || first != step)
        return std::nullopt;

    params.slotCount = std::clamp (pattern.getNumChildren(), 1, chordWalkMaxSlots);
    params.scale = (std::uint32_t) std::clamp (readInt (pattern, "genScale", defaultScale), 0, 37);
    params.key = std::clamp (readInt (pattern, "rootKey", 0), 0, 11);

    std::uint8_t locks[chordWalkMaxSlots] {};
    ChordWalkSlot input[chordWalkMaxSlots] {};
    for (int i = 0; i < params.slotCount; ++i)
    {
        if (i >= first && i < first + length)
            continue;
        locks[i] = 1;
        const auto s = pattern.getChild (i);
        if (s.isValid() && ! readFlag (s, muteId) && s.hasProperty (keyId))
        {
            input[i].root = std::clamp (readInt (s, keyId, 0) + 12 * readInt (s, octaveId, 2) + 24, 0, 127);
            input[i].degree = 0;
            input[i].shape = Service::parseIntervalText (s.getProperty (intervalsId).toString());
            input[i].inversion = readInt (s, inversionId, 0);
            input[i].held = readFlag (s, holdId) ? 1 : 0;
        }
        else
        {
            input[i] = ChordWalkSlot();
            input[i].root = 0;
            input[i].degree = -2;
        }
    }

    const auto head = pattern.getChild (step);
    const auto oldRoot = readInt (head, keyId, 0);
    const auto oldShape = Service::parseIntervalText (head.getProperty (intervalsId).toString());

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        params.seed = (std::uint64_t) (random.nextInt (0x3FFFFFFF) + 1);
        ChordWalkSlot out[chordWalkMaxSlots];
        if (walkChordProgression (params, scales, out, locks, input) <= step)
            return std::nullopt;

        const auto note = std::clamp (out[step].root + 12 * out[step].octave, 0, 127);
        const auto rootClass = note % 12;
        if (rootClass == oldRoot && ostrel::sameShape (out[step].shape, oldShape))
            continue;

        ChordBlockRedraw redraw;
        redraw.step = step;
        redraw.rootClass = rootClass;
        redraw.octave = note / 12 - 2;
        redraw.inversion = out[step].inversion;
        redraw.shape = out[step].shape;
        return redraw;
    }
    return std::nullopt;
}

void writeChordBlockRedraw (juce::ValueTree pattern, const ChordBlockRedraw& redraw, juce::UndoManager* undo)
{
    auto step = pattern.getChild (redraw.step);
    if (! step.isValid())
        return;
    step.setProperty (keyId, redraw.rootClass, undo);
    step.setProperty (octaveId, redraw.octave, undo);
    if (redraw.inversion != 0)
        step.setProperty (inversionId, redraw.inversion, undo);
    else
        ostrel::removePropertyInPlace (step, inversionId, undo);
    ostrel::writeStepIntervals (step, redraw.shape, undo);
}
} // namespace Service
