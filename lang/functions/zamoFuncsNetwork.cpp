/*
 * Runs small servers that let other programs fetch pages, call controller methods and deliver
 * archived objects, and sends objects to such servers. listenOnPort starts one accepting thread
 * per server, and each accepted connection gets a detached thread running handleConnection. Its
 * first four bytes decide the path: "GET " leads through handleHTTP to sendPage or runCommand,
 * anything else to handleObject. Connection threads call methods and add objects under the
 * runtime's lock, and tickets keep delivered objects in order of arrival. Server records stay in
 * gServers until zaCloseNetworkServers has seen their connections end.
 */
#include "lang/functions/zamoFuncsNetwork.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lang/archive/xml.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/object.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

// Made by listenOnPort and deleted by zaCloseNetworkServers alone. Connection threads are detached
// and hold a plain pointer to it, so it must outlive the last of them. engine, port and loopback
// are set before the accepting thread starts and are not changed afterwards, which is why they are
// read without a lock.
struct zaNetworkServer {
    zaRuntime *engine = nullptr;
    std::string indexPage;
    bool hasIndexPage = false;
    int port = 0;
    int socket = -1;
    // Whether the server is bound to the loopback address; it decides both the Host test in
    // handleHTTP and the name in the server's URL.
    bool loopback = true;
    std::thread thread;
    // Set by stopServer and read by acceptLoop between polls, so stopping takes effect after about
    // 100 ms at most when no connection comes in.
    std::atomic<bool> stopFlag{false};
    // Guards indexPage and hasIndexPage: the script sets them while
    // connections read them.
    std::mutex pageLock;
    // Connections being handled; closing waits for them.
    std::mutex connectionLock;
    // Signalled when connections drops to 0; like the counter and the tickets, it is used with
    // connectionLock.
    std::condition_variable connectionsDone;
    int connections = 0;
    // Object messages take effect in the order their connections were
    // accepted: each connection holds a ticket until it has acted or knows it
    // will not, and one acts only when every earlier ticket is settled.
    std::set<uint64_t> unsettled;
    // The next number to give out. Numbers are taken under connectionLock in the order of accept,
    // so the smallest one in unsettled belongs to the earliest connection still undecided.
    uint64_t nextTicket = 0;
    std::condition_variable settled;
};

namespace {

// A larger file is answered with the not-found page.
constexpr size_t kMaxFileBytes = kMaxReadFileSize;

const char kCommandFailedPage[] =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\"><HTML><HEAD> <TITLE>Command failed</TITLE> "
    "</HEAD><BODY><H1>The requested orvex command triggered an error or could not be "
    "found.</H1></BODY></HTML>";
const char kCommandSucceededPage[] =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\"><HTML><HEAD> <TITLE>Command executed "
    "successfully</TITLE> </HEAD><BODY><H1>The orvex command has been executed "
    "successfully.</H1></BODY></HTML>";
const char kNotFoundPage[] =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\"><HTML><HEAD> <TITLE>404 Not Found</TITLE> "
    "</HEAD><BODY> <H1>Not Found</H1> The requested URL was not found on this server.<P> <HR> "
    "</BODY></HTML>";

// Every open server, so the runtime's end can close those a script left open.
std::mutex gServersLock;
// Guarded by gServersLock. A server closed by the script stays in here, stopped, until its runtime
// ends.
std::vector<zaNetworkServer *> gServers;

using Clock = std::chrono::steady_clock;

// A connection's place in the order of arrival; settled when it goes.
class Ticket {
public:
    Ticket(zaNetworkServer *server, uint64_t number) : server_(server), number_(number) {}
    // Settling on destruction covers each early return in the handlers; a ticket left in the set
    // would block all later object messages.
    ~Ticket() { settle(); }
    Ticket(const Ticket &) = delete;
    Ticket &operator=(const Ticket &) = delete;
    // Waits until every earlier connection has settled (they all do within
    // their read deadline).
    void waitTurn() {
        std::unique_lock<std::mutex> hold(server_->connectionLock);
        // The set cannot be empty here as long as the caller's own ticket is unsettled, so
        // waitTurn must not be called after settle.
        server_->settled.wait(hold, [this] { return *server_->unsettled.begin() == number_; });
    }
    // May be called twice: handleConnection settles a GET early and the destructor comes round
    // again. All waiters are woken, because each one has to check for itself whether its number is
    // now the smallest.
    void settle() {
        if (done_) return;
        done_ = true;
        std::lock_guard<std::mutex> hold(server_->connectionLock);
        server_->unsettled.erase(number_);
        server_->settled.notify_all();
    }

private:
    zaNetworkServer *server_;
    uint64_t number_;
    bool done_ = false;
};

// Owns a descriptor and closes it at the end of the scope. Copying is ruled out because two owners
// would close the same number twice, by which time it may belong to another connection.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_RDWR);
            close(fd_);
        }
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// One read of at most `most` bytes appended to `out`, waiting no later than
// the deadline: the count read, 0 when the peer closed, -1 on time-out or error.
ssize_t readSome(int fd, std::string &out, size_t most, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        // Worked out afresh in each round, so a wait interrupted by a signal does not get its full
        // time again.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        ssize_t got = recv(fd, buffer, std::min(sizeof buffer, most), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) out.append(buffer, static_cast<size_t>(got));
        return got < 0 ? -1 : got;
    }
}

