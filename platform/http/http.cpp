/*
 * Performs HTTP exchanges through one libcurl handle and follows redirects itself instead of
 * leaving them to libcurl. Client::perform checks the request, then loops: run_hop sends one
 * request, libcurl's callbacks fill a Hop, and plan_redirect decides whether that answer is final,
 * an error or the start of another hop with adjusted method, headers and credentials. The
 * callbacks reach the same redirect decision at the end of the response head, before the first
 * body byte, so a followed redirect's body is dropped. Trusted certificates are cached
 * process-wide behind two mutexes and rebuilt after set_extra_ca_file. Failures come back as an
 * Error in the Response.
 */
#include "platform/http/http.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/http/ascii.h"
#include "platform/http/redirect.h"

namespace platform::http {
namespace {

using detail::ascii_lower;
using detail::iequals;
using detail::istarts_with;
using detail::parse_url;
using detail::RedirectPlan;
using detail::RedirectVerdict;
using detail::trim_ows;

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Process-wide state: libcurl init and the extra CA setting.

void global_init() {
    // call_once makes concurrent first callers wait until initialisation is complete, so no handle
    // is created on a half-initialised libcurl.
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // TLS writes to a peer that has gone away must fail, not end the process.
        struct sigaction current {};
        // A handler the host program has installed is kept; just the default action is replaced.
        // This is needed because run_hop sets CURLOPT_NOSIGNAL, with which libcurl does not
        // suppress SIGPIPE itself.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            std::signal(SIGPIPE, SIG_IGN);
        }
    });
}

// Guards the path and the cached bundle below. It is held while the files are read, so
// simultaneous first callers share one build.
std::mutex g_ca_mutex;
std::string g_extra_ca_file;
// System bundle + extra CA file, built on first use after a change.
std::shared_ptr<const std::string> g_ca_bundle;
// A separate flag, because a null bundle is also a valid cached result (no extra CA); testing the
// pointer would read the file again on each request.
bool g_ca_bundle_built = false;

// Leaves `out` untouched on failure. An empty file is a success with empty text, so callers that
// need content test for that themselves.
bool read_whole_file(const std::string& path, std::string& out) {
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    out = buffer.str();
    return true;
}

// Asks libcurl for its built-in CA file through a throwaway handle and remembers the answer for
// the process. The fixed path is used when libcurl reports none.
std::string system_ca_bundle_path() {
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        CURL* probe = curl_easy_init();
        if (!probe) return;
        char* info = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &info) == CURLE_OK && info) path = info;
        curl_easy_cleanup(probe);
        if (path.empty()) path = "/etc/ssl/certs/ca-certificates.crt";
    });
    return path;
}

// Null when there is no extra CA (libcurl then uses the system store alone).
std::shared_ptr<const std::string> ca_bundle() {
    std::lock_guard lock(g_ca_mutex);
    if (!g_ca_bundle_built) {
        g_ca_bundle_built = true;
        g_ca_bundle.reset();
        std::string extra;
        // A missing, unreadable or empty extra file counts as no extra CA: the bundle stays null
        // and the system set is used alone.
        if (read_whole_file(g_extra_ca_file, extra) && !extra.empty()) {
            std::string bundle;
            read_whole_file(system_ca_bundle_path(), bundle);
            // PEM markers must stand on lines of their own; without the newline the last END line
            // of the system bundle could run into the first BEGIN line of the extra file.
            if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
            bundle += extra;
            g_ca_bundle = std::make_shared<const std::string>(std::move(bundle));
        }
    }
    // Callers share ownership, so a bundle in use stays alive when set_extra_ca_file drops the
    // cached one.
    return g_ca_bundle;
}

