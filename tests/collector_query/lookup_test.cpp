// The single-work lookup and the link and user-page readings against the fake service,
// without a window.
#include "collector/query/lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "collector/state/gbk.h"
#include "collector/state/globals.h"
#include "collector/state/settings.h"
#include "platform/text/encoding.h"
#include "tests/collector_query/query_fixture.h"

namespace quivero::test {
namespace {

using fakes::douyin::WorkFields;

std::string utf8(std::string_view gbk_text) { return platform::text::gbk_to_utf8(gbk_text); }

struct ItemCase {
    const char* name;
    std::function<void(FakeDouyin&)> serve;
    std::vector<std::string> fields;  // description, cover, address, likes, comments, shares
    std::string item_query;           // query of the item-info request
    std::string play_video_id;        // video_id value of the play request
};

TEST_F(LookupTest, FetchItemInfoReadsTheThreeAnswers) {
    const std::string work(kWorkId);
    const std::string vid(kVideoId);
    const std::string addr(kPlayAddress);
    const WorkFields std_fields = standard_work_fields();
    const std::vector<std::string> std_expected = {
        std_fields.description, std_fields.cover, addr, "250", "31", ""};
    const ItemCase cases[] = {
        {"full answer", [](FakeDouyin& f) { add_standard_work(f); }, std_expected,
         "item_ids=" + work + "&dytk=tk0123abc", vid},
        {"counts as strings",
         [&](FakeDouyin& f) {
             WorkFields w = std_fields;
             w.digg_count = "\"1.2w\"";
             w.comment_count = "\"0\"";
             f.add_work(work, w);
             f.set_play_location(vid, addr);
         },
         {std_fields.description, std_fields.cover, addr, "1.2w", "0", ""},
         "item_ids=" + work + "&dytk=tk0123abc",
         vid},
        {"counts beyond 32 bits",
         [&](FakeDouyin& f) {
             WorkFields w = std_fields;
             w.digg_count = "3000000000";
             w.comment_count = "4294967296";
             f.add_work(work, w);
             f.set_play_location(vid, addr);
         },
         {std_fields.description, std_fields.cover, addr, "3000000000", "4294967296", ""},
         "item_ids=" + work + "&dytk=tk0123abc",
         vid},
        {"description beyond GBK",
         [&](FakeDouyin& f) {
             WorkFields w = std_fields;
             w.description = "好看ก的\"猫\"";  // Thai is not in GBK
             f.add_work(work, w);
             f.set_play_location(vid, addr);
         },
         {"好看?的\"猫\"", std_fields.cover, addr, "250", "31", ""},
         "item_ids=" + work + "&dytk=tk0123abc",
         vid},
        {"share page without token",
         [&](FakeDouyin& f) {
             f.add_work(work, std_fields, std::nullopt);
             f.set_play_location(vid, addr);
         },
         std_expected, "item_ids=" + work + "&dytk=", vid},
        {"empty item list",
         [&](FakeDouyin& f) {
             add_standard_work(f);
             f.set_item_info_body(work, fakes::douyin::empty_item_list_json());
         },
         {"", "", "", "", "", ""},
         "item_ids=" + work + "&dytk=tk0123abc",
         ""},
        {"answer is not JSON",
         [&](FakeDouyin& f) {
             add_standard_work(f);
             f.set_item_info_body(work, "<html><body>502 Bad Gateway</body></html>");
         },
         {"", "", "", "", "", ""},
         "item_ids=" + work + "&dytk=tk0123abc",
         ""},
        {"play API without redirect",
         [&](FakeDouyin& f) {
             add_standard_work(f);
             f.set_play_headers(vid, {});
         },
         {std_fields.description, std_fields.cover, "", "250", "31", ""},
         "item_ids=" + work + "&dytk=tk0123abc",
         vid},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDouyin fake;
        use_fake_service(fake);
        c.serve(fake);

        const ItemInfo info = fetch_item_info(work);

        EXPECT_EQ(item_fields_utf8(info), c.fields);
        ASSERT_EQ(request_summary(fake),
                  (std::vector<std::string>{"share GET /share/video/" + work + "/",
                                            "share GET /web/api/v2/aweme/iteminfo/",
                                            "play GET /aweme/v1/play/"}));
        const std::vector<fakes::douyin::LoggedRequest> log = fake.log();
        EXPECT_EQ(log[0].request.query, kShareQuery);
        EXPECT_EQ(log[1].request.query, c.item_query);
        EXPECT_EQ(log[2].request.query,
                  "video_id=" + c.play_video_id + std::string(kPlayQueryTail));
    }
}

TEST_F(LookupTest, FailedRequestsGiveEmptyFields) {
    // Nothing answers on the play host: the other answers still come through.
    add_standard_work(fake_);
    quivero_settings().play_host = "127.0.0.1:" + std::to_string(fakes::refused_port());
    const ItemInfo info = fetch_item_info(std::string(kWorkId));
    const WorkFields f = standard_work_fields();
    EXPECT_EQ(item_fields_utf8(info),
              (std::vector<std::string>{f.description, f.cover, "", "250", "31", ""}));

    // Nothing answers anywhere.
    quivero_settings().share_host = quivero_settings().play_host;
    EXPECT_EQ(item_fields_utf8(fetch_item_info(std::string(kWorkId))),
              (std::vector<std::string>(6, "")));
    EXPECT_EQ(fetch_user_nickname("12345678901"), "");
}

TEST_F(LookupTest, ShareTokenIsTheTextBetweenItsMarkers) {
    struct Case {
        const char* page;
        const char* token;
    };
    const Case cases[] = {
        {"<script>create({ itemId: \"1\", dytk: \"9f3e1c\", x: 1 })</script>", "9f3e1c"},
        {"dytk: \"\"", ""},
        {"<script>dytk: '9f3e1c'</script>", ""},  // other quotes: no marker
        {"dytk:\"9f3e1c\"", ""},                  // no space: no marker
        {"dytk: \"unterminated", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        fake_.set_share_page(std::string(kWorkId), c.page);
        EXPECT_EQ(fetch_share_page_dytk(std::string(kWorkId)), c.token);
    }
}

struct PlayCase {
    const char* name;
    std::string video_id;
    fakes::HeaderList headers;  // the play API's answer for the (encoded) id; none: 200
    std::string sent_id;        // video_id as it must arrive
    std::string address;
};

TEST_F(LookupTest, ResolvePlayAddressTakesTheLocationHeader) {
    const std::string vid(kVideoId);
    const std::string addr(kPlayAddress);
    const PlayCase cases[] = {
        {"redirect", vid, {{"Location", addr}}, vid, addr},
        {"no redirect", vid, {}, vid, ""},
        {"only Content-Location",
         vid,
         {{"Content-Location", "https://cdn.example.invalid/a"}},
         vid,
         ""},
        {"Content-Location first",
         vid,
         {{"Content-Location", "https://cdn.example.invalid/a"}, {"Location", addr}},
         vid,
         addr},
        {"name in lower case", vid, {{"location", addr}}, vid, addr},
        {"relative Location", vid, {{"Location", "/obj/v.mp4"}}, vid, "/obj/v.mp4"},
        {"URI of an import",
         "v0d00fg10000c5ri7kjc77u5s8bv_-~.",
         {{"Location", addr}},
         "v0d00fg10000c5ri7kjc77u5s8bv_-~.",
         addr},
        {"value that would add a query key",
         "a&ratio=1080p b",
         {{"Location", addr}},
         "a%26ratio%3D1080p%20b",
         addr},
        {"empty id", "", {}, "", ""},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.clear_log();
        fake_.set_play_headers(c.sent_id, c.headers);
        EXPECT_EQ(resolve_play_address(c.video_id), c.address);
        const std::vector<fakes::douyin::LoggedRequest> log = fake_.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request.method, "GET");
        EXPECT_EQ(log[0].request.query, "video_id=" + c.sent_id + std::string(kPlayQueryTail));
    }
}

struct LinkCase {
    const char* name;
    std::function<std::string(FakeDouyin&)> link;  // sets up the fake, gives the link
    std::string work_id;
    std::vector<std::string> requests;
};

TEST_F(LookupTest, LinkToWorkIdFollowsOneRedirect) {
    const std::string work(kWorkId);
    const LinkCase cases[] = {
        {"short link to a work",
         [&](FakeDouyin& f) { return f.add_redirect_link("e8Ab1", f.video_page_url(work)); },
         work,
         {"short HEAD /e8Ab1/"}},
        {"relative Location",
         [&](FakeDouyin& f) {
             return f.add_redirect_link("e8Ab2", "/share/video/" + work + "/?region=CN");
         },
         "",
         {"short HEAD /e8Ab2/"}},
        {"the work page itself",
         [&](FakeDouyin& f) { return f.video_page_url(work); },
         work,
         {"share HEAD /share/video/" + work + "/"}},
        {"Content-Location names another work",
         [&](FakeDouyin& f) {
             return f.add_short_link("e8Ab3",
                                     {{"Content-Location", f.video_page_url("1111111111111111111")},
                                      {"Location", f.video_page_url(work)}});
         },
         work,
         {"short HEAD /e8Ab3/"}},
        {"short link without Location",
         [&](FakeDouyin& f) { return f.add_short_link("e8Ab6", {}); },
         "",
         {"short HEAD /e8Ab6/"}},
        {"short link to a user",
         [&](FakeDouyin& f) {
             return f.add_redirect_link("e8Ab4", f.user_page_url("98765432101"));
         },
         "",
         {"short HEAD /e8Ab4/"}},
        {"work page without its query",
         [&](FakeDouyin& f) {
             return f.add_redirect_link("e8Ab5", f.share_server().url("/share/video/" + work));
         },
         "",
         {"short HEAD /e8Ab5/"}},
        {"nothing listens",
         [&](FakeDouyin&) {
             return "https://127.0.0.1:" + std::to_string(fakes::refused_port()) + "/share/x/";
         },
         "",
         {}},
        {"not a web address: no request, its own text is read",
         [&](FakeDouyin&) { return std::string("ftp://127.0.0.1/share/video/1/?region"); },
         "1",
         {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.clear_log();
        const std::string link = c.link(fake_);
        EXPECT_EQ(link_to_work_id(link), c.work_id);
        EXPECT_EQ(request_summary(fake_), c.requests);
    }
}

struct NicknameCase {
    const char* name;
    std::string html_nickname;  // UTF-8, as it stands between the markers
    std::string expected;       // UTF-8
};

TEST_F(LookupTest, NicknameBecomesOneSafePathComponent) {
    std::string chinese_300;
    for (int i = 0; i < 300; ++i) chinese_300 += "喵";
    std::string chinese_85;
    for (int i = 0; i < 85; ++i) chinese_85 += "喵";
    const NicknameCase cases[] = {
        {"plain", "小明", "小明"},
        {"forbidden characters", "a/b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"spaces, a tab and an emoji", " 小 明\t😀 ", "小明"},
        {"control bytes",
         "a\x01\x1f\x7f"
         "b",
         "ab"},
        {"two dots", "..", ""},
        {"dots around a space", ". .", ""},
        {"one dot", ".", ""},
        {"dots inside a name", "a..b", "a..b"},
        {"dots around slashes", "../..", "...."},
        {"trail bytes 5C and 7C", "乗亅俓", "乗亅俓"},
        {"no nickname", "", ""},
        {"too long for a file name", chinese_300, chinese_85},
    };
    for (const NicknameCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake_.set_user_page("12345678901", fakes::douyin::user_page_html(c.html_nickname));
        EXPECT_EQ(utf8(fetch_user_nickname("12345678901")), c.expected);
    }
    // A page without the nickname markup.
    fake_.set_user_page("12345678901", "<html><body><p class=\"name\">x</p></body></html>");
    EXPECT_EQ(fetch_user_nickname("12345678901"), "");
}

TEST_F(LookupTest, MusicianBadgeCountsFromByte9000) {
    struct Case {
        std::optional<int> badge_at;  // 1-based GBK byte position
        int page_bytes;
        bool musician;
    };
    const Case cases[] = {
        {std::nullopt, 12000, false}, {8000, 12000, false}, {8999, 12000, false},
        {9000, 12000, true},          {9500, 12000, true},  {200, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badge_at.value_or(-1));
        globals().is_musician = !c.musician;
        fake_.set_user_page("12345678901",
                            fakes::douyin::user_page_html("歌手", c.badge_at, c.page_bytes));
        EXPECT_EQ(utf8(fetch_user_nickname("12345678901")), "歌手");
        EXPECT_EQ(globals().is_musician.load(), c.musician);
    }
}

TEST_F(LookupTest, UserPageRequestNamesOnePathSegment) {
    struct Case {
        const char* uid;
        const char* path;
    };
    const Case cases[] = {
        {"12345678901", "/share/user/12345678901"},
        {"../../web/api", "/share/user/..%2F..%2Fweb%2Fapi"},
        {"..", "/share/user/%2E%2E"},
        {"1?x=1#f", "/share/user/1%3Fx%3D1%23f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        fake_.clear_log();
        fetch_user_nickname(c.uid);
        const std::vector<fakes::douyin::LoggedRequest> log = fake_.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request.target, c.path);
    }
}

}  // namespace
}  // namespace quivero::test
