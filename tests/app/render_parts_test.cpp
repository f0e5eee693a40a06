// The pieces under the render verb, in-process: the frame loop's contract with its sinks, and
// what the PNG and raw sinks put on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "common/audio_source.h"
#include "pipeline/clock.h"
#include "pipeline/frame_buffer.h"
#include "tarvelo/render_job.h"
#include "tarvelo/render_sinks.h"
#include "tests/app/test_support.h"

namespace tarvelo::cli::testing {
namespace {

// Writes down every call; fails at the step it is told to.
class RecordingSink final : public FrameSink {
 public:
  RecordingSink(std::vector<std::string>* log, std::string name, std::string failAt = "")
      : log_(log), name_(std::move(name)), failAt_(std::move(failAt)) {}
  bool Begin(const SinkFormat& f, std::string* error) override {
    return Step("Begin " + std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
                    std::to_string(f.fps) + "fps " + std::to_string(f.frames),
                error);
  }
  bool Write(int index, const FrameView& frame, std::string* error) override {
    EXPECT_EQ(frame.pitch, kPitch);
    EXPECT_NE(frame.pixels, nullptr);
    clockAtWrite.push_back(ClockNow());
    return Step("Write " + std::to_string(index) + " " + std::to_string(frame.width) + "x" +
                    std::to_string(frame.height),
                error);
  }
  bool End(std::string* error) override { return Step("End", error); }
  void Abort() override { log_->push_back(name_ + " Abort"); }
  std::vector<std::uint32_t> clockAtWrite;

 private:
  bool Step(const std::string& what, std::string* error) {
    log_->push_back(name_ + " " + what);
    if (what.rfind(failAt_, 0) == 0 && !failAt_.empty()) {
      *error = name_ + " failed at " + failAt_;
      return false;
    }
    return true;
  }
  std::vector<std::string>* log_;
  std::string name_, failAt_;
};

const AudioClip& Demo() {
  static const AudioClip clip = DemoClip();
  return clip;
}

RenderJob SmallJob() {
  RenderJob job;
  job.clip = &Demo();
  job.width = 200;
  job.height = 150;
  job.fps = 25;
  job.frames = 3;
  job.seed = 1000;
  return job;
}

// The loop calls Begin, Write per frame in order and End, reports progress per frame, and
// runs on a simulated clock that steps one frame period per frame and is gone afterwards.
TEST(RenderFrames, CallsTheSinkInOrderOnTheSimulatedClock) {
  std::vector<std::string> log;
  RecordingSink sink(&log, "s");
  std::vector<std::pair<int, int>> progress;
  std::string error;
  ASSERT_TRUE(RenderFrames(SmallJob(), sink, &error,
                           [&](int done, int total) { progress.emplace_back(done, total); }));
  EXPECT_EQ(log, (std::vector<std::string>{"s Begin 200x150 25fps 3", "s Write 0 200x150",
                                           "s Write 1 200x150", "s Write 2 200x150", "s End"}));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  // The clock has moved one 40 ms period past each frame when the frame is handed over.
  EXPECT_EQ(sink.clockAtWrite,
            (std::vector<std::uint32_t>{kRenderClockStartMs + 40, kRenderClockStartMs + 80,
                                        kRenderClockStartMs + 120}));
  const std::uint32_t now = std::uint32_t(std::time(nullptr));
  EXPECT_NEAR(double(CurrentClock().CalendarSeconds()), double(now), 5.0)
      << "the system clock is back";
}

// A failure anywhere, or a cancel, ends the run with Abort (never End after a failed step),
// hands the sink's reason on and reaches every sink of a MultiSink.
TEST(RenderFrames, FailuresAbortEverySink) {
  struct Case {
    std::string failAt;  // step of the first sink that fails; "" with cancel
    bool cancel;
    std::vector<std::string> expected;
    std::string error;
  };
  const Case cases[] = {
      {"Begin", false, {"a Begin 200x150 25fps 3", "a Abort", "b Abort"}, "a failed at Begin"},
      {"Write 1",
       false,
       {"a Begin 200x150 25fps 3", "b Begin 200x150 25fps 3", "a Write 0 200x150",
        "b Write 0 200x150", "a Write 1 200x150", "a Abort", "b Abort"},
       "a failed at Write 1"},
      {"End",
       false,
       {"a Begin 200x150 25fps 3", "b Begin 200x150 25fps 3", "a Write 0 200x150",
        "b Write 0 200x150", "a Write 1 200x150", "b Write 1 200x150", "a Write 2 200x150",
        "b Write 2 200x150", "a End", "a Abort", "b Abort"},
       "a failed at End"},
      {"",
       true,
       {"a Begin 200x150 25fps 3", "b Begin 200x150 25fps 3", "a Abort", "b Abort"},
       "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    std::vector<std::string> log;
    MultiSink sinks;
    sinks.Add(std::make_unique<RecordingSink>(&log, "a", c.failAt));
    sinks.Add(std::make_unique<RecordingSink>(&log, "b"));
    std::atomic<bool> cancel{c.cancel};
    std::string error;
    EXPECT_FALSE(RenderFrames(SmallJob(), sinks, &error, {}, &cancel));
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(error, c.error);
  }
}

// A picture with distinct colours in a raster wider than itself; the pixels beyond the
// picture's width must never reach a sink's output.
struct TestPicture {
  static constexpr int kWidth = 7, kHeight = 5, kPitch = 11;
  std::vector<std::uint32_t> pixels;
  TestPicture() : pixels(std::size_t(kPitch) * kHeight, 0x00FF00FFu) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        pixels[std::size_t(y * kPitch + x)] = std::uint32_t(x * 0x250000 + y * 0x003100 + x + y);
  }
  FrameView view() const { return {pixels.data(), kWidth, kHeight, kPitch}; }
};

using PngSink = TempDirTest;
using RawSink = TempDirTest;

// What the PNG sink writes reads back as the same picture, red, green and blue in place.
TEST_F(PngSink, FramesReadBackAsThePicture) {
  const TestPicture pic;
  auto sink = MakePngSequenceSink((dir_ / "out").string());
  std::string error;
  ASSERT_TRUE(sink->Begin({pic.kWidth, pic.kHeight, 50, 2}, &error)) << error;
  ASSERT_TRUE(sink->Write(0, pic.view(), &error)) << error;
  ASSERT_TRUE(sink->Write(1, pic.view(), &error)) << error;
  ASSERT_TRUE(sink->End(&error)) << error;
  EXPECT_EQ(List(dir_ / "out"), (std::vector<std::string>{"frame_00000.png", "frame_00001.png"}));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir_ / "out" / "frame_00001.png").c_str()));
  EXPECT_EQ(int(image.width), pic.kWidth);
  EXPECT_EQ(int(image.height), pic.kHeight);
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (int y = 0; y < pic.kHeight; ++y)
    for (int x = 0; x < pic.kWidth; ++x) {
      const std::uint32_t p = pic.pixels[std::size_t(y * pic.kPitch + x)];
      const png_byte* got = &rgb[std::size_t((y * pic.kWidth + x) * 3)];
      EXPECT_EQ(got[0], (p >> 16) & 0xFF) << x << "," << y;
      EXPECT_EQ(got[1], (p >> 8) & 0xFF) << x << "," << y;
      EXPECT_EQ(got[2], p & 0xFF) << x << "," << y;
    }
}