// One parsed certificate store for the trusted set, shared by every handle: OpenSSL 3 is
// slow to decode a whole bundle (and locks heavily while it does), which libcurl would do
// for each new connection. Rebuilt when the bundle changes.
std::mutex g_store_mutex;
// The cache owns one reference to this store; users take their own through acquire_ca_store.
X509_STORE* g_store = nullptr;
// The bundle the store was built from, compared by pointer. Holding it also keeps its address from
// being reused by a newer bundle, which would look unchanged.
std::shared_ptr<const std::string> g_store_source;
// Tells "not tried yet" from "built from the system set", as the source pointer is null in both
// cases.
bool g_store_built = false;

// Parses the PEM text and adds the certificates found to a new store, which the caller owns. Null
// when not one certificate could be added, so that an empty store does not take the place of
// libcurl's own loading.
X509_STORE* store_of_pem(const std::string& pem) {
    // The BIO reads `pem` in place, without a copy. Its length is an int, and a negative one would
    // mean "up to the NUL", hence the clamp.
    BIO* bio =
        BIO_new_mem_buf(pem.data(), static_cast<int>(std::min<std::size_t>(pem.size(), INT_MAX)));
    if (!bio) return nullptr;
    X509_STORE* store = X509_STORE_new();
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    int added = 0;
    for (int i = 0; store && infos && i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        // The store takes its own reference to an added certificate, so freeing the parsed list
        // afterwards leaves the store intact.
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(bio);
    if (store && added == 0) {
        X509_STORE_free(store);
        store = nullptr;
    }
    return store;
}

// A new reference to the store of the trusted set (system bundle plus the extra CA file);
// null when it cannot be built, and libcurl then loads the certificates itself.
X509_STORE* acquire_ca_store() {
    // Fetched before g_store_mutex is taken, so the two mutexes are never held together here and
    // cannot deadlock.
    std::shared_ptr<const std::string> bundle = ca_bundle();
    std::lock_guard lock(g_store_mutex);
    if (!g_store_built || g_store_source != bundle) {
        // Drops the cache's reference alone; connections that took one keep the old store alive
        // until they end.
        if (g_store) X509_STORE_free(g_store);
        g_store = nullptr;
        g_store_built = true;
        g_store_source = bundle;
        std::string system;
        if (!bundle) read_whole_file(system_ca_bundle_path(), system);
        g_store = store_of_pem(bundle ? *bundle : system);
    }
    // Taken while the lock is still held: otherwise another thread could replace and free the
    // store before the caller had its reference. The caller must release it with X509_STORE_free.
    if (g_store) X509_STORE_up_ref(g_store);
    return g_store;
}

// libcurl calls this for a new TLS context. SSL_CTX_set_cert_store takes over one reference and
// frees it with the context, so one is added first; without that, closing connections would use up
// the references of the cache.
CURLcode use_shared_store(CURL*, void* ssl_ctx, void* store) {
    X509_STORE_up_ref(static_cast<X509_STORE*>(store));
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// ---------------------------------------------------------------------------
// Small text helpers.

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61). The
    // neighbours stay outside the range: '@' becomes '`' and '[' becomes '{'.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// True for a non-empty HTTP token. Methods and header names are checked with it, which keeps
// spaces, colons and line breaks out of the request head.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const Header& h) { return iequals(h.name, name); });
}

void remove_headers(Headers& headers, std::string_view name) {
    std::erase_if(headers, [&](const Header& h) { return iequals(h.name, name); });
}

// Adds two time limits, counting negative ones as 0. The sum is formed in 64 bits and capped, so
// INT_MAX plus 1000 gives INT_MAX rather than overflowing.
int clamp_sum(int a, int b) {
    long long sum = static_cast<long long>(std::max(a, 0)) + std::max(b, 0);
    return static_cast<int>(std::min<long long>(sum, INT_MAX));
}

// ---------------------------------------------------------------------------
// One hop: the state libcurl's callbacks write into.

