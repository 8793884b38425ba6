#include "Service/Bindings/MacroModulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using ostrel::MacroTargetRef;

constexpr int targetIndex = 7;
const char* const targetId = "PATTERN:THRESHOLD";

struct MacroSetting
{
    float position, min, max;
};

MacroTargetRef indexedTarget (bool rangeKnown, float low, float high)
{
    return { targetId, targetIndex, true, rangeKnown ? low : 0.0f, rangeKnown ? high : 100.0f, rangeKnown };
}

std::unique_ptr<ostrel::EngineSnapshot> snapshotWith (const std::vector<MacroSetting>& macros)
{
    auto snapshot = std::make_unique<ostrel::EngineSnapshot>();
    snapshot->macroMaskCount = 16;

    for (size_t m = 0; m < macros.size(); ++m)
    {
        snapshot->macros[m].position = macros[m].position;
        snapshot->macros[m].min = macros[m].min;
        snapshot->macros[m].max = macros[m].max;
        std::strcpy (snapshot->macros[m].target.data(), targetId);
        snapshot->macroMasks[targetIndex] |= 1u << m;
    }

    return snapshot;
}

struct Case
{
    const char* what;
    std::vector<MacroSetting> macros;
    bool rangeKnown;
    float low, high, base, expected;
};

TEST (MacroModulation, CombinesMacrosOverTheTargetsRange)
{
    const std::vector<Case> cases {
        { "no macro, range known", {}, true, 1, 16, 4, 4 },
        { "full position pushes to the top", { { 1, 0, 1 } }, true, 1, 16, 4, 16 },
        { "base at the top falls to 0", { { 1, 0, 1 } }, true, 1, 16, 16, 0 },
        { "centre position is half way", { { 0, 0, 1 } }, true, 1, 16, 4, 10 },
        { "contributions 1 and 0 average 0.5", { { 1, 0, 1 }, { -1, 0, 1 } }, true, 1, 16, 4, 10 },
        { "no range, positive average scales toward 0", { { 0, 0, 1 } }, false, 0, 0, 50, 25 },
        { "no range, negative average scales toward 0", { { 0, -1, 0 } }, false, 0, 0, 50, 25 },
        { "base at the bottom rises from there", { { 0, -1, 0 } }, true, 0, 127, 0, 63.5f },
        { "negative average above the bottom", { { 0, -1, 0 } }, true, 0, 127, 10, 5 },
        { "negative low negates the result", { { 0, -1, 0 } }, true, -64, 63, 10, -37 },
        { "position within 0.000005 of 0 counts as 0", { { 0.000004f, -1, 1 } }, false, 0, 0, 50, 50 },
        { "negative tiny position counts as 0", { { -0.000004f, -1, 1 } }, false, 0, 0, 50, 50 },
        { "0.000005 in single precision rounds down", { { 0.000005f, -1, 1 } }, false, 0, 0, 50, 50 },
        { "0.000006 rounds to 0.00001", { { 0.000006f, -1, 1 } }, false, 0, 0, 50, 49.9995f },
        { "0.123456 counts as 0.12346", { { 0.123456f, -1, 1 } }, false, 0, 0, 100, 87.654f },
    };

    for (const auto& c : cases)
    {
        const auto snapshot = snapshotWith (c.macros);
        const float result = ostrel::macroModulated (indexedTarget (c.rangeKnown, c.low, c.high), c.base,
                                                     snapshot.get(), nullptr);
        EXPECT_NEAR (result, c.expected, 2e-5f) << c.what;
    }
}

TEST (MacroModulation, NonFiniteMacroCountsAsAbsent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto snapshot = snapshotWith ({ { nan, 0, 1 }, { 1, 0, 1 }, { 0, std::numeric_limits<float>::infinity(), 1 } });

    EXPECT_FLOAT_EQ (ostrel::macroModulated (indexedTarget (true, 1, 16), 4, snapshot.get(), nullptr), 16.0f);
}

