// The HTTP side of the network server below the sockets: the request head
// parser (decoding and the checks made before any lookup), the Host check of
// a loopback server, the bounded reading of a request head that arrives in
// pieces, the object-message header, and a send whose receiver stops
// taking the archive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lang/functions/zamoFuncsNetwork.h"
#include "tests/unit/message_capture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct RequestCase {
    std::string head;
    int status;
    std::string path;
    bool unsafe;
    std::string host;
};

TEST(NetworkRequest, ParsesDecodesAndMarksUnsafePaths) {
    const std::string nul("x\0.html", 7);
    const std::vector<RequestCase> cases = {
        {"GET / HTTP/1.0\r\n\r\n", 0, "", false, ""},
        {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n", 0, "index.html", false,
         "127.0.0.1:8080"},
        // Method case, bare line feeds, header name case and padding.
        {"get /a HTTP/1.0\nhOsT: \t localhost:80 \n\n", 0, "a", false, "localhost:80"},
        // Query and fragment dropped before decoding; escapes decoded once.
        {"GET /setSpeed_5_fast?x=%2e%2e#f HTTP/1.0\r\n\r\n", 0, "setSpeed_5_fast", false, ""},
        {"GET /a%20b%2Fc HTTP/1.0\r\n\r\n", 0, "a b/c", false, ""},
        {"GET /%252e%252e/x HTTP/1.0\r\n\r\n", 0, "%2e%2e/x", false, ""},
        // ".." as a whole component, before or after decoding, either separator.
        {"GET /../x HTTP/1.0\r\n\r\n", 0, "../x", true, ""},
        {"GET /%2e%2e/x HTTP/1.0\r\n\r\n", 0, "../x", true, ""},
        {"GET /a/%2E%2E/%2e%2e/x HTTP/1.0\r\n\r\n", 0, "a/../../x", true, ""},
        {"GET /a/..%5cb HTTP/1.0\r\n\r\n", 0, "a/..\\b", true, ""},
        {"GET /x/.. HTTP/1.0\r\n\r\n", 0, "x/..", true, ""},
        {"GET /... HTTP/1.0\r\n\r\n", 0, "...", false, ""},
        {"GET /a..b.html HTTP/1.0\r\n\r\n", 0, "a..b.html", false, ""},
        // Absolute paths: only one leading "/" is dropped, also when encoded.
        {"GET //etc/passwd.html HTTP/1.0\r\n\r\n", 0, "/etc/passwd.html", true, ""},
        {"GET /%2fetc/passwd HTTP/1.0\r\n\r\n", 0, "/etc/passwd", true, ""},
        // A NUL, encoded or raw.
        {"GET /x%00.html HTTP/1.0\r\n\r\n", 0, nul, true, ""},
        {"GET /" + nul + " HTTP/1.0\r\n\r\n", 0, nul, true, ""},
        // An absolute-form target keeps its path alone.
        {"GET http://127.0.0.1:80/answer HTTP/1.1\r\n\r\n", 0, "answer", false, ""},
        {"GET http://127.0.0.1:80 HTTP/1.1\r\n\r\n", 0, "", false, ""},
        // Header lines past the blank line are no headers.
        {"GET / HTTP/1.0\r\n\r\nHost: evil.example\r\n", 0, "", false, ""},
        // Refused requests.
        {"GET /%zz HTTP/1.0\r\n\r\n", 400, "", false, ""},
        {"GET /a%4 HTTP/1.0\r\n\r\n", 400, "", false, ""},
        {"GET /a% HTTP/1.0\r\n\r\n", 400, "", false, ""},
        {"POST /answer HTTP/1.0\r\n\r\n", 405, "", false, ""},
        {"GETX /answer HTTP/1.0\r\n\r\n", 405, "", false, ""},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.head);
        zaHTTPRequest request = zaParseHTTPRequest(c.head);
        EXPECT_EQ(request.status, c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.unsafePath, c.unsafe);
        EXPECT_EQ(request.host, c.host);
    }
}

TEST(NetworkRequest, HostMustNameTheLoopbackServer) {
    struct HostCase {
        const char *host;
        int port;
        bool accepted;
    };
    const HostCase cases[] = {
        {"127.0.0.1:8080", 8080, true},
        {"localhost:8080", 8080, true},
        {"[::1]:8080", 8080, true},
        // Without a port only the default port matches.
        {"127.0.0.1", 80, true},
        {"localhost", 80, true},
        {"[::1]", 80, true},
        {"127.0.0.1", 8080, false},
        {"localhost:80", 8080, false},
        {"127.0.0.1:8081", 8080, false},
        {"127.0.0.1:80800", 8080, false},
        // Names a rebinding attack would use.
        {"evil.example:8080", 8080, false},
        {"127.0.0.1.evil.example:8080", 8080, false},
        {"localhost.evil.example:8080", 8080, false},
        {"::1:8080", 8080, false},
        {"", 8080, false},
    };
    for (const HostCase &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " on port " + std::to_string(c.port));
        EXPECT_EQ(zaHostIsLoopback(c.host, c.port), c.accepted);
    }
}