struct Hop {
    std::size_t max_body = 0;
    bool body_overflow = false;
    std::string body;
    // The caller's sink for the final answer's body (null or empty: the body is kept in `body`).
    const std::function<bool(std::string_view)>* sink = nullptr;
    // Asked with the status and Location of an answer that is not a followed redirect. If it
    // declines, the body is kept in `body` under max_body although a sink exists.
    const std::function<bool(int, std::string_view)>* sink_takes = nullptr;
    bool to_sink = false;  // the current body goes to the sink
    // Asked at the end of each header block: true when that answer is a redirect that will be
    // followed, whose body then goes nowhere.
    std::function<bool(int status, std::string_view location)> followed;
    bool discard_body = false;

    // Header block of the latest response seen (1xx and earlier blocks dropped).
    std::string status_line;
    // Header lines without their line ends; folded lines are already joined.
    std::vector<std::string> lines;
    // True from a status line to the empty line that ends its block. Lines arriving outside a
    // block are ignored.
    bool in_block = false;

    // Stall detection.
    std::size_t upload_size = 0;
    int send_ms = 0;
    int receive_ms = 0;
    // No real byte count equals -1, so the first progress call registers as movement and starts
    // the stall clock.
    curl_off_t last_dl = -1;
    curl_off_t last_ul = -1;
    Clock::time_point last_progress = Clock::now();
    // on_progress aborts in the same way for a stall and a cancellation; these two flags let
    // map_error tell them apart.
    bool stalled = false;
    bool cancelled = false;
    const std::function<bool()>* cancel = nullptr;
    CURL* handle = nullptr;
};

// The code of a status line "HTTP/1.1 302 Found"; 0 when there is none.
int status_of(std::string_view status_line) {
    // In "HTTP/1.1 302 Found" the space is at index 8, so indexes 9 to 11 are read: 3, 30, 302. A
    // non-digit among them gives 0.
    std::size_t space = status_line.find(' ');
    if (space == std::string_view::npos) return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < status_line.size() && i < space + 4; ++i) {
        char c = status_line[i];
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

// The value of the first Location line of a header block; empty when there is none.
std::string_view location_in(const std::vector<std::string>& lines) {
    // The returned view points into `lines`, so it is valid while that vector is unchanged.
    for (const std::string& line : lines) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string_view view(line);
        if (iequals(trim_ows(view.substr(0, colon)), "Location"))
            return trim_ows(view.substr(colon + 1));
    }
    return {};
}

// libcurl hands over one header line per call, without a terminating NUL. The line is sorted into
// a status line, the end of the block, a folded continuation or an ordinary header. The full byte
// count must be returned, as a different value aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line starts over, so "100 Continue" followed by "200 OK" leaves just the lines
    // of the 200. The same holds for a 401 that libcurl answers itself with credentials.
    if (line.starts_with("HTTP/")) {
        hop->status_line = std::string(line);
        hop->lines.clear();
        hop->in_block = true;
    } else if (!hop->in_block) {
        // Trailers after a chunked body: not part of the response head.
    } else if (line.empty()) {
        hop->in_block = false;
        const int status = status_of(hop->status_line);
        const std::string_view location = location_in(hop->lines);
        // Settled here because on_body may be called next and needs to know where the bytes go.
        hop->discard_body = hop->followed && hop->followed(status, location);
        hop->to_sink =
            !hop->discard_body && hop->sink && *hop->sink &&
            !(hop->sink_takes && *hop->sink_takes && !(*hop->sink_takes)(status, location));
    } else if ((line.front() == ' ' || line.front() == '\t') && !hop->lines.empty()) {
        // Obsolete line folding: continue the previous header.
        hop->lines.back() += ' ';
        // "X-A: one" followed by a line with a tab and "two" becomes "X-A: one two".
        hop->lines.back() += trim_ows(line);
    } else {
        hop->lines.emplace_back(line);
    }
    return size * count;
}

