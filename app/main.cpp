// ReportPlim: the periodic parcel report of one depositor. No arguments; exit code 0 after a
// successful run, 1 after a failed one, whose error report is the only output.

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "ErrorReport.h"
#include "ReportPlimComponent.h"
#include "db/Connection.h"
#include "db/Statement.h"
#include "platform/Files.h"
#include "platform/Regional.h"

namespace {

// Whoever reads standard output (a scheduler, a script) takes everything on it for the error
// report, so the report gets a private copy of the descriptor and standard output itself is
// pointed at the null device: nothing that a library might print can slip in.
std::FILE* reserveStandardOutput() {
    const int report = ::dup(STDOUT_FILENO);
    if (report < 0) return nullptr;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
    std::FILE* out = ::fdopen(report, "wb");
    if (out == nullptr) ::close(report);
    return out;
}

// For the benchmark only: REPORTPLIM_STATS names a file that receives the access layer's
// counters and the run's sizes. Never standard output, which belongs to the error report.
void writeStatistics(const TReportPlimComponent* component) {
    const char* path = std::getenv("REPORTPLIM_STATS");
    if (path == nullptr || *path == '\0') return;
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return;
    const TLogReportPlimTData* header = component != nullptr ? component->LogT() : nullptr;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::fprintf(out, "executions=%llu\nprepares=%llu\nparcels=%d\nvariations=%d\nmaxrss_kb=%ld\n",
                 static_cast<unsigned long long>(db::Statement::totalExecutions()),
                 static_cast<unsigned long long>(db::Statement::totalPrepares()),
                 header != nullptr ? header->NumeroRecordTot() : 0,
                 header != nullptr ? header->NumeroRecordVariaz() : 0, usage.ru_maxrss);
    std::fclose(out);
}

}  // namespace

int main() {
    // A reader that went away must not turn a failed run into a killed one.
    std::signal(SIGPIPE, SIG_IGN);
    std::FILE* report = reserveStandardOutput();

    int exitCode = 0;
    std::unique_ptr<TReportPlimComponent> component;
    try {
        // The code page and separators hold for the whole run, the error report included.
        platform::setRegional(platform::loadRegional(platform::executableDirectory() +
                                                     "ParametriReportPlim.ini"));
        component = std::make_unique<TReportPlimComponent>();
        component->Initialize();
        component->Prepare();
        if (component->LogT()->NumeroRecordVariaz() > 0) component->Exec();
        component->RegistraOperazione();
    } catch (...) {
        exitCode = 1;
        if (report != nullptr) writeErrorReport(std::current_exception(), report);
    }
    writeStatistics(component.get());
    component.reset();
    db::shutdownClient();
    if (report != nullptr) std::fclose(report);
    return exitCode;
}
