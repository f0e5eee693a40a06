/*
 * Runs the status text layout and its frame-rate meter on times chosen by the tests, so results
 * are exact. LayOutStatus takes line flags, the picture size with the animation and effect
 * numbers, a meter and a clock function, and fills a StatusTexts list whose strings and positions
 * are compared. TickFrameRate is also driven directly, with both clock readings passed in. A meter
 * carries its count and mark from frame to frame, so separate checks start with a fresh one.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipeline/catalogue.h"
#include "pipeline/frame_pass.h"
#include "ui/portable/status_text.h"

namespace tarvelo {
namespace {

// The clock is passed as a plain function pointer, which can't carry state, so its time lives in
// this global.
std::uint32_t gNow = 0;
std::uint32_t FakeNow() {
  return gNow;
}

TEST(StatusText, AllLinesInOrderAndPlace) {
  FrameRateMeter meter;
  StatusTexts t;
  gNow = 0;
  LayOutStatus(kStatusAll, {640, 480, 0, 0}, meter, &FakeNow, &t);
  // Rate, size, two name lines and ten help lines; the help lines span y = 66 to 210, nine gaps of
  // 16.
  ASSERT_EQ(t.count, 14);
  EXPECT_EQ(std::string(t.items[0].text), "0 fps");
  EXPECT_EQ(t.items[0].x, 100);
  EXPECT_EQ(t.items[0].y, 10);
  EXPECT_EQ(std::string(t.items[1].text), "640 x 480");
  EXPECT_EQ(t.items[1].x, 10);
  EXPECT_EQ(std::string(t.items[2].text), std::string("Animation : ") + AnimationName(0));
  EXPECT_EQ(t.items[2].y, 26);
  EXPECT_EQ(std::string(t.items[3].text), std::string("Effect : ") + EffectName(0));
  EXPECT_EQ(t.items[3].y, 42);
  EXPECT_EQ(std::string(t.items[4].text), "F1 : Show Help");
  EXPECT_EQ(t.items[4].y, 66);
  EXPECT_EQ(std::string(t.items[13].text), "Alt+Enter : Full Screen");
  EXPECT_EQ(t.items[13].y, 210);
  EXPECT_EQ(std::string(t.items[10].text), "Down Arrow : Next Animation");
  // The same as y + 16 <= kSaveBlock; the line at 210 needs 226.
  for (int i = 0; i < t.count; ++i) EXPECT_LT(t.items[i].y + 16, kSaveBlock + 1);
}

TEST(StatusText, ResolutionFormatsAndSelectedLines) {
  struct Case {
    int w, h;
    const char* want;
  };
  // The height takes at least three columns, so 24 gets an extra space in front.
  const Case cases[] = {{200, 150, "200 x 150"},
                        {999, 768, "999 x 768"},
                        {1024, 768, "1024 x 768"},
                        {320, 24, "320 x  24"}};
  for (const Case& c : cases) {
    FrameRateMeter meter;
    StatusTexts t;
    LayOutStatus(kStatusRes, {c.w, c.h, 0, 0}, meter, &FakeNow, &t);
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(std::string(t.items[0].text), c.want);
  }
  FrameRateMeter meter;
  StatusTexts t;
  // Lines keep their own order and places whichever flags are set: the animation line comes first,
  // still at y = 26 with nothing above it.
  LayOutStatus(kStatusEffect | kStatusAnimation, {640, 480, 3, 4}, meter, &FakeNow, &t);
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(t.items[0].y, 26);
  EXPECT_EQ(std::string(t.items[1].text), std::string("Effect : ") + EffectName(4));
  EXPECT_EQ(meter.count, 0u) << "the rate is counted only when its line is drawn";
  // The list is reused, so the layout has to reset the count of 2 left by the call above.
  LayOutStatus(0, {640, 480, 3, 4}, meter, &FakeNow, &t);
  EXPECT_EQ(t.count, 0);
}

TEST(StatusText, NamesOutsideTheCatalogueAreEmpty) {
  EXPECT_STREQ(StatusAnimationName(kAnimationCount), "");
  EXPECT_STREQ(StatusAnimationName(-1), "");
  EXPECT_STREQ(StatusEffectName(kEffectCount), "");
  EXPECT_STREQ(StatusEffectName(kEffectCount - 1), EffectName(kEffectCount - 1));
}

TEST(FrameRate, LastCompletedIntervalOfOverASecond) {
  FrameRateMeter m;
  // 40 frames 25 ms apart from t = 25: at t = 1000 the interval is exactly 1000, not over it.
  std::uint32_t t = 0;
  for (int i = 0; i < 40; ++i) {
    t += 25;
    TickFrameRate(m, t, t);
  }
  EXPECT_EQ(m.shown, 0u);
  EXPECT_EQ(m.count, 40u);
  t += 25;  // 1025: 41 frames over 1025 ms
  TickFrameRate(m, t, t + 1);
  // The frame that closes the interval counts too: 41000 / 1025 = 40.
  EXPECT_EQ(m.shown, 41u * 1000u / 1025u);
  EXPECT_EQ(m.markMs, t + 1) << "the mark is the second clock read";
  EXPECT_EQ(m.count, 0u);
  // Line off for 600 ms, then frames 25 ms apart (40 fps): the interval closes after 17
  // frames spanning 1024 ms, so the first rate shown after that is low.
  t += 600;
  // The mark is 1026 and t is 1625, so k = 16 falls at 2025, 999 ms after the mark, and k = 17 at
  // 2050, 1024 ms after it. 17000 / 1024 is cut to 16.
  for (int k = 1; k <= 16; ++k) TickFrameRate(m, t + 25 * k, t + 25 * k);
  EXPECT_EQ(m.shown, 40u) << "unchanged until the interval closes";
  TickFrameRate(m, t + 25 * 17, t + 25 * 17);
  EXPECT_EQ(m.shown, 17u * 1000u / 1024u);
  // Wrap-around of the millisecond clock.
  FrameRateMeter w;
  w.markMs = 0xFFFFFF00u;
  // Unsigned subtraction carries across the wrap: 0x400 - 0xFFFFFF00 = 0x500, or 1280 ms.
  TickFrameRate(w, 0x00000400u, 0x00000400u);
  EXPECT_EQ(w.shown, 1000u / 0x500u);
}

}  // namespace
}  // namespace tarvelo
