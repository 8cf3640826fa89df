#pragma once
// The parse loop in Quivero's real main window against the short-video service's stand-in.
// The play API is scripted per video id (answers in order, the last one repeating) and can
// hold a request until the test lets it go, so a pass can be caught inside a row.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collector/state/settings.h"
#include "tests/collector_app/app_fixture.h"
#include "tests/fakes/douyin/fake_douyin.h"

namespace quivero::test {

using fakes::douyin::FakeDouyin;
using Clock = std::chrono::steady_clock;

// What the play API answers; shared with the server's threads.
class PlayScript {
  public:
    // Answers for `video_id`, in order: an address (302 with that Location) or "" (200
    // without Location, a failed lookup). The last answer repeats.
    void set(const std::string& video_id, std::vector<std::string> answers);
    // Requests for `video_id` wait until release() (or a 30 s safety limit).
    void hold(const std::string& video_id);
    void release();
    // Forgets every answer and request.
    void reset();
    // Requests for the id so far, and when each arrived.
    int count(const std::string& video_id) const;
    std::vector<Clock::time_point> times(const std::string& video_id) const;
    // Waits, handling the GUI's events, until `n` requests for the id are held.
    bool wait_held(const std::string& video_id, int n, int timeout_ms = 20000) const;

    fakes::Reply answer(const fakes::RecordedRequest& request);

  private:
    struct Entry {
        std::vector<std::string> answers;
        std::vector<Clock::time_point> times;
        bool hold = false;
        int held = 0;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Entry> entries_;
    bool released_ = false;
};

class ParseTest : public AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    ui::ControlRef list() const { return ctl("超级列表框1"); }
    std::vector<std::string> row_utf8(int row) const;
    // 停止 usable and 查询 greyed out, as while a query runs.
    void set_buttons_running();
    bool buttons_idle() const;
    // Requests that reached the share host (share pages and item info), as "path?query".
    std::vector<std::string> share_requests() const;

    std::unique_ptr<FakeDouyin> service_;
    std::shared_ptr<PlayScript> play_ = std::make_shared<PlayScript>();
    QuiveroSettings saved_;
};

// Ten cells (UTF-8) from the first ones given; the rest empty.
std::vector<std::string> cells(std::vector<std::string> first);

}  // namespace quivero::test
