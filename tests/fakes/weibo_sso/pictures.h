#pragma once
// Pictures made at test time: a PNG and a JPEG of a given size, filled with a pattern that
// depends on `seed` (so two pictures of one size still differ).

#include <string>

namespace fakes::weibo_sso {

std::string make_png(int width, int height, int seed);
std::string make_jpeg(int width, int height, int seed);

}  // namespace fakes::weibo_sso
