#pragma once
// The picture of the 关于 page (图片框2), embedded in the program (made by
// tools/make_about_picture.py).

#include <string_view>

namespace albarra {

std::string_view about_picture_png();  // 235 x 368 PNG

}  // namespace albarra
