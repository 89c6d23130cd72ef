/*
 * Records a sink's monitor and hands the sound over as mono samples through a queue. open() picks
 * the sink and connects on the caller's thread; the constructor then starts capture_loop(), which
 * from there on polls, reads and replaces the connection, while read() touches only the queue.
 * When the connection breaks, the thread rebuilds it with the same rate and channel count, and
 * once its attempts are spent it marks the queue failed. wake_mutex_ guards the loop pointer that
 * the destructor wakes, not the connection itself.
 */
#include "speaker/pulse/loopback_source.hpp"

#include <algorithm>

#include "speaker/log.hpp"
#include "speaker/pulse/pulse_ptr.hpp"

namespace halvora::speaker {

Result<PulseSink> choose_sink(const PulseSnapshot& snapshot, const std::optional<std::string>& device_id) {
  if (device_id) {
    for (const auto& s : snapshot.sinks)
      if (s.name == *device_id) return s;
    source_log().error("[find_device_by_id] No matching device found for ID: {}", *device_id);
  }
  for (const auto& s : snapshot.sinks)
    if (!snapshot.default_sink.empty() && s.name == snapshot.default_sink) return s;
  return make_error("no default output device");
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kInitTimeout = 5s;
// The longest the capture thread polls before it looks at the stop flag again.
constexpr auto kPollBound = 200ms;

// PulseAudio keeps stream errors on the context too, so this serves both. It reads the latest
// error, so call it before another operation can replace that.
std::string context_error(pa_context* c) { return pa_strerror(pa_context_errno(c)); }

// One round of the loop, waiting at most `wait`.
bool iterate(pa_mainloop* loop, Clock::duration wait) {
  // A negative timeout would mean waiting without end, and the cap of one second keeps the value
  // within int; serve_until() simply goes round again after a capped wait.
  const auto usec =
      std::clamp<long long>(std::chrono::duration_cast<std::chrono::microseconds>(wait).count(), 0, 1'000'000);
  if (pa_mainloop_prepare(loop, static_cast<int>(usec)) < 0) return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  return pa_mainloop_dispatch(loop) >= 0;
}

}  // namespace

// Main loop, context and record stream of one connection to the server; the stream
// goes first, the loop last.
struct PulseLoopbackSource::Connection {
  MainloopPtr loop;
  ContextPtr context;
  StreamPtr stream;
};

namespace {

// Waits, serving the loop, until `ready` holds; fails when `good` stops holding or
// the deadline passes (with kServerTimeout).
template <class Ready, class Good>
Status serve_until(PulseLoopbackSource::Connection& c, Clock::time_point deadline, Ready ready, Good good) {
  // The goal is tested before health and deadline, so a state reached in the last round still
  // counts even if time ran out during it.
  while (!ready()) {
    if (!good()) return make_error(context_error(c.context.get()));
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return make_error(kServerTimeout);
    if (!iterate(c.loop.get(), left)) return make_error("the sound server's main loop failed");
  }
  return ok();
}

Result<std::unique_ptr<PulseLoopbackSource::Connection>> connect_record(const std::string& source,
                                                                        const pa_sample_spec& spec,
                                                                        Clock::time_point deadline) {
  auto c = std::make_unique<PulseLoopbackSource::Connection>();
  c->loop.reset(pa_mainloop_new());
  if (!c->loop) return make_error("cannot create a main loop");
  c->context.reset(pa_context_new(pa_mainloop_get_api(c->loop.get()), "Halvora"));
  if (!c->context) return make_error("cannot create a server context");
  pa_context* ctx = c->context.get();
  // NOAUTOSPAWN makes the connect fail when no server runs, instead of starting one.
  if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return make_error(context_error(ctx));
  if (auto s = serve_until(
          *c, deadline, [ctx] { return pa_context_get_state(ctx) == PA_CONTEXT_READY; },
          [ctx] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)); });
      !s)
    return s.error();

  c->stream.reset(pa_stream_new(ctx, "System audio capture", &spec, nullptr));
  if (!c->stream) return make_error(context_error(ctx));
  pa_stream* stream = c->stream.get();
  // Small fragments: without them the server hands over about 2 s at a time.
  pa_buffer_attr attr{};
  // All bits set asks for the server's default; of these fields only maxlength and fragsize matter
  // to a record stream.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // 20 ms of sound: at 48000 Hz in stereo that is 960 frames of 8 bytes, or 7680 bytes.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
  if (pa_stream_connect_record(stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    return make_error(context_error(ctx));
  if (auto s = serve_until(
          *c, deadline, [stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
          [ctx, stream] {
            return PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) && PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
          });
      !s)
    return s.error();
  return c;
}

void log_init_failure(const std::string& cause) {
  // Timeouts are recognised by their text, so kServerTimeout has to arrive here unchanged.
  if (cause == kServerTimeout)
    source_log().error("Halvora Audio initialization timeout");
  else
    source_log().error("Halvora Audio initialization failed: {}", cause);
}

}  // namespace

