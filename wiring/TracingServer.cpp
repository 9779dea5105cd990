// The tracing decorator of the variable server.
#include "tessaro/wiring/TracingServer.h"

namespace tessaro::wiring {

Variant TracingServer::Lesen(const std::string& name) {
    if (onRead) onRead(name);
    return inner_.Lesen(name);
}

int16_t TracingServer::Schreiben(const std::string& name, const Variant& value) {
    if (onWriting) onWriting(name);
    int16_t status = inner_.Schreiben(name, value);
    if (onWrite) onWrite(name, value);
    return status;
}

}  // namespace tessaro::wiring
