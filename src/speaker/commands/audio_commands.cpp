/*
 * Answers the audio commands and runs the system-audio capture behind them. A start reserves the
 * task slot, opens the loopback, sets the capturing flag, spawns the task and then commits its
 * handle to the slot. A stop takes the handle out and aborts it, or leaves a request that a start
 * still under way must honour. Generation numbers tell a task from its successors, because a task
 * may end before its handle is stored or after a stop has emptied the slot. Where both locks are
 * needed, the slot's mutex is taken before the capturing flag's.
 */
#include "speaker/commands/audio_commands.hpp"

#include <chrono>

#include "shell/app.hpp"
#include "shell/bridge/args.hpp"
#include "speaker/commands/audio_backend.hpp"
#include "speaker/commands/audio_state.hpp"
#include "speaker/commands/capture_task.hpp"
#include "speaker/log.hpp"

namespace halvora::speaker {
namespace {

using namespace std::chrono_literals;
using shell::App;
using shell::Args;
using shell::Invoke;

constexpr std::string_view kCaptureFailed = "System audio capture failed: ";

// Lets the capture code emit events through the EventSink interface without knowing the
// application. It must outlive the capture run, which reaches it through its context.
class AppEventSink final : public EventSink {
 public:
  explicit AppEventSink(App app) : app_(std::move(app)) {}
  void emit(const std::string& name, Json payload) override { app_.emit(name, std::move(payload)); }

 private:
  App app_;
};

// While a continuous recording runs, "manual-stop-continuous" from either side (the command
// or a page) asks it to stop.
class ManualStopHearing {
 public:
  ManualStopHearing(App app, const std::shared_ptr<ManualStopListeners>& listeners)
      : app_(std::move(app)),
        id_(app_.listen("manual-stop-continuous", [listeners](const Json&) { listeners->notify_all(); })) {}
  ~ManualStopHearing() { app_.unlisten(id_); }
  // A copy would unlisten the same id a second time, and the first copy destroyed would end the
  // hearing for the other.
  ManualStopHearing(const ManualStopHearing&) = delete;
  ManualStopHearing& operator=(const ManualStopHearing&) = delete;

 private:
  // Must stay declared before id_: members are initialised in declaration order, and the
  // initialiser of id_ calls listen on app_.
  App app_;
  std::uint64_t id_;
};

// Starts from an explicit array, so that no devices gives an empty list and not null.
Json device_list(const std::vector<AudioDevice>& devices) {
  Json list = Json::array();
  for (const auto& d : devices) list.push_back(to_json(d));
  return list;
}

// Holds the task slot reserved from the first check of a start until the handle is
// stored; every early return releases it.
class StartReservation {
 public:
  // The caller has already set `starting` under the slot's lock; this object only takes over the
  // duty to clear it.
  explicit StartReservation(std::shared_ptr<AudioState::TaskSlot> slot) : slot_(std::move(slot)) {}
  // Clears the stop request together with the reservation, or a stop meant for this abandoned
  // start would cancel the next one. After commit the pointer is null and nothing happens here.
  ~StartReservation() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->starting = false;
    slot_->stop_requested = false;
  }
  StartReservation(const StartReservation&) = delete;
  StartReservation& operator=(const StartReservation&) = delete;
  // Only valid before commit, which empties slot_.
  bool stop_requested() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->stop_requested;
  }
  // Stores the handle unless the task already ended; the reservation ends here. A stop
  // that came in the meantime aborts the task instead and clears the capturing flag.
  void commit(shell::TaskHandle handle, std::uint64_t generation, AudioState::CapturingFlag& capturing) {
    std::lock_guard lock(slot_->mutex);
    const bool stopped = slot_->stop_requested;
    slot_->starting = false;
    slot_->stop_requested = false;
    if (stopped) {
      handle.abort();
      std::lock_guard flag(capturing.mutex);
      capturing.capturing = false;
    } else if (slot_->ended_generation != generation) {
      // Reached only if the task has not yet reported its end. If task 5 ended first, release_slot
      // left ended_generation at 5 and its handle is dropped here; stored, it would make later
      // starts answer "Capture already running" until a stop removed it.
      slot_->task = std::move(handle);
      slot_->task_generation = generation;
    }
    // Disarms the destructor, which would otherwise lock the mutex again and could clear the
    // reservation of a later start.
    slot_.reset();
  }

 private:
  std::shared_ptr<AudioState::TaskSlot> slot_;
};

// The task's last step: empty the slot only while it still holds this task. A task
// that broke down also clears the capturing flag, under the slot's lock so that no
// later start can set it in between; answers whether the task still owned the slot.
bool release_slot(AudioState::TaskSlot& slot, std::uint64_t generation, AudioState::CapturingFlag* clear) {
  std::lock_guard lock(slot.mutex);
  bool owned = false;
  if (slot.task && slot.task_generation == generation) {
    slot.task.reset();
    owned = true;
  } else {
    // Ended before its start stored the handle; the start sees this and stores nothing.
    slot.ended_generation = generation;
    // The task still counts as the owner while its own start holds the reservation. Start 5 leaves
    // next_generation at 6, and 6 equals 5 + 1. Once a stop has emptied the slot and another start
    // has reserved it, next_generation is 7 and task 5 owns nothing.
    owned = slot.starting && slot.next_generation == generation + 1;
  }
  if (owned && clear) {
    std::lock_guard flag(clear->mutex);
    clear->capturing = false;
  }
  return owned;
}

