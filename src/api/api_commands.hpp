#pragma once
#include "shell/bridge/commands.hpp"

namespace halvora::api {
// fetch_models, fetch_prompts, create_system_prompt, get_activity, transcribe_audio, chat_stream_response,
// cancel_chat_stream.
void register_api_commands(shell::CommandSet& commands);
}  // namespace halvora::api
