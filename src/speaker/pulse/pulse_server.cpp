/*
 * Asks the sound server for its default devices, sinks and sources by running a private main loop
 * on the calling thread. The context is first driven to its ready state, then three requests go
 * out together and their callbacks fill one Query on the stack. The callbacks run inside the
 * loop's dispatch, so the Query needs no lock. A single deadline covers both the connecting and
 * the answers.
 */
#include "speaker/pulse/pulse_server.hpp"

#include "speaker/pulse/pulse_ptr.hpp"

namespace halvora::speaker {
namespace {

// What the callbacks share: `pending` counts the requests not yet finished, and a `failure` that
// isn't empty turns the whole answer into an error.
struct Query {
  PulseSnapshot snapshot;
  int pending = 0;
  std::string failure;
};

// The server may have no default device, which libpulse gives as a null name, and a std::string
// must not be built from null.
std::string text(const char* s) { return s ? s : ""; }

void on_server_info(pa_context*, const pa_server_info* info, void* user) {
  auto* q = static_cast<Query*>(user);
  if (info) {
    q->snapshot.server_name = text(info->server_name);
    q->snapshot.default_sink = text(info->default_sink_name);
    q->snapshot.default_source = text(info->default_source_name);
  }
  --q->pending;
}

// Runs once per sink with `eol` at 0, then a last time with it positive at the end of the list or
// negative on an error. `info` is null in that last call, so `eol` has to be tested first.
void on_sink(pa_context* c, const pa_sink_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  if (eol != 0) {
    if (eol < 0) q->failure = pa_strerror(pa_context_errno(c));
    --q->pending;
    return;
  }
  q->snapshot.sinks.push_back(PulseSink{text(info->name), text(info->description), info->sample_spec.rate,
                                        info->sample_spec.channels, text(info->monitor_source_name)});
}

void on_source(pa_context* c, const pa_source_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  if (eol != 0) {
    if (eol < 0) q->failure = pa_strerror(pa_context_errno(c));
    --q->pending;
    return;
  }
  q->snapshot.sources.push_back(
      PulseSource{text(info->name), text(info->description), info->monitor_of_sink != PA_INVALID_INDEX});
}

}  // namespace

Result<PulseSnapshot> query_pulse_server(std::chrono::milliseconds timeout) {
  // The loop is declared before the context, and the context before the operations, so they are
  // destroyed in reverse and the loop goes last.
  MainloopPtr loop(pa_mainloop_new());
  if (!loop) return make_error("cannot create a main loop");
  ContextPtr ctx(pa_context_new(pa_mainloop_get_api(loop.get()), "Halvora"));
  if (!ctx) return make_error("cannot create a server context");
  if (pa_context_connect(ctx.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return make_error(pa_strerror(pa_context_errno(ctx.get())));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One round of the loop, bounded by the deadline.
  auto step = [&]() -> bool {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    // The wait is an int in microseconds, so it is capped: with 5 s left, one round waits at most
    // 1,000,000, and the next works out the remainder anew.
    if (pa_mainloop_prepare(loop.get(), static_cast<int>(std::min<long long>(usec, 1'000'000))) < 0) return false;
    if (pa_mainloop_poll(loop.get()) < 0) return false;
    return pa_mainloop_dispatch(loop.get()) >= 0;
  };

  for (;;) {
    const auto state = pa_context_get_state(ctx.get());
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return make_error(pa_strerror(pa_context_errno(ctx.get())));
    if (!step()) return make_error(kServerTimeout);
  }

  Query q;
  q.pending = 3;
  OperationPtr a(pa_context_get_server_info(ctx.get(), on_server_info, &q));
  OperationPtr b(pa_context_get_sink_info_list(ctx.get(), on_sink, &q));
  OperationPtr c(pa_context_get_source_info_list(ctx.get(), on_source, &q));
  if (!a || !b || !c) return make_error(pa_strerror(pa_context_errno(ctx.get())));
  // The context is checked in each round because a lost connection would leave the count above
  // zero until the deadline.
  while (q.pending > 0) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx.get())))
      return make_error(pa_strerror(pa_context_errno(ctx.get())));
    if (!step()) {
      // Callbacks still point at `q`; cancel them before it goes away.
      pa_operation_cancel(a.get());
      pa_operation_cancel(b.get());
      pa_operation_cancel(c.get());
      return make_error(kServerTimeout);
    }
  }
  if (!q.failure.empty()) return make_error(q.failure);
  return std::move(q.snapshot);
}

}  // namespace halvora::speaker
