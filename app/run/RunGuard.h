#pragma once
// One run at a time per depositor and Brevan database, from one machine or several. The guard is
// a connection of its own to Brevan whose process name (MON$ATTACHMENTS.MON$REMOTE_PROCESS)
// names the program and the depositor. Among the live connections of that name the one with
// the smallest attachment id holds the guard: a total order, so two runs checking at the same
// moment never both go on nor both give up. The server forgets a connection however its process
// ends, so the guard needs no clearing by hand; it writes nothing and needs no table of its own.
//
// A user who is not an administrator sees only their own connections in the monitoring tables:
// runs of one installation share its database user (ISC_USER), so they see each other.

#include <string>

#include "db/Connection.h"

class RunGuard {
public:
    // Connects to brevan (a connection string; through a server with wire compression asked for
    // when wireCompression, as the run's own connections) and takes the guard of the depositor,
    // or throws the program's Exception naming the run that holds it, whose message starts with
    // what.
    RunGuard(const std::string& brevan, const std::string& depositante, const std::string& what,
             bool wireCompression = true);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    // Checks again that no connection of the same name with a smaller id is live: one that was
    // still being made at the first check shows up here. Called before anything is committed.
    void confirm();

    // The process name of the guard connection of a depositor: "ReportPlim " and the depositor,
    // bytes other than letters, digits and "-_." written as %XX.
    static std::string connectionName(const std::string& depositante);

private:
    void check();
    db::Connection connection_;
    std::string name_;
    std::string depositante_;
    std::string what_;
};