// Reads into `out` until `count` bytes are there, the peer closes, or the
// deadline passes; answers whether `count` bytes arrived.
bool readExactly(int fd, std::string &out, size_t count, Clock::time_point deadline) {
    // Asks for just the missing bytes, so nothing beyond `count` is taken from the socket and the
    // next stage of the protocol finds its data there. Bytes already in `out` count as read.
    while (out.size() < count)
        if (readSome(fd, out, count - out.size(), deadline) <= 0) return false;
    return true;
}

// When a write of `bytes` must be done: the read timeout, and a second more
// per MiB.
Clock::time_point writeDeadline(size_t bytes) {
    // The shift counts whole MiB, rounded down: 3.5 MiB gives 3 extra seconds, and anything under
    // 1 MiB none.
    return Clock::now() + std::chrono::seconds(kNetworkReadSeconds) + std::chrono::seconds(bytes >> 20);
}

// Writes `count` bytes unless the peer stops taking them: a peer that takes
// nothing for kNetworkReadSeconds, or has not taken everything by the
// deadline, is given up on. Never raises SIGPIPE. Answers whether all went.
bool sendAll(int fd, const char *data, size_t count, Clock::time_point deadline) {
    while (count > 0) {
        // MSG_DONTWAIT makes a full send buffer return at once with EAGAIN, so the waiting happens
        // in poll below, where it is limited; a blocking send could hang past the deadline.
        ssize_t sent = send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            count -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent == 0 || errno != EAGAIN) return false;  // EWOULDBLOCK is EAGAIN on Linux
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        // Waits for the shorter of the time left and the read timeout. With plenty of time left
        // for a big body, a peer that stops reading is therefore still dropped after one timeout.
        int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kNetworkReadSeconds * 1000LL)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
    }
    return true;
}

// The text also serves as the body of the plain error replies in handleHTTP. A status without its
// own case, such as 500, reads as an internal error, so a new status needs a case here.
const char *reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Internal Server Error";
    }
}

void sendHTTP(int fd, int status, const char *type, std::string_view body) {
    char head[256];
    // n is taken as the number of bytes to send, so the head has to fit the buffer. The longest
    // status text and content type used here stay below 200 bytes.
    int n = std::snprintf(head, sizeof head,
                          "HTTP/1.0 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: close\r\n"
                          "X-Content-Type-Options: nosniff\r\n\r\n",
                          status, reasonOf(status), type, body.size());
    auto deadline = writeDeadline(static_cast<size_t>(n) + body.size());
    // The body follows only when the whole head went out, and both share one deadline.
    if (sendAll(fd, head, static_cast<size_t>(n), deadline)) sendAll(fd, body.data(), body.size(), deadline);
}

