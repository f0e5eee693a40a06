/*
 * Drives the frame pipeline with a simulated clock and a recording front end, and checks what a
 * frame pass leaves in the contexts, the two buffers and the pacing state. The fixture starts a
 * run with no animation and a black effect, then its tests change settings or sizes and step whole
 * frames, or call RunStages and FinishStages apart to look between them. The pacing tests need no
 * run: they set the cap, the last pacing time or the delay on a bare Pipeline and call PaceFrame
 * after moving the clock by hand.
 */
#include "pipeline/frame_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/sound_analysis.h"

namespace tarvelo {
namespace {

// Records what the pass asks of the front end, and writes a marker where text would go.
class RecordingPresenter final : public Presenter {
 public:
  void DrawStatusLines(FrameBuffer& frame, unsigned lines) override {
    statusCalls.push_back(lines);
    frame.at(10, 10) = 0xFFFF00;   // inside the saved block
    frame.at(300, 10) = 0xFFFF00;  // a long line reaching past it
  }
  // The pixel is sampled during the call because the pass puts the saved block back afterwards,
  // when the shown value can no longer be read from the frame.
  void Present(const FrameBuffer& frame, int w, int h) override {
    presented.push_back(frame.at(10, 10));
    sizes.push_back({w, h});
  }
  std::vector<unsigned> statusCalls;
  std::vector<std::uint32_t> presented;
  std::vector<std::pair<int, int>> sizes;
};

class FramePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(&clock_);
    p_ = std::make_unique<Pipeline>();
    p_->settings.Animation_Id = -1;  // nothing drawn
    p_->settings.Effect_Id = FindEffect("Black");
    // The pipeline keeps pointers to these arrays, not copies, so a test can change the samples
    // after SetUp and the next frame sees them.
    p_->waveform = wave_;
    p_->spectrum = spectrum_;
    StartRun(*p_, &a_, &b_);
  }
  // The run ends while the simulated clock is still installed. The clock is then uninstalled
  // because it is a member that dies with the fixture.
  void TearDown() override {
    EndRun(*p_);
    SetClock(nullptr);
  }
  void Frame() {
    WindowedFramePass(*p_, presenter_);
    clock_.Advance();
  }
  SimulatedClock clock_{10000, 20000, 7};
  FrameBuffer a_, b_;
  std::unique_ptr<Pipeline> p_;
  RecordingPresenter presenter_;
  std::int8_t wave_[2 * 576] = {};
  std::uint8_t spectrum_[2 * 576] = {};
};

TEST_F(FramePassTest, FirstFrameFieldsAfterStart) {
  p_->settings.Effect_Id = -1;  // keep the picture so we can look at the stage
  RunStages(*p_);
  for (const RenderContext* c : {&p_->effect, &p_->animation}) {
    EXPECT_EQ(c->firstFrame, 1);
    EXPECT_EQ(c->periodPhase, 0.0f);
    EXPECT_EQ(c->periodLength, 12000);
    EXPECT_EQ(c->pitch, 1040);
    EXPECT_EQ(c->clip.right, 640);
    EXPECT_EQ(c->clip.bottom, 480);
    EXPECT_EQ(c->width, 640);
    EXPECT_EQ(c->source, p_->previous->origin());
    EXPECT_EQ(c->destination, p_->current->origin());
    EXPECT_EQ(c->source[0], 0u);
    EXPECT_EQ(c->destination[0], 0u);
    EXPECT_EQ(c->waveform, wave_);
    EXPECT_EQ(c->spectrum, spectrum_);
  }
  // FinishStages is what clears firstFrame, so the checks above must come between the two calls.
  FinishStages(*p_);
  EXPECT_EQ(p_->effect.firstFrame, 0);
  EXPECT_EQ(p_->animation.firstFrame, 0);
}

TEST_F(FramePassTest, BuffersSwapEveryFrame) {
  FrameBuffer* first = p_->current;
  FrameBuffer* second = p_->previous;
  Frame();
  EXPECT_EQ(p_->current, second);
  EXPECT_EQ(p_->previous, first);
  Frame();
  EXPECT_EQ(p_->current, first);
  EXPECT_EQ(p_->previous, second);
}

TEST_F(FramePassTest, StatusTextIsShownButNotFedIntoTheNextFrame) {
  p_->settings.Effect_Id = -1;  // the next frame starts as a copy of this one
  Frame();
  ASSERT_EQ(presenter_.presented.size(), 1u);
  EXPECT_EQ(presenter_.presented[0], 0xFFFF00u);   // shown
  // After the pass, current still names the buffer that was just shown, so both markers can be
  // looked up in it.
  EXPECT_EQ(p_->current->at(10, 10), 0u);          // restored afterwards
  EXPECT_EQ(p_->current->at(300, 10), 0xFFFF00u);  // past x = 256 it stays
  EXPECT_EQ(presenter_.sizes[0], (std::pair<int, int>{640, 480}));
}

