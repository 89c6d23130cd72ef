// libpulse's functions as the program uses them, loaded on the first call (see
// shell/lazy_library.hpp): its codec libraries stay out of a run that records
// nothing. Without the library no main loop can be made, which the callers report.
#include <pulse/pulseaudio.h>

#include "shell/lazy_library.hpp"

namespace {

// One object serves the forwarders below, so the functions come from the same copy of the library.
// The name carries the ABI number because the plain `libpulse.so` link is usually installed only
// with development packages.
halvora::shell::LazyLibrary libpulse("libpulse.so.0");

}  // namespace

// Takes the return type, the function's name, its parameters, the same names as call arguments,
// and the value to answer without the library. The two lists are in parentheses so that their
// commas don't split them into further macro arguments.
#define HALVORA_FORWARD(...) HALVORA_LAZY_FORWARD(libpulse, __VA_ARGS__)
// A function that returns nothing has no fallback to give, so the list ends with the call
// arguments.
#define HALVORA_FORWARD_VOID(...) HALVORA_LAZY_FORWARD_VOID(libpulse, __VA_ARGS__)

// Each fallback is a value the caller already treats as failure: null for a new object, a negative
// number for a call that returns a status, a FAILED state for a state query. The error codes keep
// libpulse's signs: calls return them negated, while pa_context_errno answers the positive code
// that pa_strerror takes. Each parameter list has to repeat the header's declaration, and the
// argument list has to name those parameters in the same order.
HALVORA_FORWARD(pa_mainloop*, pa_mainloop_new, (void), (), nullptr)
HALVORA_FORWARD_VOID(pa_mainloop_free, (pa_mainloop * m), (m))
HALVORA_FORWARD(pa_mainloop_api*, pa_mainloop_get_api, (pa_mainloop * m), (m), nullptr)
HALVORA_FORWARD(int, pa_mainloop_prepare, (pa_mainloop * m, int timeout), (m, timeout), -1)
HALVORA_FORWARD(int, pa_mainloop_poll, (pa_mainloop * m), (m), -1)
HALVORA_FORWARD(int, pa_mainloop_dispatch, (pa_mainloop * m), (m), -1)
HALVORA_FORWARD_VOID(pa_mainloop_wakeup, (pa_mainloop * m), (m))
HALVORA_FORWARD(pa_context*, pa_context_new, (pa_mainloop_api * api, const char* name), (api, name), nullptr)
HALVORA_FORWARD(int, pa_context_connect,
                (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
                (c, server, flags, api), -PA_ERR_NOTSUPPORTED)
HALVORA_FORWARD_VOID(pa_context_disconnect, (pa_context * c), (c))
HALVORA_FORWARD_VOID(pa_context_unref, (pa_context * c), (c))
HALVORA_FORWARD(int, pa_context_errno, (const pa_context* c), (c), PA_ERR_NOTSUPPORTED)
HALVORA_FORWARD(pa_context_state_t, pa_context_get_state, (const pa_context* c), (c), PA_CONTEXT_FAILED)
HALVORA_FORWARD(pa_operation*, pa_context_get_server_info, (pa_context * c, pa_server_info_cb_t cb, void* data),
                (c, cb, data), nullptr)
HALVORA_FORWARD(pa_operation*, pa_context_get_sink_info_list, (pa_context * c, pa_sink_info_cb_t cb, void* data),
                (c, cb, data), nullptr)
HALVORA_FORWARD(pa_operation*, pa_context_get_source_info_list,
                (pa_context * c, pa_source_info_cb_t cb, void* data), (c, cb, data), nullptr)
HALVORA_FORWARD_VOID(pa_operation_cancel, (pa_operation * o), (o))
HALVORA_FORWARD_VOID(pa_operation_unref, (pa_operation * o), (o))
HALVORA_FORWARD(pa_stream*, pa_stream_new,
                (pa_context * c, const char* name, const pa_sample_spec* spec, const pa_channel_map* map),
                (c, name, spec, map), nullptr)
HALVORA_FORWARD(int, pa_stream_connect_record,
                (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags),
                (s, dev, attr, flags), -PA_ERR_NOTSUPPORTED)
HALVORA_FORWARD(int, pa_stream_disconnect, (pa_stream * s), (s), -PA_ERR_NOTSUPPORTED)
HALVORA_FORWARD_VOID(pa_stream_unref, (pa_stream * s), (s))
HALVORA_FORWARD(pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s), PA_STREAM_FAILED)
HALVORA_FORWARD(int, pa_stream_peek, (pa_stream * s, const void** data, size_t* bytes), (s, data, bytes),
                -PA_ERR_NOTSUPPORTED)
HALVORA_FORWARD(int, pa_stream_drop, (pa_stream * s), (s), -PA_ERR_NOTSUPPORTED)
HALVORA_FORWARD(const char*, pa_strerror, (int error), (error), "the sound server's library could not be loaded")
HALVORA_FORWARD(size_t, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* spec), (t, spec), 0)
