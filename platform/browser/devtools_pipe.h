#pragma once
// The DevTools protocol over the browser's pipe: NUL-framed JSON messages, commands with ids,
// a reader thread that queues what arrives.
//
// Thread: send/take/pop/close from one thread (the GUI thread); the reader thread only fills
// the queue and the reply slots and then calls the notify function, which must not block.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace platform::browser::detail {

using Json = nlohmann::json;

// Serialises a text as a JSON string literal, ASCII only (also a valid script literal).
std::string json_literal(const std::string& utf8);

class DevToolsPipe {
  public:
    // Takes its own copy of the descriptor.
    explicit DevToolsPipe(int fd);
    ~DevToolsPipe();  // close()
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    // Starts the reader; `notify` runs on the reader thread after each new message or reply
    // and once when the pipe has closed. Only events whose method `wanted` accepts are queued
    // (replies always are), so a busy page's other traffic costs no memory meanwhile.
    void start(std::function<void()> notify, std::function<bool(std::string_view method)> wanted);

    // Sends a command (empty session = the browser itself). With `keep_reply` its reply goes
    // to a slot for take_reply/wait_reply instead of the queue. 0 when the pipe is closed.
    int send(std::string_view method, Json params, const std::string& session, bool keep_reply);

    // The kept reply of a command, once it is there (the slot is then freed).
    bool take_reply(int id, Json& reply);
    void forget_reply(int id);
    // Waits for a kept reply, calling `pump` between short waits. False on time-out or when
    // the pipe closed first.
    bool wait_reply(int id, std::chrono::milliseconds timeout, const std::function<void()>& pump,
                    Json& reply);

    // Events and the replies that are not kept, in the order they arrived.
    bool pop(Json& message);
    bool closed() const;

    // Ends the reader (the browser may still run).
    void close();

  private:
    void read_loop();
    void deliver(std::string_view text);

    int fd_ = -1;
    int next_id_ = 1;  // sending thread only
    std::thread reader_;
    std::function<void()> notify_;
    std::function<bool(std::string_view)> wanted_;

    mutable std::mutex mutex_;  // guards the members below
    std::condition_variable changed_;
    std::deque<Json> queue_;
    struct Slot {
        bool ready = false;
        Json reply;
    };
    std::map<int, Slot> slots_;
    bool closed_ = false;
};

}  // namespace platform::browser::detail
