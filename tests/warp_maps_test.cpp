#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/kernel_dispatch.h"
#include "effects/warp_map.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/portable_math.h"
#include "pipeline/random.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

constexpr WarpEntry kUnwritten = 0x7777;  // no builder ever stores this (above 16 * 1024)

// A map of its own (not from the pool) for one frame size, filled with kUnwritten.
struct TestMap {
  int w, h;
  std::vector<WarpEntry> e;
  TestMap(int width, int height)
      : w(width), h(height), e(std::size_t(2) * kPitch * height, kUnwritten) {}
  WarpEntry* data() { return e.data(); }
  WarpEntry X(int x, int y) const { return e[std::size_t(y) * kPitch + x]; }
  WarpEntry Y(int x, int y) const {
    return e[std::size_t(kPitch) * h + std::size_t(y) * kPitch + x];
  }
};

// Steps the shared generator's recurrence from `from` until it reaches the current state.
int DrawsSince(std::uint32_t from) {
  int n = 0;
  while (from != Rng().state && n < 1000000) {
    from = from * 214013u + 2531011u;
    ++n;
  }
  return n;
}

class WarpMapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildTables(); }
  void SetUp() override {
    PoolReset();
    PoolBeginFrame();
    ctx_.borrowBuffer = &PoolBorrow;
    ctx_.keepBuffer = &PoolKeep;
    ctx_.clearBuffer = &PoolClear;
    ctx_.pitch = kPitch;
  }
  void TearDown() override {
    SetPoolAllocHook(nullptr);
    PoolFree();
  }
  void SetParams(std::initializer_list<int> p) {
    int i = 0;
    for (int v : p) st_.param(i++) = v;
    for (; i < kWarpParams; ++i) st_.param(i) = 0;
  }
  void Build(int k, TestMap& m, int rowStart, int rowEnd, int reset) {
    st_.resetFlag() = reset;
    kWarpBuilders[k](m.data(), kPitch, m.w, m.h, rowStart, rowEnd, st_);
  }

  RenderContext ctx_{};
  WarpState st_{&ctx_};
};

const char* const kBuilderNames[kWarpBuilderCount] = {
    "WhiteHoles", "BlackHoles",   "Tornado",       "Rotation1",    "NewWave",
    "Ball",       "CD",           "Dish",          "Flower",       "Dandy",
    "Stretch",    "StretchSmoke", "StretchFlower", "MagicStretch", "RotoMirror",
    "Butterfly",  "Vandu",        "Plimo"};

TEST(WarpEntryTest, ValidityBoundaryAndInvalidMarker) {
  const int w = 200, h = 150;
  struct Case {
    std::int32_t sx, sy;
    bool valid;
  } const cases[] = {
      {0, 0, true},
      {16 * w - 17, 16 * h - 17, true},
      {16 * w - 16, 0, false},
      {0, 16 * h - 16, false},
      {-1, 5, false},
      {5, -1, false},
      {-16, -16, false},
      {70000, 5, false},  // would look valid if only its low 16 bits were tested
  };
  for (const Case& c : cases) {
    WarpEntry map[2] = {kUnwritten, kUnwritten};
    StoreWarpEntry(map, 1, 0, c.sx, c.sy, w, h);
    SCOPED_TRACE(std::to_string(c.sx) + "," + std::to_string(c.sy));
    if (c.valid) {
      EXPECT_EQ(map[0], c.sx);
      EXPECT_EQ(map[1], c.sy);
    } else {
      EXPECT_EQ(map[0], WarpInvalid);
      EXPECT_EQ(map[1], WarpInvalid);
    }
  }
}

TEST_F(WarpMapTest, Rotation1WithZeroTurnIsIdentityInAllLaws) {
  for (int p0 : {256, 768}) {  // p0 % 512 == 256: m = 0
    for (int law = 0; law < 4; ++law) {
      for (auto [w, h] : {std::pair{200, 150}, std::pair{641, 479}}) {
        SCOPED_TRACE("law " + std::to_string(law) + " size " + std::to_string(w));
        SetParams({p0, law});
        TestMap m(w, h);
        Build(3, m, 0, h, 0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // The last column and row fetch at 16 w - 16 (16 h - 16): one pixel too far for
            // the taps to the right and below, so they are invalid.
            const bool edge = x == w - 1 || y == h - 1;
            ASSERT_EQ(m.X(x, y), edge ? WarpInvalid : 16 * x) << x << "," << y;
            ASSERT_EQ(m.Y(x, y), edge ? WarpInvalid : 16 * y) << x << "," << y;
          }
      }
    }
  }
}

