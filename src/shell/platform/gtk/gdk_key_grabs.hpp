#pragma once
// Key grabs on GDK's own X connection. Key events of the grabs arrive through a
// filter on the root window, on the main loop, where `on_event` is called. Create,
// use and destroy on the main thread, after GTK is initialised.
#include <functional>
#include <memory>

#include "shell/platform/x11/key_grabs.hpp"

namespace halvora::shell {

class GdkKeyGrabs final : public KeyGrabber {
 public:
  // Fails when GDK has no X11 display.
  static Result<std::unique_ptr<KeyGrabber>> create(EventSink on_event);
  ~GdkKeyGrabs() override;
  GdkKeyGrabs(const GdkKeyGrabs&) = delete;
  GdkKeyGrabs& operator=(const GdkKeyGrabs&) = delete;

  Result<std::uint64_t> grab(const KeyChord& chord) override { return grabs_->grab(chord); }
  Status ungrab(std::uint64_t id) override { return grabs_->ungrab(id); }

 private:
  GdkKeyGrabs() = default;
  struct Trap;
  static int filter(void* xevent, void* gdk_event, void* self);
  EventSink on_event_;
  std::unique_ptr<Trap> trap_;
  std::unique_ptr<x11::KeyGrabs> grabs_;
  void* root_ = nullptr;  // GdkWindow*, owned by GDK
};

}  // namespace halvora::shell