void sendFixed(int fd, int status, const char *page) {
    sendHTTP(fd, status, "text/html", page);
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// ".html" counts anywhere in the path, as in the tests that choose sendPage, while the other
// suffixes must stand at the end. The comparison respects case, so "a.PNG" goes out as a plain
// byte stream.
const char *contentTypeOf(std::string_view path) {
    if (path.find(".html") != std::string_view::npos || endsWith(path, ".htm")) return "text/html";
    if (endsWith(path, ".css")) return "text/css";
    if (endsWith(path, ".js")) return "text/javascript";
    if (endsWith(path, ".png")) return "image/png";
    if (endsWith(path, ".jpg") || endsWith(path, ".jpeg")) return "image/jpeg";
    if (endsWith(path, ".txt")) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Absolute, a ".." component, or a NUL.
bool pathIsUnsafe(std::string_view path) {
    // An empty path passes; it stands for the index page or an empty command.
    if (path.empty()) return false;
    if (path[0] == '/' || path.find('\0') != std::string_view::npos) return true;
    size_t start = 0;
    for (;;) {
        // Splits at both kinds of slash and compares whole components, so "a/../b" is refused
        // while "a/..b" passes.
        size_t slash = path.find_first_of("/\\", start);
        std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "..") return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; a malformed escape is an error.
bool percentDecode(std::string_view in, std::string &out) {
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must be there: "%41" becomes "A", while "%4" at the end of the text is an
        // error. A plus sign is left as it is.
        if (i + 2 >= in.size()) return false;
        int high = hexValue(in[i + 1]), low = hexValue(in[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// The casts matter because tolower is undefined for negative values, which bytes above 127 have
// where char is signed.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The carriage return is stripped at the end alone: lines are split at the newline, which
    // leaves it as the last character.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Held by connection threads while they call methods or add instances. They release it before
// sending a command's answer, so a slow client does not hold up the runtime.
void lockRuntime(zaRuntime *engine) {
    pthread_mutex_lock(&engine->lock);
}
void unlockRuntime(zaRuntime *engine) {
    pthread_mutex_unlock(&engine->lock);
}

// Copies the name under pageLock because the script may replace it at the same time. When none is
// set, *page is left untouched, which keeps the path empty in handleHTTP.
bool indexPageOf(zaNetworkServer *server, std::string *page) {
    std::lock_guard<std::mutex> hold(server->pageLock);
    if (server->hasIndexPage) *page = server->indexPage;
    return server->hasIndexPage;
}

// Sends a file found through the search path, or the not-found page.
void sendPage(zaNetworkServer *server, int fd, const std::string &path) {
    if (pathIsUnsafe(path)) {
        sendFixed(fd, 404, kNotFoundPage);
        return;
    }
    zaRuntime *engine = server->engine;
    struct stat info {};
    char *found = engine->hooks.findFile(engine, path.c_str(), &info);
    std::string body;
    bool ok = false;
    // Takes regular files only, so a directory that matches the name ends as not found.
    if (found && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kMaxFileBytes) {
        if (FILE *in = std::fopen(found, "rb")) {
            body.resize(static_cast<size_t>(info.st_size));
            // Cuts the body to what was really read, so a file that shrank since its size was
            // taken is sent with a matching length.
            body.resize(std::fread(body.data(), 1, body.size(), in));
            ok = !std::ferror(in);
            std::fclose(in);
        }
    }
    slFree(found);
    if (!ok) {
        slMessage(MSG_ALWAYS, "network request for unknown file: %s\n", path.c_str());
        sendFixed(fd, 404, kNotFoundPage);
        return;
    }
    slMessage(MSG_ALWAYS, "network request for file: %s\n", path.c_str());
    sendHTTP(fd, 200, contentTypeOf(path), body);
}

// Runs a command path on the controller under the runtime's lock and answers.
void runCommand(zaNetworkServer *server, int fd, const std::string &path) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t bar = path.find('_', start);
        fields.push_back(path.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    int argumentCount = static_cast<int>(fields.size()) - 1;
    if (argumentCount > kMaxInternalArguments) {
        sendFixed(fd, 500, kCommandFailedPage);
        return;
    }
    zaRuntime *engine = server->engine;
    int status;
    std::string text;
    bool isNull = false;
    lockRuntime(engine);
    {
        // Remembers an error that was already pending, so the clean-up below clears just the one
        // this command caused.
        const bool hadError = engine->errorType != 0;
        zaInstance *controller = engine->controller;
        // Holds at least one element even for a call without arguments, so data() points at a real
        // record.
        std::vector<zaEval> arguments(static_cast<size_t>(std::max(argumentCount, 1)));
        for (int i = 0; i < argumentCount; i++) {
            arguments[i].type = AT_STRING;
            // The texts stay in `fields`, which outlives the call; marking them borrowed says the
            // records do not own them.
            arguments[i].borrowed = 1;
            arguments[i].values.stringValue = fields[static_cast<size_t>(i) + 1].data();
        }
        zaEval result = zaNullEval();
        status = controller ? zaCallMethodByNameWithArgs(controller, fields[0].c_str(), arguments.data(),
                                                         argumentCount, &result)
                            : -1;
        if (status == 1) {
            if (result.type == AT_NULL) {
                isNull = true;
            } else {
                zaEval formatted = zaNullEval();
                // The text is copied into a string of its own here, because the formatted value is
                // released on the next line and the reply is sent after the lock is gone.
                if (zaFormatEvaluation(&result, controller, &formatted) == 1 && formatted.values.stringValue)
                    text = formatted.values.stringValue;
                zaUnretainEval(&formatted);
            }
        }
        zaUnretainEval(&result);
        // A failed remote command is answered; it does not end the run.
        if (status != 1 && !hadError) {
            engine->errorType = 0;
            engine->errorMessage[0] = '\0';
        }
    }
    unlockRuntime(engine);
    if (status != 1) {
        sendFixed(fd, 500, kCommandFailedPage);
    } else if (isNull) {
        std::string index;
        // A method without a result answers with the index page when one is set, so a link that
        // triggers a command brings the browser back to that page.
        if (indexPageOf(server, &index))
            sendPage(server, fd, index);
        else
            sendFixed(fd, 200, kCommandSucceededPage);
    } else if (text.find(".html") != std::string::npos) {
        // A result that names an HTML file is treated as a page to send, and goes through the same
        // path test in sendPage as a requested one.
        sendPage(server, fd, text);
    } else {
        sendHTTP(fd, 200, "text/plain; charset=utf-8", text);
    }
}

void handleHTTP(zaNetworkServer *server, int fd, std::string &request, Clock::time_point deadline) {
    // Zero means the request is complete; anything else is the HTTP status to answer with.
    if (int status = zaFinishNetworkRead(fd, request, deadline)) {
        sendHTTP(fd, status, "text/plain; charset=utf-8", reasonOf(status));
        return;
    }
    zaHTTPRequest parsed = zaParseHTTPRequest(request);
    if (parsed.status) {
        sendHTTP(fd, parsed.status, "text/plain; charset=utf-8", reasonOf(parsed.status));
        return;
    }
    // A server bound to loopback accepts a Host header only if it names loopback with this port,
    // such as "localhost:8080" for port 8080. A request without the header passes, as a bare "GET
    // /path" line has none.
    if (server->loopback && !parsed.host.empty() && !zaHostIsLoopback(parsed.host, server->port)) {
        sendHTTP(fd, 403, "text/plain; charset=utf-8", "Forbidden");
        return;
    }
    if (parsed.unsafePath) {
        sendFixed(fd, 404, kNotFoundPage);
        return;
    }
    std::string path = parsed.path;
    // isIndex is kept because the index page's name need not contain ".html" and would otherwise
    // be run as a command. An empty path with no index page set goes on to runCommand with an
    // empty method name.
    bool isIndex = path.empty() && indexPageOf(server, &path);
    if (isIndex || path.find(".html") != std::string::npos)
        sendPage(server, fd, path);
    else
        runCommand(server, fd, path);
}

void handleObject(zaNetworkServer *server, int fd, std::string &bytes, Clock::time_point deadline,
                  Ticket &ticket) {
    // A short read is accepted when the fixed header is complete and just the length word is
    // missing; the later size test catches that case for messages that need the length.
    if (!readExactly(fd, bytes, kNetworkHeaderBytes + 4, deadline) && bytes.size() < kNetworkHeaderBytes) {
        slMessage(MSG_ALWAYS, "network connection from invalid client\n");
        return;
    }
    zaObjectHeader header;
    if (zaParseObjectHeader(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &header) <
        0) {
        slMessage(MSG_ALWAYS, "network connection from invalid client\n");
        return;
    }
    if (header.type == 1) {
        slMessage(MSG_ALWAYS, "Want to run method %s\n", header.methodName.c_str());
        return;
    }
    if (header.type != 2 || bytes.size() < kNetworkHeaderBytes + 4) return;
    slMessage(MSG_ALWAYS, "received XML message of length: %u\n", header.length);
    std::string text = bytes.substr(kNetworkHeaderBytes + 4);
    // A large archive gets more time, still bounded: a second per MiB.
    auto longer = deadline + std::chrono::seconds(header.length >> 20);
    if (!readExactly(fd, text, header.length, longer)) {
        slMessage(MSG_ALWAYS, "network object message ended after %zu of %u bytes; nothing was added\n",
                  text.size(), header.length);
        return;
    }
    text.resize(header.length);
    zaRuntime *engine = server->engine;
    // Waits before taking the runtime's lock, in that order: an earlier connection needs the lock
    // to act and settle, so holding it while waiting would block both for good. The text has been
    // read in full by now, so large objects can arrive side by side and still be added in turn.
    ticket.waitTurn();
    lockRuntime(engine);
    zaInstance *instance = zaXMLDearchiveObjectFromString(engine, text.c_str());
    // Adds the base instance, and does so under the same hold of the lock as the unpacking, so no
    // other connection thread acts on the runtime between the two.
    if (instance) engine->hooks.addInstance(engine, zaBaseInstance(instance));
    unlockRuntime(engine);
}

void handleConnection(zaNetworkServer *server, int fd, const sockaddr_in &peer, uint64_t number) {
    Socket socket(fd);
    // Declared after the socket and so destroyed before it: later connections may go on before
    // this one is closed.
    Ticket ticket(server, number);
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), sizeof peer, name, sizeof name, nullptr, 0,
                    0) != 0)
        inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
    slMessage(MSG_ALWAYS, "network connection from %s\n", name);
    // The clock starts after the name lookup, so a slow lookup does not use up the client's time.
    auto deadline = Clock::now() + std::chrono::seconds(kNetworkReadSeconds);
    std::string bytes;
    // The result is ignored on purpose: fewer than four bytes fall through to handleObject, which
    // reports an invalid client.
    readExactly(fd, bytes, 4, deadline);
    if (bytes.size() >= 4 && equalsNoCase(std::string_view(bytes).substr(0, 4), "GET ")) {
        // Page requests and commands take no part in the ordering, so the ticket is given up
        // before the request is read and a slow browser does not delay waiting objects.
        ticket.settle();
        handleHTTP(server, fd, bytes, deadline);
    } else {
        handleObject(server, fd, bytes, deadline, ticket);
    }
}

void acceptLoop(zaNetworkServer *server) {
    while (!server->stopFlag.load()) {
        pollfd p{server->socket, POLLIN, 0};
        // The short time-out lets the loop look at stopFlag again even when nobody connects.
        int ready = poll(&p, 1, 100);
        if (ready <= 0) continue;
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        int fd = accept(server->socket, reinterpret_cast<sockaddr *>(&peer), &size);
        if (fd < 0) continue;
        uint64_t number;
        {
            std::lock_guard<std::mutex> hold(server->connectionLock);
            // Over the limit the connection is closed without an answer and without a ticket, so
            // nothing has to be undone.
            if (server->connections >= kNetworkMaxConnections) {
                close(fd);
                continue;
            }
            // Counted before the thread starts, so whoever waits for zero cannot miss a connection
            // whose thread has not run yet.
            server->connections++;
            number = server->nextTicket++;
            server->unsettled.insert(number);
        }
        std::thread([server, fd, peer, number] {
            handleConnection(server, fd, peer, number);
            std::lock_guard<std::mutex> hold(server->connectionLock);
            // The signal is given with the lock held: the waiter deletes the server once it sees
            // 0, and it cannot look before notify_all has returned. Nothing may touch the server
            // after this block.
            if (--server->connections == 0) server->connectionsDone.notify_all();
        }).detach();
    }
}

// Stops accepting and closes the listening socket. Connections under way end
// by themselves within their read deadline; the record stays until the
// runtime ends, which waits for them.
void stopServer(zaNetworkServer *server) {
    server->stopFlag.store(true);
    // The thread is joined before the socket is closed, because it still polls that descriptor and
    // the number could be reused. The joinable and -1 tests make a second call harmless, which
    // happens when a server closed by the script is reached again at the runtime's end.
    if (server->thread.joinable()) server->thread.join();
    if (server->socket >= 0) {
        shutdown(server->socket, SHUT_RDWR);
        close(server->socket);
        server->socket = -1;
    }
}

zaNetworkServer *listenOnPort(int port, zaRuntime *engine) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("Cannot create socket");
        return nullptr;
    }
    int on = 1;
    // Lets a restarted program take its port again while old connections on it are still timing
    // out in the system.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const char *all = std::getenv("ORVEX_NETWORK_BIND_ALL");
    // The variable must be exactly "1" to open the server on all interfaces; unset or any other
    // value keeps it on loopback.
    bool loopback = !(all && std::strcmp(all, "1") == 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    // The range test comes before bind because the cast above wraps: 65537 would otherwise end up
    // as port 1.
    if (port < 0 || port > 65535 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("Cannot bind socket");
        close(fd);
        return nullptr;
    }
    // Port 0 asks the system for a free port: the server records the one it
    // was given, so its URL names where it answers.
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    if (port == 0 && getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundSize) == 0)
        port = ntohs(bound.sin_port);
    listen(fd, 5);
    auto *server = new zaNetworkServer;
    server->engine = engine;
    server->port = port;
    server->socket = fd;
    server->loopback = loopback;
    // Started last, since the thread reads the socket and passes the record to connections as soon
    // as it runs.
    server->thread = std::thread(acceptLoop, server);
    std::lock_guard<std::mutex> hold(gServersLock);
    gServers.push_back(server);
    return server;
}

// The outcome goes into the result, 0 for sent and -1 for not sent, while the call itself succeeds
// either way. A null instance gives -1 without a message.
int answerSend(zaEval *result, zaInstance *instance, const char *host, int port) {
    int sent = -1;
    if (instance) sent = zaSendString(host, port, zaXMLObjectText(zaBaseInstance(instance), 0));
    *result = zaIntEval(sent);
    return 1;
}

}  // namespace

