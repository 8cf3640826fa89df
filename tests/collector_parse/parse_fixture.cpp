/*
 * Serves scripted play-API answers to the code under test and wires the fake service into the
 * app's settings. SetUp() routes play requests to PlayScript::answer(), which runs on server
 * threads while the test thread scripts, holds, releases and counts. One mutex guards all that
 * shared state, and one condition variable wakes held requests.
 */
#include "tests/collector_parse/parse_fixture.h"

#include "platform/http/http.h"

namespace quivero::test {

// Replaces only the answers. Arrival times stay, so an id already requested twice continues at
// index 2 of the new list; reset() starts again from 0.
void PlayScript::set(const std::string& video_id, std::vector<std::string> answers) {
    std::lock_guard lock(mutex_);
    entries_[video_id].answers = std::move(answers);
}

void PlayScript::hold(const std::string& video_id) {
    std::lock_guard lock(mutex_);
    entries_[video_id].hold = true;
    // An earlier release() leaves this flag true, and answer() would then not wait at all.
    released_ = false;
}

void PlayScript::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (auto& [id, e] : entries_) e.hold = false;
    changed_.notify_all();
}

// Call it with no request held: answer() keeps a reference to its entry during the wait.
void PlayScript::reset() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

int PlayScript::count(const std::string& video_id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(video_id);
    return it == entries_.end() ? 0 : static_cast<int>(it->second.times.size());
}

std::vector<Clock::time_point> PlayScript::times(const std::string& video_id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(video_id);
    return it == entries_.end() ? std::vector<Clock::time_point>{} : it->second.times;
}

// `held` is never decremented, so this counts requests held since the last reset(), including
// those already let go.
bool PlayScript::wait_held(const std::string& video_id, int n, int timeout_ms) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            // The lock ends with this block, before the pumping, so that answer() can take the
            // mutex and raise `held`.
            std::lock_guard lock(mutex_);
            auto it = entries_.find(video_id);
            if (it != entries_.end() && it->second.held >= n) return true;
        }
        if (Clock::now() > deadline) return false;
        // The pass asks the GUI thread for cells on its way to the request.
        ui::wait_pumping(5);
    }
}

fakes::Reply PlayScript::answer(const fakes::RecordedRequest& request) {
    const std::string id = fakes::douyin::query_value(request.query, "video_id").value_or("");
    std::unique_lock lock(mutex_);
    Entry& e = entries_[id];
    // Taken before the wait, so answers follow arrival order, however long a request is held. With
    // three answers, a fourth request has index 3, cut to 2 below.
    const std::size_t index = e.times.size();
    e.times.push_back(Clock::now());
    if (e.hold) {
        ++e.held;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    }
    std::string location;
    if (!e.answers.empty()) location = e.answers[std::min(index, e.answers.size() - 1)];
    if (location.empty()) return fakes::text_reply(200, "", {});
    return fakes::redirect_reply(302, location);
}

void ParseTest::SetUp() {
    platform::http::set_extra_ca_file(fakes::TestPki::shared().ca_cert_file);
    service_ = std::make_unique<FakeDouyin>();
    // The route shares ownership of the script and doesn't depend on the fixture object.
    std::shared_ptr<PlayScript> script = play_;
    service_->play_server().route(
        "GET", "/aweme/v1/play/",
        [script](const fakes::RecordedRequest& r) { return script->answer(r); });
    saved_ = quivero_settings();
    quivero_settings().share_host = service_->share_host();
    quivero_settings().play_host = service_->play_host();
    AppTest::SetUp();
}

void ParseTest::TearDown() {
    // Comes first so that no held request sits out its 30 seconds during teardown.
    play_->release();
    AppTest::TearDown();
    quivero_settings() = saved_;
    service_.reset();
    platform::http::set_extra_ca_file("");
}

std::vector<std::string> ParseTest::row_utf8(int row) const {
    std::vector<std::string> out;
    for (int c = 0; c < 10; ++c) out.push_back(utf8(ui::list_view_cell(list(), row, c)));
    return out;
}

void ParseTest::set_buttons_running() {
    ui::set_control_disabled(ctl("按钮2"), false);
    ui::set_control_disabled(ctl("按钮1"), true);
}

bool ParseTest::buttons_idle() const {
    return ui::control_disabled(ctl("按钮2")) && !ui::control_disabled(ctl("按钮1"));
}

std::vector<std::string> ParseTest::share_requests() const {
    std::vector<std::string> out;
    for (const auto& r : service_->log()) {
        if (r.host == fakes::douyin::Host::share)
            out.push_back(r.request.path + "?" + r.request.query);
    }
    return out;
}

std::vector<std::string> cells(std::vector<std::string> first) {
    // Pads to the ten columns row_utf8() reads, so whole rows compare equal; extra cells are cut
    // off.
    first.resize(10);
    return first;
}

}  // namespace quivero::test
