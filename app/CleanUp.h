#pragma once
// Clean-ups of the run's phases: a step that must run whether or not the work before it failed,
// without ever hiding the error that made it run.

#include <exception>
#include <initializer_list>

#include "db/Transaction.h"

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

// Rolls back every transaction of the list that is still active (null entries are skipped),
// trying all of them; the first failure is raised once all were tried.
inline void RollBackActive(std::initializer_list<db::Transaction*> transactions) {
    std::exception_ptr first;
    for (db::Transaction* transaction : transactions) {
        if (transaction == nullptr || !transaction->isActive()) continue;
        try {
            transaction->rollback();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}
