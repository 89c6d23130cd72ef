#pragma once
// One-shot introspection of the sound server: default devices, sinks and sources.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace halvora::speaker {

struct PulseSink {
  std::string name;
  std::string description;
  std::uint32_t rate = 0;
  unsigned channels = 0;
  std::string monitor_source;
};

struct PulseSource {
  std::string name;
  std::string description;
  bool is_monitor = false;
};

struct PulseSnapshot {
  std::string server_name;
  std::string default_sink;
  std::string default_source;
  std::vector<PulseSink> sinks;      // in the server's order
  std::vector<PulseSource> sources;  // monitors included
};

// The cause given when the server does not answer in time.
inline constexpr const char* kServerTimeout = "timed out waiting for the sound server";

// Connects without spawning a server; the error text is the cause alone.
Result<PulseSnapshot> query_pulse_server(std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace halvora::speaker
