#pragma once
// The answer of a page call while the main thread takes it: the first answer wins,
// whichever thread gives it. While the call is being taken, a responder dropped by a
// throwing body waits, so the exception's text wins over "dropped".
#include <mutex>
#include <optional>
#include <string>

#include "shell/bridge/invoke.hpp"

namespace halvora::shell {

struct SharedAnswer {
  explicit SharedAnswer(Responder r) : responder(std::move(r)) {}
  void send(Answer a) {
    std::lock_guard lock(mutex);
    if (a.dropped && taking)
      pending = std::move(a);
    else
      deliver(std::move(a));
  }
  // The call has been taken: with the text of what it threw, or normally.
  void finish(std::optional<std::string> failure) {
    std::lock_guard lock(mutex);
    taking = false;
    if (failure)
      deliver(Answer{false, nullptr, std::move(*failure)});
    else if (pending)
      deliver(std::move(*pending));
  }
  void deliver(Answer a) {
    if (a.ok && a.json_text)
      responder.resolve_json_text(std::move(*a.json_text));
    else if (a.ok)
      responder.resolve(std::move(a.value));
    else
      responder.reject(std::move(a.error));
  }
  std::mutex mutex;
  Responder responder;
  bool taking = true;
  std::optional<Answer> pending;
};

}  // namespace halvora::shell