int zaFinishNetworkRead(int fd, std::string &request, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Either form of blank line ends the request. This test precedes the size test, so a
        // request that is complete at exactly the limit is still answered.
        if (request.find("\r\n\r\n") != std::string::npos || request.find("\n\n") != std::string::npos)
            return 0;
        if (request.size() >= kHTTPMaxRequestBytes) return 431;
        // The size test above keeps the amount asked for above 0; a read of 0 bytes would look as
        // if the client had closed.
        ssize_t got = readSome(fd, request, kHTTPMaxRequestBytes - request.size(), deadline);
        if (got < 0) return 408;
        // A client that ends its side after the request line (a bare
        // "GET /path" line) is answered too.
        if (got == 0) return request.find('\n') != std::string::npos ? 0 : 400;
    }
}

// Takes path and host out of a request: "GET /a%20b?x=1 HTTP/1.0" gives the path "a b". A nonzero
// status means the request is to be refused with it, and the other fields are then not filled in.
zaHTTPRequest zaParseHTTPRequest(std::string_view head) {
    zaHTTPRequest request;
    size_t lineEnd = head.find('\n');
    std::string_view line = trim(head.substr(0, lineEnd));
    if (line.size() < 4 || !equalsNoCase(line.substr(0, 4), "GET ")) {
        request.status = 405;
        return request;
    }
    line.remove_prefix(4);
    line = trim(line);
    std::string_view target = line.substr(0, line.find_first_of(" \t"));
    if (target.empty()) {
        request.status = 400;
        return request;
    }
    // An absolute-form target keeps only its path.
    if (target.starts_with("http://")) {
        size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    // Cut before decoding, so an encoded question mark or hash stays part of the path.
    target = target.substr(0, target.find_first_of("?#"));
    std::string decoded;
    if (!percentDecode(target, decoded)) {
        request.status = 400;
        return request;
    }
    // Drops one slash only: "//a" becomes "/a", which pathIsUnsafe then reports as absolute. The
    // test runs on the decoded text, so encoded dots and slashes are seen as what they are.
    if (!decoded.empty() && decoded[0] == '/') decoded.erase(0, 1);
    request.unsafePath = pathIsUnsafe(decoded);
    request.path = std::move(decoded);
    // Header lines.
    while (lineEnd != std::string_view::npos) {
        size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        std::string_view header =
            trim(head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start));
        if (header.empty()) break;
        size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        // When the header is repeated, the last one counts.
        if (equalsNoCase(trim(header.substr(0, colon)), "host"))
            request.host = trim(header.substr(colon + 1));
    }
    return request;
}

