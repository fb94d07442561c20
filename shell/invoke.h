#pragma once
// One page call as the shell hands it to a command handler, and the means of answering it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// What a command produced: a success text or an error text, both UTF-8.
class CommandResult {
public:
    static CommandResult success(std::string text) { return {true, std::move(text)}; }
    static CommandResult error(std::string text) { return {false, std::move(text)}; }

    bool ok() const { return ok_; }
    const std::string& text() const& { return text_; }
    std::string&& text() && { return std::move(text_); }

    friend bool operator==(const CommandResult&, const CommandResult&) = default;

private:
    CommandResult(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
    bool ok_;
    std::string text_;
};

using RawBytes = std::vector<std::uint8_t>;

// The call's arguments: the page's argument object, or raw bytes.
using Payload = std::variant<nlohmann::json, RawBytes>;

// What reaches the page: `json` is a serialized JSON value; the call resolves with it when
// `ok`, else it is rejected with it.
struct Response {
    bool ok;
    std::string json;
};

// Where the answer goes. The slot is shared with the shell, which delivers the answer to the
// page; it takes only the first answer.
class AnswerSlot {
public:
    explicit AnswerSlot(std::function<void(const Response&)> deliver) : deliver_(std::move(deliver)) {}

    bool answered() const { return answered_; }

    void answer(const Response& response) {
        if (answered_) return;
        answered_ = true;
        if (deliver_) deliver_(response);
    }

private:
    std::function<void(const Response&)> deliver_;
    bool answered_ = false;
};

class ReplyHandle {
public:
    ReplyHandle(std::shared_ptr<AnswerSlot> slot, std::string command, std::uint32_t success_callback,
                std::uint32_t error_callback)
        : slot_(std::move(slot)),
          command_(std::move(command)),
          success_callback_(success_callback),
          error_callback_(error_callback) {}

    const std::string& command() const { return command_; }
    std::uint32_t success_callback() const { return success_callback_; }
    std::uint32_t error_callback() const { return error_callback_; }

    // Texts travel as JSON strings, so quotes, line breaks and Korean text arrive unchanged.
    void answer(const CommandResult& result) const {
        slot_->answer({result.ok(), nlohmann::json(result.text()).dump(-1, ' ', false,
                                                                       nlohmann::json::error_handler_t::replace)});
    }

    void reject(const std::string& text) const { answer(CommandResult::error(text)); }

private:
    std::shared_ptr<AnswerSlot> slot_;
    std::string command_;
    std::uint32_t success_callback_;
    std::uint32_t error_callback_;
};

// The permissions the shell resolved for a call; always absent in this program.
using PermissionList = std::optional<std::vector<std::string>>;

struct CallRecord {
    std::string command;
    Payload payload;
    ReplyHandle reply;
    PermissionList permissions;
};

// Returns true when it took the call and answered it; false leaves the call unanswered, and the
// shell rejects it as not found.
using CommandHandler = std::function<bool(CallRecord)>;

}  // namespace shell
