#pragma once
// A neutral HTTP/1.1 exchange layer over libcurl: request in, final response
// out. Request objects of the programs (the collector's request object, the
// downloader's client) build on it; it sets no header of its own beyond
// Host and the body framing (Content-Length / none).
//
// Only http:// and https:// URLs, also for redirects. Certificates and host
// names are always verified against the system store plus the extra CA file
// setting; there is no switch to turn that off. Proxies come only from the
// request (environment proxies are ignored).
//
// Thread: a Client is used by one thread at a time; different Clients may
// run at once. The settings functions are thread-safe.
// Failure: never throws; Response::ok false with an Error kind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// Extra trusted CA certificates (a PEM file), used beside the system store.
// Empty clears it. Program start-up fills it from the settings; tests set
// the test CA. A file that cannot be read adds nothing.
void set_extra_ca_file(std::string path);
std::string extra_ca_file();

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// True when a name is a non-empty RFC 9110 token and a value holds no CR,
// LF or NUL (other bytes, including 0x80 and above, pass unchanged).
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

// Per-phase limits in milliseconds; 0 means no limit. There is never a limit
// on the total time of an exchange.
struct Timeouts {
    int resolve_ms = 0;
    int connect_ms = 0;  // resolve + connect + TLS handshake share resolve_ms + connect_ms
    int send_ms = 0;     // no progress while the request is being sent
    int receive_ms = 0;  // no progress while waiting for or receiving the response
};

enum class Error {
    none,
    bad_url,         // not an absolute http(s) URL
    bad_method,      // not an HTTP token
    bad_header,      // invalid name or CR/LF/NUL in a value
    resolve,         // host name not resolved
    connect,         // refused or unreachable
    tls,             // handshake or certificate check failed
    timeout,         // a phase limit ran out
    send,            // connection broke while sending
    receive,         // connection broke while receiving, or a malformed response
    redirect,        // a redirect to a non-http(s) URL, or too many redirects
    body_too_large,  // the body passed Request::max_body_bytes
    proxy,           // the proxy refused or failed
    cancelled,       // Request::cancelled answered true
    other,
};
std::string_view error_name(Error error);

// Where credentials go.
enum class AuthScheme { basic, any };

struct Credentials {
    std::string user;
    std::string password;
    AuthScheme scheme = AuthScheme::basic;  // basic: sent up front; any: after a challenge
    bool empty() const { return user.empty() && password.empty(); }
};

inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} << 20;  // 64 MiB

struct Request {
    std::string method = "GET";  // any HTTP token; "HEAD" reads no body
    std::string url;             // absolute http:// or https:// URL, sent as given
    Headers headers;             // sent in this order, nothing added but Host and framing
    std::string body;            // sent when send_body (POST/PUT always send one, maybe empty)
    bool send_body = false;
    bool follow_redirects = true;
    int max_redirects = 10;                     // more hops: Error::redirect
    bool allow_https_to_http_redirect = false;  // false: such a 3xx is returned, not followed
    Timeouts timeouts;
    std::string proxy;               // "host:port" or "http://host:port"; empty: direct
    Credentials proxy_credentials;   // go to the proxy only (never as a server header)
    Credentials server_credentials;  // dropped when a redirect leaves the host
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;  // of a body held in Response::body
    // Asked on the exchange's own thread while it runs (connecting, sending, waiting, receiving;
    // at least about once a second); true ends the exchange with Error::cancelled. Must be
    // cheap and thread-safe; empty = never.
    std::function<bool()> cancelled;
    // When set, the final response's body goes here piece by piece as it arrives, on the
    // exchange's own thread, instead of into Response::body (which stays empty); the bodies of
    // followed redirects go nowhere. max_body_bytes does not apply: the sink takes what it
    // wants, and false from it ends the exchange with Error::other.
    std::function<bool(std::string_view)> body_sink;
    // With a body_sink: asked once a response head is complete, with its status and Location
    // value; false keeps that body out of the sink (in Response::body, max_body_bytes
    // applying, as without a sink). Empty: the sink takes the final response's body.
    std::function<bool(int status, std::string_view location)> sink_takes_body;
};

struct Response {
    bool ok = false;  // a final response arrived whole
    Error error = Error::none;
    int status = 0;           // of the final response; 0 when !ok
    std::string status_line;  // "HTTP/1.1 200 OK" of the final response
    Headers headers;          // of the final response, in order (1xx and redirects dropped)
    std::string header_text;  // the same as "Name: value\r\n" lines, no status line
    std::string body;         // empty when !ok or when a body_sink took it
    std::string final_url;    // URL of the final response
    int redirects = 0;        // hops followed
};

// Serialises headers as "Name: value\r\n" lines.
std::string header_lines(const Headers& headers);

// Cookie and Authorization headers (and a caller's Host) survive a redirect
// only when the new URL has the same host as the one before.
bool same_host(std::string_view url_a, std::string_view url_b);

// One libcurl easy handle; connections are reused between exchanges of the
// same Client (and between the hops of one redirect chain).
class Client {
  public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool valid() const;  // false when libcurl could not make a handle
    Response perform(const Request& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One exchange on a fresh Client.
Response perform(const Request& request);

}  // namespace platform::http