// Sends a piece of the body to one of three places: nowhere for a followed redirect, the caller's
// sink, or `body` under the cap. Returning less than the piece's size stops the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::size_t n = size * count;
    if (hop->discard_body) return n;
    if (hop->to_sink) {
        // False ends the transfer with CURLE_WRITE_ERROR.
        return (*hop->sink)(std::string_view(data, n)) ? n : 0;
    }
    // A body of exactly max_body bytes is accepted: with a cap of 10 and 8 bytes held, 2 more fit
    // but 3 end the transfer. The piece that goes over is not stored in part.
    if (hop->body.size() + n > hop->max_body) {
        hop->body_overflow = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    hop->body.append(data, n);
    return n;
}

// libcurl calls this during the transfer, about once a second when nothing moves, so cancellation
// and stalls are noticed with roughly that delay. A non-zero result aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* hop = static_cast<Hop*>(user);
    if (hop->cancel && *hop->cancel && (*hop->cancel)()) {
        hop->cancelled = true;
        return 1;
    }
    Clock::time_point now = Clock::now();
    // Stays 0 until the connection, its TLS handshake included, is ready for the request.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(hop->handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer == 0 || dlnow != hop->last_dl || ulnow != hop->last_ul) {
        // Still connecting (the connect limit applies), or bytes moved.
        hop->last_dl = dlnow;
        hop->last_ul = ulnow;
        hop->last_progress = now;
        return 0;
    }
    // With a 1000-byte upload, 400 bytes sent means send_ms applies; at 1000 the wait is for the
    // answer and receive_ms applies. Without a body it is receive_ms from the start.
    bool sending = static_cast<std::size_t>(ulnow) < hop->upload_size;
    int limit = sending ? hop->send_ms : hop->receive_ms;
    // The limit is on time without progress, not on the whole transfer: moved bytes restart the
    // clock. A limit of 0 turns the check off.
    if (limit > 0 && now - hop->last_progress >= std::chrono::milliseconds(limit)) {
        hop->stalled = true;
        return 1;
    }
    return 0;
}

