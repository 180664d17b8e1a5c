#include "run/ReportPlimComponent.h"

#include "NRVTabX.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Regional.h"
#include "platform/Text.h"

namespace {
const char* const kSummaryFileName = "ULTIMO_ESITO_ELABORAZIONE_PLIM.TXT";
}

void TReportPlimComponent::RegistraOperazione() {
    const std::string depositante = FLogT->Depositante();
    const std::string dataOra = platform::formatMoment(FLogT->DataOra());
    const std::string tot = platform::toDecimal(FLogT->NumeroRecordTot());
    const std::string variaz = platform::toDecimal(FLogT->NumeroRecordVariaz());
    const std::string esito = FEsitoExpAvvenuto ? "Si" : "No";

    // The five values describe one run together: a write that fails rolls the whole batch back,
    // so that the previous run's values stay as they were instead of a mix of two runs.
    FNRVTabX->BeginUpdate();
    try {
        FNRVTabX->SetParametroTesto("ReportPlimAutoUltimoDep", depositante, 0);
        FNRVTabX->SetParametroTesto("ReportPlimAutoUltimaDataOra", dataOra, 0);
        FNRVTabX->SetParametroTesto("ReportPlimAutoUltimoTot", tot, 0);
        FNRVTabX->SetParametroTesto("ReportPlimAutoUltimoTotVariaz", variaz, 0);
        FNRVTabX->SetParametroTesto("ReportPlimAutoUltimoEsitoExpAvvenuto", esito, 0);
        FNRVTabX->EndUpdate();
    } catch (...) {
        FNRVTabX->CancelUpdate();
        throw;
    }

    const std::string text = "Riepilogo ultima elaborazione report PLIM:\r\n"
                             "DEPOSITANTE: " + depositante + "\r\n"
                             "DATA ORA: " + dataOra + "\r\n"
                             "TOTALE COLLI: " + tot + "\r\n"
                             "TOTALE VARIAZIONI: " + variaz + "\r\n"
                             "AVVENUTO EXPORT: " + esito + "\r\n";
    // Replaced whole: readers never see a half-written or partly overwritten summary.
    platform::AtomicFileWriter file(platform::withTrailingDelimiter(FExpDir) + kSummaryFileName);
    file.write(platform::activeCodePage().encode(text));
    file.commit();
}
