#pragma once
// Runs tests/fixtures/fake_service.py for one test suite and talks to its control
// interface.
#include <string>
#include <sys/types.h>

#include "shell/json.hpp"

namespace halvora::api::testing {

class FakeService {
 public:
  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  const std::string& base() const { return base_; }
  void reset();
  // The response script for `path` (see tests/fixtures/README.md).
  void script(const std::string& path, const Json& response);
  // Every request received since the last reset, in order.
  Json requests();
  // Ends every "hang" and "stall" answer, now and until the next reset.
  void release();
  // The paths whose "hang" answer the client has closed.
  Json closed();
  // The requests to `path`.
  Json requests_to(const std::string& path);

 private:
  pid_t pid_ = -1;
  std::string base_;
};

// Names and values of the request's headers, without the transport's own
// (Host, Accept, Content-Length, Transfer-Encoding).
std::vector<std::pair<std::string, std::string>> own_headers(const Json& request);
std::string body_of(const Json& request);
std::string base64_decode(const std::string& text);
// A local port with nothing listening on it.
int closed_port();

}  // namespace halvora::api::testing
