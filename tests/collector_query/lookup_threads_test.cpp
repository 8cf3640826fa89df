// The lookups run on the parse thread while the GUI thread runs them too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "collector/query/lookup.h"
#include "tests/collector_query/query_fixture.h"

namespace quivero::test {
namespace {

using fakes::douyin::WorkFields;

TEST_F(LookupTest, TwoThreadsLookUpAtOnce) {
    // The parse thread looks works up while the GUI thread does: no state may be shared.
    const WorkFields f = standard_work_fields();
    WorkFields other = f;
    other.description = "另一个作品";
    other.video_id = "v0300fg10000other";
    other.digg_count = "9";
    add_standard_work(fake_);
    fake_.add_work("7000000000000000002", other);
    fake_.set_play_location(other.video_id, "https://v3.example.invalid/other.mp4");

    std::vector<std::string> first, second;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            first = item_fields_utf8(fetch_item_info("7000000000000000002"));
    });
    for (int i = 0; i < 3; ++i) second = item_fields_utf8(fetch_item_info(std::string(kWorkId)));
    worker.join();
    EXPECT_EQ(first,
              (std::vector<std::string>{other.description, other.cover,
                                        "https://v3.example.invalid/other.mp4", "9", "31", ""}));
    EXPECT_EQ(second, (std::vector<std::string>{f.description, f.cover, std::string(kPlayAddress),
                                                "250", "31", ""}));
}

}  // namespace
}  // namespace quivero::test