TEST_F(FramePassTest, AllLinesForFirst512FramesThenOnlySwitchedOn) {
  Settings& s = p_->settings;
  // With every switch off, any line still requested comes from the start-up period alone. Index
  // 511 is the 512th frame and the last to get all lines; index 512 still calls the presenter, but
  // with no lines.
  s.Show_Fps = s.Show_Res = s.Show_Animation = s.Show_Effect = s.Show_Help = 0;
  for (int i = 0; i < 513; ++i) Frame();
  ASSERT_EQ(presenter_.statusCalls.size(), 513u);
  EXPECT_EQ(presenter_.statusCalls[0], kStatusAll);
  EXPECT_EQ(presenter_.statusCalls[511], kStatusAll);
  EXPECT_EQ(presenter_.statusCalls[512], 0u);
  s.Show_Effect = 1;
  s.Show_Fps = 1;
  Frame();
  EXPECT_EQ(presenter_.statusCalls.back(), kStatusEffect | kStatusFps);
}

TEST_F(FramePassTest, ZeroWidthDoesNothing) {
  p_->width = 0;
  const RenderContext before = p_->effect;
  Pool().keep[5] = true;  // PoolBeginFrame would clear this
  const std::uint32_t pacing = p_->lastPacingMs;
  FrameBuffer* current = p_->current;
  Frame();
  EXPECT_TRUE(presenter_.presented.empty());
  EXPECT_TRUE(presenter_.statusCalls.empty());
  EXPECT_TRUE(Pool().keep[5]);
  EXPECT_EQ(p_->lastPacingMs, pacing);
  EXPECT_EQ(p_->current, current);
  EXPECT_EQ(p_->effect.firstFrame, before.firstFrame);
  EXPECT_EQ(p_->overlayCounter, 0u);
}

TEST_F(FramePassTest, SizesTheStagesCannotDrawAreNoPicture) {
  // Below the smallest window's picture the warps would divide by zero; negative sizes and
  // sizes past the 1024 x 768 buffers would reach outside them.
  struct Size {
    std::int32_t w, h;
    bool drawn;
  };
  // Both limits are probed from each side: 199 and 149 fail where 200 x 150 passes, and 1025 and
  // 769 fail where 1024 x 768 passes.
  const Size sizes[] = {{1, 480, false},     {640, 1, false},          {0, 0, false},
                        {-640, 480, false},  {640, -5, false},         {199, 480, false},
                        {640, 149, false},   {1025, 768, false},       {1024, 769, false},
                        {1280, 1024, false}, {2147483647, 480, false}, {200, 150, true},
                        {1024, 768, true}};
  p_->settings.Effect_Id = FindEffect("SmartEffect");
  for (const Size& size : sizes) {
    presenter_.presented.clear();
    presenter_.statusCalls.clear();
    p_->width = size.w;
    p_->height = size.h;
    FrameBuffer* current = p_->current;
    const std::uint32_t overlay = p_->overlayCounter;
    // The predicate and the pass must agree: a refused size presents nothing, swaps no buffers and
    // leaves the overlay counter alone.
    EXPECT_EQ(PictureSizeSupported(size.w, size.h), size.drawn) << size.w << "x" << size.h;
    Frame();
    EXPECT_EQ(presenter_.presented.size(), size.drawn ? 1u : 0u) << size.w << "x" << size.h;
    EXPECT_EQ(p_->current != current, size.drawn) << size.w << "x" << size.h;
    EXPECT_EQ(p_->overlayCounter - overlay, size.drawn ? 1u : 0u);
  }
}

TEST_F(FramePassTest, SoundValuesReachBothContexts) {
  for (int i = 0; i < 128; ++i) wave_[i] = 64;
  // The beat detector is shared state that outlives a pipeline, so it is reset to keep earlier
  // tests' sound history out of the beat result.
  Beats() = BeatDetector{};
  RunStages(*p_);
  EXPECT_EQ(p_->effect.soundLevel, 255.0f);
  EXPECT_EQ(p_->animation.soundLevel, 255.0f);
  EXPECT_EQ(p_->effect.beat, 1);
  EXPECT_EQ(p_->animation.beat, 1);
  FinishStages(*p_);
}

// These fields carry state from one frame to the next, so refilling the contexts for a frame must
// not reset them.
TEST_F(FramePassTest, WorkFieldsSurviveTheFramePass) {
  p_->animation.work[0].i = 1234;
  p_->effect.frameCount = 42;
  p_->effect.workSlot[1] = 9;
  Frame();
  EXPECT_EQ(p_->animation.work[0].i, 1234);
  EXPECT_EQ(p_->effect.frameCount, 42);
  EXPECT_EQ(p_->effect.workSlot[1], 9);
}

