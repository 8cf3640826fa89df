#pragma once
// Stand-in of the COM object "WinHttp.WinHttpRequest.5.1": the members the
// collector calls, with the same order rules (headers after Open, settings
// kept across Opens) over platform/http.
//
// Texts are code page 936 bytes. Thread: one object is used on one thread
// at a time. Failure: a failed member returns false (or the neutral value);
// after a failed Send, ResponseBody and GetAllResponseHeaders are empty and
// Status is 0. Response bodies over 64 MiB fail the exchange.

#include <memory>
#include <string>
#include <string_view>

namespace platform::com {

// SetProxy settings.
inline constexpr int kHttpRequestProxySettingDefault = 0;
inline constexpr int kHttpRequestProxySettingDirect = 1;
inline constexpr int kHttpRequestProxySettingProxy = 2;
// SetCredentials flags.
inline constexpr int kHttpRequestSetCredentialsForServer = 0;
inline constexpr int kHttpRequestSetCredentialsForProxy = 1;
// Option indexes.
inline constexpr int kHttpRequestOptionEnableRedirects = 6;

class WinHttpRequest {
  public:
    WinHttpRequest();
    ~WinHttpRequest();
    WinHttpRequest(const WinHttpRequest&) = delete;
    WinHttpRequest& operator=(const WinHttpRequest&) = delete;

    bool valid() const;  // false when the transport could not be set up

    // Resolve, connect, send and receive limits in ms (0: no limit). Defaults:
    // 0, 60000, 30000, 30000. Kept across Opens.
    bool SetTimeouts(long resolve_ms, long connect_ms, long send_ms, long receive_ms);
    // 2: use `server` ("host:port", port 80 when left out); 0 and 1: direct.
    bool SetProxy(int setting, std::string_view server = {});
    // Starts a new request; drops headers, credentials and the last response.
    // Only synchronous use is offered (async true fails). False for a method
    // that is not a token or a URL that is not http(s).
    bool Open(std::string_view method, std::string_view url, bool async = false);
    // Option(6): follow redirects (default true). Other indexes fail.
    bool SetOption(int index, long value);
    long Option(int index) const;
    // Credentials for the server (0) or the proxy (1) of the opened request.
    bool SetCredentials(std::string_view user, std::string_view password, int flags);
    // After Open. A later header of the same name replaces the earlier one in
    // place; an empty value removes it. Names that are not tokens and values
    // with CR, LF or NUL are refused.
    bool SetRequestHeader(std::string_view name, std::string_view value);
    // Sends the opened request with `body` (bytes or text, sent as they are).
    bool Send(std::string_view body = {});

    std::string ResponseBody() const;
    // "Name: value\r\n" lines of the final response as received, no status
    // line, nothing of earlier redirect hops, then one empty line ("\r\n").
    // Bytes pass unchanged.
    std::string GetAllResponseHeaders() const;
    long Status() const;
    std::string StatusText() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Creates the object for the ProgID; null when it cannot be made.
std::shared_ptr<WinHttpRequest> create_win_http_request();

}  // namespace platform::com
