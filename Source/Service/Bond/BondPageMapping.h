#pragma once

// A shared read-write mapping of a bond's control page. The file is opened without being created
// (a page that vanished between a check and the mapping stays vanished) and without following a
// link, and it is mapped only when the opened file is a regular file of exactly one page.
//
// Another process may still cut the file short after it was mapped; touching the mapping would
// then raise SIGBUS. Every mapping is registered with a SIGBUS handler of this process that, for
// a fault inside a registered page, puts zeroed private memory in the page's place and marks the
// mapping damaged: the access that faulted completes (reading zeros), so no thread, the audio
// thread included, needs a guard of its own around its reads, and the bond sees a page without
// magic and leaves it. A SIGBUS anywhere else goes on to the handler that was there before.
//
// Threads: created and destroyed on the message thread; the mapped bytes are shared; isDamaged
// may be called from any thread.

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

    /** The file was cut short under the mapping, which now holds private zeros. Any thread. */
    bool isDamaged() const noexcept;
    /** The mapped file is still a whole page long (a file cut inside its first page raises no
        fault, yet what is written past its end is lost). Message thread. */
    bool fileIsWhole() const noexcept;

private:
    BondPageMapping (std::uint8_t* mapped, int registryIndex, int descriptor) noexcept
        : bytes (mapped), entry (registryIndex), fd (descriptor) {}
    std::uint8_t* bytes = nullptr;
    int entry = -1;
    int fd = -1;
};
} // namespace Service