// Compares the exact text, with the port attached; for port 80 the bare name is enough, since
// clients leave the default port out.
bool zaHostIsLoopback(std::string_view host, int port) {
    std::string withPort = ":" + std::to_string(port);
    for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host == std::string(name) + withPort) return true;
        if (port == 80 && host == name) return true;
    }
    return false;
}

int zaParseObjectHeader(const unsigned char *bytes, size_t count, zaObjectHeader *header) {
    if (count < kNetworkHeaderBytes) return -1;
    // Reads four bytes with the lowest first, whatever the machine's own order: 2C 01 00 00 gives
    // 300. put in zaSendString writes the same layout.
    auto word = [bytes](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    if (word(4) != kNetworkMagic) return -1;
    header->type = bytes[8];
    const char *name = reinterpret_cast<const char *>(bytes + 9);
    // strnlen limits the name to the header, as the sender may have filled the field without a
    // closing NUL.
    header->methodName.assign(name, strnlen(name, kNetworkHeaderBytes - 9));
    // A missing length word reads as 0, so the caller has to check the byte count itself before
    // trusting the length.
    header->length = count >= kNetworkHeaderBytes + 4 ? word(kNetworkHeaderBytes) : 0;
    // Refused here, before handleObject starts to collect the archive, so an oversized claim costs
    // no memory.
    if (header->type == 2 && header->length > kNetworkMaxObjectBytes) {
        slMessage(MSG_ALWAYS, "network object message of %u bytes refused (the largest taken is %zu)\n",
                  header->length, kNetworkMaxObjectBytes);
        return -1;
    }
    return 0;
}

int zaSendString(const char *host, int port, const std::string &text) {
    if (text.size() > kNetworkMaxObjectBytes) {
        slMessage(MSG_ALWAYS, "upload failed: object archive of %zu bytes is larger than %zu\n", text.size(),
                  kNetworkMaxObjectBytes);
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        slMessage(MSG_ALWAYS, "upload failed: cannot find address for host %s\n", host);
        return -1;
    }
    // The hints ask for IPv4, so the address has this type. The first address found is the one
    // tried.
    sockaddr_in address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(port));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // From here each return closes the descriptor.
    Socket socket(fd);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        slMessage(MSG_ALWAYS, "upload failed: cannot connect to server %s\n", host);
        return -1;
    }
    // Zeroed, so the method name behind the type byte stays empty. Byte 8 holds the type, 2 for an
    // object archive, and the length follows the fixed header, as zaParseObjectHeader expects.
    unsigned char header[kNetworkHeaderBytes + 4] = {};
    auto put = [&header](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++)
            header[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(0, 1);
    put(4, kNetworkMagic);
    header[8] = 2;
    put(kNetworkHeaderBytes, static_cast<uint32_t>(text.size()));
    auto deadline = writeDeadline(sizeof header + text.size());
    if (!sendAll(fd, reinterpret_cast<const char *>(header), sizeof header, deadline) ||
        !sendAll(fd, text.data(), text.size(), deadline)) {
        slMessage(MSG_ALWAYS, "upload failed: server %s did not take the object\n", host);
        return -1;
    }
    return 0;
}

