#pragma once
// The two pictures of TipWindow, embedded in the program (made by tools/make_tip_pictures.py).

#include <string_view>

namespace quivero {

std::string_view tip_picture_alipay_jpeg();  // 图片框3, above "支付宝"
std::string_view tip_picture_wechat_png();   // 图片框1, above "微信"

}  // namespace quivero
