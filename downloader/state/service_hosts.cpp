#include "downloader/state/service_hosts.h"

#include <cstddef>

#include "downloader/http/http_client.h"
#include "downloader/state/globals.h"
#include "downloader/state/settings.h"

namespace albarra {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool authority_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '[' || c == ']' || c == ':';
}

// "host[:port]" -> host and port (0 when absent); false when malformed.
bool split_host_port(std::string_view authority, std::string& host, int& port) {
    if (authority.empty()) return false;
    for (char c : authority) {
        if (!authority_char(c)) return false;
    }
    std::string_view port_text;
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = lowered(authority.substr(0, close + 1));
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port_text = rest.substr(1);
            if (port_text.empty()) return false;
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = lowered(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) return false;
        }
        if (host.find_first_of("[]") != std::string::npos) return false;
    }
    if (host.empty() || host.front() == '.' || host.back() == '.') return false;
    port = 0;
    if (!port_text.empty()) {
        if (port_text.size() > 5) return false;
        for (char c : port_text) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return false;
    }
    return true;
}

bool host_within(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() + 1 &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<UrlAuthority> url_authority(std::string_view url) {
    const std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    UrlAuthority out;
    out.scheme = lowered(url.substr(0, sep));
    for (char c : out.scheme) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.')) {
            return std::nullopt;
        }
    }
    std::string_view rest = url.substr(sep + 3);
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    int port = 0;
    if (!split_host_port(authority, out.host, port)) return std::nullopt;
    if (port == 0) port = out.scheme == "https" ? 443 : out.scheme == "http" ? 80 : 0;
    out.port = port;
    return out;
}

bool url_on_host(std::string_view url, std::string_view host_setting) {
    const auto target = url_authority(url);
    if (!target || target->scheme != "https") return false;
    std::string host;
    int port = 0;
    if (!split_host_port(host_setting, host, port)) return false;
    if (port == 0) port = 443;
    return target->port == port && host_within(target->host, host);
}

bool session_cookies_allowed(std::string_view url) {
    const AlbarraSettings& s = albarra_settings();
    return url_on_host(url, s.site_host) || url_on_host(url, s.photo_host);
}

bool sign_on_url_allowed(std::string_view url) {
    const AlbarraSettings& s = albarra_settings();
    return url_on_host(url, s.sign_on_host) || url_on_host(url, s.site_host);
}

bool attach_session_cookies(HttpClient& client, std::string_view url) {
    if (!session_cookies_allowed(url)) return false;
    const std::string cookies = globals().sign_in_cookies.get();
    if (cookies.empty()) return false;
    return client.set_cookies(cookies);
}

void stop_with_program(HttpClient& client) {
    client.set_cancel_hook([] { return globals().stop_requested.load(); });
}

std::string complete_scheme(std::string_view address) {
    if (address.size() >= 2 && address[0] == '/' && address[1] == '/') {
        return "https:" + std::string(address);
    }
    return std::string(address);
}

std::string query_value(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace albarra
