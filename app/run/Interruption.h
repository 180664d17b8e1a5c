#pragma once
// A clean stop on SIGTERM and SIGINT (systemctl stop, a shutdown, Ctrl-C). The signals are
// blocked in every thread and taken by one thread of ours that waits for them: the client
// library's own handlers, which would shut every connection down under the run's feet, never
// see them. That thread records the signal; the run stops at its next check (between parcels,
// between rows of the export, before a commit, between phases), rolls back as any failed run
// does, and reports the interruption.

#include <string>

#include "platform/Errors.h"

namespace interruption {

// The run stopped by a signal; reported as a plain "Exception".
class Interrupted : public platform::Exception {
public:
    explicit Interrupted(int signalNumber);
    int signalNumber() const noexcept { return signal_; }

private:
    int signal_;
};

// "SIGTERM (richiesta di terminazione)", as the reports name a signal.
std::string describe(int signalNumber);

// Blocks SIGINT and SIGTERM in the calling thread and starts the thread that waits for them
// until the process ends. Called first thing in main, before any other thread exists, so that
// every thread inherits the blocked signals. Once.
void watchStopSignals();

// The signal that asked the run to stop, 0 while none did.
int signalNumber() noexcept;

// Throws Interrupted once a signal asked the run to stop.
inline void check() {
    if (const int signal = signalNumber(); signal != 0) throw Interrupted(signal);
}

// For the entry point: the error to report for a failure, the interruption when a signal asked
// for it (whatever error a step raised on the way out).
std::exception_ptr reportedError(std::exception_ptr error) noexcept;

}  // namespace interruption