TEST_F(WarpMapTest, StatedEdgeCases) {
  struct Case {
    const char* what;
    int k;
    std::initializer_list<int> params;
    int w, h, x, y;
    WarpEntry sx, sy;
  } const cases[] = {
      {"Dandy centre maps to itself", 9, {}, 641, 479, 320, 239, 16 * 320, 16 * 239},
      {"Dandy one to the right", 9, {}, 640, 480, 321, 240, 16384 / 1001 + 16 * 320, 16 * 240},
      {"MagicStretch law 1 at dx = +10", 13, {1}, 640, 480, 330, 240, 162 + 16 * 320, 16 * 240},
      {"MagicStretch law 1 at dx = -10", 13, {5}, 640, 480, 310, 240, 162 + 16 * 320, 16 * 240},
      {"MagicStretch law 2 at dy = -10", 13, {2}, 640, 480, 320, 230, 16 * 320, 157 + 16 * 240},
      {"MagicStretch law 0 at dx = 100", 13, {0}, 640, 480, 420, 240, 1422 + 16 * 320, 16 * 240},
      // |dx| = 512 exists only in the leftmost column at width 1024: the profile's rule
      // carried on gives 8320 (law 1, outside the frame) and 8064 (law 2).
      {"MagicStretch law 1 at dx = -512", 13, {1}, 1024, 768, 0, 384, WarpInvalid, WarpInvalid},
      {"MagicStretch law 2 at dx = -512", 13, {2}, 1024, 768, 0, 384, 8064 + 16 * 512, 16 * 384},
      // A frame under 132 rows with R = -1 would divide by zero; R is kept at 2, so G = 65536
      // and F = 4 + 16 * 255 one pixel right of the centre.
      {"Ball radius kept at 2", 5, {13, 1, 64}, 200, 100, 101, 50, 4084 / 256 + 16 * 100, 16 * 50},
      {"Stretch centre", 10, {0, 64}, 640, 480, 320, 240, 16 * 320 + 1, 16 * 240 + 1},
      {"Flower centre", 8, {0, 0}, 640, 480, 320, 240, 16 * 320, 16 * 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetParams(c.params);
    TestMap m(c.w, c.h);
    Build(c.k, m, 0, c.h, 1);
    EXPECT_EQ(m.X(c.x, c.y), c.sx);
    EXPECT_EQ(m.Y(c.x, c.y), c.sy);
  }
}

TEST_F(WarpMapTest, MagicStretchIsMirrorSymmetric) {
  for (int law = 0; law < 4; ++law) {
    SetParams({law});
    TestMap m(640, 480);
    Build(13, m, 0, 480, 0);
    for (int d = 1; d < 240; d += 7) {
      EXPECT_EQ(m.X(320 + d, 100), m.X(320 - d, 100)) << law << " " << d;
      EXPECT_EQ(m.Y(100, 240 + d), m.Y(100, 240 - d)) << law << " " << d;
    }
  }
}

TEST(HoleFamilyTest, TableSizesAndPushShift) {
  struct Case {
    int member, w, h, size;
  } const sizes[] = {{0, 640, 480, 40000},
                     {1, 640, 480, 80000},
                     {2, 640, 480, 10000},
                     {1, 1024, 768, kHoleTableMax},
                     {0, 200, 150, 3906}};
  for (const Case& c : sizes) EXPECT_EQ(HoleTableSize(c.member, c.w, c.h), c.size) << c.member;
  struct Shift {
    int w, h, k;
  } const shifts[] = {{640, 480, 16}, {800, 600, 17}, {1024, 768, 18}, {200, 150, 12}};
  for (const Shift& s : shifts) EXPECT_EQ(HolePushShift(s.w, s.h), s.k) << s.w;
}

// Every builder whose rows do not depend on the call gives the same map built in bands of
// 24 rows (the last band running past the bottom) as in one call, writes only the columns
// of the picture, and stores either a valid source or WarpInvalid in both planes.
TEST_F(WarpMapTest, BandedBuildEqualsWholeBuild) {
  for (auto [w, h] : {std::pair{641, 479}, std::pair{1024, 768}}) {
    for (int k = 0; k < kWarpBuilderCount; ++k) {
      if (k == 11) continue;  // StretchSmoke draws new jitter per call
      SCOPED_TRACE(std::string(kBuilderNames[k]) + " at " + std::to_string(w));
      SeedRandom(1000u + unsigned(k));
      for (int i = 0; i < kWarpParams; ++i) st_.param(i) = RandomDraw();
      TestMap whole(w, h), banded(w, h);
      Build(k, whole, 0, h, 1);  // the table users make their table here
      for (int r = 0; r <= h; r += 24) Build(k, banded, r, r + 24, 0);
      Build(k, banded, h + 1, h + 25, 0);  // past the bottom: writes nothing
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < kPitch; ++x) {
          const WarpEntry sx = banded.X(x, y), sy = banded.Y(x, y);
          ASSERT_EQ(sx, whole.X(x, y)) << x << "," << y;
          ASSERT_EQ(sy, whole.Y(x, y)) << x << "," << y;
          if (x >= w) {
            ASSERT_EQ(sx, kUnwritten);
            ASSERT_EQ(sy, kUnwritten);
            continue;
          }
          const bool invalid = sx == WarpInvalid && sy == WarpInvalid;
          const bool valid = sx >= 0 && sx < 16 * w - 16 && sy >= 0 && sy < 16 * h - 16;
          ASSERT_TRUE(invalid || valid) << x << "," << y << ": " << sx << "," << sy;
        }
      }
    }
  }
}