TEST (MacroModulation, MaskZeroSkipsIdMatching)
{
    auto snapshot = snapshotWith ({ { 1, 0, 1 } });
    snapshot->macroMasks[targetIndex] = 0; // the macro names the id, but the mask says no macro applies

    EXPECT_EQ (ostrel::macroModulated (indexedTarget (true, 1, 16), 4, snapshot.get(), nullptr), 4.0f);

    // Bits above the sixteen macros mean nothing.
    snapshot->macroMasks[targetIndex] = 0xFFFF0000u;
    EXPECT_EQ (ostrel::macroModulated (indexedTarget (true, 1, 16), 4, snapshot.get(), nullptr), 4.0f);
}

TEST (MacroModulation, UnindexedTargetsMatchIdsIgnoringCase)
{
    auto snapshot = snapshotWith ({ { 1, 0, 1 } });
    MacroTargetRef target { "pattern:threshold", 0, false, 1, 16, true };

    EXPECT_EQ (ostrel::macroModulated (target, 4, snapshot.get(), nullptr), 16.0f);

    target.id = "PATTERN:THRESHOL";
    EXPECT_EQ (ostrel::macroModulated (target, 4, snapshot.get(), nullptr), 4.0f);

    target.id = nullptr;
    EXPECT_EQ (ostrel::macroModulated (target, 4, snapshot.get(), nullptr), 4.0f);
}

TEST (MacroModulation, TargetTextWithoutTerminatorIsComparedOver64Bytes)
{
    auto snapshot = snapshotWith ({ { 1, 0, 1 } });
    std::vector<char> longId (ostrel::macroTargetBytes, 'x');
    std::memcpy (snapshot->macros[0].target.data(), longId.data(), longId.size()); // no zero byte
    longId.push_back (0);

    const MacroTargetRef target { longId.data(), 0, false, 1, 16, true };
    EXPECT_EQ (ostrel::macroModulated (target, 4, snapshot.get(), nullptr), 16.0f);
}

class FakeLive final : public ostrel::MacroLiveSource
{
public:
    float positions[16] {}, mins[16] {}, maxs[16] {};
    const char* targetIds[16] {};
    int masks = -1;
    std::uint32_t maskValue = 0;

    float position (int m) const noexcept override { return positions[m]; }
    float minimum (int m) const noexcept override { return mins[m]; }
    float maximum (int m) const noexcept override { return maxs[m]; }
    bool targets (int m, const char* id) const noexcept override { return ostrel::macroTargetsEqual (targetIds[m], id); }
    int maskCount() const noexcept override { return masks; }
    std::uint32_t mask (int) const noexcept override { return maskValue; }
};

TEST (MacroModulation, ChoosesItsSource)
{
    FakeLive live;
    live.positions[2] = 1;
    live.maxs[2] = 1;
    live.targetIds[2] = "Pattern:Threshold";
    const auto target = indexedTarget (true, 1, 16);

    // Before the first publication: live values, and without live masks the ids decide.
    EXPECT_EQ (ostrel::macroModulated (target, 4, nullptr, &live), 16.0f);

    // Live masks decide when they exist.
    live.masks = 16;
    EXPECT_EQ (ostrel::macroModulated (target, 4, nullptr, &live), 4.0f);
    live.maskValue = 1u << 2;
    EXPECT_EQ (ostrel::macroModulated (target, 4, nullptr, &live), 16.0f);

    // An index beyond the snapshot's masks takes the live mask, but the snapshot's macro values.
    auto snapshot = snapshotWith ({ { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } });
    snapshot->macroMaskCount = targetIndex;
    EXPECT_EQ (ostrel::macroModulated (target, 4, snapshot.get(), &live), 10.0f);

    // A mask count beyond the table's capacity, or below 0, never indexes outside it.
    auto farTarget = target;
    farTarget.index = ostrel::macroMaskCapacity + 5;
    snapshot->macroMaskCount = 1 << 30;
    std::strcpy (snapshot->macros[2].target.data(), "pattern:threshold");
    EXPECT_EQ (ostrel::macroModulated (farTarget, 4, snapshot.get(), nullptr), 10.0f) << "falls back to the ids";
    snapshot->macroMaskCount = -3;
    EXPECT_EQ (ostrel::macroModulated (target, 4, snapshot.get(), nullptr), 10.0f);

    // With neither source the base comes back.
    EXPECT_EQ (ostrel::macroModulated (target, 4, nullptr, nullptr), 4.0f);
}
} // namespace
