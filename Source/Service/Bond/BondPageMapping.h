#pragma once

// A shared read-write mapping of a bond's control page. The file is opened without being created
// (a page that vanished between a check and the mapping stays vanished) and without following a
// link, and it is mapped only when the opened file is a regular file of exactly one page, so no
// byte beyond the file's end is ever touched.
//
// Threads: created and destroyed on the message thread; the mapped bytes are shared.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace Service
{
class BondPageMapping
{
public:
    /** Outcome of map: the file is no page (status 4 of a join) or could not be mapped (3). */
    enum class Result
    {
        mapped,
        missing,
        notAPage,
        failed
    };

    static std::unique_ptr<BondPageMapping> map (const juce::File& file, Result& result);
    ~BondPageMapping();

    BondPageMapping (const BondPageMapping&) = delete;
    BondPageMapping& operator= (const BondPageMapping&) = delete;

    std::uint8_t* data() const noexcept { return bytes; }

private:
    explicit BondPageMapping (std::uint8_t* mapped) noexcept : bytes (mapped) {}
    std::uint8_t* bytes = nullptr;
};
} // namespace Service
