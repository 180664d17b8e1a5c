// ReportPlim: the periodic parcel report of one depositor. No arguments; exit code 0 after a
// successful run, 1 after a failed one, whose error report is the only output.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "ErrorReport.h"
#include "ReportPlimComponent.h"
#include "db/Connection.h"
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
    component.reset();
    db::shutdownClient();
    if (report != nullptr) std::fclose(report);
    return exitCode;
}
