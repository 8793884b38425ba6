// The params extension as a host uses it: the list, conversions, defaults, and changes arriving
// as events in process or through flush.

#include "HostFixture.h"

#include <cmath>
#include <limits>

namespace ostrel::hosttests
{
namespace
{
bool isWritable (const clap::ParamInfo& info)
{
    return (info.flags & clap::paramIsReadonly) == 0 && info.maxValue > info.minValue;
}

/** A value other than the default that every parameter can hold exactly: one of its bounds. */
double otherThanDefault (const clap::ParamInfo& info)
{
    return info.defaultValue != info.maxValue ? info.maxValue : info.minValue;
}

/** JUCE keeps values as 32-bit fractions of the range. */
double tolerance (const clap::ParamInfo& info)
{
    return std::max (1e-9, (info.maxValue - info.minValue) * 1e-6);
}

std::string name (const clap::ParamInfo& info)
{
    return std::to_string (info.id) + " '" + info.name + "'";
}
} // namespace

TEST_F (HostTest, ParamInfoIsConsistent)
{
    ASSERT_TRUE (createAndInit());
    EXPECT_GT (params().count (host.plugin()), 0u);
    EXPECT_EQ (testhost::checkParamInfos (host.plugin(), params()), "");
}

TEST_F (HostTest, ParamValuesAndTextsConvertBothWays)
{
    ASSERT_TRUE (createAndInit());
    EXPECT_EQ (testhost::checkParamTextRoundTrip (host.plugin(), params()), "");
}

TEST_F (HostTest, ParamsStartAtTheirDefaults)
{
    ASSERT_TRUE (createAndInit());
    std::vector<std::string> off;
    for (const auto& info : paramInfos())
    {
        double value = 0.0;
        if (! params().getValue (host.plugin(), info.id, &value) || std::abs (value - info.defaultValue) > tolerance (info))
            off.push_back (name (info) + " is " + std::to_string (value) + ", default " + std::to_string (info.defaultValue));
    }
    EXPECT_TRUE (off.empty()) << off.size() << " parameter(s), first: " << off.front();
}

enum class Route
{
    process,
    flushWhileInactive,
    flushWhileActive,
};

struct RouteCase
{
    const char* name;
    Route route;
    bool withCookie;
    bool withGestures;
};

void PrintTo (const RouteCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParamChanges : public HostTest, public ::testing::WithParamInterface<RouteCase>
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_TRUE (createAndInit());
        if (GetParam().route != Route::flushWhileInactive)
            ASSERT_TRUE (host.activate (48000.0, 1, 512));
        if (GetParam().route == Route::process)
            ASSERT_TRUE (host.startProcessing());
        infos = paramInfos();
        ASSERT_FALSE (infos.empty());
    }

    void pushChange (const clap::ParamInfo& info, double value, std::uint16_t space = clap::coreEventSpaceId)
    {
        auto* cookie = GetParam().withCookie ? info.cookie : nullptr;
        const clap::EventParamGesture begin { { sizeof (clap::EventParamGesture), 0, space, clap::eventParamGestureBegin, 0 }, info.id };
        const clap::EventParamGesture end { { sizeof (clap::EventParamGesture), 0, space, clap::eventParamGestureEnd, 0 }, info.id };
        if (GetParam().withGestures)
            host.input().push (begin);
        host.input().push (testhost::paramValueEvent (0, info.id, value, cookie, space));
        if (GetParam().withGestures)
            host.input().push (end);
    }

    void deliver()
    {
        if (GetParam().route == Route::process)
            ASSERT_TRUE (process (512));
        else
            ASSERT_TRUE (host.flushParams()) << host.lastError();
        host.pumpMainThread();
    }

    double valueOf (const clap::ParamInfo& info)
    {
        double value = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE (params().getValue (host.plugin(), info.id, &value)) << name (info);
        return value;
    }

    std::vector<clap::ParamInfo> infos;
};

TEST_P (ParamChanges, ReachEveryWritableParameter)
{
    for (const auto& info : infos)
        if (isWritable (info))
            pushChange (info, otherThanDefault (info));
    ASSERT_NO_FATAL_FAILURE (deliver());

    std::vector<std::string> missed;
    for (const auto& info : infos)
        if (isWritable (info) && std::abs (valueOf (info) - otherThanDefault (info)) > tolerance (info))
            missed.push_back (name (info) + " is " + std::to_string (valueOf (info)) + ", sent " + std::to_string (otherThanDefault (info)));
    EXPECT_TRUE (missed.empty()) << missed.size() << " parameter(s) missed the change, first: " << missed.front();
}

TEST_P (ParamChanges, EventsOfAnotherSpaceAreIgnored)
{
    for (std::uint16_t space : { std::uint16_t { 1 }, std::uint16_t { 0x7FFF } })
        for (const auto& info : infos)
            if (isWritable (info))
                pushChange (info, otherThanDefault (info), space);
    ASSERT_NO_FATAL_FAILURE (deliver());

    std::vector<std::string> changed;
    for (const auto& info : infos)
        if (std::abs (valueOf (info) - info.defaultValue) > tolerance (info))
            changed.push_back (name (info) + " became " + std::to_string (valueOf (info)));
    EXPECT_TRUE (changed.empty()) << changed.size() << " parameter(s) changed, first: " << changed.front();
}

TEST_P (ParamChanges, ValuesFromOutsideTheRangeStayInRange)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (double offset : { 1000.0, -1000.0, nan, infinity, -infinity })
    {
        SCOPED_TRACE (offset);
        for (const auto& info : infos)
            if (isWritable (info))
                pushChange (info, offset > 0 ? info.maxValue + offset : offset < 0 ? info.minValue + offset : offset);
        host.input().push (testhost::paramValueEvent (0, clap::invalidId, 1.0)); // an id nobody has
        ASSERT_NO_FATAL_FAILURE (deliver());

        std::vector<std::string> outside;
        for (const auto& info : infos)
        {
            const double value = valueOf (info);
            if (! std::isfinite (value) || value < info.minValue || value > info.maxValue)
                outside.push_back (name (info) + " is " + std::to_string (value));
        }
        EXPECT_TRUE (outside.empty()) << outside.size() << " parameter(s) out of range, first: " << outside.front();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Routes, ParamChanges,
    ::testing::Values (RouteCase { "InProcess", Route::process, true, false },
                       RouteCase { "InProcessWithoutCookies", Route::process, false, false },
                       RouteCase { "InProcessWithGestures", Route::process, true, true },
                       RouteCase { "FlushWhileInactive", Route::flushWhileInactive, true, false },
                       RouteCase { "FlushWhileInactiveWithoutCookies", Route::flushWhileInactive, false, true },
                       RouteCase { "FlushWhileActive", Route::flushWhileActive, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace ostrel::hosttests
