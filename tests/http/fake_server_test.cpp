// The fake server itself, driven over a raw socket: the other suites trust
// its recorder to show exactly what a client sent.
#include "tests/fakes/fake_server.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using fakes::FakeServer;
using fakes::RecordedRequest;
using fakes::Security;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// A blocking loopback socket.
class RawClient {
  public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // A reply that does not come within five seconds makes recv return -1, so a wrong
        // expectation ends as a failed test and not as a hanging suite.
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    void send(const std::string& data) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the whole test process.
        ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(data.size()));
    }
    // Reads until `marker` is in what arrived, or the peer closes.
    std::string read_until(const std::string& marker) {
        char chunk[4096];
        // Searches the whole buffer again after every piece, because a marker can be split across
        // two reads. What arrived behind the marker is returned as well and then dropped, so a
        // test reads one reply before it sends the next request.
        while (received_.find(marker) == std::string::npos) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            received_.append(chunk, static_cast<std::size_t>(n));
        }
        std::string out = received_;
        received_.clear();
        return out;
    }
    bool peer_closed() {
        char byte;
        // Zero means an orderly close. A time-out gives -1 and counts as still open, and a waiting
        // byte gives 1 and is consumed, so the pending reply must be read first.
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

TEST(FakeServer, RecordsRequestsByteForByte) {
    FakeServer server(Security::plain);
    server.route("POST", "/p",
                 [](const RecordedRequest& r) { return fakes::text_reply(201, "got " + r.body); });
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    const std::string head =
        "POST /p?a=%20b&c HTTP/1.1\r\nHost: x\r\nx-odd:   spaced value  \r\nEmpty:\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    // Two chunks of 3 and 2 bytes make the 5-byte body "abcde". The chunk extension and the
    // trailer must be consumed without reaching the body; left in the stream, they would be taken
    // for the start of the next request on this connection.
    client.send(head + "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\nTrailer: 1\r\n\r\n");
    std::string reply = client.read_until("got abcde");
    EXPECT_EQ(reply, "HTTP/1.1 201 Created\r\nContent-Length: 9\r\n\r\ngot abcde");

    // Same connection, no body, then an explicit close.
    client.send("GET /none HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.read_until("\r\n\r\n"), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(client.peer_closed());

    // The server records on its own threads, so the test waits for both requests before it takes
    // its copy.
    ASSERT_TRUE(server.wait_for_requests(2, 5s));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].head, head);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/p");
    EXPECT_EQ(seen[0].query, "a=%20b&c");
    EXPECT_THAT(seen[0].header_lines, ElementsAre("Host: x", "x-odd:   spaced value  ",
                                                  "Empty:", "Transfer-Encoding: chunked"));
    // Lookup by name ignores case and trims the value, while header_lines keeps the raw spacing.
    // An empty header gives "" and an absent one nullopt, so the two can be told apart.
    EXPECT_EQ(seen[0].header("X-ODD"), "spaced value");
    EXPECT_EQ(seen[0].header("empty"), "");
    EXPECT_EQ(seen[0].header("Missing"), std::nullopt);
    EXPECT_EQ(seen[0].body, "abcde");
    EXPECT_FALSE(seen[0].tls);
    EXPECT_EQ(seen[0].connection, seen[1].connection);
    EXPECT_EQ(server.connection_count(), 1);
}

TEST(FakeServer, ReplyFramingFollowsTheMethodAndStatus) {
    FakeServer server(Security::plain);
    server.route("", "/body", [](const RecordedRequest&) {
        return fakes::text_reply(200, "12345", {{"X-First", "a"}, {"x-second", "b"}});
    });
    server.route("", "/nothing",
                 [](const RecordedRequest&) { return fakes::text_reply(204, "ignored"); });
    RawClient client(server.port());
    // All three requests share one connection. If the answer to HEAD carried its 5 body bytes, or
    // the 204 its "ignored", those bytes would stand in front of the next reply or inside this
    // one, and an exact comparison would fail.
    client.send("HEAD /body HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read_until("\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nX-First: a\r\nx-second: b\r\nContent-Length: 5\r\n\r\n");
    client.send("GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read_until("\r\n\r\n"), "HTTP/1.1 204 No Content\r\n\r\n");
    client.send("GET /body HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.read_until("12345"),
              "HTTP/1.1 200 OK\r\nX-First: a\r\nx-second: b\r\nContent-Length: 5\r\n\r\n12345");
}

TEST(FakeServer, RefusedPortHasNoListener) {
    RawClient client(fakes::refused_port());
    EXPECT_FALSE(client.connected());
}

}  // namespace