// Must not be called with the runtime's lock held: it waits for connections, and one that needs
// the lock to finish would then never end.
void zaCloseNetworkServers(zaRuntime *runtime) {
    std::vector<zaNetworkServer *> mine;
    {
        std::lock_guard<std::mutex> hold(gServersLock);
        for (zaNetworkServer *server : gServers)
            if (server->engine == runtime) mine.push_back(server);
        // The servers leave the list under the lock, but are stopped after it is released, since
        // stopping may take as long as a connection does.
        std::erase_if(gServers, [runtime](zaNetworkServer *server) { return server->engine == runtime; });
    }
    for (zaNetworkServer *server : mine) {
        // Accepting ends first, so the count can only fall while the wait below runs.
        stopServer(server);
        {
            std::unique_lock<std::mutex> hold(server->connectionLock);
            server->connectionsDone.wait(hold, [server] { return server->connections == 0; });
        }
        slHandleForget(server);
        delete server;
    }
}

// A failed attempt gives a null server handle, and the call still succeeds, so the script has to
// test the handle.
int zaListenOnPortFunc(zaEval *arguments, zaEval *result, zaInstance *caller) {
    *result = zaHandleEval(SK_SERVER, listenOnPort(arguments[0].values.intValue, zaEngineOf(caller)));
    return 1;
}