// The hole builders' vector paths (128-bit and, where the processor has them, 256-bit)
// against the plain per-pixel one: the same entries, valid or not, for the three members at
// sizes whose widths leave every remainder of four and several of eight, with parameters at
// their extremes and drawn at random.
TEST_F(WarpMapTest, HoleVectorPathMatchesThePlainOne) {
  const int savedPath = WarpMaps().vectorPath;
  SeedRandom(77);
  std::vector<std::vector<int>> params = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767},
      // At width 98 this puts the first hole's centre on the first column the 128-bit
      // loop leaves to the plain one.
      {48, 48, 48, 48, 48, 48, 48, 48, 48, 48}};
  // Both kinds of entry must come up for the comparison to mean anything.
  std::size_t valid = 0, invalid = 0, other = 0;
  for (int n = 0; n < 3; ++n) {
    std::vector<int> p;
    for (int i = 0; i < kWarpParams; ++i) p.push_back(RandomDraw());
    params.push_back(p);
  }
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{641, 479}, std::pair{203, 150},
                      std::pair{98, 31}, std::pair{12, 10}}) {
    for (int k = 0; k < 3; ++k) {
      for (const std::vector<int>& p : params) {
        SCOPED_TRACE(std::string(kBuilderNames[k]) + " at " + std::to_string(w) + " p0 " +
                     std::to_string(p[0]));
        for (int i = 0; i < kWarpParams; ++i) st_.param(i) = p[std::size_t(i)];
        TestMap plain(w, h);
        WarpMaps().vectorPath = 0;
        Build(k, plain, 0, h, 0);
        for (int path : {1, 2}) {
          TestMap vector(w, h);
          WarpMaps().vectorPath = path;
          for (int r = 0; r < h; r += 24) Build(k, vector, r, r + 24, 0);
          EXPECT_TRUE(plain.e == vector.e) << "path " << path;
        }
        for (WarpEntry e : plain.e)
          ++(e == WarpInvalid ? invalid : e == kUnwritten ? other : valid);
      }
    }
  }
  WarpMaps().vectorPath = savedPath;
  EXPECT_GT(valid, 0u);
  EXPECT_GT(invalid, 0u);
}