Result<std::unique_ptr<PulseLoopbackSource>> PulseLoopbackSource::open(const std::optional<std::string>& device_id,
                                                                       ReconnectPolicy reconnect) {
  // Taken before the query, so the connection gets only what is left: after a query of 2 s, 3 s
  // remain.
  const auto deadline = Clock::now() + kInitTimeout;
  auto snapshot = query_pulse_server(kInitTimeout);
  if (!snapshot) {
    log_init_failure(snapshot.message());
    return make_error("Failed to connect to the audio server: " + snapshot.message());
  }
  auto sink = choose_sink(*snapshot, device_id);
  if (!sink) {
    source_log().error("Halvora Audio initialization failed: {}", sink.message());
    return make_error("Failed to find the output device: " + sink.message());
  }
  // The upper bound on channels also keeps the cast to eight bits below lossless.
  if (sink->channels == 0 || sink->channels > PA_CHANNELS_MAX || sink->monitor_source.empty()) {
    source_log().error("Halvora Audio initialization failed: output device {} has no usable monitor", sink->name);
    return make_error("Failed to open the output device: " + sink->name + " has no usable monitor");
  }
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = sink->rate;
  spec.channels = static_cast<std::uint8_t>(sink->channels);
  auto connection = connect_record(sink->monitor_source, spec, deadline);
  if (!connection) {
    log_init_failure(connection.message());
    return make_error("Failed to open the loopback stream of " + sink->name + ": " + connection.message());
  }
  // The constructor is private, so make_unique cannot call it. It receives the name of the chosen
  // sink, not device_id, so a later reconnect looks for the sink that was actually opened.
  return std::unique_ptr<PulseLoopbackSource>(
      new PulseLoopbackSource(std::move(*connection), sink->rate, sink->channels, sink->name, reconnect));
}

PulseLoopbackSource::PulseLoopbackSource(std::unique_ptr<Connection> connection, std::uint32_t rate, unsigned channels,
                                         std::string device, ReconnectPolicy reconnect)
    : connection_(std::move(connection)),
      rate_(rate),
      channels_(channels),
      device_(std::move(device)),
      reconnect_(reconnect),
      wake_loop_(connection_->loop.get()) {
  thread_ = std::thread([this] { capture_loop(); });
}

PulseLoopbackSource::~PulseLoopbackSource() {
  {
    // Setting the flag under the mutex keeps pause_unless_closing() from missing the notification
    // between its test and its wait, and holding it for the wakeup keeps replace_connection() from
    // freeing the loop in between. The wakeup ends a poll that could otherwise last up to
    // kPollBound.
    std::lock_guard lock(wake_mutex_);
    shutdown_.store(true);
    if (wake_loop_) pa_mainloop_wakeup(wake_loop_);
  }
  closing_.notify_all();
  queue_.close();
  if (thread_.joinable()) thread_.join();
  // The connection goes only after the thread that polls it.
}

ReadStatus PulseLoopbackSource::read(std::vector<float>& out, std::size_t max, std::chrono::milliseconds timeout) {
  return queue_.pop(out, max, timeout);
}

