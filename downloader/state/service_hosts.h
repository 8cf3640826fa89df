#pragma once
// Which addresses belong to the service. The sign-in cookies go only to the service's own
// hosts over https, and the cross-domain sign-in address must lie on its sign-on or site
// domains; every address from an answer or typed by the user passes through here first.
// Pure text rules over albarra_settings(); any thread.

#include <optional>
#include <string>
#include <string_view>

namespace albarra {

class HttpClient;

struct UrlAuthority {
    std::string scheme;  // lower case, without "://"
    std::string host;    // lower case
    int port = 0;        // given port, else the scheme's default (80 / 443)
};

// Splits "scheme://host[:port][/...]". Empty for anything else, and for an authority with
// user info, an empty host or characters outside letters, digits, '.', '-', '[', ']', ':'.
std::optional<UrlAuthority> url_authority(std::string_view url);

// True when `url` is https and its host is `host_setting`'s host or a subdomain of it, on the
// setting's port (a setting without a port means 443).
bool url_on_host(std::string_view url, std::string_view host_setting);

// The hosts that receive the sign-in cookies: the site and the photo API (and subdomains).
bool session_cookies_allowed(std::string_view url);
// Where the cross-domain sign-in may lead: the sign-on and the site hosts (and subdomains).
bool sign_on_url_allowed(std::string_view url);

// Sets sign_in_cookies as the Cookie header of the client's open request when
// session_cookies_allowed(url) and the cookie text is not empty; false otherwise (the
// request then goes without cookies). Call between open and send.
bool attach_session_cookies(HttpClient& client, std::string_view url);

// Ends the client's running and later requests once stop_requested is set (the orderly
// stop at exit), so no operation thread waits out a time-out of the service.
void stop_with_program(HttpClient& client);

// "https:" in front of a scheme-less "//host/path" address; any other text as it is.
std::string complete_scheme(std::string_view address);

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ for use as one query value.
std::string query_value(std::string_view value);

}  // namespace albarra
