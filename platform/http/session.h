#pragma once
// A WinHTTP-like layer over the exchange of http.h: URL cracking, an ordered
// request header list with the AddRequestHeaders flags, a session that holds
// agent, time-outs, proxy and a cookie cache and that follows redirects hop
// by hop, and one cookie store for the whole process (the WinINet store).
//
// Texts are bytes as the caller gives them; the session escapes what the
// wire cannot carry. Thread: a Session belongs to one thread at a time; the
// process cookie store and every CookieCache are thread-safe.
// Failure: never throws; results carry a WinHTTP-style error number.

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"

namespace platform::http {

// ---------------------------------------------------------------------------
// URLs.

struct CrackedUrl {
    bool secure = false;  // https
    std::string host;     // as written (letter case kept, IPv6 brackets kept); user info dropped
    int port = 0;         // the given port, else 80 / 443
    std::string path;     // from the first '/' after the host up to '?' or '#'; may be empty
    std::string extra;    // "?query" as written, or empty; a fragment is dropped
    // "/" when the path is empty, then the query.
    std::string object_name() const;
    // scheme://host:port + object name, bytes unchanged.
    std::string text() const;
};

// Accepts "http://" and "https://" (ASCII case ignored) with a non-empty host
// and a port of 1..65535 when one is written; nullopt otherwise.
std::optional<CrackedUrl> crack_url(std::string_view url);

// The URL that a reference names relative to `base` (RFC 3986, section 5.2).
// An absolute reference of another scheme is returned unchanged.
std::string resolve_reference(std::string_view base, std::string_view reference);

// Percent-escapes what a request target cannot carry raw: bytes from 0x80,
// controls, space and " < > \ ^ ` { | }. "%" stays as it is.
std::string escape_target(std::string_view target);

// ---------------------------------------------------------------------------
// Request headers.

inline constexpr unsigned kAddIfNew = 0x10000000;  // fails when the name is present
inline constexpr unsigned kAdd = 0x20000000;       // with kReplace: replace or add
inline constexpr unsigned kCoalesceWithComma = 0x40000000;
inline constexpr unsigned kCoalesceWithSemicolon = 0x01000000;
inline constexpr unsigned kReplace = 0x80000000;  // empty value: remove

class RequestHeaders {
  public:
    // One or more "Name:value" lines separated by CR LF (a trailing CR LF is
    // allowed). The whole block is refused (false, nothing changed) when a line
    // has no colon, a name is not a token, or a lone CR, a lone LF or a NUL
    // appears. Otherwise each line is applied by the flags; the result is false
    // when any line could not be applied (ADD_IF_NEW on a present name, REPLACE
    // alone on an absent one).
    bool add(std::string_view lines, unsigned flags);
    bool has(std::string_view name) const;
    void remove(std::string_view name);
    const Headers& list() const { return headers_; }
    void clear() { headers_.clear(); }

  private:
    Headers headers_;
};

// ---------------------------------------------------------------------------
// Cookies.

// Cookies by host and path (RFC 6265 matching, no public-suffix list).
class CookieCache {
  public:
    // One Set-Cookie header value received from `url`. Domain, Path, Secure,
    // Max-Age and Expires are honoured; a Domain the host does not lie under
    // is refused.
    void store_set_cookie(const CrackedUrl& url, std::string_view set_cookie,
                          std::time_t now = std::time(nullptr));
    // A cookie without attributes (a session cookie for the URL's host and
    // default path); an empty value is stored empty.
    void set(const CrackedUrl& url, std::string_view name, std::string_view value);
    // "n=v; n2=v2" for the URL (longer paths first, then in order of setting);
    // empty when none matches.
    std::string cookie_header(const CrackedUrl& url, std::time_t now = std::time(nullptr)) const;
    void clear();
    std::size_t size() const;

  private:
    struct Cookie {
        std::string name, value, domain, path;
        bool host_only = true;
        bool secure = false;
        std::optional<std::time_t> expires;
        unsigned long long order = 0;
    };
    void put(Cookie cookie);
    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;
    unsigned long long next_order_ = 0;
};

// The store shared by every object and thread of the process.
CookieCache& process_cookie_store();

// ---------------------------------------------------------------------------
// Session and exchange.

// WinHTTP error numbers that the callers tell apart.
inline constexpr int kErrorTimeout = 12002;
inline constexpr int kErrorInternal = 12004;
inline constexpr int kErrorOperationCancelled = 12017;
inline constexpr int kErrorNameNotResolved = 12007;
inline constexpr int kErrorInvalidUrl = 12005;
inline constexpr int kErrorCannotConnect = 12029;
inline constexpr int kErrorConnectionError = 12030;
inline constexpr int kErrorRedirectFailed = 12156;
inline constexpr int kErrorSecureFailure = 12175;
inline constexpr int kErrorHeaderNotFound = 12150;

struct SessionRequest {
    std::string method = "GET";  // an HTTP token
    CrackedUrl url;
    RequestHeaders headers;
    std::string body;
    bool send_body = false;
    bool cookies_enabled = true;       // the session's cookie cache sends and stores
    bool redirects_enabled = true;     // 301, 302, 303, 307, 308 followed by the session
    Credentials server_credentials;    // dropped when a redirect leaves the host
    std::optional<Timeouts> timeouts;  // the session's when not set
    int max_redirects = 10;            // more hops: kErrorRedirectFailed
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
    // Asked while each hop runs (Request::cancelled); true ends the exchange
    // with kErrorOperationCancelled. Empty = never.
    std::function<bool()> cancelled;
    // When set, the body of the answer that send() returns goes here as it arrives
    // (Request::body_sink; Exchange::body stays empty); bodies of the redirects the session
    // follows go nowhere. With sink_takes_body set, an answer for which it gives false
    // (status, Location value) keeps its body in Exchange::body instead.
    std::function<bool(std::string_view)> body_sink;
    std::function<bool(int status, std::string_view location)> sink_takes_body;
};

struct Exchange {
    int error = kErrorInternal;  // 0: a final response arrived whole
    int status = 0;
    std::string status_text;  // the reason phrase of the status line
    // Status line, header lines, empty line, each ending in CR LF; bytes from
    // 0x80 become '?' (the code page of the callers cannot hold them anyway).
    std::string raw_headers;
    std::string body;
    std::string final_url;  // where the last hop went
    int redirects = 0;
    bool ok() const { return error == 0; }
};

class Session {
  public:
    explicit Session(std::string user_agent);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool valid() const;
    const std::string& user_agent() const { return user_agent_; }

    // Negative values count as 0 (no limit).
    void set_timeouts(Timeouts timeouts);
    Timeouts timeouts() const { return timeouts_; }

    // A WinHTTP proxy list: "host:port", or "http=host:port https=host:port"
    // items separated by spaces or ';' (port 80 when left out). Empty: direct.
    // False (and unchanged) when the list names no usable proxy.
    bool set_proxy(std::string_view list);
    // Kept for the session, sent to the proxy only.
    void set_proxy_credentials(Credentials credentials);
    bool has_proxy() const { return !http_proxy_.empty() || !https_proxy_.empty(); }

    CookieCache& cookies() { return cookies_; }

    // Sends one request and follows its redirects as asked. The User-Agent of
    // the session is sent unless the request has one.
    Exchange send(const SessionRequest& request);

  private:
    std::string user_agent_;
    Timeouts timeouts_;
    std::string http_proxy_;
    std::string https_proxy_;
    Credentials proxy_credentials_;
    CookieCache cookies_;
    std::unique_ptr<Client> client_;
};

}  // namespace platform::http