// Turns a libcurl result into an Error. Some codes are ambiguous, so the flags left in `hop` by
// the callbacks, and whether a proxy was used, settle the cause.
Error map_error(CURLcode code, const Hop& hop, bool via_proxy) {
    switch (code) {
        case CURLE_OK:
            return Error::none;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return Error::bad_url;
        case CURLE_COULDNT_RESOLVE_HOST:
            return Error::resolve;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Error::proxy;
        case CURLE_COULDNT_CONNECT:
            // With a proxy, the connection libcurl opens is to the proxy, so a refusal is the
            // proxy's.
            return via_proxy ? Error::proxy : Error::connect;
        case CURLE_OPERATION_TIMEDOUT:
            return Error::timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return Error::tls;
        case CURLE_SEND_ERROR:
            return Error::send;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return Error::receive;
        case CURLE_FILESIZE_EXCEEDED:
            return Error::body_too_large;
        case CURLE_WRITE_ERROR:  // over the cap, or the caller's sink refused
            return hop.body_overflow ? Error::body_too_large : Error::other;
        case CURLE_ABORTED_BY_CALLBACK:
            // A cancellation and a stall both arrive as this code.
            return hop.cancelled ? Error::cancelled : hop.stalled ? Error::timeout : Error::other;
        case CURLE_PROXY:
            return Error::proxy;
        default:
            return Error::other;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void set_extra_ca_file(std::string path) {
    std::lock_guard lock(g_ca_mutex);
    g_extra_ca_file = std::move(path);
    // The file is not read here; the next ca_bundle call does so. Its new bundle has another
    // address, which in turn makes acquire_ca_store rebuild. New content under the same path is
    // likewise picked up after another call of this function.
    g_ca_bundle_built = false;
    g_ca_bundle.reset();
}

std::string extra_ca_file() {
    std::lock_guard lock(g_ca_mutex);
    return g_extra_ca_file;
}

bool valid_header_name(std::string_view name) { return is_token(name); }

// CR or LF would start a new header line, and NUL would cut the text short where libcurl reads it
// as a C string. The explicit length 3 is needed for the NUL to be part of the searched set.
bool valid_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view error_name(Error error) {
    switch (error) {
        case Error::none:
            return "none";
        case Error::bad_url:
            return "bad_url";
        case Error::bad_method:
            return "bad_method";
        case Error::bad_header:
            return "bad_header";
        case Error::resolve:
            return "resolve";
        case Error::connect:
            return "connect";
        case Error::tls:
            return "tls";
        case Error::timeout:
            return "timeout";
        case Error::send:
            return "send";
        case Error::receive:
            return "receive";
        case Error::redirect:
            return "redirect";
        case Error::body_too_large:
            return "body_too_large";
        case Error::proxy:
            return "proxy";
        case Error::cancelled:
            return "cancelled";
        case Error::other:
            return "other";
    }
    // Reached for a value outside the enumerators, which a cast can produce.
    return "other";
}

// Formats one "Name: value" line per header, in order and with duplicates kept. The empty line
// that ends a header block is not added.
std::string header_lines(const Headers& headers) {
    std::string text;
    for (const Header& h : headers) {
        text += h.name;
        text += ": ";
        text += h.value;
        text += "\r\n";
    }
    return text;
}

// Compares the parsed hosts and leaves scheme and port out. A URL that cannot be parsed matches
// nothing, not even itself.
bool same_host(std::string_view url_a, std::string_view url_b) {
    auto a = parse_url(url_a);
    auto b = parse_url(url_b);
    return a && b && a->host == b->host;
}

struct Client::Impl {
    // Reused for successive hops and requests so that connections can stay open. A libcurl handle
    // must not be used by two threads at once.
    CURL* handle = nullptr;

    // One request on the wire; fills `hop`. Returns the libcurl result.
    CURLcode run_hop(const Request& request, const std::string& url, const std::string& method,
                     const Headers& headers, const std::string* body,
                     const Credentials& server_credentials, Hop& hop) {
        // The reset also clears the previous hop's options, credentials included, so everything a
        // hop needs is set again below.
        curl_easy_reset(handle);  // keeps live connections and the TLS session cache
        hop.handle = handle;
        hop.max_body = request.max_body_bytes;
        hop.send_ms = std::max(request.timeouts.send_ms, 0);
        hop.receive_ms = std::max(request.timeouts.receive_ms, 0);
        hop.upload_size = body ? body->size() : 0;
        // These three point into the caller's request, which outlives the exchange.
        hop.cancel = &request.cancelled;
        hop.sink = &request.body_sink;
        hop.sink_takes = &request.sink_takes_body;

        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // A redirect must come back to Client::perform, which removes host-bound headers and
        // credentials before the next hop.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Keeps libcurl from using signals for its timeouts, which does not work in a program with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Sends "/../" and "/./" in the path as written instead of resolving them.
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
        // Keeps a proxy's answer to CONNECT away from on_header, which would take it for a
        // response of the server.
        curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
        std::shared_ptr<const std::string> bundle = ca_bundle();
        X509_STORE* store = acquire_ca_store();  // held until the exchange ends
        // Setting these options fails when libcurl's TLS library does not support them; the
        // bundle, if there is one, is then passed as text.
        const bool shared_store =
            store &&
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &use_shared_store) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, store) == CURLE_OK;
        if (shared_store) {
            // libcurl loads nothing itself; the callback gives each connection the shared store.
            curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
            curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        } else if (bundle) {
            curl_blob blob{const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_COPY};
            curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (bundle) {
            // An HTTPS proxy has CA settings of its own, so the extra CA is passed for it
            // separately.
            curl_blob blob{const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_COPY};
            curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &blob);
        }

        // Environment proxies are never used: only the request's proxy.
        curl_easy_setopt(handle, CURLOPT_PROXY, request.proxy.c_str());
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
        if (!request.proxy.empty() && !request.proxy_credentials.empty()) {
            curl_easy_setopt(handle, CURLOPT_PROXYAUTH,
                             request.proxy_credentials.scheme == AuthScheme::basic
                                 ? static_cast<unsigned long>(CURLAUTH_BASIC)
                                 : static_cast<unsigned long>(CURLAUTH_ANY));
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, request.proxy_credentials.user.c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD,
                             request.proxy_credentials.password.c_str());
        }
        if (!server_credentials.empty()) {
            // Basic is sent with the first request. With CURLAUTH_ANY libcurl waits for the
            // server's challenge and picks a scheme, which costs another round trip inside the
            // same hop.
            curl_easy_setopt(handle, CURLOPT_HTTPAUTH,
                             server_credentials.scheme == AuthScheme::basic
                                 ? static_cast<unsigned long>(CURLAUTH_BASIC)
                                 : static_cast<unsigned long>(CURLAUTH_ANY));
            curl_easy_setopt(handle, CURLOPT_USERNAME, server_credentials.user.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, server_credentials.password.c_str());
        }

        // Method and body.
        if (method == "HEAD") {
            // NOBODY also tells libcurl that no body follows; with just the method word changed to
            // HEAD it would wait for the announced bytes.
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        } else if (body) {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body->size()));
            // libcurl does not copy this data, so `body` must live until the transfer ends. The
            // size set before it allows NUL bytes and an empty body.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
            if (method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            if (method != "GET") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        // Headers exactly as given; libcurl's own extras switched off.
        curl_slist* list = nullptr;
        auto add = [&list](const std::string& line) {
            // A failed append returns null and leaves the old list as it was, so the pointer is
            // replaced on success alone; otherwise the list would be lost.
            curl_slist* next = curl_slist_append(list, line.c_str());
            if (next) list = next;
        };
        for (const Header& h : headers) {
            // "Name;" is libcurl's form of a header with an empty value.
            add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
        }
        // "Name:" with nothing after it tells libcurl to leave out a header it would add itself,
        // such as the form Content-Type of a POST. A header the caller has given is kept.
        for (const char* name : {"Accept", "Expect", "Content-Type", "Transfer-Encoding"}) {
            if (!has_header(headers, name)) add(std::string(name) + ":");
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);

        // Limits.
        int connect_ms = request.timeouts.connect_ms > 0
                             ? clamp_sum(request.timeouts.resolve_ms, request.timeouts.connect_ms)
                             : INT_MAX;
        // libcurl has one limit for resolving and connecting, so the two are added: 5000 and 10000
        // give 15000 ms. "No limit" is passed as INT_MAX because 0 would select libcurl's default
        // of 300 seconds.
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
        // A body that goes to the caller's sink is not held: the sink decides how much it takes
        // (a body kept beside a sink is capped in on_body).
        if (!request.body_sink) {
            // Refuses an answer by its announced length before the body is read; on_body enforces
            // the cap when no length is given. The bound of 2^62 keeps the value positive in the
            // signed type.
            curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(std::min<std::size_t>(request.max_body_bytes,
                                                                           std::size_t{1} << 62)));
        }

        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &hop);
        // on_progress runs only with this set to 0; cancellation and stall limits depend on it.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

        CURLcode code = curl_easy_perform(handle);
        // The handle outlives the list, so it is detached before being freed.
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        // Gives back this hop's reference; connections kept open hold their own from
        // use_shared_store.
        if (store) X509_STORE_free(store);
        return code;
    }
};

