#pragma once
// One call from a page: name, payload, calling window and a one-shot answer channel.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace halvora::shell {

// A call carries either a JSON value (normally an object) or raw bytes.
struct Payload {
  std::variant<Json, std::vector<unsigned char>> body = Json::object();

  bool is_bytes() const { return body.index() == 1; }
  const Json& json() const { return std::get<0>(body); }
};

// What finally reaches the page: a JSON value (resolve) or an error text (reject).
struct Answer {
  bool ok = true;
  Json value;            // when ok
  std::string error;     // when !ok
  bool dropped = false;  // the responder went away unanswered
  // When ok and set: the value already written as JSON text (`value` is null then).
  // Only sinks that asked for it get one (Responder::Takes::json_text).
  std::optional<std::string> json_text;
};

// Sends exactly one answer. A responder dropped without answering rejects the call,
// so a page's promise always settles. Move-only; may be answered from any thread.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  // Whether the sink takes a value written as JSON text as it is (the page bridge,
  // which hands it to the page unparsed) or wants every value as Json.
  enum class Takes { values, json_text };

  Responder() = default;
  explicit Responder(Sink sink, Takes takes = Takes::values)
      : state_(std::make_shared<State>(State{std::move(sink), takes})) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { drop(); }

  void resolve(Json value) { send(Answer{true, std::move(value), {}}); }
  void reject(std::string message) { send(Answer{false, nullptr, std::move(message)}); }
  // A value already written as JSON text (well-formed; large answers are built so,
  // once, off the main thread). A sink that wants values gets it parsed.
  void resolve_json_text(std::string text) {
    if (!state_ || state_->sent) return;
    if (state_->takes == Takes::json_text) return send(Answer{true, nullptr, {}, false, std::move(text)});
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return reject("The command answered malformed JSON");
    resolve(std::move(value));
  }
  // Answers a Result: the value (serialised by the caller) or its error text.
  template <class E>
  void answer(const Result<void, E>& status) {
    if (status)
      resolve(nullptr);
    else
      reject(status.message());
  }
  bool answered() const { return !state_ || state_->sent; }
  Takes takes() const { return state_ ? state_->takes : Takes::values; }

 private:
  struct State {
    Sink sink;
    Takes takes = Takes::values;
    bool sent = false;
  };
  void send(Answer answer) {
    if (!state_ || state_->sent) return;
    state_->sent = true;
    auto sink = std::move(state_->sink);
    state_.reset();
    if (sink) sink(std::move(answer));
  }
  void drop() {
    if (state_ && !state_->sent) send(Answer{false, nullptr, "The command ended without an answer", true});
  }
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string name;
  Payload payload;
  std::string window_label;  // the window whose page made the call
  Responder responder;
  Json scope;  // the grant's scope for plugin commands (null when none)
};

}  // namespace halvora::shell