TEST_F(WarpMapTest, BuildersDrawOnlyWhatTheyAreDueToDraw) {
  const int w = 320, h = 200;
  struct Case {
    int k, rowStart, rowEnd, reset, draws;
  } const cases[] = {
      {11, 0, 24, 0, 1024 + 24},
      {11, 190, 214, 0, 1024 + 10},
      {11, 0, 200, 1, 1024 + 200},
      {11, 201, 225, 0, 0},  // starts past the bottom: returns at once
      {12, 0, 24, 1, 2},
      {12, 24, 48, 0, 0},
      {8, 0, 24, 1, 0},
      {16, 0, 24, 1, 0},
      {0, 0, 200, 0, 0},
      {3, 0, 200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("builder " + std::to_string(c.k) + " rows " + std::to_string(c.rowStart));
    SetParams({1234, 567, 89});
    TestMap m(w, h);
    if (c.k == 12 && c.reset == 0) Build(c.k, m, 0, 24, 1);  // a table to build from
    SeedRandom(42);
    Build(c.k, m, c.rowStart, c.rowEnd, c.reset);
    EXPECT_EQ(DrawsSince(42), c.draws);
  }
}

TEST_F(WarpMapTest, SelectWarpMapTakesTenDrawsInOrder) {
  WarpMaps().current = nullptr;
  for (int k : {0, 17, 8}) {
    SeedRandom(7u + unsigned(k));
    const RandomGenerator before = Rng();
    SelectWarpMap(st_, k);
    const RandomGenerator after = Rng();
    EXPECT_EQ(WarpMaps().current, kWarpBuilders[k]);
    Rng() = before;
    for (int i = 0; i < kWarpParams; ++i) EXPECT_EQ(st_.param(i), RandomDraw()) << i;
    EXPECT_EQ(Rng().state, after.state);
  }
  for (int k : {-1, 18}) {
    SeedRandom(5);
    SelectWarpMap(st_, k);
    EXPECT_EQ(WarpMaps().current, kWarpBuilders[8]) << k;
    EXPECT_EQ(DrawsSince(5), kWarpParams);
  }
}

// The jitter changes from call to call but never moves a source by more than half the
// jitter range from where Stretch with the same parameters puts it.
TEST_F(WarpMapTest, StretchSmokeJittersAroundStretch) {
  const int w = 400, h = 300;
  SetParams({77, 70, 27});  // jm = 31: jitter -15..15
  TestMap plain(w, h), smoke1(w, h), smoke2(w, h);
  Build(10, plain, 0, h, 0);
  SeedRandom(3);
  Build(11, smoke1, 0, h, 0);
  Build(11, smoke2, 0, h, 0);
  int differ = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      if (plain.X(x, y) == WarpInvalid || smoke1.X(x, y) == WarpInvalid) continue;
      ASSERT_LE(std::abs(smoke1.X(x, y) - plain.X(x, y)), 15);
      ASSERT_LE(std::abs(smoke1.Y(x, y) - plain.Y(x, y)), 15);
      differ += smoke1.X(x, y) != smoke2.X(x, y);
    }
  EXPECT_GT(differ, w * h / 2);
}

