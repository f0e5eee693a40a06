/*
 * Checks the tables that map an index to an animation or effect, then the two Random entries that
 * choose from them. The table tests need no setup. The others run entries inside a Stage, which
 * supplies two pictures, sound data and the buffer pool. Tests of the Random entries also use a
 * simulated clock and a fixed seed, and they recognise a new pick by the firstFrame flag the entry
 * sets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "animations/animations.h"
#include "effects/effects.h"
#include "pipeline/catalogue.h"
#include "pipeline/clock.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"
#include "pipeline/random.h"

namespace tarvelo {
namespace {

TEST(Catalogue, CountsNamesAndOrder) {
  EXPECT_STREQ(AnimationName(0), "Random");
  EXPECT_STREQ(AnimationName(8), "Snow_Small");
  EXPECT_STREQ(AnimationName(63), "Plasma");
  EXPECT_STREQ(AnimationName(77), "Spectrum3DHeartSurface");
  EXPECT_STREQ(AnimationName(106), "VoyageBackward3DLine");
  EXPECT_STREQ(AnimationName(109), "Text_Max");
  EXPECT_STREQ(EffectName(0), "SmartEffect");
  EXPECT_STREQ(EffectName(1), "Random");
  EXPECT_STREQ(EffectName(28), "Smoke");
  EXPECT_STREQ(EffectName(31), "Plasma");
  EXPECT_STREQ(EffectName(42), "Water");
}

TEST(Catalogue, IndicesOutsideTheCatalogueHaveNoNameAndAreNotBuilt) {
  // The count itself is the first index past the end; 1 << 30 shows that far larger values are
  // refused as well.
  for (int i : {-1, kAnimationCount, 1 << 30}) {
    EXPECT_STREQ(AnimationName(i), "") << i;
    EXPECT_FALSE(AnimationBuilt(i)) << i;
  }
  for (int i : {-5, kEffectCount}) {
    EXPECT_STREQ(EffectName(i), "") << i;
    EXPECT_FALSE(EffectBuilt(i)) << i;
  }
  EXPECT_TRUE(AnimationBuilt(0));
  EXPECT_TRUE(EffectBuilt(1));
}

// A set drops duplicates, so a repeated name would leave it smaller than the catalogue.
TEST(Catalogue, NamesAreUniqueWithinEachCatalogue) {
  std::set<std::string> a, e;
  for (int i = 0; i < kAnimationCount; ++i) a.insert(AnimationName(i));
  for (int i = 0; i < kEffectCount; ++i) e.insert(EffectName(i));
  EXPECT_EQ(a.size(), std::size_t(kAnimationCount));
  EXPECT_EQ(e.size(), std::size_t(kEffectCount));
}

// The same name may stand in both catalogues at different indices. Smoke is effect 28 but no
// animation, so the animation lookup gives -1.
TEST(Catalogue, SharedNamesResolveInTheirOwnCatalogue) {
  EXPECT_EQ(FindAnimation("Plasma"), 63);
  EXPECT_EQ(FindEffect("Plasma"), 31);
  EXPECT_EQ(FindAnimation("Plasma3"), 65);
  EXPECT_EQ(FindEffect("Plasma3"), 33);
  EXPECT_EQ(FindAnimation("Smoke"), -1);
  EXPECT_EQ(FindEffect("plasma"), -1);  // names are exact
}

TEST(Catalogue, KindsAndFamilies) {
  // Effects 0 to 19 carry id 1000 and the rest 2000, so inserting an entry before index 20 shifts
  // this boundary.
  for (int i = 0; i < kEffectCount; ++i)
    EXPECT_EQ(kEffectCatalogue[i].id, i < 20 ? 1000 : 2000) << EffectName(i);
  EXPECT_STREQ(kAnimationCatalogue[2].family, "Bubble");
  EXPECT_STREQ(kAnimationCatalogue[8].family, "Snow");
  for (int i = 107; i < 110; ++i) EXPECT_EQ(kAnimationCatalogue[i].id, 3000);
}

// A full stage at the smallest picture size, so whatever entry a Random pick lands on can
// run in it.
struct Stage {
  FrameBuffer a, b;
  std::int8_t wave[2 * 576] = {};
  std::uint8_t spectrumBytes[2 * 576] = {};
  RenderContext ctx{};
  // The pool is shared, not owned by a Stage: it is reset here and freed in the destructor. Two
  // stages alive at once would disturb each other's buffers.
  Stage() {
    BuildTables();
    PoolReset();
    ctx.source = a.origin();
    ctx.destination = b.origin();
    ctx.clip = ClipRect{0, 0, 200, 150};
    ctx.pitch = kPitch;
    ctx.width = 200;
    ctx.height = 150;
    ctx.periodLength = 12000;
    ctx.borrowBuffer = &PoolBorrow;
    ctx.keepBuffer = &PoolKeep;
    ctx.clearBuffer = &PoolClear;
    ctx.waveform = wave;
    ctx.spectrum = spectrumBytes;
  }
  ~Stage() { PoolFree(); }
};

TEST(Catalogue, UnbuiltOrOutOfRangeEffectKeepsThePicture) {
  auto s = std::make_unique<Stage>();
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) s->a.at(x, y) = std::uint32_t(y * 1000 + x + 1);
  // Column 200 is the first one right of the clip; the last check expects it to stay 0 in the
  // destination.
  s->a.at(200, 0) = 0xDEAD;  // outside the clip
  ApplyEffect(kEffectCount, &s->ctx);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(s->b.at(x, y), s->a.at(x, y));
  EXPECT_EQ(s->b.at(200, 0), 0u);
}

// Resets the Random entries' shared state, so no test inherits a pick or a switch time from
// another.
class RandomEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RandomEntries() = RandomEntryState{};
    SetClock(&clock_);
    SeedRandom(99);
  }
  // The clock is a member of the fixture, so the global pointer to it must be dropped before the
  // fixture is destroyed.
  void TearDown() override { SetClock(nullptr); }
  SimulatedClock clock_{50000, 1000, 0};  // 1 ms per Advance
};

TEST_F(RandomEntryTest, AnimationPicksOneToOneHundredNineEveryTwelveSeconds) {
  Stage s;
  int picks = 0;
  std::uint32_t lastPick = 0;
  for (int ms = 0; ms <= 60000; ms += 50) {
    clock_.Set(50000 + std::uint32_t(ms));
    // Cleared before each call, so that a 1 afterwards can only mean a new pick.
    s.ctx.firstFrame = 0;
    const int before = RandomEntries().pickedAnimation;
    animations::RandomAnimation(&s.ctx);
    const bool picked = s.ctx.firstFrame == 1;
    if (picked) {
      ++picks;
      const int p = RandomEntries().pickedAnimation;
      EXPECT_GE(p, 1);
      EXPECT_LE(p, 109);
      if (picks > 1) {
        EXPECT_EQ(std::uint32_t(ms) - lastPick, 12050u);  // strictly more than 12 s
      }
      lastPick = std::uint32_t(ms);
    } else {
      EXPECT_EQ(RandomEntries().pickedAnimation, before);
    }
  }
  // A sixth pick would come at 60250, just after the loop ends.
  EXPECT_EQ(picks, 5);  // at 0, 12050, 24100, 36150, 48200
}

TEST_F(RandomEntryTest, EffectPicksTwoToFortyTwoEverySeventeenAndAHalfSeconds) {
  Stage s;
  std::set<int> seen;
  int picks = 0;
  // Each step is 1 ms longer than the interval, so all 41 calls must pick.
  for (int ms = 0; ms <= 17501 * 40; ms += 17501) {
    clock_.Set(50000 + std::uint32_t(ms));
    s.ctx.firstFrame = 0;
    effects::RandomEffect(&s.ctx);
    ASSERT_EQ(s.ctx.firstFrame, 1);
    const int p = RandomEntries().pickedEffect;
    // Indices 0 and 1, SmartEffect and Random itself, must not be chosen.
    ASSERT_GE(p, 2);
    ASSERT_LE(p, 42);
    seen.insert(p);
    ++picks;
  }
  EXPECT_GT(seen.size(), 10u);
  // At exactly 17500 ms no new pick.
  clock_.Set(50000 + 17501 * 40 + 17500);
  s.ctx.firstFrame = 0;
  effects::RandomEffect(&s.ctx);
  EXPECT_EQ(s.ctx.firstFrame, 0);
}

TEST_F(RandomEntryTest, SwitchTimeKeepsRunningWhileNotSelected) {
  Stage s;
  animations::RandomAnimation(&s.ctx);
  const int first = RandomEntries().pickedAnimation;
  // Away for 5 s: coming back continues with the same pick.
  clock_.Set(55000);
  s.ctx.firstFrame = 0;
  animations::RandomAnimation(&s.ctx);
  EXPECT_EQ(RandomEntries().pickedAnimation, first);
  EXPECT_EQ(s.ctx.firstFrame, 0);
  // Away for longer than 12 s since the pick: a new pick at once.
  clock_.Set(62001);
  // The flag is still 0 here, as checked above, and 12001 ms have passed since the pick at 50000.
  animations::RandomAnimation(&s.ctx);
  EXPECT_EQ(s.ctx.firstFrame, 1);
}

}  // namespace
}  // namespace tarvelo
