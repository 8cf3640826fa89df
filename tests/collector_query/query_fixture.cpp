#include "tests/collector_query/query_fixture.h"

#include "collector/state/settings.h"
#include "platform/http/http.h"
#include "platform/text/encoding.h"

namespace quivero::test {

void use_fake_service(const FakeDouyin& fake) {
    QuiveroSettings& s = quivero_settings();
    s.share_host = fake.share_host();
    s.play_host = fake.play_host();
    s.ca_file = fakes::TestPki::shared().ca_cert_file;
    platform::http::set_extra_ca_file(s.ca_file);
}

void restore_settings() {
    quivero_settings() = QuiveroSettings{};
    platform::http::set_extra_ca_file({});
}

std::vector<std::string> request_summary(const FakeDouyin& fake) {
    std::vector<std::string> out;
    for (const fakes::douyin::LoggedRequest& r : fake.log()) {
        const char* host = r.host == fakes::douyin::Host::short_link ? "short"
                           : r.host == fakes::douyin::Host::share    ? "share"
                                                                     : "play";
        out.push_back(std::string(host) + " " + r.request.method + " " + r.request.path);
    }
    return out;
}

std::vector<std::string> header_lines_without_host(const fakes::RecordedRequest& request) {
    std::vector<std::string> out;
    for (const std::string& line : request.header_lines) {
        if (!line.starts_with("Host:")) out.push_back(line);
    }
    return out;
}

std::vector<std::string> messenger_header_lines(const std::string& url) {
    return {std::string(kMessengerUserAgent), "Accept: */*", "Referer: " + url,
            "Accept-Language: zh-cn"};
}

std::vector<std::string> default_header_lines(const std::string& url) {
    return {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
            "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"};
}

std::vector<std::string> item_fields_utf8(const ItemInfo& info) {
    std::vector<std::string> out;
    for (const std::string* f : {&info.description, &info.cover, &info.address, &info.likes,
                                 &info.comments, &info.shares}) {
        out.push_back(platform::text::gbk_to_utf8(*f));
    }
    return out;
}

fakes::douyin::WorkFields standard_work_fields() {
    fakes::douyin::WorkFields f;
    f.description = "夏天的风 #旅行";
    f.cover = "https://p3-dy.example.invalid/obj/dyn-cover.webp";
    f.video_id = std::string(kVideoId);
    f.digg_count = "250";
    f.comment_count = "31";
    f.share_count = "7";
    return f;
}

void add_standard_work(FakeDouyin& fake) {
    fake.add_work(std::string(kWorkId), standard_work_fields());
    fake.set_play_location(std::string(kVideoId), std::string(kPlayAddress));
}

}  // namespace quivero::test
