// Not built yet.
#include "ReportPlimComponent.h"

#include "db/Statement.h"
#include "platform/Errors.h"

void TReportPlimComponent::EsportaCSV() {
    throw platform::Exception("not built yet");
}

std::string TReportPlimComponent::NomeFileCSV() const {
    throw platform::Exception("not built yet");
}

