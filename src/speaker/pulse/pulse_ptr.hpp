#pragma once
// Owning handles for PulseAudio objects, each released the one way it must be: a
// context and a stream are disconnected before their last reference goes.
#include <pulse/pulseaudio.h>

#include <memory>

namespace halvora::speaker {

struct MainloopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextRelease {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamRelease {
  void operator()(pa_stream* s) const {
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};
struct OperationUnref {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextRelease>;
using StreamPtr = std::unique_ptr<pa_stream, StreamRelease>;
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

}  // namespace halvora::speaker
