#include "run/Interruption.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>


namespace interruption {

namespace {

std::atomic<int> raised{0};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

[[noreturn]] void watch() {
    const sigset_t set = stopSignals();
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0) continue;
        // Only recorded: the run stops at its next check. Cancelling the connections' request in
        // flight (fb_cancel_raise) was tried and once left a request through the server waiting
        // for an answer that never came; every request of a run is short, so the next check is
        // never far.
        int none = 0;
        raised.compare_exchange_strong(none, signal);
    }
}

}  // namespace

std::string describe(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM: return "SIGTERM (richiesta di terminazione)";
        case SIGINT: return "SIGINT (interruzione da tastiera)";
        default: return "segnale " + std::to_string(signalNumber);
    }
}

Interrupted::Interrupted(int signalNumber)
    : platform::Exception("Elaborazione interrotta dal segnale " + describe(signalNumber)),
      signal_(signalNumber) {}

void watchStopSignals() {
    const sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Waits until the process ends: it touches nothing that exit tears down (the open
    // connections' list is never destroyed, and empty by then).
    std::thread(watch).detach();
}

int signalNumber() noexcept {
    return raised.load();
}

std::exception_ptr reportedError(std::exception_ptr error) noexcept {
    const int signal = signalNumber();
    if (signal == 0) return error;
    try {
        return std::make_exception_ptr(Interrupted(signal));
    } catch (...) {
        return error;
    }
}

}  // namespace interruption