int zaGetServerURL(zaEval *arguments, zaEval *result, zaInstance *) {
    zaNetworkServer *server = zaHandleArg<zaNetworkServer>(arguments[0]);
    if (!server) return -1;
    char host[256] = "127.0.0.1";
    if (!server->loopback && gethostname(host, sizeof host) != 0) std::strcpy(host, "localhost");
    // gethostname need not end a name that was cut short, so the last byte is set by hand.
    host[sizeof host - 1] = '\0';
    char url[320];
    std::snprintf(url, sizeof url, "http://%s:%d", host, server->port);
    result->type = AT_STRING;
    result->borrowed = 0;
    // Copied because url lives on the stack; borrowed is 0 since the text belongs to the result.
    result->values.stringValue = slStrdup(url);
    return 1;
}

int zaCloseServerFunc(zaEval *arguments, zaEval *, zaInstance *) {
    zaNetworkServer *server = zaHandleArg<zaNetworkServer>(arguments[0]);
    if (!server) {
        slMessage(MSG_ALWAYS, "closeServer called with invalid data\n");
        return 1;
    }
    // Does not wait for open connections: a command from a connection may itself call this
    // function, and would then wait for its own end. The record is deleted when the runtime ends.
    stopServer(server);
    slHandleForget(server);
    return 1;
}

