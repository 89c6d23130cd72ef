#pragma once
// A shared library opened on first use instead of at start: a big dependency tree
// (libcurl's TLS and directory libraries, libpulse's codecs) costs its loading and
// relocation before main and its pages for the whole run, also in a run that never
// makes a request or a recording. The functions that stand in for the library's own
// resolve through one of these.
#include <dlfcn.h>

#include <atomic>

namespace halvora::shell {

class LazyLibrary {
 public:
  explicit constexpr LazyLibrary(const char* soname) : soname_(soname) {}

  // The symbol as a function of type F, or null when the library or the symbol is
  // missing. Thread-safe; the library stays loaded for the rest of the run.
  template <typename F>
  F* function(const char* name) {
    void* h = handle();
    return h ? reinterpret_cast<F*>(dlsym(h, name)) : nullptr;
  }

 private:
  void* handle() {
    void* h = handle_.load(std::memory_order_acquire);
    if (!h) {
      // Two threads may both open it: the loader counts the second open, same handle.
      h = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
      handle_.store(h, std::memory_order_release);
    }
    return h;
  }

  const char* soname_;
  std::atomic<void*> handle_{nullptr};
};

}  // namespace halvora::shell

// Defines `name` as the stand-in for the library's function of that name (declared by
// the library's header): it calls the real one, or answers `missing` without it.
#define HALVORA_LAZY_FORWARD(library, ret, name, params, args, missing) \
  extern "C" ret name params {                                          \
    static auto* const f = (library).function<ret params>(#name);       \
    return f ? f args : missing;                                        \
  }
#define HALVORA_LAZY_FORWARD_VOID(library, name, params, args)     \
  extern "C" void name params {                                    \
    static auto* const f = (library).function<void params>(#name); \
    if (f) f args;                                                 \
  }
