// What the trained models and the chord generator cost on the message thread: loading each
// model file, and one generation per generator on 128 steps, request to written pattern (the
// aim is one editor frame, 16 ms).

#include "Service/Generation/ChordGenres.h"
#include "Service/State/ChordPattern.h"
#include "Service/Generation/ChordProgression.h"
#include "Service/Generation/RhythmModel.h"
#include "Service/Generation/TrainedParts.h"
#include "TrainedRhythmTree.h"
#include "Service/State/RhythmTree.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File resource (const juce::String& name)
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources").getChildFile (name);
}

const char* const rhythmFiles[] = { "Rhythm-A.bin", "Rhythm-B.bin", "Rhythm-C.bin", "Rhythm-D.bin", "Rhythm-X.bin" };

void rhythmModelLoad (benchmark::State& state)
{
    const auto file = resource (rhythmFiles[state.range (0)]);
    state.SetLabel (file.getFileName().toStdString());
    for (auto _ : state)
    {
        Service::RhythmModel model;
        benchmark::DoNotOptimize (model.load (file));
    }
}
BENCHMARK (rhythmModelLoad)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);

/** A character model is never loaded whole: opening it is reading and checking its header. */
void characterModelOpen (benchmark::State& state)
{
    const auto file = state.range (0) < 12 ? Service::chordModelFile (0).getSiblingFile ("Chord-" + Service::chordModelNames()[(int) state.range (0)] + ".bin")
                                           : resource ("A.bin");
    state.SetLabel (file.getFileName().toStdString());
    for (auto _ : state)
    {
        juce::FileInputStream in (file);
        Service::ModelFileHeader header;
        benchmark::DoNotOptimize (Service::readModelHeader (in, header, "bench"));
    }
}
BENCHMARK (characterModelOpen)->Arg (0)->Arg (7)->Arg (12)->Unit (benchmark::kMicrosecond);

juce::ValueTree rhythmTree (int steps)
{
    return trainedrhythm::defaultLayout (steps);
}

/** The whole trained rhythm part: load the model, draw 21 voices and the accent lane, write them
    through the undo manager. */
void trainedRhythm128 (benchmark::State& state)
{
    juce::UndoManager undo;
    auto rhythm = rhythmTree (128);
    juce::Random random (1);
    for (auto _ : state)
    {
        Service::RhythmModel model;
        model.load (resource ("Rhythm-A.bin"));
        undo.beginNewTransaction();
        Service::writeTrainedRhythm (rhythm, model, model.styleIndex ("all"), 128, random, 1.0f, &undo);
        Service::markTrainedRhythm (rhythm, "all", 1.0f, &undo);
        undo.clearUndoHistory();
    }
}
BENCHMARK (trainedRhythm128)->Unit (benchmark::kMillisecond);

void trainedMelodic128 (benchmark::State& state)
{
    juce::UndoManager undo;
    juce::ValueTree side ("pattern");
    std::uint64_t seed = 1;
    for (auto _ : state)
    {
        std::vector<Service::MelodicModelStep> records;
        juce::String name;
        Service::sampleMelodicModel (1, 128, records, name, seed++, 1.0f);
        undo.beginNewTransaction();
        Service::writeTrainedMelodicSide (side, records, name, 1.0f, (std::int64_t) seed, {}, &undo);
        undo.clearUndoHistory();
    }
}
BENCHMARK (trainedMelodic128)->Unit (benchmark::kMillisecond);

/** A chord progression of 128 steps, walked (0) or sampled from the genre's model (1), composed
    and written with its deviation lanes. */
void chordProgression128 (benchmark::State& state)
{
    const auto& block = Service::StyleLoader::bakedBlock (7);
    const Service::ChordRuleTables tables (block);
    juce::UndoManager undo;
    juce::ValueTree root ("Ostrel");
    juce::Random random (1);
    std::int64_t seed = 1;
    for (auto _ : state)
    {
        Service::ChordProgressionRequest request;
        request.steps = 128;
        request.seed = seed++;
        request.genre = 7;
        request.genreName = "Jazz";
        request.genreScale = block.scaleIndex;
        Service::setGenreDials (request.walk, block);
        tables.applyTo (request.walk);
        request.trained = state.range (0) == 1;
        request.modelFile = resource ("Chord-Jazz.bin");
        request.modelGenreName = "Jazz";
        undo.beginNewTransaction();
        auto pattern = ostrel::getOrCreateChordPattern (root, &undo);
        request.pattern = pattern;
        const auto progression = Service::composeChordProgression (request, random);
        Service::writeChordProgression (pattern, progression, request, &undo);
        Service::redrawChordDeviationLanes (root, request.seed, 128, { 1, 1, 1, 1, 1, 1 }, &undo);
        undo.clearUndoHistory();
    }
}
BENCHMARK (chordProgression128)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** The walk alone: 128 slots. */
void chordWalk128 (benchmark::State& state)
{
    Service::ChordWalkParams params;
    params.slotCount = 128;
    Service::ChordWalkSlot out[128];
    for (auto _ : state)
    {
        ++params.seed;
        benchmark::DoNotOptimize (Service::walkChordProgression (params, Service::ChordBindings::scaleMaps_, out, nullptr, nullptr));
    }
}
BENCHMARK (chordWalk128)->Unit (benchmark::kMicrosecond);
} // namespace
