// The client library's entry points and the translation of its errors into ours.

#include <ibase.h>


#include "db/Connection.h"
#include "db/Internal.h"

namespace db::detail {

namespace {

struct ClientState {
    Firebird::IMaster* master = nullptr;
    Firebird::IProvider* provider = nullptr;
};

ClientState& state() {
    static ClientState client;
    return client;
}

}  // namespace

Firebird::IMaster* master() {
    ClientState& client = state();
    if (!client.master)
        client.master = Firebird::fb_get_master_interface();
    return client.master;
}

Firebird::IProvider* provider() {
    ClientState& client = state();
    if (!client.provider)
        client.provider = master()->getDispatcher();
    return client.provider;
}

Firebird::IUtil* util() {
    return master()->getUtilInterface();
}

Status::Status() : wrapper_(master()->getStatus()) {}

Status::~Status() {
    wrapper_.dispose();
}

EIBInterBaseError toError(const Firebird::IStatus* status, const std::string& sql) {
    auto* mutableStatus = const_cast<Firebird::IStatus*>(status);

    // The formatted text can be far longer than any fixed buffer: grow until it fits.
    std::string text;
    std::vector<char> buffer(1024);
    // formatStatus also cuts each line to the buffer's size, so a text that only just fits may
    // hold a cut line: grow until there is room to spare.
    for (;;) {
        const unsigned length =
            util()->formatStatus(buffer.data(), static_cast<unsigned>(buffer.size()), mutableStatus);
        if (length + 1 < buffer.size()) {
            text.assign(buffer.data(), length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }

    // The client separates lines with LF; the program's messages use CR LF and no final break.
    std::string message;
    message.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            message += "\r\n";
        else
            message += c;
    }
    while (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0)
        message.resize(message.size() - 2);

    const ISC_STATUS* vector = status->getErrors();
    const int sqlCode = static_cast<int>(isc_sqlcode(vector));
    long errorCode = 0;
    if (vector[0] == isc_arg_gds)
        errorCode = static_cast<long>(vector[1]);
    char sqlState[8] = {};
    fb_sqlstate(sqlState, vector);

    return EIBInterBaseError(std::move(message), sqlCode, errorCode, sqlState, sql);
}

void throwError(const Firebird::FbException& e, const std::string& sql) {
    throw toError(e.getStatus(), sql);
}

}  // namespace db::detail

namespace db {

void shutdownClient() noexcept {
    auto& client = detail::state();
    if (!client.master)
        return;
    try {
        detail::Status status;
        detail::provider()->shutdown(status.get(), 0, fb_shutrsn_app_stopped);
    } catch (...) {
    }
    if (client.provider) {
        client.provider->release();
        client.provider = nullptr;
    }
}

}  // namespace db
