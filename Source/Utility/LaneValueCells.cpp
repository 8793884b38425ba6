#include "Utility/LaneValueCells.h"

namespace ostrel
{
std::uint64_t nextValuesStamp() noexcept
{
    static std::atomic<std::uint64_t> last { 0 };
    return last.fetch_add (1, std::memory_order_relaxed) + 1;
}
} // namespace ostrel
