#pragma once
// QR-code sign-in: shows a QR code in 图片框1, polls its status every 500 ms, renews it when
// the service says so, and on success completes the cross-domain sign-in, keeps the session
// cookies in sign_in_cookies, shows the nickname and the avatar.
//
// Runs on thread slot 1 (qr_sign_in_loop); every routine writes the documents of the sign-in
// and the main window's controls. Texts are GBK. Failures give empty results.

#include <cstdint>
#include <string>
#include <string_view>

namespace albarra {

inline constexpr std::int32_t kRetcodeSignedIn = 20000000;
// Return codes that ask for a new QR code (0 is also the start value).
bool is_qr_renewal_code(std::int32_t retcode);

// The JSON text of a JSONP answer: between the first "(" and the last ")" after it; "" when
// there is no such pair.
std::string unwrap_jsonp(std::string_view body);

// The status text after a completion that did not sign in; a fresh QR code follows.
std::string sign_in_failed_text();
// How long that text stays before the fresh code is fetched (ms).
inline constexpr int kSignInRetryPauseMs = 1500;
// The status text while the sign-on gives no QR code (unreachable, refused, not JSONP, no
// qrid or picture); the next try follows after kQrRetryPauseMs (counted from the failure).
std::string qr_unavailable_text();
inline constexpr int kQrRetryPauseMs = 2000;

// Thread routine of slot 1.
std::uint32_t qr_sign_in_loop(std::intptr_t unused = 0);

// Fills qr_info_document; returns the unwrapped JSON text.
std::string fetch_qr_info();
// The QR picture bytes of qr_info_document's "data.image" (empty on failure).
std::string fetch_qr_image();
// Fills qr_status_document; its "retcode" as a 32-bit value (0 when absent).
std::int32_t poll_qr_status();
// Completes the sign-in from qr_status_document. True only when sign_in_cookies came out
// non-empty; then the busy controls are enabled and the avatar replaces the QR code.
// False (sign_in_cookies empty, the controls left grey) for every other road.
bool finish_sign_in();
// Shows "状态:" + nick + " 已成功登录", then enables the busy controls (in this order, so that
// a 分析 pressed at once keeps its own status); returns the avatar picture bytes.
std::string fetch_profile();

}  // namespace albarra
