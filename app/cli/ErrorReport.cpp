/*
 * Turns an exception into one line of text and writes it to a stream. writeErrorReport gets the
 * class name and message from describeError, joins them with formatErrorReport and encodes the
 * result for the active code page. An exception thrown on the way leads to a plainer report
 * instead of leaving the function.
 */
#include "cli/ErrorReport.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/Regional.h"

ErrorDescription describeError(std::exception_ptr error) noexcept {
    try {
        try {
            // The test comes first because rethrow_exception requires a non-null pointer.
            if (error) std::rethrow_exception(error);
            return {"Exception", "Errore sconosciuto"};
        } catch (const platform::Exception& e) {
            return {e.className(), e.message()};
        } catch (const std::exception& e) {
            return {"Exception", e.what()};
        } catch (...) {
            return {"Exception", "Errore sconosciuto"};
        }
    } catch (...) {
        // Copying the texts ran out of memory: the report still needs a class name.
        return {};
    }
}

std::string formatErrorReport(const ErrorDescription& error) {
    std::string report = error.className.empty() ? std::string("Exception") : error.className;
    report += ": ";
    report += error.message;
    report += "\r\n";
    return report;
}

void writeErrorReport(std::exception_ptr error, std::FILE* out) noexcept {
    try {
        const std::string report = formatErrorReport(describeError(error));
        std::string bytes;
        try {
            bytes = platform::activeCodePage().encode(report);
        } catch (...) {
            // Without a usable code page the UTF-8 text is still better than no report.
            bytes = report;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    } catch (...) {
        // A static array needs no allocation, so this works when memory has run out; sizeof counts
        // the closing zero, hence 14 - 1 = 13 bytes.
        static const char fallback[] = "Exception: \r\n";
        std::fwrite(fallback, 1, sizeof fallback - 1, out);
    }
    std::fflush(out);
}
