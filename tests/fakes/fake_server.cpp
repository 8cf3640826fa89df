/*
 * Runs an HTTP/1.x server on a loopback port, over plain TCP or TLS, for tests to script and
 * inspect. One acceptor thread hands every accepted connection to its own worker thread, which
 * loops over reading a request, recording it, looking up a handler and writing the reply until
 * either side ends the connection. One mutex guards the routes, the recorded requests, the workers
 * and the open descriptors, while a condition variable wakes threads waiting for requests or
 * sitting out a delay. Teardown relies on order: stop the acceptor, shut down the open sockets,
 * join the workers, and only then release the listener and the TLS context.
 */
#include "tests/fakes/fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

namespace fakes {
namespace {

// Bound on bytes buffered while searching for a delimiter (1 MiB). read_until tests it only
// between reads, so the buffer can pass it by up to one 16384-byte chunk.
constexpr std::size_t kMaxHead = 1 << 20;
// Largest accepted request body (256 MiB), applied to a Content-Length, to one chunk size and to
// the sum of all chunks.
constexpr std::size_t kMaxBody = std::size_t{256} << 20;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names and tokens such as "chunked" are compared without regard to ASCII case; the sizes
// are tested first, so std::equal cannot run past the end of b.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Lets a reply carry its own framing header: serve_one adds Transfer-Encoding or Content-Length
// only if the handler did not set one.
bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
}

std::string_view standard_reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

// One accepted connection, plain or TLS, with a read buffer.
struct Stream {
    // Not owned: the destructor ends the TLS session but leaves the descriptor open, because
    // closing it goes through Impl::untrack_and_close.
    int fd = -1;
    SSL* ssl = nullptr;
    // Bytes received but not yet consumed. They carry over from the head to the body and on to the
    // next request of the same connection, so pipelined requests are not lost.
    std::string buffer;

    ~Stream() {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }

    // Appends what arrives next; false at end of stream or on error.
    bool fill() {
        char chunk[16384];
        for (;;) {
            int n = 0;
            if (ssl) {
                n = SSL_read(ssl, chunk, sizeof chunk);
                if (n <= 0) {
                    int err = SSL_get_error(ssl, n);
                    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
                    // OpenSSL's error queue is per thread, and a leftover entry could make a later
                    // SSL_get_error on this thread report the wrong cause.
                    ERR_clear_error();
                    return false;
                }
            } else {
                ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) return false;
                n = static_cast<int>(r);
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    bool write_all(std::string_view data) {
        while (!data.empty()) {
            if (ssl) {
                // SSL_write takes an int length, so one call is capped at 1 MiB. data advances
                // only after a successful write, so a retry repeats the same buffer and length, as
                // OpenSSL expects.
                int n = SSL_write(ssl, data.data(),
                                  static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
                if (n <= 0) {
                    int err = SSL_get_error(ssl, n);
                    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) continue;
                    ERR_clear_error();
                    return false;
                }
                data.remove_prefix(static_cast<std::size_t>(n));
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
                // SIGPIPE that would end the test process.
                ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                data.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    // Reads until `delimiter`; returns the bytes up to and including it.
    bool read_until(std::string_view delimiter, std::string& out, std::size_t limit) {
        for (;;) {
            std::size_t at = buffer.find(delimiter);
            if (at != std::string::npos) {
                // out is replaced here, whereas read_exact appends. Bytes after the delimiter stay
                // in the buffer for the next read.
                out = buffer.substr(0, at + delimiter.size());
                buffer.erase(0, at + delimiter.size());
                return true;
            }
            if (buffer.size() > limit || !fill()) return false;
        }
    }

    // Appends exactly count bytes to out, which is how the chunks of one body accumulate. If the
    // stream ends early, out is left unchanged.
    bool read_exact(std::size_t count, std::string& out) {
        while (buffer.size() < count) {
            if (!fill()) return false;
        }
        out.append(buffer, 0, count);
        buffer.erase(0, count);
        return true;
    }
};

// Parses digits only, with no sign or prefix; blanks around them are dropped. In base 16, "1a"
// gives 1 * 16 + 10 = 26. Empty text, a foreign character or a value above kMaxBody returns false
// and leaves out untouched.
bool parse_size(std::string_view text, int base, std::size_t& out) {
    text = trim_ows(text);
    if (text.empty()) return false;
    std::size_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            return false;
        value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
        // Testing after each digit stops a long run of digits early, before the 64-bit value can
        // wrap around.
        if (value > kMaxBody) return false;
    }
    out = value;
    return true;
}

}  // namespace

// Returns the first match when a header is repeated; header_count tells whether there was more
// than one.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) return v;
    }
    return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

struct FakeServer::Impl {
    Security security = Security::tls;
    int listen_fd = -1;
    // Written once by the destructor to wake the acceptor out of its poll, which has no timeout.
    // The byte is never read, so the read end stays readable.
    int wake_pipe[2] = {-1, -1};
    SSL_CTX* ssl_ctx = nullptr;

    // Atomic because the worker and acceptor loops test it without holding the mutex.
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex;  // guards everything below
    // Shared by two kinds of waiters, wait_for_requests and pause, hence notify_all wherever it is
    // signalled.
    mutable std::condition_variable changed;
    std::vector<std::thread> workers;
    // Client sockets and the upstream sockets of tunnels. The destructor shuts these down to
    // release workers blocked in a read or a poll.
    std::set<int> open_fds;
    std::vector<RecordedRequest> recorded;
    int connections = 0;
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
    };
    std::vector<Route> routes;
    Handler fallback;

    void track(int fd) {
        std::lock_guard lock(mutex);
        open_fds.insert(fd);
    }
    void untrack_and_close(int fd) {
        {
            std::lock_guard lock(mutex);
            // The descriptor leaves the set before it is closed. In the other order the system
            // could reuse the number, and the destructor might shut down an unrelated socket.
            open_fds.erase(fd);
        }
        close_fd(fd);
    }

    // Sleeps unless the server stops first.
    void pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, delay, [this] { return stopping.load(); });
    }