// Arguments are decoded before the slot is reserved, so a malformed call leaves the state
// untouched. From the reservation on, each return before commit relies on StartReservation to free
// the slot.
void start_system_audio_capture(Invoke& inv, App& app, const std::shared_ptr<AudioBackend>& backend) {
  Args args(inv);
  auto given = args.optional<VadConfig>("vadConfig");
  if (!given) return inv.responder.reject(given.message());
  auto device_id = args.optional<std::string>("deviceId");
  if (!device_id) return inv.responder.reject(device_id.message());
  auto& state = app.state<AudioState>();

  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state.task->mutex);
    // A stored handle and a start still under way both count as running. Test and reservation
    // share one lock, so of two simultaneous starts only one gets through.
    if (state.task->task || state.task->starting) {
      commands_log().warn("Capture already running");
      return inv.responder.reject("Capture already running");
    }
    state.task->starting = true;
    generation = state.task->next_generation++;
  }
  StartReservation reservation(state.task);

  if (*given) {
    if (auto valid = validate_vad_config(**given); !valid) return inv.responder.reject(valid.message());
    std::lock_guard lock(state.config->mutex);
    // Stored before the device opens, so a valid configuration stays in force for later starts
    // even when this one fails.
    state.config->config = **given;
  }

  std::optional<std::string> device;
  // A missing id, an empty one and "default" all leave `device` unset, which selects the default
  // output.
  if (*device_id && !(*device_id)->empty() && **device_id != "default") device = **device_id;

  // No lock is held while the device opens, so a stop arriving now can take the slot's mutex and
  // leave its request for the check further down.
  auto source = backend->open_loopback(device);
  if (!source) {
    commands_log().error("Failed to start system audio capture: {}", source.message());
    return inv.responder.reject(source.message());
  }
  const std::uint32_t rate = (*source)->sample_rate();
  // Both bounds are allowed: 8000 and 96000 pass, 192000 is rejected.
  if (rate < 8000 || rate > 96000) {
    commands_log().error("Invalid sample rate: {}", rate);
    return inv.responder.reject("Invalid sample rate: " + std::to_string(rate) + ". Expected 8000-96000 Hz");
  }

  VadConfig config;
  {
    std::lock_guard lock(state.config->mutex);
    // The task works on this copy, so an update during the capture takes effect only at the next
    // start.
    config = state.config->config;
  }
  // The stored record may predate these checks (an update accepts what a start would not).
  if (auto valid = validate_vad_config(config); !valid) return inv.responder.reject(valid.message());
  // Stopped while the device was opening: the start gives way (the source closes here).
  if (reservation.stop_requested()) return inv.responder.resolve(nullptr);

  {
    std::lock_guard lock(state.capturing->mutex);
    // Set before the task is spawned; set afterwards, it could overwrite the clearing done by a
    // task that failed at once and report a capture that is gone.
    state.capturing->capturing = true;
  }
  app.emit("capture-started", rate);

  std::shared_ptr<SampleSource> owned(std::move(*source));
  auto slot = state.task;
  auto listeners = state.manual_stop;
  auto capturing = state.capturing;
  std::shared_ptr<ManualStopHearing> hearing;
  // Only a continuous recording looks at the manual-stop flags, so voice detection runs without
  // the subscription.
  if (!config.enabled) hearing = std::make_shared<ManualStopHearing>(app, listeners);
  auto handle = app.runtime().spawn_abortable(
      [app, owned, config, rate, slot, capturing, listeners, hearing, generation](
          const shell::AbortSignal& signal) mutable {
        CaptureEnd end = CaptureEnd::finished;
        {
          AppEventSink sink(app);
          SteadyClock clock;
          end = run_system_audio_capture(
              CaptureTaskContext{sink, *owned, config, rate, *listeners, clock, [&] { return signal.aborted(); }});
        }
        hearing.reset();
        // The failure text comes from the source, so it has to be read before the source is
        // released.
        const std::string cause = end == CaptureEnd::failed ? owned->failure() : std::string();
        owned.reset();  // stops and joins the capture thread
        const bool failed = end == CaptureEnd::failed;
        // Only a failure passes the flag to be cleared. A task whose handle a stop has taken is no
        // longer the owner, so it neither touches the flag nor reports an error.
        const bool owner = release_slot(*slot, generation, failed ? capturing.get() : nullptr);
        // The capture is over before the page hears of it, so the page may start again at once.
        if (failed && owner && !signal.aborted()) {
          const std::string message = std::string(kCaptureFailed) + cause;
          commands_log().error("{}", message);
          app.emit("audio-capture-error", Json{{"message", message}});
        }
      });
  reservation.commit(std::move(handle), generation, *capturing);
  inv.responder.resolve(nullptr);
}