// Abort takes away the frames and folders this run made, nothing else; Abort before Begin is
// harmless.
TEST_F(PngSink, AbortRemovesOnlyWhatTheRunMade) {
  MakePngSequenceSink((dir_ / "never").string())->Abort();
  EXPECT_FALSE(fs::exists(dir_ / "never"));

  const TestPicture pic;
  auto sink = MakePngSequenceSink((dir_ / "a" / "b" / "c").string());
  std::string error;
  ASSERT_TRUE(sink->Begin({pic.kWidth, pic.kHeight, 50, 3}, &error)) << error;
  ASSERT_TRUE(sink->Write(0, pic.view(), &error)) << error;
  ASSERT_TRUE(sink->Write(1, pic.view(), &error)) << error;
  WriteFile(dir_ / "a" / "someone-elses.txt", "keep");
  sink->Abort();
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b"));
  EXPECT_EQ(List(dir_ / "a"), std::vector<std::string>{"someone-elses.txt"});
}

// Raw frames: width * height little-endian words per frame, back to back, nothing else.
TEST_F(RawSink, LittleEndianWordsFrameAfterFrame) {
  const TestPicture pic;
  const fs::path path = dir_ / "raw";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  auto sink = MakeRawSink(fd);
  std::string error;
  ASSERT_TRUE(sink->Begin({pic.kWidth, pic.kHeight, 50, 2}, &error));
  ASSERT_TRUE(sink->Write(0, pic.view(), &error));
  ASSERT_TRUE(sink->Write(1, pic.view(), &error));
  ASSERT_TRUE(sink->End(&error));
  ::close(fd);
  std::string expected;
  for (int frame = 0; frame < 2; ++frame)
    for (int y = 0; y < pic.kHeight; ++y)
      for (int x = 0; x < pic.kWidth; ++x) {
        const std::uint32_t p = pic.pixels[std::size_t(y * pic.kPitch + x)];
        for (int b = 0; b < 4; ++b) expected += char((p >> (8 * b)) & 0xFF);
      }
  EXPECT_TRUE(ReadFile(path) == expected);
  EXPECT_EQ(ReadFile(path).size(), std::size_t(2 * pic.kWidth * pic.kHeight * 4));
}

}  // namespace
}  // namespace tarvelo::cli::testing