// StretchSmoke's rows, built by the vector loop after the row counters are drawn, against the
// pixel-by-pixel rule drawing after each row: the same entries for whole maps and bands, and
// the generator left in the same state.
TEST_F(WarpMapTest, StretchSmokeMatchesThePixelByPixelRule) {
  auto W = [](std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); };
  const std::pair<int, int> sizes[] = {{200, 150}, {641, 479}, {1024, 768}};
  for (const bool narrow : {false, true})
    for (const auto& [w, h] : sizes)
      for (const auto& [r0, r1] : {std::pair{0, h}, std::pair{24, 48}, std::pair{h - 5, h + 20}}) {
        NarrowVectorsForced() = narrow;
        SCOPED_TRACE(std::to_string(w) + " rows " + std::to_string(r0) + (narrow ? " n" : " w"));
        SetParams({201, 33, 90});
        TestMap m(w, h);
        SeedRandom(77);
        Build(11, m, r0, r1, 0);
        const std::uint32_t after = Rng().state;
        SeedRandom(77);
        const std::int32_t kk = (201 & 255) + 4, jm = (90 & 127) + 4;
        const int theta = ((33 & 127) - 64) & 8191, cx = w >> 1, cy = h >> 1;
        std::int32_t jitter[1024];
        for (std::int32_t& j : jitter) j = RandomDraw() % jm - jm / 2;
        std::uint32_t n = 0;
        for (int y = r0; y < std::min(r1, h); ++y) {
          for (int x = 0; x < w; ++x) {
            const std::int32_t dx = x - cx, dy = y - cy;
            const std::int32_t f = W(260000 - (W(std::int64_t(dx * dx + dy * dy) * kk) >> 8));
            const std::int32_t u = W(std::int64_t(f) * dx) >> 14, v = W(std::int64_t(f) * dy) >> 14;
            const std::int32_t c = gTables.cosine[theta], sn = gTables.sine[theta];
            std::int32_t sx =
                (W(std::int64_t(u) * c + std::int64_t(v) * sn) >> 15) + 16 * (w / 2) + 1;
            std::int32_t sy =
                (W(std::int64_t(v) * c - std::int64_t(u) * sn) >> 15) + 16 * (h / 2) + 1;
            sx += jitter[n++ & 1023];
            sy += jitter[n++ & 1023];
            const bool ok = sx >= 0 && sx < 16 * w - 16 && sy >= 0 && sy < 16 * h - 16;
            ASSERT_EQ(m.X(x, y), ok ? WarpEntry(sx) : WarpInvalid) << x << "," << y;
            ASSERT_EQ(m.Y(x, y), ok ? WarpEntry(sy) : WarpInvalid) << x << "," << y;
          }
          n += std::uint32_t(RandomDraw());
        }
        EXPECT_EQ(Rng().state, after);
      }
  NarrowVectorsForced() = false;
}

TEST_F(WarpMapTest, TableUsersKeepTheirTableEvenWhenNoRowsAreLeft) {
  for (int k : {8, 12, 16}) {
    SCOPED_TRACE(kBuilderNames[k]);
    SetParams({100, 200, 300});
    TestMap m(320, 200);
    Build(k, m, 0, 200, 1);
    ASSERT_NE(st_.auxTable(), nullptr);
    const int slot = st_.auxSlot();
    PoolEndFrame();
    PoolBeginFrame();
    Build(k, m, 224, 248, 0);  // map complete
    EXPECT_TRUE(Pool().keep[slot]);
    PoolEndFrame();
    PoolBeginFrame();
    EXPECT_TRUE(Pool().inUse[slot]);
    Pool().inUse[slot] = false;
  }
}

TEST_F(WarpMapTest, FlowerAngleTableStaysInTheSineTable) {
  SetParams({0, 15});  // 23 petals
  TestMap m(641, 479);
  Build(8, m, 0, 479, 1);
  const WarpEntry* aux = st_.auxTable();
  ASSERT_NE(aux, nullptr);
  int lo = 8191, hi = 0;
  for (int y = 0; y < 479; ++y)
    for (int x = 0; x < 641; ++x) {
      const int a = aux[y * kPitch + x];
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 8191);
  EXPECT_LT(lo, 100);  // 23 petals sweep the whole table many times
  EXPECT_GT(hi, 8000);
}

