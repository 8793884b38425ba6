// The editor's verdict on files dragged over the window, which JUCE asks again on every pointer
// move: on a 100 MB document, a 60 MB one that starts as ours, a 100 MB file named as MIDI, and
// all three at once. The aim is 5 ms for the 100 MB file. The large files are sparse, so they
// cost no disk.

#include "OstrelEditor.h"
#include "OstrelProcessor.h"
#include "UniqueTempFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace editor_drop_bench
{
constexpr std::uintmax_t megabyte = 1024 * 1024;

/** A file that starts with the text and is then zeros up to the size. */
juce::File sparseFile (const juce::File& folder, const juce::String& name, const juce::String& start, std::uintmax_t size)
{
    auto file = folder.getChildFile (name);
    file.replaceWithText (start, false, false, nullptr);
    std::filesystem::resize_file (file.getFullPathName().toStdString(), size);
    return file;
}

struct DropFiles
{
    DropFiles()
    {
        folder.createDirectory();
        const juce::String ownStart ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ostrel><melodic><pattern steps=\"16\">");
        huge = sparseFile (folder, "Huge.ost", ownStart, 100 * megabyte).getFullPathName();
        large = sparseFile (folder, "Large.ost", ownStart, 60 * megabyte).getFullPathName();
        midi = sparseFile (folder, "Long.mid", "MThd", 100 * megabyte).getFullPathName();
    }
    ~DropFiles() { folder.deleteRecursively(); }

    juce::File folder = testfolders::uniqueTempFolder ("ostrel-drop-bench-");
    juce::String huge, large, midi;
};

void dragVerdict (benchmark::State& state, juce::StringArray (*paths) (const DropFiles&), bool expected)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const DropFiles files;
    auto processor = std::make_unique<OstrelProcessor>();
    processor->engine.state.removeProperty ("virgin", nullptr);
    auto editor = std::make_unique<OstrelEditor> (processor->engine);
    const auto dropped = paths (files);

    if (editor->isInterestedInFileDrag (dropped) != expected)
    {
        state.SkipWithError ("unexpected verdict");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (editor->isInterestedInFileDrag (dropped));
    editor.reset();
    processor.reset();
}

void hugeDocument (benchmark::State& state)
{
    dragVerdict (state, [] (const DropFiles& f) { return juce::StringArray (f.huge); }, false);
}
BENCHMARK (hugeDocument)->Unit (benchmark::kMicrosecond);

void largeDocumentThatStartsAsOurs (benchmark::State& state)
{
    dragVerdict (state, [] (const DropFiles& f) { return juce::StringArray (f.large); }, true);
}
BENCHMARK (largeDocumentThatStartsAsOurs)->Unit (benchmark::kMicrosecond);

void hugeFileNamedAsMidi (benchmark::State& state)
{
    dragVerdict (state, [] (const DropFiles& f) { return juce::StringArray (f.midi); }, true);
}
BENCHMARK (hugeFileNamedAsMidi)->Unit (benchmark::kMicrosecond);

void allThreeAtOnce (benchmark::State& state)
{
    dragVerdict (state, [] (const DropFiles& f) { return juce::StringArray (f.midi, f.large, f.huge); }, false);
}
BENCHMARK (allThreeAtOnce)->Unit (benchmark::kMicrosecond);
} // namespace editor_drop_bench