// Answers after 300 + 200 = 500 ms, whether or not a capture was running. The capturing flag drops
// after the first wait, and "capture-stopped" goes out just before the answer.
void stop_system_audio_capture(Invoke& inv, App& app) {
  auto& state = app.state<AudioState>();
  std::optional<shell::TaskHandle> task;
  {
    std::lock_guard lock(state.task->mutex);
    // Swapping empties the slot under the lock and lets the abort happen outside it.
    task.swap(state.task->task);
    if (state.task->starting) state.task->stop_requested = true;
  }
  if (task) task->abort();
  // The waits run on timers so that no worker is held.
  auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
  auto capturing = state.capturing;
  app.runtime().after(300ms, [app, responder, capturing] {
    {
      std::lock_guard lock(capturing->mutex);
      capturing->capturing = false;
    }
    app.runtime().after(200ms, [app, responder] {
      app.emit("capture-stopped", nullptr);
      responder->resolve(nullptr);
    });
  });
}

void manual_stop_continuous(Invoke& inv, App& app) {
  app.emit("manual-stop-continuous", nullptr);  // heard by the recording under way
  auto responder = std::make_shared<shell::Responder>(std::move(inv.responder));
  // The answer does not wait for the recording to finish. One read in the recording loop waits at
  // most 10 ms, so 20 ms normally leaves time for the flag to be noticed.
  app.runtime().after(20ms, [responder] { responder->resolve(nullptr); });
}

}  // namespace

void register_audio_commands(shell::CommandSet& commands) { register_audio_commands(commands, make_pulse_backend()); }

// Handlers that need the backend each hold a shared pointer to it, so it lives as long as they do.
void register_audio_commands(shell::CommandSet& commands, std::shared_ptr<AudioBackend> backend) {
  commands.add("get_input_devices", shell::CommandKind::sync, [backend](Invoke& inv, App&) {
    auto devices = backend->input_devices();
    if (!devices) {
      commands_log().error("Failed to get input devices: {}", devices.message());
      return inv.responder.reject("Failed to get input devices: " + devices.message());
    }
    inv.responder.resolve(device_list(*devices));
  });
  commands.add("get_output_devices", shell::CommandKind::sync, [backend](Invoke& inv, App&) {
    auto devices = backend->output_devices();
    if (!devices) {
      commands_log().error("Failed to get output devices: {}", devices.message());
      return inv.responder.reject("Failed to get output devices: " + devices.message());
    }
    inv.responder.resolve(device_list(*devices));
  });
  commands.add("get_audio_sample_rate", shell::CommandKind::sync, [backend](Invoke& inv, App&) {
    auto rate = backend->default_output_rate();
    if (!rate) {
      source_log().error("Halvora Audio initialization failed: {}", rate.message());
      // A failed query still resolves, with 44100 as the fallback rate; the error appears only in
      // the log.
      return inv.responder.resolve(44100);
    }
    inv.responder.resolve(*rate);
  });
  commands.add("check_system_audio_access", shell::CommandKind::sync,
               [](Invoke& inv, App&) { inv.responder.resolve(true); });
  commands.add("request_system_audio_access", shell::CommandKind::async, [backend](Invoke& inv, App&) {
    auto opened = backend->open_sound_settings();
    if (!opened) {
      commands_log().error("Failed to open sound settings: {}", opened.message());
      return inv.responder.reject(opened.message());
    }
    inv.responder.resolve(nullptr);
  });
  commands.add("start_system_audio_capture", shell::CommandKind::async,
               [backend](Invoke& inv, App& app) { start_system_audio_capture(inv, app, backend); });
  commands.add("stop_system_audio_capture", shell::CommandKind::async, stop_system_audio_capture);
  commands.add("manual_stop_continuous", shell::CommandKind::async, manual_stop_continuous);
  // Reports the flag and not the slot, so after a stop it can still answer true until the 300 ms
  // timer clears it.
  commands.add("get_capture_status", shell::CommandKind::async, [](Invoke& inv, App& app) {
    auto& flag = *app.state<AudioState>().capturing;
    std::lock_guard lock(flag.mutex);
    inv.responder.resolve(flag.capturing);
  });
  commands.add("get_vad_config", shell::CommandKind::async, [](Invoke& inv, App& app) {
    auto& cell = *app.state<AudioState>().config;
    VadConfig copy;
    {
      std::lock_guard lock(cell.mutex);
      copy = cell.config;
    }
    inv.responder.resolve(to_json(copy));
  });
  // A rejected record leaves the stored one unchanged, since decoding and validation both come
  // before the assignment.
  commands.add("update_vad_config", shell::CommandKind::async, [](Invoke& inv, App& app) {
    auto config = Args(inv).required<VadConfig>("config");
    if (!config) return inv.responder.reject(config.message());
    if (auto valid = validate_vad_config(*config); !valid) return inv.responder.reject(valid.message());
    auto& cell = *app.state<AudioState>().config;
    std::lock_guard lock(cell.mutex);
    cell.config = *config;
    inv.responder.resolve(nullptr);
  });
}

}  // namespace halvora::speaker
