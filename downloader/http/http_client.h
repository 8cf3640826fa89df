#pragma once
// HttpClient: Albarra's HTTP client over the platform's WinHTTP-like session.
// One object per request or short sequence of requests, used by one thread.
// Texts are code page 936; byte buffers are std::string.
//
// Rules kept beyond the plain request: only http/https, certificates always
// checked (extra CA from http_settings()), header names and values with CR,
// LF or NUL refused (cookie texts for the jar and the store too), an explicit
// Cookie header and the jar only over https, credentials only inside TLS,
// cookies and credentials never sent to another host on a redirect, bodies
// capped.
// Failure: no exceptions; every operation gives its neutral value.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/session.h"

namespace albarra {

inline constexpr std::string_view kHttpDefaultAgent =
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";

// Header flags (WinHTTP's values).
inline constexpr unsigned kHeaderAddIfNew = platform::http::kAddIfNew;
inline constexpr unsigned kHeaderAdd = platform::http::kAdd;
inline constexpr unsigned kHeaderReplace = platform::http::kReplace;

// set_option numbers that are honoured; every other number is refused.
inline constexpr int kOptionResolveTimeout = 2;
inline constexpr int kOptionConnectTimeout = 3;
inline constexpr int kOptionSendTimeout = 5;
inline constexpr int kOptionReceiveTimeout = 6;
inline constexpr int kOptionReceiveResponseTimeout = 7;
inline constexpr int kOptionDisableFeature = 63;  // request: 1 cookies, 2 redirects
inline constexpr int kOptionMaxRedirects = 89;

// set_credentials targets and schemes.
inline constexpr int kAuthTargetServer = 0;
inline constexpr int kAuthTargetProxy = 1;
inline constexpr int kAuthSchemeBasic = 1;
inline constexpr int kAuthSchemeNtlm = 2;
inline constexpr int kAuthSchemePassport = 4;
inline constexpr int kAuthSchemeDigest = 8;
inline constexpr int kAuthSchemeNegotiate = 0x10;

class HttpClient {
  public:
    HttpClient();   // initialise
    ~HttpClient();  // finalise
    // Two objects must never share a session (the program never copies one).
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void destroy();
    void open_session(std::optional<std::string_view> agent = std::nullopt);
    void close();
    void reset_defaults();
    void reinitialise(std::optional<std::string_view> agent = std::nullopt);

    bool open(std::string_view method, std::string_view url);
    bool send(std::optional<std::string_view> body = std::nullopt, int keep = 0, int retry = 0);
    bool send_bytes(std::optional<std::string_view> body = std::nullopt, int keep = 0,
                    int retry = 0);
    void apply_request_options();
    bool read_response_headers(int keep);
    void follow_redirect(int keep, int retry);

    std::string response_bytes();
    std::string response_text();
    std::string response_text_decoded();
    int status_code() const;
    std::string status_text() const;
    std::string location(int absolute = 0) const;

    bool set_timeouts(std::optional<int> resolve = std::nullopt,
                      std::optional<int> connect = std::nullopt,
                      std::optional<int> send = std::nullopt,
                      std::optional<int> receive = std::nullopt);
    bool set_proxy(std::string_view address, std::string_view user, std::string_view password);
    bool set_credentials(std::string_view user, std::string_view password,
                         int target = kAuthTargetServer, int scheme = kAuthSchemeBasic);
    bool set_option(int which, int option, std::int32_t value, int length = 4);
    void set_redirects_allowed(std::optional<int> allow = std::nullopt);
    // Asked (from this object's thread, about once a second or more) while a
    // request runs; true ends it: send gives false with neutral results. The
    // hook holds for every later request of the object. Empty = never.
    void set_cancel_hook(std::function<bool()> hook);
    // From now on the body of each answer goes to `sink` piece by piece as it arrives (on
    // this object's thread), whatever its status, instead of being kept: response_bytes and
    // response_text then give "". Bodies of the redirects that this object or its session
    // follows go nowhere. False from the sink ends the request (send gives false). A request
    // whose body reached the sink is never sent again. Empty: bodies are kept again.
    void set_body_sink(std::function<bool(std::string_view)> sink);

    // Read-only: non-zero while the session, connection or request exists.
    std::uintptr_t session_handle() const;
    std::uintptr_t connection_handle() const;
    std::uintptr_t request_handle() const;

    // Headers and cookies.
    void set_default_headers(int on = 1);
    void set_cookie_mode(int mode = 1);
    void add_default_headers(bool has_body);
    bool set_header(std::string_view name, std::string_view value,
                    unsigned flags = kHeaderAdd | kHeaderReplace);
    bool remove_header(std::string_view name);
    bool set_cookies(std::string_view text);
    bool set_user_agent(std::optional<std::string_view> agent = std::nullopt);
    bool set_referer(std::optional<std::string_view> url = std::nullopt);
    bool set_accept(std::optional<std::string_view> value = std::nullopt);
    bool set_accept_language(std::optional<std::string_view> value = std::nullopt);
    bool set_content_type(std::optional<std::string_view> value = std::nullopt);
    bool set_requested_with();
    bool set_forwarded_for(std::string_view address);

    std::string response_headers() const;
    std::string response_header(std::string_view name) const;
    std::string response_cookies() const;
    std::string response_cookie(std::string_view name) const;

    std::string cookie_jar(std::optional<std::string_view> text = std::nullopt);
    std::string jar_cookie(std::string_view name, int with_name = 0) const;
    bool merge_into_jar(std::string_view text);
    bool delete_from_jar(std::string_view names);
    void capture_cookies_to_jar(int keep);
    bool add_jar_cookie_header();
    void capture_cookies_to_store(int keep);
    bool store_cookie_text(std::string_view text);
    bool add_store_cookie_header();

    // State, read by tests and callers.
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& url() const { return url_; }
    int scheme() const { return scheme_; }  // 1 http, 2 https
    bool is_post() const { return is_post_; }
    std::int32_t content_length() const { return content_length_; }
    int default_headers() const { return default_headers_; }
    int cookie_mode() const { return cookie_mode_; }
    const std::string& jar() const { return jar_; }
    int redirects_off() const { return redirects_off_; }
    int redirect_count() const { return redirect_count_; }

  private:
    struct Request {
        platform::http::SessionRequest wire;  // method, URL, headers, flags
        bool sendable = true;                 // false after a failed open (the chain's end)
    };
    bool send_body(std::string_view body, bool has_body, int keep, int retry);
    void apply_body_sink(platform::http::SessionRequest& wire);

    std::unique_ptr<platform::http::Session> session_;
    bool connection_ = false;
    std::uintptr_t connection_id_ = 0;
    std::optional<Request> request_;
    std::uintptr_t request_id_ = 0;
    std::string host_;
    int port_ = 0;
    std::string url_;
    int scheme_ = 0;
    bool is_post_ = false;
    std::string body_;
    bool body_read_ = false;
    std::int32_t content_length_ = 0;
    std::string raw_headers_;
    platform::http::Exchange exchange_;
    int default_headers_ = 1;
    int cookie_mode_ = 0;
    std::string jar_ = "; ";
    int redirects_off_ = 0;
    int redirect_count_ = 0;
    bool redirect_foreign_host_ = false;  // the current hop left the chain's host
    std::string chain_host_;
    int max_redirects_ = 10;
    std::function<bool()> cancel_hook_;
    std::function<bool(std::string_view)> body_sink_;
    bool sink_took_bytes_ = false;  // of the current send
};

}  // namespace albarra
