#include "Utility/TreeCopy.h"
#include "Utility/UsableCores.h"

#include <atomic>
#include <exception>
#include <thread>

namespace Utility
{
namespace treecopy
{
/** One child of a source, copied by whichever thread takes it first. */
struct CopyUnit
{
    juce::ValueTree source, copy;
};

/** A cheap measure of a child's size: itself, its children and theirs. */
int shallowWeight (const juce::ValueTree& node)
{
    const auto count = node.getNumChildren();
    int weight = 1 + count;
    for (int i = 0; i < count; ++i)
        weight += node.getChild (i).getNumChildren();
    return weight;
}

/** Copies every unit, the calling thread and up to `helpers` others taking them in turn. */
void copyUnits (std::vector<CopyUnit>& units, int helpers)
{
    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::exception_ptr failure;
    std::atomic_flag failureTaken = ATOMIC_FLAG_INIT;

    const auto work = [&]
    {
        try
        {
            for (auto i = next.fetch_add (1); i < units.size() && ! failed.load(); i = next.fetch_add (1))
                units[i].copy = units[i].source.createCopy();
        }
        catch (...)
        {
            if (! failureTaken.test_and_set())
                failure = std::current_exception();
            failed.store (true);
        }
    };

    std::vector<std::thread> threads;
    try
    {
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back (work);
    }
    catch (...)
    {
        // No thread to be had: the threads started (or this one alone) do the work.
    }

    work();
    for (auto& thread : threads)
        thread.join();

    if (failure != nullptr)
        std::rethrow_exception (failure);
}
} // namespace treecopy

void copyTreesInto (const std::vector<juce::ValueTree>& sources, const PlaceCopy& place, int spreadFromNodes)
{
    // Which sources are split at their children, and how much there is to copy.
    std::vector<bool> split (sources.size(), false);
    std::vector<treecopy::CopyUnit> units;
    int total = 0;

    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& source = sources[i];
        const auto count = source.getNumChildren();
        total += 1;

        for (int c = 0; c < count; ++c)
        {
            auto child = source.getChild (c);
            total += treecopy::shallowWeight (child);
            units.push_back ({ std::move (child), {} });
        }

        split[i] = count > 0;
    }

    const int helpers = total >= spreadFromNodes ? juce::jlimit (0, 3, usableCores() - 1) : 0;
    if (helpers == 0 && spreadFromNodes > 0)
    {
        for (size_t i = 0; i < sources.size(); ++i)
            place (i, sources[i].createCopy());
        return;
    }

    treecopy::copyUnits (units, juce::jmax (1, helpers));

    // Each split source is a shell of its own type and properties, placed first and then given
    // its children's copies in their order.
    size_t unit = 0;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        if (! split[i])
        {
            place (i, sources[i].createCopy());
            continue;
        }

        juce::ValueTree copy (sources[i].getType());
        copy.copyPropertiesFrom (sources[i], nullptr);
        place (i, copy);
        for (int c = 0; c < sources[i].getNumChildren(); ++c)
            copy.appendChild (std::move (units[unit++].copy), nullptr);
    }
}

std::vector<juce::ValueTree> copyTrees (const std::vector<juce::ValueTree>& sources, int spreadFromNodes)
{
    std::vector<juce::ValueTree> copies;
    copies.reserve (sources.size());
    copyTreesInto (sources, [&copies] (size_t, juce::ValueTree copy) { copies.push_back (std::move (copy)); }, spreadFromNodes);
    return copies;
}
} // namespace Utility