// A driver's first frame builds one map whole and starts the next with the same parameters:
// within a reuse scope the second table is a copy of the first, and the same as a fresh one;
// different parameters or no scope compute it afresh.
TEST_F(WarpMapTest, SecondTableOfAFrameIsTheSameAsAFreshOne) {
  auto tableOf = [&](int petalsParam, bool scoped, int times) {
    std::vector<WarpEntry> out;
    const AuxTableReuse* reuse = scoped ? new AuxTableReuse : nullptr;
    for (int i = 0; i < times; ++i) {
      SetParams({0, petalsParam});
      TestMap m(333, 201);
      Build(8, m, 0, 201, 1);
    }
    const WarpEntry* aux = st_.auxTable();
    for (int y = 0; y < 201; ++y)
      for (int x = 0; x < 333; ++x) out.push_back(aux[y * kPitch + x]);
    delete reuse;
    return out;
  };
  for (int petalsParam : {3, 14}) {
    SCOPED_TRACE(petalsParam);
    const std::vector<WarpEntry> fresh = tableOf(petalsParam, false, 1);
    for (int y = 0; y < 201; y += 50)
      for (int x = 0; x < 333; x += 60)
        ASSERT_EQ(fresh[std::size_t(y) * 333 + x],
                  FlowerAngle(x - 166, y - 100, petalsParam % 16 + 8));
    PoolEndFrame();
    PoolBeginFrame();
    EXPECT_EQ(tableOf(petalsParam, true, 2), fresh);
    PoolEndFrame();
    PoolBeginFrame();
  }
  // Another petal count in the same scope: computed, not copied.
  {
    const AuxTableReuse reuse;
    SetParams({0, 3});
    TestMap m(333, 201);
    Build(8, m, 0, 201, 1);
    SetParams({0, 4});
    Build(8, m, 0, 201, 1);
    EXPECT_EQ(st_.auxTable()[100 * kPitch + 300], FlowerAngle(300 - 166, 0, 12));
    EXPECT_NE(FlowerAngle(300 - 166, 0, 12), FlowerAngle(300 - 166, 0, 11));
  }
}

