// The manual panel's costs on the message thread: reading the table of contents from the page's
// text (the shipped page, and a long page of 400 headings in 1 MB), reading a replaced page of
// 10 MB with stray bytes from the disk, and one keystroke of the search (narrowing the headings
// and working out the highlights of the rows shown).

#include "Gui/Panels/Side/ManualPanel.h"

#include <benchmark/benchmark.h>

namespace manual_panel_bench
{
juce::String shippedPage()
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources/manual/MANUAL.html").loadFileAsString();
}

juce::String longPage()
{
    juce::String page ("<html><body>");
    const juce::String paragraph = juce::String::repeatedString ("<p>Lorem ipsum <b>dolor</b> &amp; sit amet.</p>\n", 50);
    for (int i = 0; i < 400; ++i)
        page << "<h" << (1 + i % 3) << " id=\"h" << i << "\">Drum machine &amp; chapter " << i << " \xc3\xa9t\xc3\xa9</h"
             << (1 + i % 3) << ">\n" << paragraph;
    return page + "</body></html>";
}

void manualTableOfContentsShipped (benchmark::State& state)
{
    const auto page = shippedPage();
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::ManualPanel::extractHeadings (page));
}
BENCHMARK (manualTableOfContentsShipped)->Unit (benchmark::kMicrosecond);

void manualTableOfContentsLong (benchmark::State& state)
{
    const auto page = longPage();
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::ManualPanel::extractHeadings (page));
    state.counters["bytes"] = (double) page.getNumBytesAsUTF8();
}
BENCHMARK (manualTableOfContentsLong)->Unit (benchmark::kMicrosecond);

void manualReplacedPageRead (benchmark::State& state)
{
    // Bytes that begin no character near the start, a NUL, 10 MB of text and an unterminated
    // heading at the end: the page is read and listed once per iteration, from the disk.
    juce::MemoryOutputStream bytes;
    bytes << "<h1 id=\"top\">Top</h1><h2 id=\"bad\">Bad \xff\xfe bytes</h2>";
    bytes.writeByte (0);
    const juce::String filler = juce::String::repeatedString ("<p>Lorem &bogus; ipsum <b>dolor</b></p>\n", 1000);
    while (bytes.getDataSize() < 10u * 1024u * 1024u)
        bytes << filler;
    bytes << "<h2 id=\"never\">Unterminated";
    const juce::TemporaryFile file (".html");
    file.getFile().replaceWithData (bytes.getData(), bytes.getDataSize());
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::ManualPanel::extractHeadings (Gui::ManualPanel::readPageText (file.getFile())));
    state.counters["bytes"] = (double) bytes.getDataSize();
}
BENCHMARK (manualReplacedPageRead)->Unit (benchmark::kMillisecond);

void manualFilterKeystroke (benchmark::State& state, const juce::String& page, const char* query)
{
    const auto headings = Gui::ManualPanel::extractHeadings (page);
    const juce::String search (juce::CharPointer_UTF8 { query });
    for (auto _ : state)
    {
        const auto rows = Gui::ManualPanel::filterHeadings (headings, search);
        // The rows the list shows draw their highlights: a side panel shows about 30.
        for (size_t i = 0; i < rows.size() && i < 30; ++i)
            benchmark::DoNotOptimize (Gui::ManualPanel::highlightRanges (headings[(size_t) rows[i]].text, search));
        benchmark::DoNotOptimize (rows);
    }
    state.counters["headings"] = (double) headings.size();
}
BENCHMARK_CAPTURE (manualFilterKeystroke, shipped, shippedPage(), "drum mach")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (manualFilterKeystroke, long400, longPage(), "drum ch")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (manualFilterKeystroke, long400Joined, longPage(), "drummachine")->Unit (benchmark::kMicrosecond);
} // namespace manual_panel_bench