// Sends the calling object itself, whereas sendXMLObject names the object in its third argument.
int zaSendObject(zaEval *arguments, zaEval *result, zaInstance *caller) {
    return answerSend(result, caller, zaArgumentText(arguments[0]), arguments[1].values.intValue);
}

int zaSetIndexPage(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaNetworkServer *server = zaHandleArg<zaNetworkServer>(arguments[0]);
    if (!server) return -1;
    (void)caller;
    // Connection threads read the name through indexPageOf, so text and flag change together under
    // the lock.
    std::lock_guard<std::mutex> hold(server->pageLock);
    server->indexPage = zaArgumentText(arguments[1]);
    server->hasIndexPage = true;
    return 1;
}

int zaSendXMLObjectFunc(zaEval *arguments, zaEval *result, zaInstance *) {
    return answerSend(result, arguments[2].values.instanceValue, zaArgumentText(arguments[0]),
                      arguments[1].values.intValue);
}

// Each entry gives the result type, the argument types in the order the functions index them, and
// a closing 0. closeServer takes the nullable type, in line with its own message for a null
// server.
void zaInitNetworkFuncs(zaNamespace *n) {
    const int server = zaHandleType(SK_SERVER);
    zaNewZamoCall(n, "listenOnPort", zaListenOnPortFunc, zaHandleType(SK_SERVER), AT_INT, 0);
    zaNewZamoCall(n, "getServerURL", zaGetServerURL, AT_STRING, server, 0);
    zaNewZamoCall(n, "closeServer", zaCloseServerFunc, AT_NULL, zaNullableHandleType(SK_SERVER), 0);
    zaNewZamoCall(n, "sendObject", zaSendObject, AT_INT, AT_STRING, AT_INT, 0);
    zaNewZamoCall(n, "setIndexPage", zaSetIndexPage, AT_NULL, server, AT_STRING, 0);
    zaNewZamoCall(n, "sendXMLObject", zaSendXMLObjectFunc, AT_INT, AT_STRING, AT_INT, AT_INSTANCE, 0);
}