void PulseLoopbackSource::replace_connection(std::unique_ptr<Connection> next) {
  {
    std::lock_guard lock(wake_mutex_);
    wake_loop_ = next ? next->loop.get() : nullptr;
  }
  // The old loop is freed only here, after wake_loop_ has moved on; the other order would let the
  // destructor wake a freed loop.
  connection_ = std::move(next);
}

bool PulseLoopbackSource::pause_unless_closing(std::chrono::milliseconds pause) {
  std::unique_lock lock(wake_mutex_);
  // wait_for() answers the predicate, so a shutdown set before or during the pause gives false
  // without waiting it out, and a pause that runs its full time gives true.
  return !closing_.wait_for(lock, pause, [this] { return shutdown_.load(); });
}

Result<std::unique_ptr<PulseLoopbackSource::Connection>> PulseLoopbackSource::reconnect() {
  auto snapshot = query_pulse_server(reconnect_.timeout);
  if (!snapshot) return snapshot.error();
  // device_ stays as it is after a fallback to the default sink, so the next reconnect looks for
  // the original one first.
  auto sink = choose_sink(*snapshot, device_);
  if (!sink) return sink.error();
  // The same format as before: the server converts if the sink's own differs.
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = rate_;
  spec.channels = static_cast<std::uint8_t>(channels_);
  auto next = connect_record(sink->monitor_source, spec, Clock::now() + reconnect_.timeout);
  if (next) source_log().warn("System audio capture reconnected to {}", sink->name);
  return next;
}

void PulseLoopbackSource::capture_loop() {
  MonoFrames mixer(channels_);
  std::vector<float> mono;
  // Refilled only when sound has arrived, not on a mere reconnect, so a server that accepts each
  // connection and drops it again uses up the attempts.
  int attempts_left = reconnect_.attempts;

  // Moves what the stream holds into the queue; answers the cause of a failed read.
  auto drain = [&](Connection& c) -> std::string {
    for (;;) {
      const void* data = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(c.stream.get(), &data, &size) < 0) return context_error(c.context.get());
      if (size == 0) return {};
      if (data) {  // no data with a size is a hole in the stream: skipped
        mono.clear();
        mixer.add({static_cast<const std::uint8_t*>(data), size}, mono);
        if (!mono.empty()) attempts_left = reconnect_.attempts;
        if (const auto dropped = queue_.push(mono); dropped > 0)
          source_log().error("Windows buffer overflow - dropped {} samples", dropped);
      }
      // Each peeked fragment has to be dropped, holes included, before the next can be read; its
      // data is invalid afterwards, so mixing comes first.
      pa_stream_drop(c.stream.get());
    }
  };

  while (!shutdown_.load()) {
    // Taken anew each round because replace_connection() destroys the object it referred to.
    Connection& c = *connection_;
    std::string cause;
    // The states are tested after the round, since dispatching is what updates them.
    if (!iterate(c.loop.get(), kPollBound)) {
      cause = "the sound server's main loop failed";
    } else if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c.context.get())) ||
               !PA_STREAM_IS_GOOD(pa_stream_get_state(c.stream.get()))) {
      cause = context_error(c.context.get());
    } else {
      cause = drain(c);
    }
    if (cause.empty()) continue;

    source_log().error("Halvora Failed to read audio data: {}", cause);
    // The page is told what broke, not why the attempts to get it back failed.
    bool back = false;
    while (!back && attempts_left > 0) {
      --attempts_left;
      // Closing leaves without failing the queue, as a requested end is not a breakdown. The pause
      // comes before the first attempt too.
      if (!pause_unless_closing(reconnect_.pause)) return;
      auto next = reconnect();
      if (!next) {
        source_log().warn("System audio capture could not reconnect: {}", next.message());
        continue;
      }
      replace_connection(std::move(*next));
      mixer.reset();
      back = true;
    }
    if (!back) {
      queue_.fail(cause);
      return;
    }
  }
}

}  // namespace halvora::speaker
