/*
 * Carries a picture from one frame to the next. RunStages swaps the two buffers, so last frame's
 * picture becomes the source, measures the sound once for both contexts, then runs the effect and
 * the animation. WindowedFramePass adds status lines, pacing and presentation, and closes with
 * FinishStages. StartRun must come first, since it supplies the buffers, tables and fresh
 * contexts.
 */
#include "pipeline/frame_pass.h"

#include <cstring>
#include <utility>

#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/sound_analysis.h"

namespace tarvelo {
namespace {

void FillFrameFields(Pipeline& p, RenderContext& c) {
  c.clip = ClipRect{0, 0, p.width, p.height};
  c.pitch = kPitch;
  c.periodPhase = 0.0f;
  c.periodLength = kPeriodLength;
  c.width = p.width;
  c.height = p.height;
  c.borrowBuffer = &PoolBorrow;
  c.keepBuffer = &PoolKeep;
  c.clearBuffer = &PoolClear;
}

void CopyBlock(std::uint32_t* dst, int dstPitch, const std::uint32_t* src, int srcPitch) {
  for (int y = 0; y < kSaveBlock; ++y)
    std::memcpy(dst + y * dstPitch, src + y * srcPitch, kSaveBlock * sizeof(std::uint32_t));
}

}  // namespace

void ResetContexts(Pipeline& p) {
  p.effect = RenderContext{};
  p.animation = RenderContext{};
  RestartBoth(p);
}

bool RunStages(Pipeline& p) {
  // A refused size returns before the pool and the buffers are touched, so the caller skips
  // FinishStages too.
  if (!PictureSizeSupported(p.width, p.height)) return false;
  PoolBeginFrame();
  FillFrameFields(p, p.effect);
  FillFrameFields(p, p.animation);
  std::swap(p.current, p.previous);
  for (RenderContext* c : {&p.effect, &p.animation}) {
    c->source = p.previous->origin();
    c->destination = p.current->origin();
  }
  const int level = SoundLevel(p.waveform);
  const int beat = BeatFlag(0.3f, float(level));
  for (RenderContext* c : {&p.effect, &p.animation}) {
    c->soundLevel = float(level);
    c->beat = beat;
    c->waveform = p.waveform;
    c->spectrum = p.spectrum;
  }
  // The effect goes first because it can fill the whole clip rectangle, which would wipe out an
  // animation already drawn.
  ApplyEffect(p.settings.Effect_Id, &p.effect);
  DrawAnimation(p.settings.Animation_Id, &p.animation);
  return true;
}

unsigned NextStatusLines(Pipeline& p) {
  const std::uint32_t n = p.overlayCounter++;
  if (n < kOverlayAllLinesFrames) return kStatusAll;
  return ChosenStatusLines(p.settings);
}

unsigned ChosenStatusLines(const Settings& s) {
  unsigned lines = 0;
  if (s.Show_Fps) lines |= kStatusFps;
  if (s.Show_Res) lines |= kStatusRes;
  if (s.Show_Animation) lines |= kStatusAnimation;
  if (s.Show_Effect) lines |= kStatusEffect;
  if (s.Show_Help) lines |= kStatusHelp;
  return lines;
}

// Steers the wait in 1 ms steps. With a cap of 30, a 20 ms frame measures 1000 / 20 = 50, so
// delayMs grows by 1, up to 1000 / 30 = 33; a 33 ms frame measures 30 and leaves it alone.
void PaceFrame(Pipeline& p) {
  const std::uint32_t dt = ClockNow() - p.lastPacingMs;
  // Dividing by a zero dt would fail, so the wait stays as it was.
  if (dt == 0) {
    p.lastPacingMs = ClockNow();
    return;
  }
  const std::uint32_t rate = 1000u / dt;
  const std::int32_t cap = p.settings.Frame_Rate;
  if (cap <= 0) {
    // 0 is no cap; a negative cap from a hand-edited file means nothing better.
    p.delayMs = 0;
  } else if (std::int64_t(cap) > std::int64_t(rate)) {
    p.delayMs = p.delayMs > 0 ? p.delayMs - 1 : 0;
  } else if (std::int64_t(cap) < std::int64_t(rate)) {
    p.delayMs += 1;
  }
  // A host that does not wait as asked keeps the measured rate high for ever; waiting longer
  // than one frame period of the cap can never be right, and a wait grown past it would
  // take as many frames to shrink back once the host does wait.
  if (cap > 0 && p.delayMs > 1000 / cap) p.delayMs = 1000 / cap;
  p.lastPacingMs = ClockNow();
}

void FinishStages(Pipeline& p) {
  p.effect.firstFrame = 0;
  p.animation.firstFrame = 0;
  PoolEndFrame();
}

void WindowedFramePass(Pipeline& p, Presenter& presenter) {
  if (!RunStages(p)) return;
  std::uint32_t* block = p.current->origin();
  // Sets the top-left block aside before text goes over it; the copy back at the end keeps that
  // text out of the next frame's source.
  CopyBlock(p.saveArea, kSaveBlock, block, kPitch);
  presenter.DrawStatusLines(*p.current, NextStatusLines(p));
  PaceFrame(p);
  presenter.Present(*p.current, p.width, p.height);
  FinishStages(p);
  CopyBlock(block, kPitch, p.saveArea, kSaveBlock);
}

}  // namespace tarvelo

#include "pipeline/random.h"
#include "pipeline/tables.h"

namespace tarvelo {

void StartRun(Pipeline& p, FrameBuffer* a, FrameBuffer* b) {
  p.current = a;
  p.previous = b;
  p.width = p.settings.Window_Screen_width;
  p.height = p.settings.Window_Screen_height;
  BuildTables();
  PoolReset();
  ResetContexts(p);
  ReseedFromCalendar();
  StartFamilies();
}

// The frame buffers are not freed here; only the pointers to them are dropped.
void EndRun(Pipeline& p) {
  PoolFree();
  StopFamilies();
  p.current = p.previous = nullptr;
}

}  // namespace tarvelo
