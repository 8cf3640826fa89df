#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: plain or TLS, ephemeral
// port, route handlers, and a recorder of every request byte for byte.
//
// Thread: handlers run on the server's connection threads (one per
// connection); route()/set_fallback() before the first request, requests()
// from any thread. The destructor stops the server and joins every thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;   // "GET"
    std::string target;   // request target as sent: "/a?b=1" or "http://h/a" or "h:443"
    std::string path;     // target up to '?'
    std::string query;    // raw bytes after the first '?', no decoding
    std::string version;  // "HTTP/1.1"
    std::vector<std::string> header_lines;  // each line as received, without CR-LF
    HeaderList headers;  // the same lines split at the first ':' (value trimmed of SP/HTAB)
    std::string head;    // request line + header lines + blank line, exactly as received
    std::string body;    // decoded body (Content-Length or chunked)
    bool tls = false;
    int connection = 0;  // 1, 2, ... per accepted connection of this server

    // First header with this name (ASCII case ignored); nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string reason;  // empty: the standard phrase of `status`
    HeaderList headers;  // sent in this order, byte for byte
    std::string body;
    // Content-Length is added unless `headers` has one, `chunks` is set, or
    // send_content_length is false (then the body ends with the connection).
    bool send_content_length = true;
    // When set: a chunked body; called until it returns an empty text, the
    // client goes away or the server stops. Transfer-Encoding is added.
    std::function<std::string()> chunks;
    std::chrono::milliseconds delay{0};  // wait before the status line (stops early at shutdown)
    bool close = false;                  // close the connection after this reply
    std::optional<std::string> raw;      // send these bytes instead of a formed reply
    // For a CONNECT request on a plain server: answer 200 and relay bytes to
    // the host:port of the target (only 127.0.0.1/localhost targets).
    bool tunnel = false;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// Certificates made at test time with OpenSSL, written to a fresh temp folder
// (removed at process exit). Every PEM file holds one item.
struct TestPki {
    std::string dir;
    std::string ca_cert_file;      // the test CA (give it to the client as extra CA file)
    std::string server_cert_file;  // signed by the test CA; SAN 127.0.0.1, ::1, localhost
    std::string server_key_file;
    std::string rogue_cert_file;  // same names, self-signed by another, untrusted CA
    std::string rogue_key_file;
    std::string wrong_name_cert_file;  // signed by the test CA, but only for "other.invalid"
    std::string wrong_name_key_file;

    // One per process, made on first use (thread-safe). Aborts the test run
    // when OpenSSL fails.
    static const TestPki& shared();
};

enum class Security {
    plain,           // http://
    tls,             // https:// with the test CA's server certificate
    tls_rogue,       // https:// with the untrusted certificate
    tls_wrong_name,  // https:// with a test-CA certificate for another host
};

class FakeServer {
  public:
    explicit FakeServer(Security security = Security::tls);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    bool is_tls() const { return security_ != Security::plain; }
    // "https://127.0.0.1:PORT" (or http://); url("/x?y") appends.
    std::string base_url() const;
    std::string url(std::string_view path_and_query) const;
    // "127.0.0.1:PORT"
    std::string authority() const;

    // Exact path match (query ignored); method empty = any method. Later
    // routes for the same method and path replace earlier ones.
    void route(std::string method, std::string path, Handler handler);
    // Used when no route matches; the default answers 404 with an empty body.
    void set_fallback(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    void clear_requests();
    // Waits until at least n requests were recorded; false on time-out.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Connections accepted so far (including ones that failed the handshake).
    int connection_count() const;

  private:
    struct Impl;
    Security security_;
    int port_ = 0;
    std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens (connections are refused).
int refused_port();

// Short replies.
Reply text_reply(int status, std::string body, HeaderList headers = {});
Reply redirect_reply(int status, std::string location);

}  // namespace fakes