    // Searches from the newest route to the oldest, so a route added later overrides an earlier
    // one for the same path. An empty method matches any method, and the path must be equal
    // without its query. The handler is returned as a copy, so it runs without the mutex held.
    Handler find_handler(const RecordedRequest& request) {
        std::lock_guard lock(mutex);
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if ((it->method.empty() || it->method == request.method) && it->path == request.path)
                return it->handler;
        }
        return fallback;
    }

    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stopping || (fds[1].revents & POLLIN)) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) continue;
            int one = 1;
            // Sends small writes at once instead of holding them back to be merged, so chunks of a
            // streamed reply are not delayed.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex);
            // Tested again under the lock, because the stop may have begun between the poll and
            // this point; no worker is then started.
            if (stopping) {
                close_fd(fd);
                return;
            }
            // Numbers start at 1 and are given before the TLS handshake, so a client that rejects
            // the certificate still counts as a connection.
            int number = ++connections;
            open_fds.insert(fd);
            workers.emplace_back([this, fd, number] { serve(fd, number); });
        }
    }

    void serve(int fd, int number) {
        {
            // The inner scope makes the Stream destructor send its TLS shutdown while the
            // descriptor is still open; it is closed only after the scope ends.
            Stream stream;
            stream.fd = fd;
            if (ssl_ctx) {
                stream.ssl = SSL_new(ssl_ctx);
                if (stream.ssl) SSL_set_fd(stream.ssl, fd);
                if (!stream.ssl || SSL_accept(stream.ssl) != 1) {
                    ERR_clear_error();
                    if (stream.ssl) {
                        // Freed and cleared here after a failed handshake, so the destructor does
                        // not call SSL_shutdown on a session that was never set up.
                        SSL_free(stream.ssl);
                        stream.ssl = nullptr;
                    }
                }
            }
            if (!ssl_ctx || stream.ssl) {
                while (!stopping && serve_one(stream, number)) {
                }
            }
        }
        untrack_and_close(fd);
    }

    // One request and its reply; false when the connection is to end.
    bool serve_one(Stream& stream, int number) {
        RecordedRequest request;
        request.tls = ssl_ctx != nullptr;
        request.connection = number;
        if (!stream.read_until("\r\n\r\n", request.head, kMaxHead)) return false;

        std::string_view head(request.head);
        head.remove_suffix(4);
        std::size_t line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        // The first and the last space delimit the target: "GET /a?b=1 HTTP/1.1" has them at 3 and
        // 10, giving the 6 characters "/a?b=1", then path "/a" and query "b=1". Extra spaces
        // inside stay in the target. With fewer than two spaces the connection ends without a
        // reply or a record.
        std::size_t sp1 = request_line.find(' ');
        std::size_t sp2 = request_line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) return false;
        request.method = std::string(request_line.substr(0, sp1));
        request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
        request.version = std::string(request_line.substr(sp2 + 1));
        std::size_t q = request.target.find('?');
        request.path = request.target.substr(0, q);
        request.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
        if (line_end != std::string_view::npos) {
            std::string_view rest = head.substr(line_end + 2);
            for (;;) {
                std::size_t end = rest.find("\r\n");
                std::string_view line = rest.substr(0, end);
                // The raw line is kept beside the split form, so a test can check exact spelling
                // and spacing. A line without a colon becomes a header with an empty value.
                request.header_lines.emplace_back(line);
                std::size_t colon = line.find(':');
                if (colon == std::string_view::npos) {
                    request.headers.emplace_back(std::string(line), std::string());
                } else {
                    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                                 std::string(trim_ows(line.substr(colon + 1))));
                }
                if (end == std::string_view::npos) break;
                rest = rest.substr(end + 2);
            }
        }

        // Body.
        std::optional<std::string> transfer = request.header("Transfer-Encoding");
        std::optional<std::string> length = request.header("Content-Length");
        // Chunked framing takes precedence over Content-Length. With neither header the body is
        // empty and the next bytes belong to the next request.
        if (transfer && iequals(trim_ows(*transfer), "chunked")) {
            for (;;) {
                std::string size_line;
                if (!stream.read_until("\r\n", size_line, 1024)) return false;
                std::string_view digits(size_line);
                // Cuts off a chunk extension and the line end: "1a;x=1\r\n" becomes "1a", a chunk
                // of 26 bytes.
                digits = digits.substr(0, digits.find_first_of(";\r"));
                std::size_t size = 0;
                if (!parse_size(digits, 16, size)) return false;
                if (size == 0) {
                    std::string trailer;
                    // After the zero-size chunk, trailer lines are read and dropped up to the
                    // empty line, so that the next request starts at its own first byte.
                    do {
                        if (!stream.read_until("\r\n", trailer, kMaxHead)) return false;
                    } while (trailer != "\r\n");
                    break;
                }
                if (request.body.size() + size > kMaxBody || !stream.read_exact(size, request.body))
                    return false;
                std::string crlf;
                if (!stream.read_exact(2, crlf)) return false;
            }
        } else if (length) {
            std::size_t size = 0;
            if (!parse_size(*length, 10, size) || !stream.read_exact(size, request.body))
                return false;
        }

        {
            std::lock_guard lock(mutex);
            // Recorded before the handler runs, so wait_for_requests can return while the reply is
            // still being made or delayed. Only fully read requests get here.
            recorded.push_back(request);
        }
        changed.notify_all();

        Handler handler = find_handler(request);
        // Runs on this connection's worker thread, so handlers may run at the same time for
        // different connections.
        Reply reply = handler ? handler(request) : text_reply(404, {});
        if (reply.delay.count() > 0) pause(reply.delay);
        if (stopping) return false;

        // A tunnel is opened only on a plain server; otherwise the reply is sent like any other.
        // Once relay returns, the stream no longer holds HTTP, so the connection must end.
        if (reply.tunnel && request.method == "CONNECT" && !ssl_ctx) {
            relay(stream, request.target);
            return false;
        }
        if (reply.raw) {
            // Raw bytes go out exactly as given, with no status line, framing or HEAD handling
            // added, so a handler can send malformed replies.
            if (!stream.write_all(*reply.raw)) return false;
            return !reply.close;
        }

        bool close = reply.close;
        std::optional<std::string> connection = request.header("Connection");
        if (connection && iequals(trim_ows(*connection), "close")) close = true;
        // HTTP/1.0 connections close by default and stay open only if the client asks for
        // keep-alive, the reverse of HTTP/1.1.
        if (request.version == "HTTP/1.0" &&
            !(connection && iequals(trim_ows(*connection), "keep-alive")))
            close = true;

        // Replies with these statuses never have a body, so neither a body nor an automatic
        // framing header is written for them.
        bool no_body_status = reply.status < 200 || reply.status == 204 || reply.status == 304;
        bool head_request = request.method == "HEAD";
        std::string out =
            "HTTP/1.1 " + std::to_string(reply.status) + " " +
            (reply.reason.empty() ? std::string(standard_reason(reply.status)) : reply.reason) +
            "\r\n";
        for (const auto& [name, value] : reply.headers) {
            out += name;
            out += ": ";
            out += value;
            out += "\r\n";
        }
        bool chunked = static_cast<bool>(reply.chunks) && !no_body_status;
        if (chunked) {
            if (!has_header(reply.headers, "Transfer-Encoding"))
                out += "Transfer-Encoding: chunked\r\n";
        } else if (!no_body_status && reply.send_content_length &&
                   !has_header(reply.headers, "Content-Length")) {
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        }
        // Without chunks or an automatic length, the client may only learn where the body ends
        // from the connection closing.
        if (!chunked && !no_body_status && !reply.send_content_length) close = true;
        out += "\r\n";
        // A HEAD reply keeps the headers, including the Content-Length of the body it would have
        // had, but omits the body itself.
        if (!head_request && !no_body_status && !chunked) out += reply.body;
        if (!stream.write_all(out)) return false;
        if (chunked && !head_request) {
            static constexpr char kHex[] = "0123456789abcdef";
            for (;;) {
                // Tested before each part, so a chunk source that never ends cannot hold up the
                // destructor.
                if (stopping) return false;
                std::string part = reply.chunks();
                // An empty part ends the body; it cannot be sent as a chunk, since size zero is
                // the end marker.
                if (part.empty()) break;
                std::string size;
                // Builds the hex size from the lowest digit up: for 26, 26 & 15 = 10 puts 'a'
                // first, then 1 goes in front, giving "1a".
                for (std::size_t n = part.size(); n > 0; n >>= 4)
                    size.insert(size.begin(), kHex[n & 15]);
                if (!stream.write_all(size + "\r\n" + part + "\r\n")) return false;
            }
            if (!stream.write_all("0\r\n\r\n")) return false;
        }
        return !close;
    }

    // CONNECT: relays bytes between the client and a loopback target.
    void relay(Stream& stream, const std::string& target) {
        std::size_t colon = target.rfind(':');
        std::string host = target.substr(0, colon);
        // A target without a colon gets port 0 and is refused with 403 below, as is any host other
        // than the two loopback names.
        int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
        if ((host != "127.0.0.1" && host != "localhost") || port <= 0 || port > 65535) {
            stream.write_all("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (upstream < 0 ||
            ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close_fd(upstream);
            stream.write_all("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // Tracked so that the destructor can shut down the upstream side too and wake the poll
        // below.
        track(upstream);
        Stream up;
        up.fd = upstream;
        // The client may have sent data right behind its CONNECT head. Those bytes already sit in
        // the buffer, where poll cannot see them, so they are forwarded first.
        if (stream.write_all("HTTP/1.1 200 Connection established\r\n\r\n") &&
            (stream.buffer.empty() || up.write_all(stream.buffer))) {
            stream.buffer.clear();
            char chunk[16384];
            for (;;) {
                pollfd fds[2] = {{stream.fd, POLLIN, 0}, {upstream, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (stopping) break;
                bool done = false;
                for (int i = 0; i < 2 && !done; ++i) {
                    // Hang-ups and errors also go to recv, which then returns 0 or less and ends
                    // the relay. End of stream on one side ends both directions.
                    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
                    if (n <= 0) {
                        done = true;
                        break;
                    }
                    Stream& to = i == 0 ? up : stream;
                    if (!to.write_all(std::string_view(chunk, static_cast<std::size_t>(n))))
                        done = true;
                }
                if (done) break;
            }
        }
        up.fd = -1;
        untrack_and_close(upstream);
    }
};

FakeServer::FakeServer(Security security) : security_(security), impl_(std::make_unique<Impl>()) {
    // Writes made through OpenSSL cannot pass MSG_NOSIGNAL, so the signal is ignored for the whole
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    impl_->security = security;
    // A setup failure aborts the test process with a message, so the rest of the constructor can
    // rely on each step having worked.
    auto fail = [](const char* what) {
        std::fprintf(stderr, "fake server: %s failed\n", what);
        std::abort();
    };
    if (security != Security::plain) {
        const TestPki& pki = TestPki::shared();
        // Certificate and key are picked by the same conditions and must stay paired, since
        // OpenSSL refuses a private key that does not match the loaded certificate.
        const std::string& cert = security == Security::tls_rogue        ? pki.rogue_cert_file
                                  : security == Security::tls_wrong_name ? pki.wrong_name_cert_file
                                                                         : pki.server_cert_file;
        const std::string& key = security == Security::tls_rogue        ? pki.rogue_key_file
                                 : security == Security::tls_wrong_name ? pki.wrong_name_key_file
                                                                        : pki.server_key_file;
        impl_->ssl_ctx = SSL_CTX_new(TLS_server_method());
        if (!impl_->ssl_ctx) fail("SSL_CTX_new");
        SSL_CTX_set_min_proto_version(impl_->ssl_ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_file(impl_->ssl_ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(impl_->ssl_ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
            fail("loading the server certificate");
    }
    impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->listen_fd < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port, so several servers can run at once; getsockname
    // below reads back the choice.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listen_fd, 64) != 0)
        fail("bind/listen");
    socklen_t size = sizeof address;
    getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (::pipe2(impl_->wake_pipe, O_CLOEXEC) != 0) fail("pipe");
    // Started last because the loop uses the listener, the pipe and the TLS context. The socket
    // already listens, so clients can connect as soon as the constructor returns.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

FakeServer::~FakeServer() {
    impl_->stopping = true;
    {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(impl_->wake_pipe[1], &byte, 1);
    }
    // Once the acceptor is gone, no worker or client socket can be added behind the steps that
    // follow.
    impl_->acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        // Shut down rather than closed: this wakes blocked workers, while each worker still closes
        // its own descriptor.
        for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
        // Moved out so the joins run without the mutex, which the workers need in
        // untrack_and_close; joining under the lock would deadlock.
        workers = std::move(impl_->workers);
    }
    // Ends pending reply delays. Taking the mutex after setting stopping ensures that a thread in
    // pause either sees the flag or is already waiting for this signal.
    impl_->changed.notify_all();
    for (std::thread& t : workers) t.join();
    close_fd(impl_->listen_fd);
    close_fd(impl_->wake_pipe[0]);
    close_fd(impl_->wake_pipe[1]);
    if (impl_->ssl_ctx) SSL_CTX_free(impl_->ssl_ctx);
}

std::string FakeServer::base_url() const {
    return std::string(is_tls() ? "https://" : "http://") + authority();
}

std::string FakeServer::url(std::string_view path_and_query) const {
    return base_url() + std::string(path_and_query);
}

std::string FakeServer::authority() const { return "127.0.0.1:" + std::to_string(port_); }

// Can be called while the server runs; it affects requests whose handler has not yet been looked
// up.
void FakeServer::route(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void FakeServer::set_fallback(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(handler);
}

// Returns a copy, so the caller can walk it while workers keep recording.
std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::size_t FakeServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

// Also restarts the count that wait_for_requests compares with, but leaves the connection count
// alone.
void FakeServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

// True as soon as at least n requests are recorded, including those that arrived before the call;
// false if the timeout passes first.
bool FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

int FakeServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

// Binds a system-chosen port without listening, then closes it, so a connection attempt is refused
// as long as nothing else takes the port. Returns 0 if no port could be obtained.
int refused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close_fd(fd);
    return port;
}

Reply text_reply(int status, std::string body, HeaderList headers) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

Reply redirect_reply(int status, std::string location) {
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", std::move(location)}};
    return reply;
}

}  // namespace fakes
