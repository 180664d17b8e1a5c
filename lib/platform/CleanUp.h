#pragma once
// A clean-up that must run whether or not the work before it failed, without ever hiding the
// error that made it run.

#include <exception>

namespace platform {

// Runs work, then cleanUp whether or not work failed. When work fails, its error goes on and an
// error of the clean-up is dropped; when work succeeded, an error of the clean-up goes on.
template <class Work, class CleanUp>
void RunWithCleanUp(Work&& work, CleanUp&& cleanUp) {
    try {
        work();
    } catch (...) {
        try {
            cleanUp();
        } catch (...) {
        }
        throw;
    }
    cleanUp();
}

}  // namespace platform
