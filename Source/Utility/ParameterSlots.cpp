#include "Utility/ParameterSlots.h"

namespace ostrel
{
namespace
{
constexpr std::array<const char*, rhythmLaneFieldCount> rhythmLaneFields { "ITERATIONS", "REPEATS", "IMPACT",
                                                                           "THRESHOLD",  "PULSES",  "ROTATION" };
constexpr std::array<const char*, chordLaneFieldCount> chordLaneFields { "ITERATIONS", "REPEATS", "IMPACT",
                                                                         "THRESHOLD", "ROTATION" };

std::string upperCase (const char* text)
{
    std::string result (text);
    for (auto& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');
    return result;
}
} // namespace

const std::vector<std::string>& rhythmLaneParameterIds()
{
    static const std::vector<std::string> ids = []
    {
        std::vector<std::string> built;
        built.reserve (rhythmLaneNames.size() * rhythmLaneAspects.size() * rhythmLaneFields.size());

        for (size_t voice = 0; voice < rhythmLaneNames.size(); ++voice)
            for (const auto* lane : rhythmLaneAspects)
                for (const auto* field : rhythmLaneFields)
                    built.push_back ("RHYTHM:L" + std::to_string (voice + 1) + ":" + upperCase (lane) + ":" + field);
        return built;
    }();
    return ids;
}

const std::vector<std::string>& chordLaneParameterIds()
{
    static const std::vector<std::string> ids = []
    {
        std::vector<std::string> built;
        built.reserve (chordLaneAspects.size() * chordLaneFields.size());

        for (const auto* lane : chordLaneAspects)
            for (const auto* field : chordLaneFields)
                built.push_back ("CHORD:" + upperCase (lane) + ":" + field);
        return built;
    }();
    return ids;
}

void fillParameterRanges (ParameterRangeMap& ranges, const std::vector<ParameterDef>& defs)
{
    for (const auto& def : defs)
        ranges.emplace (def.parameterID.getParamID().toStdString(), std::make_pair (def.minValue, def.maxValue));
}

void fillParameterSlots (ParameterSlotMap& slots, const std::vector<ParameterDef>& defs)
{
    slots.max_load_factor (1.0f);

    auto insert = [&slots] (std::string_view id)
    {
        if (! id.empty())
            slots.emplace (id, (std::uint64_t) slots.size());
    };

    for (const auto& def : defs)
    {
        // The record's own text: it lives, unchanged, as long as the records do.
        const auto& text = def.parameterID.getParamID();
        insert (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    for (const auto& id : rhythmLaneParameterIds())
        insert (id);
}

void resolveParameterHandle (ParameterHandle& handle, const char* id, const ParameterSlotMap& slots,
                             const ParameterRangeMap& ranges)
{
    handle = {};
    handle.id = id;
    if (id == nullptr)
        return;

    if (const auto slot = slots.find (std::string_view (id)); slot != slots.end())
    {
        handle.slot = slot->second;
        handle.hasSlot = true;
    }

    if (const auto range = ranges.find (std::string_view (id)); range != ranges.end())
    {
        handle.minValue = range->second.first;
        handle.maxValue = range->second.second;
        handle.hasRange = true;
    }
}
} // namespace ostrel
