// The state extension as hosts use it: round trips, small-piece streams, and data that is not a
// state at all.

#include "HostFixture.h"

#include <random>

namespace ostrel::hosttests
{
namespace
{
using testhost::MemoryInputStream;
using testhost::MemoryOutputStream;
using testhost::unlimited;
using Bytes = std::vector<std::uint8_t>;

const clap::PluginState& stateOf (const testhost::TestHost& host)
{
    static const clap::PluginState none {};
    const auto* state = host.extension<clap::PluginState> (clap::extState);
    EXPECT_NE (state, nullptr);
    return state != nullptr ? *state : none;
}

Bytes save (const testhost::TestHost& host, std::size_t bytesPerCall = unlimited)
{
    MemoryOutputStream stream (bytesPerCall);
    EXPECT_TRUE (stateOf (host).save (host.plugin(), stream.stream()));
    EXPECT_FALSE (stream.bytes().empty());
    return stream.bytes();
}

bool load (const testhost::TestHost& host, Bytes bytes, std::size_t bytesPerCall = unlimited)
{
    MemoryInputStream stream (std::move (bytes), bytesPerCall);
    return stateOf (host).load (host.plugin(), stream.stream());
}

Bytes randomBytes (unsigned seed, std::size_t size)
{
    std::mt19937 random (seed);
    Bytes bytes (size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t> (random());
    return bytes;
}

/** Moves every writable parameter to one of its bounds, so a state differs from a fresh one. */
void changeEveryParameter (testhost::TestHost& host, const std::vector<clap::ParamInfo>& infos)
{
    for (const auto& info : infos)
        if ((info.flags & clap::paramIsReadonly) == 0 && info.maxValue > info.minValue)
            host.input().push (testhost::paramValueEvent (0, info.id, info.defaultValue != info.maxValue ? info.maxValue : info.minValue));
    ASSERT_TRUE (host.flushParams()) << host.lastError();
    host.pumpMainThread();
}
} // namespace

TEST_F (HostTest, StateSaveLoadSaveIsIdentical)
{
    ASSERT_TRUE (createAndInit());
    EXPECT_EQ (testhost::checkStateRoundTrip (host, unlimited), "");
    ASSERT_NO_FATAL_FAILURE (changeEveryParameter (host, paramInfos()));
    EXPECT_EQ (testhost::checkStateRoundTrip (host, unlimited), "");
}

// A host opening a session marks it modified when the plug-in says its state changed. An
// instance the session holds no state for (the host keeps none, or the file was written by hand),
// and one given its saved state, have changed nothing the user did: playing under the host's
// transport, with its tempo and metre, and the timer's rounds tell the host of nothing.
TEST_F (HostTest, AnInstanceJustMadeOrRestoredMarksTheSessionModifiedOnlyWhenItChanges)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    const auto saved = save (host);
    for (const bool restored : { false, true })
    {
        SCOPED_TRACE (restored ? "restored" : "just made");
        if (restored)
            ASSERT_TRUE (load (host, saved));
        const int marksBefore = host.counters().markDirty.load();
        auto transport = testhost::makeTransport ({ 97.0, 0.0, 0.0, 0, true, 3, 4 });
        for (int block = 0; block < 40; ++block)
        {
            ASSERT_TRUE (process (512, &transport));
            host.runMainLoop (std::chrono::milliseconds (10));
        }
        host.runMainLoop (std::chrono::milliseconds (200));
        EXPECT_EQ (host.counters().markDirty.load(), marksBefore);
    }
}

TEST_F (HostTest, StateFromAnEmptyStreamIsRefused)
{
    ASSERT_TRUE (createAndInit());
    EXPECT_FALSE (load (host, {}));
}

TEST_F (HostTest, RandomBytesAreRefusedAndChangeNothing)
{
    ASSERT_TRUE (startInstance (48000.0, 1, 512));
    auto transport = testhost::makeTransport ({});
    const auto before = save (host);
    for (unsigned seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (seed);
        EXPECT_FALSE (load (host, randomBytes (seed, 1u << 20)));
        ASSERT_TRUE (process (512, &transport));
    }
    EXPECT_EQ (save (host), before);
}

TEST_F (HostTest, TruncatedStateIsRefused)
{
    ASSERT_TRUE (createAndInit());
    const auto whole = save (host);
    ASSERT_GT (whole.size(), 32u);
    // Each cut loses real content (a format may end in padding, so not just the last byte).
    for (std::size_t length : { std::size_t { 1 }, std::size_t { 8 }, whole.size() / 2, whole.size() - 16 })
    {
        SCOPED_TRACE (length);
        EXPECT_FALSE (load (host, Bytes (whole.begin(), whole.begin() + static_cast<std::ptrdiff_t> (length))));
    }
    EXPECT_EQ (save (host), whole);
}

TEST_F (HostTest, AFailingStreamMakesSaveFail)
{
    ASSERT_TRUE (createAndInit());
    const auto whole = save (host);
    for (std::size_t failAfter : { std::size_t { 0 }, std::size_t { 16 }, whole.size() / 2, whole.size() - 1 })
    {
        SCOPED_TRACE (failAfter);
        MemoryOutputStream failing (unlimited, failAfter);
        EXPECT_FALSE (stateOf (host).save (host.plugin(), failing.stream()));
    }
}

class StateStreamPieces : public HostTest, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P (StateStreamPieces, RoundTripInPiecesOfAFewBytes)
{
    ASSERT_TRUE (createAndInit());
    ASSERT_NO_FATAL_FAILURE (changeEveryParameter (host, paramInfos()));
    const auto whole = save (host);
    const auto pieces = save (host, GetParam());
    EXPECT_EQ (pieces, whole);
    EXPECT_TRUE (load (host, pieces, GetParam()));
    EXPECT_EQ (save (host), whole);
    EXPECT_EQ (testhost::checkStateRoundTrip (host, GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P (BytesPerCall, StateStreamPieces, ::testing::Values (1u, 17u, 4096u));

TEST_F (HostTest, StateCarriesParametersToANewInstance)
{
    ASSERT_TRUE (createAndInit());
    const auto infos = paramInfos();
    ASSERT_NO_FATAL_FAILURE (changeEveryParameter (host, infos));
    const auto saved = save (host);

    testhost::TestHost other;
    ASSERT_TRUE (other.load (pluginPath) && other.create (pluginId) && other.init()) << other.lastError();
    ASSERT_TRUE (load (other, saved));
    EXPECT_EQ (save (other), saved);

    const auto* otherParams = other.extension<clap::PluginParams> (clap::extParams);
    ASSERT_NE (otherParams, nullptr);
    std::vector<std::string> differing;
    for (const auto& info : infos)
    {
        double here = 0.0, there = 0.0;
        params().getValue (host.plugin(), info.id, &here);
        otherParams->getValue (other.plugin(), info.id, &there);
        if (here != there)
            differing.push_back (std::to_string (info.id) + " '" + info.name + "': " + std::to_string (here) + " vs " + std::to_string (there));
    }
    EXPECT_TRUE (differing.empty()) << differing.size() << " parameter(s) differ, first: " << differing.front();
    EXPECT_EQ (other.counters().misuses.load(), 0);
}

TEST_F (HostTest, StateSavedAndLoadedBetweenProcessCalls)
{
    ASSERT_TRUE (startInstance (44100.0, 1, 1024));
    auto transport = testhost::makeTransport ({});
    for (int block = 0; block < 16; ++block)
        ASSERT_TRUE (process (1024, &transport));
    const auto saved = save (host);
    for (int block = 0; block < 16; ++block)
        ASSERT_TRUE (process (1024, &transport));
    EXPECT_TRUE (load (host, saved));
    for (int block = 0; block < 16; ++block)
        ASSERT_TRUE (process (1024, &transport));
    host.runMainLoop (std::chrono::milliseconds (50));
    EXPECT_EQ (save (host), saved);
}
} // namespace ostrel::hosttests
