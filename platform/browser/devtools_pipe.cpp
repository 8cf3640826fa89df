/*
 * Carries DevTools messages over a socket between the calling thread and a reader thread. Sending
 * writes a command and may reserve a slot under its id; the reader cuts the byte stream at NULs,
 * parses each piece and puts it into the reserved slot or the queue, then notifies. The slots, the
 * queue and the closed flag are shared under one mutex, and callbacks that may use the pipe again
 * run without it. Starting comes after construction, and closing joins the reader before the
 * descriptor goes.
 */
#include "platform/browser/devtools_pipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::browser::detail {
namespace {

// A response body of the largest size Chromium keeps, base64-encoded, fits well below this;
// a longer message is skipped rather than held.
constexpr std::size_t kMaxMessage = std::size_t{256} << 20;

}  // namespace

std::string json_literal(const std::string& utf8) {
    return Json(utf8).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The copy lets this object and the owner of `fd` close their descriptors independently.
DevToolsPipe::DevToolsPipe(int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}

DevToolsPipe::~DevToolsPipe() { close(); }

void DevToolsPipe::start(std::function<void()> notify,
                         std::function<bool(std::string_view)> wanted) {
    // Both callbacks are set before the thread exists, so the reader can use them without the
    // lock; they must not be changed later.
    notify_ = std::move(notify);
    wanted_ = std::move(wanted);
    if (fd_ < 0) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        return;
    }
    reader_ = std::thread([this] { read_loop(); });
}

int DevToolsPipe::send(std::string_view method, Json params, const std::string& session,
                       bool keep_reply) {
    if (closed() || fd_ < 0) return 0;
    const int id = next_id_++;
    // Ids run from 1 to 0x7FFFFFFE and then start again; 0 is kept free because it reports
    // failure.
    if (next_id_ >= 0x7FFFFFFF) next_id_ = 1;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\0');
    // The slot must exist before the first byte is sent: the reply may arrive before this method
    // returns and would otherwise land in the queue.
    if (keep_reply) {
        std::lock_guard lock(mutex_);
        slots_[id] = Slot{};
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        // The socket may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that would end the program.
        const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::lock_guard lock(mutex_);
            slots_.erase(id);
            closed_ = true;
            changed_.notify_all();
            return 0;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return id;
}

bool DevToolsPipe::take_reply(int id, Json& reply) {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(id);
    if (it == slots_.end() || !it->second.ready) return false;
    reply = std::move(it->second.reply);
    slots_.erase(it);
    return true;
}

// A reply that arrives after this finds no slot and is queued like one that was not kept.
void DevToolsPipe::forget_reply(int id) {
    std::lock_guard lock(mutex_);
    slots_.erase(id);
}

bool DevToolsPipe::wait_reply(int id, std::chrono::milliseconds timeout,
                              const std::function<void()>& pump, Json& reply) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            auto it = slots_.find(id);
            if (it == slots_.end()) return false;
            // Tested before closed_ and the deadline, so a reply that has arrived is still handed
            // over when the pipe closes or time runs out.
            if (it->second.ready) {
                reply = std::move(it->second.reply);
                slots_.erase(it);
                return true;
            }
            if (closed_ || std::chrono::steady_clock::now() >= deadline) {
                slots_.erase(it);
                return false;
            }
        }
        // Called without the lock, so `pump` may send, pop or even forget this reply; the slot is
        // therefore looked up anew on every round.
        if (pump) pump();
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(2), [&] {
            auto it = slots_.find(id);
            return closed_ || it == slots_.end() || it->second.ready;
        });
    }
}

bool DevToolsPipe::pop(Json& message) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

bool DevToolsPipe::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void DevToolsPipe::close() {
    // shutdown wakes the reader out of recv, and only after the join is the descriptor closed;
    // closing it first could let the reader read from a reused number.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void DevToolsPipe::deliver(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value and is dropped.
    Json message = Json::parse(text.begin(), text.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    {
        std::lock_guard lock(mutex_);
        auto id = message.find("id");
        if (id != message.end() && id->is_number_integer()) {
            auto slot = slots_.find(id->get<int>());
            if (slot != slots_.end()) {
                slot->second.ready = true;
                slot->second.reply = std::move(message);
                changed_.notify_all();
            } else {
                queue_.push_back(std::move(message));
            }
        } else {
            auto method = message.find("method");
            // `wanted_` runs on the reader thread under the lock, so it must not call into this
            // object. Without a filter everything is queued.
            if (wanted_ && (method == message.end() || !method->is_string() ||
                            !wanted_(method->get_ref<const std::string&>())))
                return;
            queue_.push_back(std::move(message));
        }
    }
    if (notify_) notify_();
}

void DevToolsPipe::read_loop() {
    std::string buffer;
    std::vector<char> chunk(1 << 20);
    std::size_t scanned = 0;  // no NUL before this offset
    bool skipping = false;    // inside a message that is too long
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t begin = 0;
        for (;;) {
            // For the bytes "A\0B\0C" this delivers A and B, keeps C and sets scanned to 1, so the
            // next search does not go over C again.
            const std::size_t end = buffer.find('\0', scanned);
            if (end == std::string::npos) break;
            if (!skipping) deliver(std::string_view(buffer.data() + begin, end - begin));
            skipping = false;
            begin = scanned = end + 1;
        }
        buffer.erase(0, begin);
        scanned = buffer.size();
        // Only an unfinished message is left here. Its bytes are dropped as they come, and the
        // next NUL ends the skipping without a delivery.
        if (buffer.size() > kMaxMessage) {
            skipping = true;
            buffer.clear();
            scanned = 0;
        }
    }
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // closed_ is already set, so whoever is woken by this last call finds the pipe closed.
    if (notify_) notify_();
}

}  // namespace platform::browser::detail
