/*
 * Checks how the scratch pool hands out numbered frame-sized buffers. Borrowing takes the lowest
 * free slot, keeping a slot reserves it beyond the current frame, and ending and beginning a frame
 * releases the rest. Each test starts inside an open frame on a freshly reset global pool.
 */
#include <gtest/gtest.h>

#include "pipeline/scratch_pool.h"

namespace tarvelo {
namespace {

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PoolReset();
    PoolBeginFrame();
  }
  void TearDown() override {
    // The hook is global, so it is removed here in case a test ended before doing so itself.
    SetPoolAllocHook(nullptr);
    PoolFree();
  }
  static void NextFrame() {
    PoolEndFrame();
    PoolBeginFrame();
  }
};

TEST_F(PoolTest, TwoBorrowsInOneFrameGetDifferentSlotsInOrder) {
  std::int32_t a = -1, b = -1;
  std::uint32_t* pa = PoolBorrow(&a);
  std::uint32_t* pb = PoolBorrow(&b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_NE(pa, pb);
}

TEST_F(PoolTest, KeptSlotStaysReservedAndUnkeptSlotReturnsNextFrame) {
  std::int32_t a = -1, b = -1;
  PoolBorrow(&a);
  PoolBorrow(&b);
  // Only slot 0 is kept, so the next frame's first borrow skips it and gets slot 1.
  PoolKeep(a);
  NextFrame();
  std::int32_t c = -1;
  PoolBorrow(&c);
  EXPECT_EQ(c, 1);
}

TEST_F(PoolTest, NeverKeptSlotIsLostAtEndOfThatFrame) {
  std::int32_t a = -1;
  PoolBorrow(&a);
  NextFrame();
  std::int32_t b = -1;
  PoolBorrow(&b);
  EXPECT_EQ(b, a);
}

TEST_F(PoolTest, SwitchOverlapReservesOldSlotForOneFrame) {
  std::int32_t old = -1;
  PoolBorrow(&old);
  PoolKeep(old);
  NextFrame();
  // Frame of the switch: the old owner no longer keeps slot 0, yet it is still in use.
  std::int32_t fresh = -1;
  // Slot 0 was kept in the previous frame, which reserves it throughout this one. Since nobody
  // renews it here, it is free again one frame later.
  PoolBorrow(&fresh);
  PoolKeep(fresh);
  EXPECT_EQ(old, 0);
  EXPECT_EQ(fresh, 1);
  NextFrame();
  std::int32_t again = -1;
  PoolBorrow(&again);
  EXPECT_EQ(again, 0);
}

TEST_F(PoolTest, ClearZeroesTheGuardMarginToo) {
  std::int32_t slot = -1;
  std::uint32_t* p = PoolBorrow(&slot);
  ASSERT_NE(p, nullptr);
  p[-kPitch - 1] = 0xFFFFFFFFu;
  // The borrowed pointer addresses the visible origin inside a larger allocation, so the raw
  // buffer starts at a negative index. Clearing must reach both its ends.
  p[-std::ptrdiff_t(kOriginOffset)] = 0x123456u;  // raw pixel (0, 0)
  p[kRawPixels - kOriginOffset - 1] = 0x654321u;  // last raw pixel
  PoolClear(p);
  EXPECT_EQ(p[-kPitch - 1], 0u);
  EXPECT_EQ(p[-std::ptrdiff_t(kOriginOffset)], 0u);
  EXPECT_EQ(p[kRawPixels - kOriginOffset - 1], 0u);
}

TEST_F(PoolTest, BorrowWhenEverySlotIsTakenReturnsNullAndLeavesSlotAlone) {
  for (int i = 0; i < kPoolSlots; ++i) {
    std::int32_t s = -1;
    ASSERT_NE(PoolBorrow(&s), nullptr);
    EXPECT_EQ(s, i);
  }
  // The odd value shows that a failed borrow does not write the caller's slot variable.
  std::int32_t s = 77;
  EXPECT_EQ(PoolBorrow(&s), nullptr);
  EXPECT_EQ(s, 77);
}

TEST_F(PoolTest, FailedAllocationLeavesSlotFreeAndUnmarked) {
  std::int32_t a, b;
  PoolBorrow(&a);
  PoolBorrow(&b);
  SetPoolAllocHook([](int) { return false; });
  std::int32_t c = 55;
  EXPECT_EQ(PoolBorrow(&c), nullptr);
  EXPECT_EQ(c, 55);
  // A slot marked before its allocation failed would be lost; the retry below must get the same
  // slot 2.
  EXPECT_FALSE(Pool().inUse[2]);
  SetPoolAllocHook(nullptr);
  EXPECT_NE(PoolBorrow(&c), nullptr);
  EXPECT_EQ(c, 2);
}

TEST_F(PoolTest, BufferContentsSurviveBetweenBorrowings) {
  std::int32_t a, b, c;
  PoolBorrow(&a);
  PoolBorrow(&b);
  std::uint32_t* p = PoolBorrow(&c);
  ASSERT_EQ(c, 2);
  // Borrowing does not clear the buffer, so a borrower that needs black has to call PoolClear.
  p[100] = 0xABCDEFu;
  NextFrame();
  PoolBorrow(&a);
  PoolBorrow(&b);
  std::uint32_t* q = PoolBorrow(&c);
  EXPECT_EQ(q, p);
  EXPECT_EQ(q[100], 0xABCDEFu);
}

TEST_F(PoolTest, KeepReturnsSlotNumber) { EXPECT_EQ(PoolKeep(5), 5); }

}  // namespace
}  // namespace tarvelo
