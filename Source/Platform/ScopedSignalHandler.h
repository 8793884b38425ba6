#pragma once

// A process-wide signal handler held by an object: installed when asked, and the action it
// replaced put back when the object goes. A library that installs a handler and is then unloaded
// by its host must not leave the signal pointing into code that is gone, so the object lives as
// long as the library (a namespace-scope object is destroyed when the library is unloaded, or at
// exit). A handler installed by someone else after ours stays where it is: whoever installed it
// may hand signals on to ours, and takes that up with its own owner.
//
// Threads: install and uninstall from one thread at a time (the destructor uninstalls); passOn
// from the installed handler, inside the signal, on whichever thread received it.

#include <signal.h>

namespace ostrel::platform
{
class ScopedSignalHandler
{
public:
    using Handler = void (*) (int, siginfo_t*, void*);

    ScopedSignalHandler() = default;
    ~ScopedSignalHandler() { uninstall(); }

    /** Makes `handler` the signal's handler (on the alternate stack when the thread has one),
        remembering the action it replaces. False, changing nothing, when a handler is installed
        already or the system refuses. */
    bool install (int signal, Handler handler) noexcept;

    /** Puts back the action that install replaced, unless another handler has replaced ours
        since; either way this object installs no more. */
    void uninstall() noexcept;

    /** What the replaced action would have done with a signal the installed handler does not
        answer: its handler is called, or, for the default action, a fault that repeats once the
        handler returns takes the default action and a signal that was sent is sent again. An
        ignored signal stays ignored. Safe inside a signal handler. */
    void passOn (int signal, siginfo_t* info, void* context) const noexcept;

    ScopedSignalHandler (const ScopedSignalHandler&) = delete;
    ScopedSignalHandler& operator= (const ScopedSignalHandler&) = delete;

private:
    int signalNumber = 0;
    Handler installed = nullptr;
    struct sigaction previous {};
};

inline bool ScopedSignalHandler::install (int signal, Handler handler) noexcept
{
    if (installed != nullptr || handler == nullptr)
        return false;

    // The action to hand signals on to is known before our handler can run.
    struct sigaction before {};
    if (::sigaction (signal, nullptr, &before) != 0)
        return false;
    previous = before;

    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    if (::sigaction (signal, &action, nullptr) != 0)
        return false;

    signalNumber = signal;
    installed = handler;
    return true;
}

inline void ScopedSignalHandler::uninstall() noexcept
{
    if (installed == nullptr)
        return;

    struct sigaction current {};
    if (::sigaction (signalNumber, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0
        && current.sa_sigaction == installed)
        ::sigaction (signalNumber, &previous, nullptr);

    installed = nullptr;
}

inline void ScopedSignalHandler::passOn (int signal, siginfo_t* info, void* context) const noexcept
{
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    {
        previous.sa_sigaction (signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
    {
        previous.sa_handler (signal);
        return;
    }

    const bool sent = info == nullptr || info->si_code <= 0;
    if (previous.sa_handler == SIG_IGN && sent)
        return;

    // The default action: a fault repeats as soon as this handler returns (the system does not
    // let a fault be ignored either); a signal that was sent is sent again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset (&fallback.sa_mask);
    ::sigaction (signal, &fallback, nullptr);
    if (sent)
        ::raise (signal);
}
} // namespace ostrel::platform
