// The loopback's pure pieces: the bounded queue between the capture thread and the reader,
// the assembly of frames from the server's byte pieces, and the device lists' names.
#include <cstring>
#include <numeric>

#include <gtest/gtest.h>

#include "speaker/commands/audio_backend.hpp"
#include "speaker/pulse/pulse_server.hpp"
#include "speaker/pulse/sample_source.hpp"

namespace halvora::speaker {
namespace {

using namespace std::chrono_literals;

std::vector<float> counting(std::size_t from, std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), static_cast<float>(from));
  return v;
}

// A reader that stops reading while 200000 samples arrive finds the newest 131072.
TEST(SampleQueueBound, KeepsTheNewestAndCountsWhatEachBatchDropped) {
  SampleQueue queue;
  ASSERT_EQ(SampleQueue::kCapacity, 131072u);
  std::vector<std::size_t> dropped;
  const std::size_t batch = 40000;
  for (std::size_t at = 0; at < 200000; at += batch) dropped.push_back(queue.push(counting(at, batch)));
  EXPECT_EQ(dropped, (std::vector<std::size_t>{0, 0, 0, 28928, 40000}));
  EXPECT_EQ(queue.size(), 131072u);

  std::vector<float> got;
  ASSERT_EQ(queue.pop(got, 1'000'000, 0ms), ReadStatus::samples);
  EXPECT_EQ(got, counting(200000 - 131072, 131072));
  // One batch larger than the bound keeps its own newest part.
  EXPECT_EQ(queue.push(counting(0, 131073)), 1u);
  got.clear();
  ASSERT_EQ(queue.pop(got, 1'000'000, 0ms), ReadStatus::samples);
  EXPECT_EQ(got.front(), 1.0f);
  EXPECT_EQ(got.size(), 131072u);
  EXPECT_EQ(queue.pop(got, 1, 0ms), ReadStatus::timeout);
}

std::vector<std::uint8_t> bytes_of(const std::vector<float>& samples) {
  std::vector<std::uint8_t> out(samples.size() * sizeof(float));
  std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

// Stereo frames (1, 3), (5, 7), (-2, 2), (10, 0): mono 2, 6, 0, 5.
TEST(MonoFrames, FramesSplitBetweenPiecesAreCompletedAndAPartialOneIsDropped) {
  const auto stream = bytes_of({1, 3, 5, 7, -2, 2, 10, 0});
  struct Case {
    const char* name;
    std::vector<std::size_t> cuts;  // piece boundaries in bytes
    std::vector<float> want;
  } cases[] = {
      {"whole frames", {8, 16, 24, 32}, {2, 6, 0, 5}},
      {"mid sample", {3, 13, 32}, {2, 6, 0, 5}},
      {"mid frame", {4, 12, 20, 28, 32}, {2, 6, 0, 5}},
      {"byte by byte", {}, {2, 6, 0, 5}},
  };
  for (auto& c : cases) {
    if (c.cuts.empty())
      for (std::size_t i = 1; i <= stream.size(); ++i) c.cuts.push_back(i);
    MonoFrames frames(2);
    std::vector<float> mono;
    std::size_t from = 0;
    for (std::size_t cut : c.cuts) {
      frames.add({stream.data() + from, cut - from}, mono);
      from = cut;
      // Never a sample before its frame is whole.
      EXPECT_EQ(mono.size(), cut / 8) << c.name << " at " << cut;
    }
    EXPECT_EQ(mono, c.want) << c.name;
  }

  // A frame cut off by a new connection is dropped; the next piece starts a frame.
  MonoFrames frames(2);
  std::vector<float> mono;
  frames.add({stream.data(), 12}, mono);
  frames.reset();
  frames.add({stream.data() + 16, 16}, mono);
  EXPECT_EQ(mono, (std::vector<float>{2, 0, 5}));
}

TEST(DeviceLists, NamelessDevicesAreNamedByTheirPlaceInTheirList) {
  PulseSnapshot s;
  s.default_sink = "hdmi";
  s.default_source = "mic_b";
  s.sinks = {{"speakers", "Built-in Speakers"}, {"hdmi", ""}, {"usb", ""}};
  s.sources = {{"speakers.monitor", "Monitor of Built-in Speakers", true},
               {"mic_a", ""},
               {"hdmi.monitor", "", true},
               {"mic_b", "Headset Microphone"},
               {"mic_c", ""}};
  auto names = [](const std::vector<AudioDevice>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.id + "=" + d.name + (d.is_default ? " (default)" : ""));
    return out;
  };
  EXPECT_EQ(names(output_devices_of(s)),
            (std::vector<std::string>{"speakers=Built-in Speakers", "hdmi=Speaker 1 (default)", "usb=Speaker 2"}));
  // Monitors are no inputs, so they take no place in the input list.
  EXPECT_EQ(
      names(input_devices_of(s)),
      (std::vector<std::string>{"mic_a=Microphone 0", "mic_b=Headset Microphone (default)", "mic_c=Microphone 2"}));
}

// A server without a default (none set, or one that names a device no longer there) marks
// no entry, not even one whose own id is empty.
TEST(DeviceLists, WithoutADefaultNoEntryIsMarked) {
  for (const std::string gone : {"", "unplugged"}) {
    SCOPED_TRACE("default: \"" + gone + "\"");
    PulseSnapshot s;
    s.default_sink = gone;
    s.default_source = gone;
    s.sinks = {{"speakers", "Built-in Speakers"}, {"", ""}};
    s.sources = {{"speakers.monitor", "Monitor of Built-in Speakers", true}, {"", ""}, {"mic", "Mic"}};
    for (const auto& list : {output_devices_of(s), input_devices_of(s)}) {
      ASSERT_EQ(list.size(), 2u);
      for (const auto& d : list) EXPECT_FALSE(d.is_default) << d.id << " " << d.name;
    }
  }
}

}  // namespace
}  // namespace halvora::speaker