// Two connected sockets: the test writes on `client`, the reader reads `server`.
class HeadRead : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        server = pair[0];
        client = pair[1];
    }
    void TearDown() override {
        if (writer.joinable()) writer.join();
        close(server);
        if (client >= 0) close(client);
    }
    void send(const std::string &bytes) {
        ASSERT_EQ(write(client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Sends the pieces from another thread, a pause before each, so the
    // reader sees them arrive one by one.
    void sendInPieces(std::vector<std::string> pieces) {
        writer = std::thread([this, pieces] {
            for (const std::string &piece : pieces) {
                std::this_thread::sleep_for(20ms);
                if (write(client, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) return;
            }
        });
    }
    int read(std::string &request, std::chrono::milliseconds wait = 2000ms) {
        return zaFinishNetworkRead(server, request, Clock::now() + wait);
    }

    int server = -1, client = -1;
    std::thread writer;
};

TEST_F(HeadRead, HeadArrivingInPiecesIsReadToItsBlankLine) {
    // The blank line itself is split between two reads.
    const std::vector<std::string> pieces = {"T /a HT", "TP/1.1\r\nHost: 127.0.0.1:80\r\n\r", "\n"};
    sendInPieces(pieces);
    std::string request = "GE";
    ASSERT_EQ(read(request), 0);
    EXPECT_EQ(request, "GET /a HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n");
    EXPECT_EQ(zaParseHTTPRequest(request).host, "127.0.0.1:80");
}

TEST_F(HeadRead, HeadUpToTheLimitIsTakenOneByteMoreIsRefused) {
    const std::string start = "GET / HTTP/1.0\r\nX: ";
    std::string exact = start + std::string(kHTTPMaxRequestBytes - start.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ(exact.size(), kHTTPMaxRequestBytes);
    send(exact);
    std::string request;
    EXPECT_EQ(read(request), 0);

    std::string over = start + std::string(kHTTPMaxRequestBytes - start.size() - 3, 'a') + "\r\n\r\n";
    send(over);
    request.clear();
    EXPECT_EQ(read(request), 431);
    EXPECT_LE(request.size(), kHTTPMaxRequestBytes);
}

TEST_F(HeadRead, OverlongRequestLineIsRefused) {
    send("GET /" + std::string(2 * kHTTPMaxRequestBytes, 'a'));
    std::string request;
    EXPECT_EQ(read(request), 431);
}

TEST_F(HeadRead, SilentClientIsCutOffAtTheDeadline) {
    send("GET /answer HTTP/1.0\r\n");
    std::string request;
    auto started = Clock::now();
    EXPECT_EQ(read(request, 200ms), 408);
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(HeadRead, ClientEndingItsSideIsAnsweredOnlyAfterAWholeRequestLine) {
    send("GET /answer\r\n");
    shutdown(client, SHUT_WR);
    std::string request;
    EXPECT_EQ(read(request), 0);
    EXPECT_EQ(zaParseHTTPRequest(request).path, "answer");
}

TEST_F(HeadRead, ClientEndingItsSideInsideTheRequestLineIsABadRequest) {
    send("GET /ans");
    shutdown(client, SHUT_WR);
    std::string request;
    EXPECT_EQ(read(request), 400);
}

std::vector<unsigned char> objectHeader(uint32_t magic, unsigned char type, const char *method,
                                        uint32_t length) {
    std::vector<unsigned char> bytes(kNetworkHeaderBytes + 4, 0);
    auto put = [&bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(0, 1);
    put(4, magic);
    bytes[8] = type;
    std::memcpy(bytes.data() + 9, method, std::strlen(method));
    put(kNetworkHeaderBytes, length);
    return bytes;
}

TEST(NetworkObjectHeader, TakesTheWireLayoutAndRefusesWhatItMustNot) {
    zaObjectHeader header;
    auto xml = objectHeader(kNetworkMagic, 2, "", 0x01020304 & 0xFFFFF);
    ASSERT_EQ(zaParseObjectHeader(xml.data(), xml.size(), &header), 0);
    EXPECT_EQ(header.type, 2);
    EXPECT_EQ(header.length, 0x01020304u & 0xFFFFF);

    auto method = objectHeader(kNetworkMagic, 1, "jump", 0);
    ASSERT_EQ(zaParseObjectHeader(method.data(), kNetworkHeaderBytes, &header), 0);
    EXPECT_EQ(header.type, 1);
    EXPECT_EQ(header.methodName, "jump");

    // A method name filling its whole field without a NUL stays inside it.
    auto unterminated = objectHeader(kNetworkMagic, 1, "", 0);
    std::memset(unterminated.data() + 9, 'm', kNetworkHeaderBytes - 9);
    unterminated[kNetworkHeaderBytes] = 'X';
    ASSERT_EQ(zaParseObjectHeader(unterminated.data(), unterminated.size(), &header), 0);
    EXPECT_EQ(header.methodName, std::string(kNetworkHeaderBytes - 9, 'm'));

    auto badMagic = objectHeader(kNetworkMagic ^ 1, 2, "", 10);
    EXPECT_EQ(zaParseObjectHeader(badMagic.data(), badMagic.size(), &header), -1);
    auto atMost = objectHeader(kNetworkMagic, 2, "", kNetworkMaxObjectBytes);
    EXPECT_EQ(zaParseObjectHeader(atMost.data(), atMost.size(), &header), 0);
    auto tooLarge = objectHeader(kNetworkMagic, 2, "", kNetworkMaxObjectBytes + 1);
    EXPECT_EQ(zaParseObjectHeader(tooLarge.data(), tooLarge.size(), &header), -1);
    EXPECT_EQ(zaParseObjectHeader(xml.data(), kNetworkHeaderBytes - 1, &header), -1);
}

TEST(NetworkSend, ReceiverThatStopsTakingTheArchiveMakesTheSendFail) {
    // A receiver with a small window that reads a little and then resets the
    // connection: far less than the archive can be on its way by then.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    int small = 4096;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::thread receiver([listener] {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        char buffer[1000];
        size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = recv(fd, buffer, sizeof buffer - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    });
    orvextest::MessageCapture messages;
    const std::string archive(8 << 20, 'x');
    EXPECT_EQ(zaSendString("127.0.0.1", ntohs(address.sin_port), archive), -1);
    EXPECT_EQ(messages.text, "upload failed: server 127.0.0.1 did not take the object\n");
    receiver.join();
    close(listener);
}

}  // namespace
