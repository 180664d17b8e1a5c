// Not built yet.
#include "ReportPlimComponent.h"

#include "db/Statement.h"
#include "platform/Errors.h"

db::Statement& TReportPlimComponent::SQLLogTFind() {
    throw platform::Exception("not built yet");
}

db::Statement& TReportPlimComponent::SQLLogTInsert() {
    throw platform::Exception("not built yet");
}

db::Statement& TReportPlimComponent::SQLLogRInsert() {
    throw platform::Exception("not built yet");
}

std::unique_ptr<db::Statement> TReportPlimComponent::NewSQLLogRSelect() {
    throw platform::Exception("not built yet");
}

bool TReportPlimComponent::FindLastLogT(std::int32_t&) {
    throw platform::Exception("not built yet");
}

void TReportPlimComponent::StoreLogR(const TLogReportPlimRData&) {
    throw platform::Exception("not built yet");
}

void TReportPlimComponent::StoreLogT() {
    throw platform::Exception("not built yet");
}

void TReportPlimComponent::CheckVariazioni() {
    throw platform::Exception("not built yet");
}

