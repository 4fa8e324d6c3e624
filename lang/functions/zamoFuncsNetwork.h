// The network functions: a small TCP server per simulation port that takes
// instances sent by other simulations (object messages) and HTTP GET requests
// (a file, or a method call on the controller), and sending instances to
// another simulation.
//
// A server binds to the loopback address unless the environment variable
// ORVEX_NETWORK_BIND_ALL is set to 1 when listenOnPort runs; then it binds to
// every interface. HTTP answers carry a status line, Content-Type and
// Content-Length and the connection closes after them. Requests are read to
// the end of their header block within kHTTPMaxRequestBytes and
// kNetworkReadSeconds; object messages announcing more than
// kNetworkMaxObjectBytes are refused. A peer that takes none of what is
// written to it for kNetworkReadSeconds is given up on, on both sides. Each connection runs on its own thread
// (at most kNetworkMaxConnections at once), so a slow client delays nobody
// else; whatever touches the simulation takes the runtime's lock, so received
// instances and commands take effect between iterations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lang/zaEval.h"

struct zaNamespace;
struct zaRuntime;
struct zaNetworkServer;

constexpr uint32_t kNetworkMagic = 0x0B00B1E5;
constexpr size_t kNetworkHeaderBytes = 140;
constexpr size_t kNetworkMaxObjectBytes = size_t{16} << 20;
constexpr size_t kHTTPMaxRequestBytes = 8192;
constexpr int kNetworkReadSeconds = 5;
constexpr int kNetworkMaxConnections = 32;

// Registers the network functions, in their fixed order.
void zaInitNetworkFuncs(zaNamespace *internalFunctions);

// Stops every server the runtime still has open (called when the runtime is
// freed, so no server thread outlives it).
void zaCloseNetworkServers(zaRuntime *runtime);

// The parsed head of an HTTP request, or the reason it is refused.
struct zaHTTPRequest {
    int status = 0;           // 0 when well formed, else the HTTP status to answer
    std::string path;         // decoded, one leading "/" dropped, query removed
    std::string host;         // the Host header's value, empty when absent
    bool unsafePath = false;  // absolute, a ".." component or a NUL: not found
};

// Reads the rest of an HTTP request head from `socket` after the bytes
// already in `request`, up to its blank line, within kHTTPMaxRequestBytes and
// the deadline: 0, or the status to answer (431 too large, 408 too slow, 400
// closed before a whole request line).
int zaFinishNetworkRead(int socket, std::string &request, std::chrono::steady_clock::time_point deadline);

// Parses a request head (request line and header lines, up to the blank
// line). Pure: used by the server and by the fuzz target.
zaHTTPRequest zaParseHTTPRequest(std::string_view head);

// Whether a Host header value names the loopback server on `port`.
bool zaHostIsLoopback(std::string_view host, int port);

// The object-message header: type and announced length; answers 0, or -1
// when the magic is wrong or the length is past kNetworkMaxObjectBytes.
struct zaObjectHeader {
    int type = 0;
    uint32_t length = 0;
    std::string methodName;
};
int zaParseObjectHeader(const unsigned char *bytes, size_t count, zaObjectHeader *header);

// Sends an instance archive to host:port: 0, or -1 after a message (also
// when the receiver stops taking it).
int zaSendString(const char *host, int port, const std::string &text);

int zaListenOnPortFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaGetServerURL(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaCloseServerFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSendObject(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSetIndexPage(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaSendXMLObjectFunc(zaEval *arguments, zaEval *result, zaInstance *caller);
