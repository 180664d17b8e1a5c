// ReportPlim: the periodic parcel report of one depositor. No arguments; exit code 0 after a
// successful run, 1 after a failed one, whose error report is the only output.

#include <cstdio>
#include <exception>
#include <memory>

#include "ErrorReport.h"
#include "ReportPlimComponent.h"
#include "db/Connection.h"
#include "platform/Files.h"
#include "platform/Regional.h"

int main() {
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
        writeErrorReport(std::current_exception(), stdout);
    }
    component.reset();
    db::shutdownClient();
    return exitCode;
}
