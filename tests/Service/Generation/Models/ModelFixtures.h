#pragma once

// Builders of small model files for the reader tests: rhythm models in all three versions and
// character models, written byte by byte from the layouts, so a test can break exactly one field.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace modelfixtures
{
using Bytes = std::vector<std::uint8_t>;

inline void put16 (Bytes& b, std::uint32_t v) { b.push_back ((std::uint8_t) v); b.push_back ((std::uint8_t) (v >> 8)); }
inline void put32 (Bytes& b, std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back ((std::uint8_t) (v >> (8 * i))); }
inline void putFloat (Bytes& b, float f) { std::uint32_t v; std::memcpy (&v, &f, 4); put32 (b, v); }
inline void putText (Bytes& b, const std::string& s) { b.push_back ((std::uint8_t) s.size()); b.insert (b.end(), s.begin(), s.end()); }
inline void set32 (Bytes& b, size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + (size_t) i] = (std::uint8_t) (v >> (8 * i)); }

struct Entry
{
    std::string key;
    std::vector<std::pair<char, float>> candidates;
};
using Table = std::vector<Entry>;

/** A version 1 or 2 rhythm model: styles x codes tables in style-major order. */
inline Bytes rhythmModelV12 (int version, const std::vector<std::string>& styles, const std::vector<std::string>& codes,
                             int columns, const std::vector<Table>& tables)
{
    Bytes b { 'O', 'R', 'I', 'P' };
    put16 (b, (std::uint32_t) version);
    b.push_back ((std::uint8_t) styles.size());
    b.push_back ((std::uint8_t) columns);
    for (auto& s : styles) putText (b, s);
    if (version == 2)
        for (auto& c : codes) putText (b, c);
    for (auto& table : tables)
    {
        put32 (b, (std::uint32_t) table.size());
        for (auto& e : table)
        {
            putText (b, e.key);
            b.push_back ((std::uint8_t) e.candidates.size());
            for (auto& [symbol, weight] : e.candidates)
            {
                b.push_back ((std::uint8_t) symbol);
                putFloat (b, weight);
            }
        }
    }
    return b;
}

/** A version 3 rhythm model with key width k. */
inline Bytes rhythmModelV3 (const std::vector<std::string>& styles, const std::vector<std::string>& codes, int k,
                            const std::vector<Table>& tables)
{
    Bytes b { 'O', 'R', 'I', 'P' };
    put16 (b, 3);
    b.push_back ((std::uint8_t) styles.size());
    b.push_back ((std::uint8_t) codes.size());
    b.push_back ((std::uint8_t) k);
    for (auto& s : styles) putText (b, s);
    for (auto& c : codes) putText (b, c);
    const auto index = b.size();
    b.resize (b.size() + 4 * tables.size());
    for (size_t t = 0; t < tables.size(); ++t)
    {
        set32 (b, index + 4 * t, (std::uint32_t) b.size());
        put32 (b, (std::uint32_t) tables[t].size());
        Bytes area;
        for (auto& e : tables[t])
        {
            auto key = e.key;
            key.resize ((size_t) k, '\0');
            b.insert (b.end(), key.begin(), key.end());
            put32 (b, (std::uint32_t) area.size());
            area.push_back ((std::uint8_t) e.candidates.size());
            for (auto& [symbol, weight] : e.candidates)
            {
                area.push_back ((std::uint8_t) symbol);
                putFloat (area, weight);
            }
        }
        b.insert (b.end(), area.begin(), area.end());
    }
    return b;
}

/** A character model: start contexts and (context, successors) entries, sorted here. */
inline Bytes characterModel (std::vector<std::string> starts, std::vector<std::pair<std::string, std::vector<std::pair<char, float>>>> index,
                             int version = 1, int contextLength = 18)
{
    for (auto& entry : index)
        entry.first.resize (18, ' ');
    std::sort (index.begin(), index.end());
    Bytes lists;
    std::vector<std::uint32_t> offsets;
    for (auto& [context, successors] : index)
    {
        offsets.push_back ((std::uint32_t) lists.size());
        lists.push_back ((std::uint8_t) successors.size());
        for (auto& [c, w] : successors)
        {
            lists.push_back ((std::uint8_t) c);
            putFloat (lists, w);
        }
    }
    Bytes b { 'O', 'C', 'L', 'M' };
    put16 (b, (std::uint32_t) version);
    put16 (b, (std::uint32_t) contextLength);
    put32 (b, (std::uint32_t) index.size());
    put32 (b, (std::uint32_t) starts.size());
    put32 (b, (std::uint32_t) (20 + 18 * starts.size() + 22 * index.size()));
    for (auto& s : starts)
    {
        auto c = s;
        c.resize (18, ' ');
        b.insert (b.end(), c.begin(), c.end());
    }
    for (size_t i = 0; i < index.size(); ++i)
    {
        auto c = index[i].first;
        c.resize (18, ' ');
        b.insert (b.end(), c.begin(), c.end());
        put32 (b, offsets[i]);
    }
    b.insert (b.end(), lists.begin(), lists.end());
    return b;
}

inline juce::File writeFile (const juce::File& folder, const juce::String& name, const Bytes& bytes)
{
    auto f = folder.getChildFile (name);
    f.replaceWithData (bytes.data(), bytes.size());
    return f;
}

/** The project's resources folder, where the shipped model files live. */
inline juce::File shippedResources()
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources");
}
} // namespace modelfixtures
