#include "Utility/EngineLayout.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <mutex>

// The linker's bounds of the records' section; weak, so that a binary with no record links.
extern "C" const ostrel::detail::EngineLayoutRecord __start_ostrel_engine_layouts[] __attribute__ ((weak, visibility ("hidden")));
extern "C" const ostrel::detail::EngineLayoutRecord __stop_ostrel_engine_layouts[] __attribute__ ((weak, visibility ("hidden")));

namespace ostrel::detail
{
namespace
{
struct LayoutRecord
{
    juce::CriticalSection lock;
    bool recorded = false;
    EngineLayout first;
    juce::String firstFile;
};

LayoutRecord& layoutRecord()
{
    static LayoutRecord record;
    return record;
}

std::string describe (const juce::String& file, const EngineLayout& layout)
{
    return "  " + file.toStdString() + ": size " + std::to_string ((std::int32_t) layout.size) + ", apvts +"
         + std::to_string ((std::int32_t) layout.apvtsOffset) + ", variants +"
         + std::to_string ((std::int32_t) layout.variantsOffset);
}
} // namespace

void checkEngineLayout (const char* file, EngineLayout layout)
{
    auto& record = layoutRecord();
    const juce::ScopedLock lock (record.lock);
    const juce::String path = file != nullptr ? juce::String (file) : juce::String ("?");

    if (! record.recorded)
    {
        record.first = layout;
        record.firstFile = path;
        record.recorded = true;
        return;
    }

    if (layout.size == record.first.size && layout.apvtsOffset == record.first.apvtsOffset
        && layout.variantsOffset == record.first.variantsOffset)
        return;

    std::cerr << "OSTREL LAYOUT MISMATCH - this binary contains two different OstrelEngine layouts, which means some "
                 "objects were compiled against a different version of Ostrel.h. It will read garbage through member "
                 "offsets. Rebuild clean."
              << "\n" << std::flush;
    std::cerr << describe (record.firstFile, record.first) << "\n" << std::flush;
    std::cerr << describe (path, layout) << "\n" << std::flush;
}

std::span<const EngineLayoutRecord> recordedEngineLayouts() noexcept
{
    if (__start_ostrel_engine_layouts == nullptr || __stop_ostrel_engine_layouts == nullptr)
        return {};
    return { __start_ostrel_engine_layouts, __stop_ostrel_engine_layouts };
}

void checkRecordedEngineLayouts()
{
    static std::once_flag checked;
    std::call_once (checked, []
    {
        for (const auto& record : recordedEngineLayouts())
            checkEngineLayout (record.file, record.layout);
    });
}
} // namespace ostrel::detail
