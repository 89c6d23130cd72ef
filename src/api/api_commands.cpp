#include "api/api_commands.hpp"

#include <chrono>
#include <memory>

#include "api/chat.hpp"
#include "api/context.hpp"
#include "api/service.hpp"
#include "api/threads.hpp"
#include "api/transcribe.hpp"
#include "api/window_calls.hpp"
#include "shell/app.hpp"
#include "shell/bridge/args.hpp"

namespace halvora::api {

namespace {

using shell::Args;
using shell::Invoke;

// Hands the call to the client's own threads of `lane`, where it is decoded and run. A
// transcription's time limit runs from here, so its wait for a lane thread counts. The
// call is one of its window's `calls` until it ends, so that its page's end ends it.
template <class Body>
shell::CommandBody on_lane(Lane lane, std::shared_ptr<WindowCalls> calls, Body body) {
  return [lane, calls, body](Invoke& invoke, shell::App& app) {
    auto call = std::make_shared<Invoke>(std::move(invoke));
    auto running = std::make_shared<WindowCalls::Running>(calls, call->window_label);
    ApiContext ctx = make_api_context(app);
    ctx.cancel = running->token();
    if (lane == Lane::transcription) ctx.deadline = std::chrono::steady_clock::now() + ctx.limits.transcription_call;
    run_on_lane(app, lane, [call, running, ctx = std::move(ctx), body]() mutable { body(*call, ctx); });
  };
}

void answer(Invoke& invoke, Result<Json> result) {
  if (result)
    invoke.responder.resolve(std::move(*result));
  else
    invoke.responder.reject(result.message());
}

// Entries that name a screenshot the back end holds become its base64.
Result<Json> with_held_images(Json images, const shell::HeldImages& held) {
  auto fill = [&](Json& entry) -> Status {
    if (!entry.is_string()) return ok();
    auto id = shell::HeldImages::id_of_reference(entry.get_ref<const std::string&>());
    if (!id) return ok();
    auto data = shell::held_image_base64(held, *id);
    if (!data) return data.error();
    entry = std::move(*data);
    return ok();
  };
  if (images.is_array()) {
    for (auto& entry : images)
      if (auto s = fill(entry); !s) return s.error();
  } else if (auto s = fill(images); !s) {
    return s.error();
  }
  return images;
}

void run_chat(Invoke& inv, ApiContext& ctx, const shell::HeldImages& held) {
  Args args(inv);
  ChatArgs chat;
  auto user = args.required<std::string>("userMessage");
  if (!user) return inv.responder.reject(user.message());
  chat.user_message = std::move(*user);
  auto system = args.optional<std::string>("systemPrompt");
  if (!system) return inv.responder.reject(system.message());
  chat.system_prompt = std::move(*system);
  auto images = args.optional<Json>("imageBase64");
  if (!images) return inv.responder.reject(images.message());
  auto filled = with_held_images(images->value_or(Json()), held);
  if (!filled) return inv.responder.reject(filled.message());
  chat.image_base64 = std::move(*filled);
  auto history = args.optional<std::string>("history");
  if (!history) return inv.responder.reject(history.message());
  chat.history = std::move(*history);
  auto result = chat_stream_response(ctx, chat);
  if (result)
    inv.responder.resolve(Json(std::move(*result)));
  else
    inv.responder.reject(result.message());
}

}  // namespace

void register_api_commands(shell::CommandSet& commands) {
  // Apart from the chat streams, which a window's cancel_chat_stream ends.
  auto calls = std::make_shared<WindowCalls>();
  commands.add("fetch_models", shell::CommandKind::async,
               on_lane(Lane::lists, calls, [](Invoke& inv, ApiContext& ctx) { answer(inv, fetch_models(ctx)); }));
  commands.add("fetch_prompts", shell::CommandKind::async,
               on_lane(Lane::lists, calls, [](Invoke& inv, ApiContext& ctx) { answer(inv, fetch_prompts(ctx)); }));
  commands.add("get_activity", shell::CommandKind::async,
               on_lane(Lane::lists, calls, [](Invoke& inv, ApiContext& ctx) { answer(inv, get_activity(ctx)); }));
  commands.add("create_system_prompt", shell::CommandKind::async,
               on_lane(Lane::lists, calls, [](Invoke& inv, ApiContext& ctx) {
                 auto prompt = Args(inv).required<std::string>("userPrompt");
                 if (!prompt) return inv.responder.reject(prompt.message());
                 answer(inv, create_system_prompt(ctx, *prompt));
               }));
  commands.add("transcribe_audio", shell::CommandKind::async,
               on_lane(Lane::transcription, calls, [](Invoke& inv, ApiContext& ctx) {
                 auto audio = Args(inv).required<std::string>("audioBase64");
                 if (!audio) return inv.responder.reject(audio.message());
                 answer(inv, transcribe_audio(ctx, *audio));
               }));

  // A stream is registered under its window where the call arrives (the main thread,
  // in call order), so a cancel sent right after the start still finds it; its
  // events go to that window alone.
  auto streams = std::make_shared<WindowCalls>();
  commands.add("chat_stream_response", shell::CommandKind::sync, [streams](Invoke& invoke, shell::App& app) {
    auto call = std::make_shared<Invoke>(std::move(invoke));
    auto running = std::make_shared<WindowCalls::Running>(streams, call->window_label);
    ApiContext ctx = make_api_context(app);
    ctx.cancel = running->token();
    ctx.emit = [app, window = call->window_label](std::string name, Json payload) {
      app.emit_to(window, std::move(name), std::move(payload));
    };
    run_on_lane(app, Lane::chat,
                [call, running, ctx = std::move(ctx), app]() mutable { run_chat(*call, ctx, app.held_images()); });
  });
  commands.add("cancel_chat_stream", shell::CommandKind::sync, [streams](Invoke& invoke, shell::App&) {
    streams->cancel(invoke.window_label);
    invoke.responder.resolve(nullptr);
  });
  // No page is left to read a gone page's answers: its requests close now.
  commands.add_page_gone([streams, calls](const std::string& window) {
    streams->cancel(window);
    calls->cancel(window);
  });
}

}  // namespace halvora::api