// The three tables are filled from fast angles of the offsets right of the centre, mirrored
// to the left, with the library formula deciding only near whole numbers: every entry, at
// even and odd sizes up to the largest frame and for several petal counts and amplitudes,
// against the formula itself computed entry by entry.
TEST_F(WarpMapTest, MirroredTablesMatchTheirFormula) {
  struct Case {
    int w, h;
    std::uint32_t seed;  // draws StretchFlower's amplitude and petal count
    int petalsParam;     // Flower's petals - 8
  };
  const Case cases[] = {{320, 201, 12345, 13}, {333, 201, 777, 0}, {200, 150, 4242, 15},
                        {641, 200, 3, 2},      {641, 479, 99, 7},  {1024, 768, 31337, 15},
                        {1024, 768, 5, 0},     {1, 1, 8, 3},       {2, 3, 9, 4}};
  // The angle rows are kept from one table to the next while the width stays: the cases
  // change the width, keep it, and keep it while the height grows.
  // Both builds of the kernels: the 256-bit one (where the processor has it) and the
  // 128-bit one that the 32-bit plug-in runs.
  for (const bool narrow : {false, true})
    for (const Case& c : cases) {
      NarrowVectorsForced() = narrow;
      const int w = c.w, h = c.h, cx = w >> 1, cy = h >> 1;
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (narrow ? " narrow" : " wide"));
      SetParams({100, 200, 300});
      TestMap m(w, h);
      Build(16, m, 0, h, 1);  // Vandu
      const WarpEntry* vandu = st_.auxTable();
      ASSERT_NE(vandu, nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(vandu[y * kPitch + x],
                    WarpEntry(std::int32_t(math::Atan2(double(x - cx), double(y - cy)) * 8192.0)))
              << x << "," << y;

      SeedRandom(c.seed);
      const double amplitude = RandomDraw() % 8192 + 4096;
      const double petals = RandomDraw() % 32 + 8;
      SeedRandom(c.seed);
      TestMap m2(w, h);
      Build(12, m2, 0, h, 1);  // StretchFlower
      const WarpEntry* flower = st_.auxTable();
      ASSERT_NE(flower, nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(
              flower[y * kPitch + x],
              WarpEntry(std::int32_t(
                  math::Sin(petals * math::Atan2(double(x - cx), double(y - cy))) * amplitude)))
              << x << "," << y;

      SetParams({0, c.petalsParam});
      TestMap m3(w, h);
      Build(8, m3, 0, h, 1);  // Flower
      const WarpEntry* angle = st_.auxTable();
      ASSERT_NE(angle, nullptr);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(angle[y * kPitch + x], FlowerAnglePrecise(x - cx, y - cy, c.petalsParam + 8))
              << x << "," << y;
      PoolEndFrame();
      PoolBeginFrame();
    }
  NarrowVectorsForced() = false;
}

// Straight from the formulas, one pixel at a time, with 64-bit products reduced to 32 bits
// where the builders let them wrap: the sources of the builders whose loops are arranged for
// vectors (Rotation1 by law, Dandy's quotients in doubles, CD's and Dish's square roots from
// a grown table).
struct PlainSource {
  static std::int32_t W(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }
  static std::int32_t Sqr(std::int32_t i) { return std::int32_t(std::sqrt(double(i)) * 1024.0); }
  static std::int32_t S(int i) { return gTables.sine[i]; }
  static std::int32_t C(int i) { return gTables.cosine[i]; }
  static void Of(int k, const std::int32_t* p, int w, int h, int x, int y, std::int32_t* sx,
                 std::int32_t* sy) {
    const int cx = w >> 1, cy = h >> 1, dx = x - cx, dy = y - cy;
    switch (k) {
      case 3: {  // Rotation1
        const std::int32_t m = p[0] % 512 - 256, q = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        const std::int32_t laws[4] = {(m * 10000) / ((q >> 4) + 128), ((q >> 9) + 8) * m, 8 * m,
                                      (C((q >> 2) & 8191) * m) >> 10};
        const int i = int((std::uint32_t(laws[p[1] % 4]) & 0xFFFF) >> 3);
        const std::int32_t u = 2 * x - w, v = 2 * y - h;
        *sx = ((u * C(i) + v * S(i)) >> 12) + 8 * w;
        *sy = ((v * C(i) - u * S(i)) >> 12) + 8 * h;
        return;
      }
      case 6: {  // CD
        const std::int32_t f = (p[0] % 8192 + 5000) / (w + h);
        const int s1 = w + h > 1200 ? 4 : 3, s2 = w + h > 1200 ? 4 : 5;
        const int ph = W(std::int64_t(Sqr((dx * dx + dy * dy) >> s1) >> s2) * f) & 8191;
        const std::int32_t g = std::abs(C(ph) + 16);
        *sx = W(16 * x - (W(std::int64_t(g) * dx) >> 13));
        *sy = W(16 * y - (W(std::int64_t(g) * dy) >> 13));
        return;
      }
      case 7: {  // Dish
        const std::int32_t f = ((p[0] % 512 + 700) * 1024) / (w + h);
        const std::int32_t ph = W(std::int64_t(Sqr((dx * dx + dy * dy) >> 5)) * f) >> 17;
        const std::int32_t g = W(std::int64_t(std::abs(S(ph & 8191) + 16)) * ph);
        *sx = W(16 * x - (W(std::int64_t(g) * dx) >> 16));
        *sy = W(16 * y - (W(std::int64_t(g) * dy) >> 16));
        return;
      }
      default: {  // Dandy
        const std::int32_t q = dx * dx + dy * dy + 1000;
        *sx = (dx * 16384) / q + 16 * cx;
        *sy = (dy * 16384) / q + 16 * cy;
        return;
      }
    }
  }
};

TEST_F(WarpMapTest, VectorArrangedBuildersMatchThePlainFormulas) {
  const std::pair<int, int> sizes[] = {{200, 150}, {641, 479}, {1024, 768}, {600, 600}};
  // p1 % 4 = 0..3 takes Rotation1 through its four laws; p0 spreads the strengths.
  const std::initializer_list<int> params[] = {
      {100, 200, 300}, {32767, 1, 5}, {256, 2, 9}, {4095, 32763, 77}, {1, 3, 0}};
  for (const bool narrow : {false, true})
    for (const auto& [w, h] : sizes)
      for (const auto& ps : params)
        for (const int k : {3, 6, 7, 9}) {
          NarrowVectorsForced() = narrow;
          SCOPED_TRACE(std::string(kBuilderNames[k]) + " " + std::to_string(w) + "x" +
                       std::to_string(h) + " p0 " + std::to_string(*ps.begin()) +
                       (narrow ? " narrow" : " wide"));
          SetParams(ps);
          std::int32_t p[kWarpParams];
          for (int i = 0; i < kWarpParams; ++i) p[i] = st_.param(i);
          TestMap m(w, h);
          Build(k, m, 0, h, 1);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              std::int32_t sx, sy;
              PlainSource::Of(k, p, w, h, x, y, &sx, &sy);
              const bool ok = sx >= 0 && sx < 16 * w - 16 && sy >= 0 && sy < 16 * h - 16;
              ASSERT_EQ(m.X(x, y), ok ? WarpEntry(sx) : WarpInvalid) << x << "," << y;
              ASSERT_EQ(m.Y(x, y), ok ? WarpEntry(sy) : WarpInvalid) << x << "," << y;
            }
        }
  NarrowVectorsForced() = false;
}