// Global initialisation must come before the first handle. If no handle can be made, valid() is
// false and perform answers with Error::other.
Client::Client() : impl_(std::make_unique<Impl>()) {
    global_init();
    impl_->handle = curl_easy_init();
}

Client::~Client() {
    if (impl_->handle) curl_easy_cleanup(impl_->handle);
}

bool Client::valid() const { return impl_->handle != nullptr; }

// Validates everything before anything is sent, then runs hops until an answer is final or
// something fails. The response is refilled on each hop, so on return it describes the last one,
// with the number of redirects followed.
Response Client::perform(const Request& request) {
    Response response;
    // Builds a fresh Response so that the status, headers or body of an earlier hop do not appear
    // in a failed result; the redirect count is carried over.
    auto fail = [&response](Error error) {
        Response failed;
        failed.error = error;
        failed.redirects = response.redirects;
        return failed;
    };
    if (!impl_->handle) return fail(Error::other);
    if (!is_token(request.method)) return fail(Error::bad_method);
    for (const Header& h : request.headers) {
        if (!valid_header_name(h.name) || !valid_header_value(h.value))
            return fail(Error::bad_header);
    }
    if (!parse_url(request.url)) return fail(Error::bad_url);

    // Redirects change these, so the loop works on copies and the caller's request stays as it
    // was.
    std::string url = request.url;
    std::string method = request.method;
    Headers headers = request.headers;
    Credentials server_credentials = request.server_credentials;
    std::optional<std::string> body;
    // No body and an empty body differ: a POST with empty text still sends a length of 0, while a
    // GET without send_body sends none.
    if (request.send_body || method == "POST" || method == "PUT") body = request.body;

    for (;;) {
        detail::RedirectRules rules;
        rules.follow = request.follow_redirects;
        rules.allow_downgrade = request.allow_https_to_http_redirect;
        rules.redirects_done = response.redirects;
        rules.max_redirects = request.max_redirects;
        Hop hop;
        // Must use the same inputs as the plan after the hop; otherwise a body could be discarded
        // for an answer that is then returned. `url` and `method` are therefore left alone until
        // run_hop is done.
        hop.followed = [&](int status, std::string_view location) {
            return detail::plan_redirect(url, method, status, location, rules).verdict ==
                   RedirectVerdict::follow;
        };
        CURLcode code = impl_->run_hop(request, url, method, headers, body ? &*body : nullptr,
                                       server_credentials, hop);
        if (code != CURLE_OK) return fail(map_error(code, hop, !request.proxy.empty()));

        long status = 0;
        curl_easy_getinfo(impl_->handle, CURLINFO_RESPONSE_CODE, &status);
        response.ok = true;
        response.status = static_cast<int>(status);
        response.status_line = hop.status_line;
        // The previous hop of a redirect chain may have filled these.
        response.headers.clear();
        response.header_text.clear();
        for (const std::string& line : hop.lines) {
            std::size_t colon = line.find(':');
            std::string_view view(line);
            if (colon == std::string::npos) {
                // A line without a colon is kept as a name with an empty value instead of being
                // dropped.
                response.headers.push_back({std::string(trim_ows(view)), {}});
            } else {
                response.headers.push_back({std::string(trim_ows(view.substr(0, colon))),
                                            std::string(trim_ows(view.substr(colon + 1)))});
            }
            response.header_text += line;
            response.header_text += "\r\n";
        }
        response.body = std::move(hop.body);
        response.final_url = url;

        const RedirectPlan plan =
            detail::plan_redirect(url, method, response.status, location_in(hop.lines), rules);
        if (plan.verdict == RedirectVerdict::answer) return response;
        if (plan.verdict == RedirectVerdict::fail) return fail(Error::redirect);
        // Counted once the redirect is accepted, so redirects_done holds the number before the
        // current one.
        ++response.redirects;
        if (plan.leaves_host) {
            // Never hand one host's cookies or credentials to another.
            for (std::string_view name : detail::kHostBoundHeaders) remove_headers(headers, name);
            // Proxy credentials are unaffected: they are read from the request on each hop, and
            // the proxy stays the same.
            server_credentials = {};
        }
        if (plan.becomes_get) {
            method = "GET";
            // Without the reset, run_hop would take its body branch and send the old body with the
            // GET.
            body.reset();
            for (std::string_view name : detail::kBodyHeaders) remove_headers(headers, name);
        }
        url = plan.url;
    }
}

// Uses a client of its own for one request, so its connection is closed on return; a kept Client
// can reuse connections.
Response perform(const Request& request) {
    Client client;
    return client.perform(request);
}

}  // namespace platform::http
