/*
 * Words the rejections for command arguments and finds an argument's JSON value in the payload;
 * the typed readers in the header call `lookup` first, then decode what it points at.
 */
#include "shell/bridge/args.hpp"

namespace halvora::shell {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

Result<const Json*> Args::lookup(std::string_view key, bool required) const {
  if (payload_.is_bytes()) {
    return make_error(invalid_args_text(key, command_,
                                        "command " + command_ + " expected a value for key " + std::string(key) +
                                            " but the IPC call used a bytes payload"));
  }
  const Json& body = payload_.json();
  const Json* found = nullptr;
  if (body.is_object()) {
    auto it = body.find(std::string(key));
    if (it != body.end()) found = &*it;
  }
  // A body that is not an object ends up here too, as if the key were missing. An optional key
  // gives a null pointer instead.
  if (!found && required) {
    return make_error(
        invalid_args_text(key, command_, "command " + command_ + " missing required key " + std::string(key)));
  }
  return found;
}

}  // namespace halvora::shell
