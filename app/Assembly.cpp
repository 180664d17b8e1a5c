// Not built yet.
#include "ReportPlimComponent.h"

#include "db/Statement.h"
#include "platform/Errors.h"

void TReportPlimComponent::CreaRighe() {
    throw platform::Exception("not built yet");
}