// The hole family's distance table, made with quotients in doubles, holds the integer
// quotients 1600 (w + h) / (i + 32) for every entry a member asks for.
TEST_F(WarpMapTest, HoleDistanceTableHoldsTheIntegerQuotients) {
  const std::pair<int, int> sizes[] = {{200, 150}, {641, 479}, {1024, 768}, {768, 1024}};
  for (const auto& [w, h] : sizes)
    for (const int member : {2, 0, 1}) {
      SCOPED_TRACE(std::to_string(member) + " " + std::to_string(w));
      SetParams({100, 200, 300, 400, 500, 600, 700, 800, 900});
      TestMap m(w, h);
      Build(member, m, 0, 2, 0);
      const int size = HoleTableSize(member, w, h);
      ASSERT_GE(WarpMaps().holeTableSize, size);
      for (int i = 0; i < size; ++i)
        ASSERT_EQ(WarpMaps().holeTable[i], 1600 * (w + h) / (i + 32)) << i;
    }
}

// Every builder gives the same map from its 128-bit and its 256-bit build (where the
// processor has the latter), StretchSmoke from the same generator state.
TEST_F(WarpMapTest, NarrowAndWideBuildsGiveTheSameMaps) {
  const std::pair<int, int> sizes[] = {{200, 150}, {641, 479}, {1024, 768}};
  for (const auto& [w, h] : sizes)
    for (int k = 0; k < kWarpBuilderCount; ++k)
      for (const std::uint32_t seed : {3u, 40000u}) {
        SCOPED_TRACE(std::string(kBuilderNames[k]) + " " + std::to_string(w) + "x" +
                     std::to_string(h));
        std::vector<WarpEntry> maps[2];
        for (const bool narrow : {false, true}) {
          NarrowVectorsForced() = narrow;
          SeedRandom(seed);
          SelectWarpMap(st_, k);
          TestMap m(w, h);
          Build(k, m, 0, h, 1);
          maps[narrow] = m.e;
          PoolEndFrame();
          PoolBeginFrame();
        }
        NarrowVectorsForced() = false;
        ASSERT_EQ(maps[0], maps[1]);
      }
}

TEST_F(WarpMapTest, TableUserWithoutATableBuildsInvalidRows) {
  std::int32_t a, b;
  PoolFree();
  PoolReset();
  PoolBeginFrame();
  PoolBorrow(&a);
  PoolBorrow(&b);
  SetPoolAllocHook([](int) { return false; });
  for (int k : {8, 12, 16}) {
    SCOPED_TRACE(kBuilderNames[k]);
    SetParams({100, 200, 300});
    TestMap m(200, 150);
    Build(k, m, 0, 150, 1);
    EXPECT_EQ(st_.auxTable(), nullptr);
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) ASSERT_EQ(m.X(x, y), WarpInvalid) << x << "," << y;
  }
}

}  // namespace
}  // namespace tarvelo

namespace tarvelo {
namespace {

// Flower's fast angle against its precise reference: every offset of the largest
// picture for the fewest, a middle and the most petals, and a spread of offsets for the rest.
TEST(FlowerAngle, SameAsThePreciseReference) {
  int checked = 0;
  for (int petals = 8; petals < 24; ++petals) {
    const bool full = petals == 8 || petals == 15 || petals == 23;
    const int step = full ? 1 : 7;
    for (int dy = -384; dy <= 384; dy += step)
      for (int dx = -512; dx <= 512; dx += step) {
        ASSERT_EQ(FlowerAngle(dx, dy, petals), FlowerAnglePrecise(dx, dy, petals))
            << "dx " << dx << " dy " << dy << " petals " << petals;
        ++checked;
      }
  }
  EXPECT_GT(checked, 3 * 1025 * 769);
}

}  // namespace
}  // namespace tarvelo
