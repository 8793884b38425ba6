// A handler held by an object: what the signal's action is while it is held and after the holder
// goes, and what a signal the handler does not answer reaches.

#include "Platform/ScopedSignalHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

using ostrel::platform::ScopedSignalHandler;

namespace
{
// A signal nothing else in the test process uses.
constexpr int testSignal = SIGUSR2;

// Lock-free atomics, which a signal handler may touch.
std::atomic<int> beforeCalls { 0 }, plainCalls { 0 }, laterCalls { 0 }, ourCalls { 0 };
const ScopedSignalHandler* passingOn = nullptr;

void before (int, siginfo_t*, void*) { ++beforeCalls; }
void plainBefore (int) { ++plainCalls; }
void later (int, siginfo_t*, void*) { ++laterCalls; }

/** Answers nothing: every signal goes on to what was there before. */
void ours (int signal, siginfo_t* info, void* context)
{
    ++ourCalls;
    if (passingOn != nullptr)
        passingOn->passOn (signal, info, context);
}

struct sigaction currentAction()
{
    struct sigaction action {};
    ::sigaction (testSignal, nullptr, &action);
    return action;
}

bool holds (const struct sigaction& action, ScopedSignalHandler::Handler handler)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handler;
}

void setHandler (ScopedSignalHandler::Handler handler)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    ::sigaction (testSignal, &action, nullptr);
}

void setPlain (void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    ::sigaction (testSignal, &action, nullptr);
}

/** The test signal's action as the test found it, put back when the test ends. */
struct KeptAction
{
    KeptAction()
    {
        ::sigaction (testSignal, nullptr, &saved);
        for (auto* count : { &beforeCalls, &plainCalls, &laterCalls, &ourCalls })
            count->store (0);
    }
    ~KeptAction()
    {
        ::sigaction (testSignal, &saved, nullptr);
        passingOn = nullptr;
    }
    struct sigaction saved {};
};
} // namespace

TEST (ScopedSignalHandler, TheActionBeforeIsBackOnceTheHolderGoes)
{
    KeptAction kept;
    setHandler (before);
    {
        ScopedSignalHandler handler;
        ASSERT_TRUE (handler.install (testSignal, ours));
        EXPECT_TRUE (holds (currentAction(), ours));
        EXPECT_FALSE (handler.install (testSignal, later)) << "one handler for each holder";
        EXPECT_TRUE (holds (currentAction(), ours));

        ::raise (testSignal);
        EXPECT_EQ (ourCalls.load(), 1);
        EXPECT_EQ (beforeCalls.load(), 0);
    }
    EXPECT_TRUE (holds (currentAction(), before));
    ::raise (testSignal);
    EXPECT_EQ (beforeCalls.load(), 1);
    EXPECT_EQ (ourCalls.load(), 1);

    // A holder that never installed puts nothing back.
    setHandler (later);
    {
        ScopedSignalHandler unused;
    }
    EXPECT_TRUE (holds (currentAction(), later));
}

TEST (ScopedSignalHandler, AHandlerInstalledAfterOursStays)
{
    KeptAction kept;
    setHandler (before);
    {
        ScopedSignalHandler handler;
        ASSERT_TRUE (handler.install (testSignal, ours));
        setHandler (later);
        handler.uninstall();
        EXPECT_TRUE (holds (currentAction(), later));
        setHandler (ours);
    }
    EXPECT_TRUE (holds (currentAction(), ours)) << "once uninstalled, the holder's going changes nothing";
}

TEST (ScopedSignalHandler, ASignalTheHandlerDoesNotAnswerReachesTheActionBefore)
{
    struct Case
    {
        const char* before;
        void (*set)();
        int beforeCalls, plainCalls;
    };
    const Case cases[] {
        { "a handler taking the signal's details", [] { setHandler (before); }, 1, 0 },
        { "a plain handler", [] { setPlain (plainBefore); }, 0, 1 },
        { "the signal ignored", [] { setPlain (SIG_IGN); }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.before);
        KeptAction kept;
        c.set();
        ScopedSignalHandler handler;
        ASSERT_TRUE (handler.install (testSignal, ours));
        passingOn = &handler;

        ::raise (testSignal);
        EXPECT_EQ (ourCalls.load(), 1);
        EXPECT_EQ (beforeCalls.load(), c.beforeCalls);
        EXPECT_EQ (plainCalls.load(), c.plainCalls);
        EXPECT_TRUE (holds (currentAction(), ours)) << "ours stays installed";
    }
}

TEST (ScopedSignalHandler, ASignalSentUnderTheDefaultActionEndsTheProcessAsItWouldHave)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            setPlain (SIG_DFL);
            static ScopedSignalHandler handler;
            handler.install (testSignal, ours);
            passingOn = &handler;
            ::raise (testSignal);
            std::_Exit (0); // not reached
        },
        ::testing::KilledBySignal (testSignal), "");
}
