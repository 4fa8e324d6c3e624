// libFuzzer target for the network server's parsers: the input is read both
// as an HTTP request head and as an object-message header, as a connection's
// first bytes are.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lang/functions/zamoFuncsNetwork.h"
#include "util/error.h"

namespace {
void quiet(const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    slSetMessageCallbackFunction(quiet);
    std::string_view text(reinterpret_cast<const char *>(data), size);
    zaHTTPRequest request = zaParseHTTPRequest(text);
    if (request.status == 0 && !request.unsafePath) {
        // A path that passed holds no NUL and no ".." component.
        if (request.path.find('\0') != std::string::npos) __builtin_trap();
        if (request.path == ".." || request.path.starts_with("../") ||
            request.path.find("/../") != std::string::npos || request.path.ends_with("/.."))
            __builtin_trap();
        if (!request.path.empty() && request.path[0] == '/') __builtin_trap();
    }
    zaHostIsLoopback(request.host, 8080);
    zaObjectHeader header;
    if (zaParseObjectHeader(data, size, &header) == 0 && header.type == 2 &&
        header.length > kNetworkMaxObjectBytes)
        __builtin_trap();
    return 0;
}
