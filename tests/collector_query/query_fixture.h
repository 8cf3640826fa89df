#pragma once
// Points the program's service hosts at the fake short-video service and reads back what
// the fake recorded.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "collector/query/lookup.h"
#include "tests/fakes/douyin/fake_douyin.h"

namespace quivero::test {

using fakes::douyin::FakeDouyin;

// Share and play host settings -> the fake; the test CA trusted. Call before the program
// or the code under test starts.
void use_fake_service(const FakeDouyin& fake);
// The real hosts again, no extra CA.
void restore_settings();

// "share GET /share/video/1/" for each logged request, in order.
std::vector<std::string> request_summary(const FakeDouyin& fake);
// The header lines as received, without the Host line the transport adds.
std::vector<std::string> header_lines_without_host(const fakes::RecordedRequest& request);

// The lines the request object sends for the messenger user agent (M) and for its own
// defaults (D), for a request to `url`.
std::vector<std::string> messenger_header_lines(const std::string& url);
std::vector<std::string> default_header_lines(const std::string& url);

// The six texts of an ItemInfo as UTF-8, in field order.
std::vector<std::string> item_fields_utf8(const ItemInfo& info);

// A 19-digit work, its video id and its download address as the fake serves them.
inline constexpr std::string_view kWorkId = "6834554893426650382";
inline constexpr std::string_view kVideoId = "v0200fa40000brg8h5hh3ccl1jtvi3rg";
inline constexpr std::string_view kPlayAddress =
    "https://v26-dy.example.invalid/1f0a/tos/mp4?a=1128&br=1863&cr=0&cs=0&vr=";
inline constexpr std::string_view kShareQuery =
    "region=CN&mid=1&u_code=1&titleType=title&utm_source=copy_link&utm_campaign=client_share"
    "&utm_medium=android&app=aweme";
inline constexpr std::string_view kPlayQueryTail =
    "&line=0&ratio=540p&media_type=4&vr_type=0&improve_bitrate=0";

// The fields the fake's standard work carries (UTF-8).
fakes::douyin::WorkFields standard_work_fields();
// Stores the standard work (share page with a token, item info, play address).
void add_standard_work(FakeDouyin& fake);

// The service hosts pointed at a fresh fake for each test.
class LookupTest : public ::testing::Test {
  protected:
    void SetUp() override { use_fake_service(fake_); }
    void TearDown() override { restore_settings(); }

    FakeDouyin fake_;
};

}  // namespace quivero::test