// One pacing scenario: the clock moves frameMs before each of three PaceFrame calls, and the delay
// goes from startDelay to expectedAfterThree.
struct PacingCase {
  const char* what;
  int cap;
  std::uint32_t frameMs;
  std::int32_t startDelay;
  std::int32_t expectedAfterThree;
};

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTest, SteersDelayByOnePerFrame) {
  const PacingCase& c = GetParam();
  SimulatedClock clock(100000, 0, 0);
  SetClock(&clock);
  auto p = std::make_unique<Pipeline>();
  p->settings.Frame_Rate = c.cap;
  // Matches the clock's start, so the first measured gap is frameMs and not the whole time since
  // zero.
  p->lastPacingMs = 100000;
  p->delayMs = c.startDelay;
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceMs(c.frameMs);
    PaceFrame(*p);
  }
  EXPECT_EQ(p->delayMs, c.expectedAfterThree) << c.what;
  // The pacing time is recorded even when there is no cap.
  EXPECT_EQ(p->lastPacingMs, clock.NowMs());
  SetClock(nullptr);
}

// A cap of 50 means a 20 ms period. Gaps of 19 ms give a rate of 52, so the delay grows from 4 to
// 7; gaps of 21 ms give 47, so it shrinks to 1. The period is also the ceiling, which stops 19 at
// 20 and pulls 500 down to 20 at once. Above 1000 the whole-millisecond period is 0, so no wait is
// left.
INSTANTIATE_TEST_SUITE_P(
    Caps, PacingTest,
    ::testing::Values(PacingCase{"no cap keeps zero", 0, 5, 7, 0},
                      PacingCase{"on target stays", 50, 20, 4, 4},
                      PacingCase{"too fast grows", 50, 19, 4, 7},
                      PacingCase{"too slow shrinks", 50, 21, 4, 1},
                      PacingCase{"never below zero", 50, 21, 1, 0},
                      PacingCase{"same millisecond leaves it", 50, 0, 4, 4},
                      PacingCase{"hand-edited cap of 20", 20, 40, 0, 3},
                      PacingCase{"negative cap is no cap", -5, 5, 7, 0},
                      PacingCase{"most negative cap is no cap", -2147483647 - 1, 5, 7, 0},
                      PacingCase{"never past one frame period", 50, 1, 19, 20},
                      PacingCase{"a delay past the period drops to it", 50, 19, 500, 20},
                      PacingCase{"cap above 1000 allows no wait", 2000, 0, 0, 0},
                      PacingCase{"cap above 1000 drops a wait", 5000, 1, 3, 0}),
    [](const ::testing::TestParamInfo<PacingCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "on target stays" becomes
      // "on_target_stays". Descriptions must stay distinct after this replacement, since test
      // names may not repeat.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Pacing, HostIgnoringTheWaitNeverPushesTheDelayPastOneFrame) {
  // 1500 frames 2 ms apart (the host does not wait), then a host that waits delayMs and
  // takes 1 ms per frame itself: the delay is at once what the cap needs.
  SimulatedClock clock(100000, 0, 0);
  SetClock(&clock);
  auto p = std::make_unique<Pipeline>();
  p->settings.Frame_Rate = 25;
  p->lastPacingMs = 100000;
  std::int32_t most = 0;
  for (int i = 0; i < 1500; ++i) {
    clock.AdvanceMs(2);
    PaceFrame(*p);
    // The peak is tracked as well as the final value, so a brief overshoot would also be caught.
    most = std::max(most, p->delayMs);
  }
  EXPECT_EQ(most, 40);
  EXPECT_EQ(p->delayMs, 40);
  int slowFrames = 0;
  for (int i = 0; i < 100; ++i) {
    // The first such frame takes 41 ms, a rate of 24, which counts as slow and lowers the delay to
    // 39. The next takes 40 ms, exactly 25, and the delay settles there.
    const std::uint32_t frameMs = std::uint32_t(p->delayMs) + 1;
    if (1000 / frameMs < 25) ++slowFrames;
    clock.AdvanceMs(frameMs);
    PaceFrame(*p);
  }
  EXPECT_LE(slowFrames, 1) << "the cap was undershot for long";
  EXPECT_GE(p->delayMs, 38);
  EXPECT_LE(p->delayMs, 40);
  SetClock(nullptr);
}

TEST(Pacing, FirstStepAfterLoadSeesHugeGapAndLowersDelay) {
  SimulatedClock clock(5000000, 0, 0);
  SetClock(&clock);
  auto p = std::make_unique<Pipeline>();
  p->settings.Frame_Rate = 25;
  // Starting at 3 tells a single step down from a drop straight to zero.
  p->delayMs = 3;
  PaceFrame(*p);  // last pacing time 0: rate 0, too slow
  EXPECT_EQ(p->delayMs, 2);
  SetClock(nullptr);
}

}  // namespace
}  // namespace tarvelo
