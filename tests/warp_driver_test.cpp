/*
 * Checks warp effects at two levels: the samplers that draw a picture through a map of source
 * coordinates, and the drivers that build, show and exchange such maps frame by frame. Sampler
 * tests fill a TestMap directly and compare with literal colours, another map or a slow reference.
 * Driver tests go through WarpDriverTest: Start sets up a context, Frame runs an effect once
 * between the pool's frame calls, and State gives access to the maps and counters the effect
 * keeps. Random state, pool, clock and sampler path are shared by the tests, so they are seeded,
 * reset or restored where a result depends on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/effects.h"
#include "effects/warp_map.h"
#include "pipeline/clock.h"
#include "pipeline/frame_buffer.h"
#include "pipeline/random.h"
#include "pipeline/scratch_pool.h"
#include "pipeline/tables.h"

namespace tarvelo {
namespace {

using Sampler = void (*)(std::uint32_t*, const std::uint32_t*, const WarpEntry*, int, int, int);
using BlendSampler = void (*)(std::uint32_t*, const std::uint32_t*, const WarpEntry*,
                              const WarpEntry*, int, int, int, int);

// A map of its own for the samplers, entries set per pixel.
struct TestMap {
  int h;
  // Two planes of kPitch * h entries, source x first and then source y, in sixteenths of a pixel:
  // 16 * x is exactly column x. Entries left unset are 0 and point at pixel (0, 0).
  std::vector<WarpEntry> e;
  explicit TestMap(int height) : h(height), e(std::size_t(2) * kPitch * height, 0) {}
  void Set(int x, int y, WarpEntry sx, WarpEntry sy) {
    e[std::size_t(y) * kPitch + x] = sx;
    e[std::size_t(kPitch) * h + std::size_t(y) * kPitch + x] = sy;
  }
  const WarpEntry* data() const { return e.data(); }
};

// Covers the guard margin as well, unlike loops over at(), which stay in the picture area. The
// choice between them decides what taps beyond the picture's edge will find.
void FillRaw(FrameBuffer& f, std::uint32_t p) {
  for (std::size_t i = 0; i < kRawPixels; ++i) f.raw()[i] = p;
}

// A dark picture (every channel below 128, so never "bright") that differs from pixel to
// pixel in every channel.
void FillDarkTexture(FrameBuffer& f, int w, int h) {
  // Seven-bit masks keep a channel from spilling into the next one: (50, 30) gives 22, 22 and 80,
  // that is 0x161650.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f.at(x, y) = std::uint32_t(((x * 3) & 127) << 16 | ((y * 5) & 127) << 8 | ((x + y) & 127));
}

// First mismatching pixel of the picture area, or an empty string.
std::string Diff(const FrameBuffer& a, const FrameBuffer& b, int w, int h) {
  // Margins are left out of the comparison, and the two pixel values are reported in decimal.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (a.at(x, y) != b.at(x, y))
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.at(x, y)) +
               " vs " + std::to_string(b.at(x, y));
  return "";
}

// The tests run both rows through the same checks; fade selects the expected colours, because the
// two kinds weigh their taps differently.
struct Samplers {
  const char* name;
  Sampler plain;
  BlendSampler blend;
  bool fade;
} const kSamplers[] = {
    {"plain", &WarpSample, &WarpSampleBlend, false},
    {"fade", &WarpSampleFade, &WarpSampleBlendFade, true},
};

TEST(WarpSamplerTest, WhiteThroughIdentityLosesTheTruncatedShares) {
  BuildTables();
  const int w = 200, h = 150;
  FrameBuffer src, dst;
  // The whole buffer must be white: pixel (199, 149) also taps column 200 and row 150, outside the
  // picture, and a black tap there would lower the result.
  FillRaw(src, 0xFFFFFF);
  TestMap id(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) id.Set(x, y, WarpEntry(16 * x), WarpEntry(16 * y));
  for (const Samplers& s : kSamplers) {
    SCOPED_TRACE(s.name);
    // 127 + 63 + 63 and 127 + 63 + 31 + 15 per channel.
    const std::uint32_t want = s.fade ? 0xECECECu : 0xFDFDFDu;
    s.plain(dst.origin(), src.origin(), id.data(), kPitch, w, h);
    EXPECT_EQ(dst.at(0, 0), want);
    EXPECT_EQ(dst.at(w - 1, h - 1), want);
    for (int t : {0, 100, 255}) {
      // Wiping dst keeps the plain result from passing for the blended one. Both maps are the same
      // here, so no weight can move the point or change the colour.
      dst.Clear();
      s.blend(dst.origin(), src.origin(), id.data(), id.data(), t, kPitch, w, h);
      EXPECT_EQ(dst.at(17, 33), want) << t;
    }
  }
}

// The tap nearest to the point gets half; the rounding bit of each axis picks which
// neighbour is "other". Four pixels with their own channel patterns show every weight.
TEST(WarpSamplerTest, TapsAndWeightsFollowTheRoundingBits) {
  FrameBuffer src, dst;
  src.at(5, 3) = 0x000080;
  src.at(6, 3) = 0x008000;
  src.at(5, 4) = 0x800000;
  src.at(6, 4) = 0x0000F0;
  // For {88, 51}, dropping three bits leaves half pixels 11 and 6: x rounds up to 6 with 5 as the
  // other column, y stays 3 with 4 as the other row. Plain gives both neighbours a quarter: 0x4000
  // + 0x3C + 0x20 = 0x405C. Fade gives a quarter to the one beside, an eighth to the one below and
  // a sixteenth to the diagonal: 0x4000 + 0x20 + 0x1E + 0x80000 = 0x8403E.
  struct Case {
    WarpEntry sx, sy;
    std::uint32_t plain, fade;
  } const cases[] = {
      {88, 51, 0x00405C, 0x08403E},  // nearest (6, 3)
      {87, 56, 0x40005C, 0x40084C},  // nearest (5, 4)
      {80, 48, 0x202040, 0x10204F},  // nearest (5, 3), exactly on the pixel
      {95, 63, 0x202078, 0x201080},  // nearest (6, 4)
  };
  // One row of nine entries: the cases side by side, so that pixels processed together see
  // different rounding bits, and one left over at the end of the row.
  const int n = 9;
  TestMap m(1);
  for (int x = 0; x < n; ++x) m.Set(x, 0, cases[x % 4].sx, cases[x % 4].sy);
  for (const Samplers& s : kSamplers) {
    s.plain(dst.origin(), src.origin(), m.data(), kPitch, n, 1);
    for (int x = 0; x < n; ++x)
      EXPECT_EQ(dst.at(x, 0), s.fade ? cases[x % 4].fade : cases[x % 4].plain) << s.name << x;
    FillRaw(dst, 0);
    s.blend(dst.origin(), src.origin(), m.data(), m.data(), 200, kPitch, n, 1);
    for (int x = 0; x < n; ++x)
      EXPECT_EQ(dst.at(x, 0), s.fade ? cases[x % 4].fade : cases[x % 4].plain)
          << s.name << " blend " << x;
  }
}

TEST(WarpSamplerTest, InvalidEntriesReadTheBlackGuard) {
  const int w = 200, h = 150;
  FrameBuffer src, dst;
  // Painted through at() so that the margin stays black; with FillRaw the guard would be white
  // too, and the taps landing there could not be told apart.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.at(x, y) = 0xFFFFFF;
  TestMap bad(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bad.Set(x, y, WarpInvalid, WarpInvalid);
  // That sixteenth is the diagonal tap: 255 >> 4 = 15 in each channel.
  for (const Samplers& s : kSamplers) {
    // Only the fading sampler reaches pixel (0, 0), with a sixteenth.
    const std::uint32_t want = s.fade ? 0x0F0F0Fu : 0u;
    // A start colour that is neither expected value shows that invalid pixels are written, not
    // skipped.
    FillRaw(dst, 0x123456);
    s.plain(dst.origin(), src.origin(), bad.data(), kPitch, w, h);
    EXPECT_EQ(dst.at(0, 0), want) << s.name;
    EXPECT_EQ(dst.at(w - 1, h - 1), want) << s.name;
    FillRaw(dst, 0x123456);
    s.blend(dst.origin(), src.origin(), bad.data(), bad.data(), 90, kPitch, w, h);
    EXPECT_EQ(dst.at(w / 2, h / 2), want) << s.name;
  }
}

// Blending a map that shifts by 10 pixels with one that shifts by 20 fetches, halfway, what
// a map shifting by 15 fetches; t counts only its low 8 bits.
TEST(WarpSamplerTest, BlendGlidesBetweenTheMaps) {
  const int w = 100, h = 60;
  FrameBuffer src, got, want;
  // Large enough for the farthest taps: q reaches (119, 89), and the neighbouring taps one pixel
  // more.
  FillDarkTexture(src, 200, 100);
  TestMap p(h), q(h), mid(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The extra 4 is a quarter pixel and drops out when entries are cut to half pixels. At t =
      // 128, y then moves by (60 * 128) >> 8 = 30 half pixels, which are the 15 rows of mid.
      p.Set(x, y, WarpEntry(16 * (x + 10)), WarpEntry(16 * y + 4));
      q.Set(x, y, WarpEntry(16 * (x + 20)), WarpEntry(16 * (y + 30) + 4));
      mid.Set(x, y, WarpEntry(16 * (x + 15)), WarpEntry(16 * (y + 15)));
    }
  // 640 & 255 = 128, so it acts as halfway, and 256 leaves 0, the first map again. The second map
  // is therefore never reached in full, as the weight ends at 255.
  struct Case {
    const TestMap *from, *to;
    int t;
    const TestMap* same;
  } const cases[] = {{&p, &q, 0, &p},     {&p, &q, 256, &p},   {&p, &q, 128, &mid},
                     {&p, &q, 640, &mid}, {&q, &p, 128, &mid}, {&q, &p, 0, &q}};
  for (const Samplers& s : kSamplers) {
    for (const Case& c : cases) {
      s.blend(got.origin(), src.origin(), c.from->data(), c.to->data(), c.t, kPitch, w, h);
      s.plain(want.origin(), src.origin(), c.same->data(), kPitch, w, h);
      EXPECT_EQ(Diff(got, want, w, h), "") << s.name << " t=" << c.t;
    }
  }
}

// The samplers against a plain per-pixel reading of their rules, on maps of random entries
// (some of them invalid) over a picture and guard margin of random pixels, for every path
// the samplers can take and widths that leave every kind of row remainder.
std::uint32_t ReferenceTaps(const std::uint32_t* src, std::int32_t hx, std::int32_t hy, bool fade) {
  // hx and hy count half pixels. A set low bit moves the nearest tap up by one and makes the lower
  // pixel the other: hx = 11 gives xn = 6 and xo = 5, while hx = 10 gives xn = 5 and xo = 6.
  const std::int32_t xi = hx >> 1, xf = hx & 1, yi = hy >> 1, yf = hy & 1;
  const std::int32_t xn = xi + xf, yn = yi + yf, xo = xi + 1 - xf, yo = yi + 1 - yf;
  // The signed offset lets negative rows and columns reach the margin in front of the origin.
  auto s = [src](std::int32_t x, std::int32_t y) { return src[std::ptrdiff_t(y) * kPitch + x]; };
  // The masks remove bits that the shift brings down from the channel above. The fading weights
  // add up to 15/16, the plain ones to 1 before truncation.
  if (fade)
    return ((s(xn, yn) >> 1) & 0x7F7F7F) + ((s(xo, yn) >> 2) & 0x3F3F3F) +
           ((s(xn, yo) >> 3) & 0x1F1F1F) + ((s(xo, yo) >> 4) & 0x0F0F0F);
  return ((s(xn, yn) >> 1) & 0x7F7F7F) + ((s(xn, yo) >> 2) & 0x3F3F3F) +
         ((s(xo, yn) >> 2) & 0x3F3F3F);
}

TEST(WarpSamplerTest, EveryPathMatchesAPlainReading) {
  std::uint32_t seed = 2024;
  auto next = [&seed] {
    // The low bits of this kind of generator repeat in short cycles, so the lowest eight are
    // dropped.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  FrameBuffer src, got;
  // The margin is random as well, so a wrong read there by an invalid entry shows up instead of
  // blending into black.
  for (std::size_t i = 0; i < kRawPixels; ++i) src.raw()[i] = next() & 0xFFFFFF;
  struct Size {
    int w, h;
  } const sizes[] = {{1024, 40}, {1021, 9}, {641, 17}, {13, 5}, {7, 3}};
  const int ts[] = {0, 1, 127, 200, 255, 256 + 77};
  // The path is a global setting that later tests would inherit, so it is put back at the end.
  const int savedPath = WarpMaps().vectorPath;
  for (const Size& z : sizes) {
    TestMap p(z.h), q(z.h);
    for (TestMap* m : {&p, &q})
      for (int y = 0; y < z.h; ++y)
        for (int x = 0; x < z.w; ++x) {
          const bool invalid = next() % 8 == 0;
          // Valid entries stay below 16 * w - 16, which keeps their taps in the picture: for w =
          // 13 the largest is 191, half pixel 23, nearest column 12.
          m->Set(x, y, invalid ? WarpInvalid : WarpEntry(next() % std::uint32_t(16 * z.w - 16)),
                 invalid ? WarpInvalid : WarpEntry(next() % std::uint32_t(16 * z.h - 16)));
        }
    const std::size_t plane = std::size_t(kPitch) * z.h;
    for (const Samplers& s : kSamplers) {
      for (int path = 0; path <= 2; ++path) {
        WarpMaps().vectorPath = path;
        SCOPED_TRACE(std::string(s.name) + " path " + std::to_string(path) + " width " +
                     std::to_string(z.w));
        s.plain(got.origin(), src.origin(), p.data(), kPitch, z.w, z.h);
        // Holds the first mismatch and also ends the loops. It isn't cleared between weights, so
        // after a failure the later ones report the same pixel without comparing; the first
        // failure is the one to follow.
        std::string bad;
        for (int y = 0; y < z.h && bad.empty(); ++y)
          for (int x = 0; x < z.w && bad.empty(); ++x) {
            const std::size_t i = std::size_t(y) * kPitch + x;
            if (got.at(x, y) !=
                ReferenceTaps(src.origin(), p.e[i] >> 3, p.e[plane + i] >> 3, s.fade))
              bad = std::to_string(x) + "," + std::to_string(y);
          }
        EXPECT_EQ(bad, "");
        for (int t : ts) {
          s.blend(got.origin(), src.origin(), p.data(), q.data(), t, kPitch, z.w, z.h);
          const std::int32_t k = t & 255;
          for (int y = 0; y < z.h && bad.empty(); ++y)
            for (int x = 0; x < z.w && bad.empty(); ++x) {
              const std::size_t i = std::size_t(y) * kPitch + x;
              const std::int32_t px = p.e[i] >> 3, py = p.e[plane + i] >> 3;
              // Entries are cut to half pixels before they are blended, and the final shift rounds
              // down: px = 10 towards 7 with k = 77 gives -231 >> 8 = -1, so 9. Division would
              // round to 10 and fetch other taps.
              const std::int32_t hx = px + ((((q.e[i] >> 3) - px) * k) >> 8);
              const std::int32_t hy = py + ((((q.e[plane + i] >> 3) - py) * k) >> 8);
              if (got.at(x, y) != ReferenceTaps(src.origin(), hx, hy, s.fade))
                bad = std::to_string(x) + "," + std::to_string(y);
            }
          EXPECT_EQ(bad, "") << "t=" << t;
        }
      }
    }
  }
  WarpMaps().vectorPath = savedPath;
}

TEST(FrameIsBrightTest, MeanMustExceedTheThreshold) {
  const int w = 200, h = 150;
  FrameBuffer f;
  struct Case {
    const char* what;
    std::uint32_t outer, centre;  // centre: the central half in each direction
    bool bright;
  } const cases[] = {
      {"mean exactly 150", 0x969696, 0x969696, false},
      {"mean 151", 0x979797, 0x979797, true},
      {"mixed channels, mean 150", 0xC89664, 0xC89664, false},
      {"mean 150.67 truncates to 150", 0xC89666, 0xC89666, false},
      {"only the centre white", 0x000000, 0xFFFFFF, true},
      {"only the outside white", 0xFFFFFF, 0x000000, false},
  };
  for (const Case& c : cases) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Columns 50 to 149 and rows 37 to 111. The last two cases depend on this: white only here
        // counts as bright, white only around it does not.
        const bool centre = x >= w / 4 && x < w / 4 + w / 2 && y >= h / 4 && y < h / 4 + h / 2;
        f.at(x, y) = centre ? c.centre : c.outer;
      }
    SeedRandom(99);
    EXPECT_EQ(FrameIsBright(f.origin(), kPitch, w, h, 150), c.bright) << c.what;
    RandomGenerator r{99};
    // Steps a separate generator from the same seed. Equal states mean that the check uses the
    // same number of draws for each of these pictures, so random choices made after it don't shift
    // with brightness.
    for (int i = 0; i < 64; ++i) r.state = r.state * 214013u + 2531011u;
    EXPECT_EQ(Rng().state, r.state) << c.what << ": 64 draws";
  }
}

class WarpDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildTables(); }
  void SetUp() override { PoolReset(); }
  // The hook and clock are global. Simulated clocks are locals of their tests and already
  // destroyed here, so the pointer must go, and a hook left in place would refuse buffers to later
  // tests.
  void TearDown() override {
    SetPoolAllocHook(nullptr);
    PoolFree();
    SetClock(nullptr);
  }
  // Begins an effect from scratch and may be called again within a test. The pool is left alone,
  // so a loop that needs the previous maps released calls PoolReset first.
  void Start(int w, int h) {
    w_ = w;
    h_ = h;
    ctx_ = RenderContext{};
    ctx_.source = src_.origin();
    ctx_.destination = dst_.origin();
    ctx_.clip = ClipRect{0, 0, w, h};
    ctx_.pitch = kPitch;
    ctx_.width = w;
    ctx_.height = h;
    ctx_.borrowBuffer = &PoolBorrow;
    ctx_.keepBuffer = &PoolKeep;
    ctx_.clearBuffer = &PoolClear;
    ctx_.firstFrame = 1;
    dst_.Clear();
    src_.Clear();
    FillDarkTexture(src_, w, h);
  }
  // One frame of the entry with the pool protocol around it. The source stays as it is.
  void Frame(EntryFn entry, int beat = 0) {
    PoolBeginFrame();
    ctx_.beat = beat;
    entry(&ctx_);
    // Cleared after the call, so only the first frame after Start sees it set.
    ctx_.firstFrame = 0;
    PoolEndFrame();
  }
  // The result works on ctx_ and is no snapshot: tests keep one and read through it what later
  // frames changed.
  WarpState State() { return WarpState(&ctx_); }

  int w_ = 0, h_ = 0;
  FrameBuffer src_, dst_, want_;
  RenderContext ctx_{};
};

TEST_F(WarpDriverTest, FirstFrameShowsAWholeWarpedMap) {
  Start(320, 240);
  SeedRandom(11);
  Frame(&effects::Stretch);
  WarpState st = State();
  // The map on show is the whole Stretch map for the parameters now in force.
  std::vector<WarpEntry> whole(std::size_t(2) * kPitch * h_);
  // Building all rows in one call gives the reference, so a row the driver left unbuilt would
  // differ.
  BuildStretch(whole.data(), kPitch, w_, h_, 0, h_, st);
  const std::size_t plane = std::size_t(kPitch) * h_;
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      const std::size_t i = std::size_t(y) * kPitch + x;
      ASSERT_EQ(st.mapA()[i], whole[i]) << x << "," << y;
      ASSERT_EQ(st.mapA()[plane + i], whole[plane + i]) << x << "," << y;
    }
  WarpSample(want_.origin(), src_.origin(), st.mapA(), kPitch, w_, h_);
  EXPECT_EQ(Diff(dst_, want_, w_, h_), "");
  // The same frame has already begun the following map with a band of 24 rows.
  EXPECT_EQ(st.buildRow(), 24);
  // Both maps are needed in later frames, so their slots must still be held after PoolEndFrame.
  EXPECT_TRUE(Pool().inUse[st.slotA()]);
  EXPECT_TRUE(Pool().inUse[st.slotB()]);
}

TEST_F(WarpDriverTest, EarliestSwapIsOnFrame22At480Rows) {
  Start(640, 480);
  SeedRandom(5);
  // With a beat on each frame, only the progress of the build can delay the swap.
  Frame(&effects::Stretch, 1);
  WarpState st = State();
  std::int32_t firstParams[kWarpParams];
  // Copied now because the swap puts new values in their place.
  for (int i = 0; i < kWarpParams; ++i) firstParams[i] = st.param(i);
  std::uint32_t* shown = st.mapABuffer();
  std::uint32_t* next = st.mapBBuffer();
  for (int frame = 2; frame <= 21; ++frame) {
    Frame(&effects::Stretch, 1);
    ASSERT_EQ(st.mapABuffer(), shown) << "swapped on frame " << frame;
  }
  // 24 rows a frame make 21 * 24 = 504. After frame 20 the row is 480, yet frame 21 doesn't swap:
  // the row has to pass the height, not just reach it.
  EXPECT_EQ(st.buildRow(), 504);
  Frame(&effects::Stretch, 1);
  // The buffers trade places without copying, and the one that was on show receives the next map's
  // first band.
  EXPECT_EQ(st.mapABuffer(), next);
  EXPECT_EQ(st.mapBBuffer(), shown);
  EXPECT_EQ(st.buildRow(), 24);
  // The map swapped in was built with the parameters of the first one.
  std::vector<WarpEntry> whole(std::size_t(2) * kPitch * h_);
  std::int32_t newParams[kWarpParams];
  for (int i = 0; i < kWarpParams; ++i) {
    newParams[i] = st.param(i);
    // BuildStretch reads its parameters through st, so the old set is put back for the reference
    // build, after the new set has been saved for the comparison below.
    st.param(i) = firstParams[i];
  }
  BuildStretch(whole.data(), kPitch, w_, h_, 0, h_, st);
  for (int y = 0; y < h_; y += 7)
    for (int x = 0; x < w_; x += 3)
      ASSERT_EQ(st.mapA()[std::size_t(y) * kPitch + x], whole[std::size_t(y) * kPitch + x]);
  bool drewNew = false;
  for (int i = 0; i < kWarpParams; ++i) drewNew |= newParams[i] != firstParams[i];
  EXPECT_TRUE(drewNew);
}

TEST_F(WarpDriverTest, WithoutBeatsTheFirstMapStaysAndBuildingStops) {
  Start(320, 240);
  Frame(&effects::Ball, 0);
  WarpState st = State();
  std::uint32_t* shown = st.mapABuffer();
  // Without a stop, 24 rows a frame would reach 60 * 24 = 1440; the limit checked here is 264, one
  // band past the height.
  for (int frame = 2; frame <= 60; ++frame) Frame(&effects::Ball, 0);
  EXPECT_EQ(st.mapABuffer(), shown);
  EXPECT_LE(st.buildRow(), h_ + 24);
  Frame(&effects::Ball, 1);  // the next map has long been complete
  EXPECT_NE(st.mapABuffer(), shown);
}

TEST_F(WarpDriverTest, SmartEffectMorphsFromTheShownMapToTheNewOne) {
  // The values fit (counter - 320) * 255 / 120 cut to a whole number: 321 gives 2.125, so 2, and
  // 380 gives 127.5, so 127.
  EXPECT_EQ(SmartMorphWeight(320), 0);
  EXPECT_EQ(SmartMorphWeight(321), 2);
  EXPECT_EQ(SmartMorphWeight(380), 127);
  EXPECT_EQ(SmartMorphWeight(440), 255);

  SimulatedClock clock(1000, 20000, 1234);
  SetClock(&clock);
  Start(200, 150);
  WarpState st = State();
  Frame(&effects::SmartEffect);
  EXPECT_EQ(st.smartCounter(), 1);
  while (st.smartCounter() < 320) Frame(&effects::SmartEffect);
  EXPECT_GT(st.buildRow(), h_);  // the new map is complete before the morph
  struct Check {
    int counter, t;  // t < 0: plain sampling of the shown map
  } const checks[] = {{320, -1}, {380, 127}, {440, 255}};
  // A frame draws with the counter it finds and then advances it. The loop therefore stops at the
  // wanted value, and one more frame produces the picture to compare.
  for (const Check& c : checks) {
    while (st.smartCounter() < c.counter) Frame(&effects::SmartEffect);
    Frame(&effects::SmartEffect);
    if (c.t < 0) {
      // In this driver mapB is on show and mapA is the one being built, the reverse of the Stretch
      // tests, so the morph runs from mapB to mapA.
      WarpSample(want_.origin(), src_.origin(), st.mapB(), kPitch, w_, h_);
    } else {
      WarpSampleBlend(want_.origin(), src_.origin(), st.mapB(), st.mapA(), c.t, kPitch, w_, h_);
    }
    EXPECT_EQ(Diff(dst_, want_, w_, h_), "") << "counter " << c.counter;
  }
  // Drawing with 440 ends the cycle.
  EXPECT_EQ(st.smartCounter(), 0);
  // Counter 0: the new map goes on show unblended and another is started.
  std::uint32_t* built = st.mapABuffer();
  Frame(&effects::SmartEffect);
  EXPECT_EQ(st.mapBBuffer(), built);
  EXPECT_EQ(st.buildRow(), 1);
  WarpSample(want_.origin(), src_.origin(), st.mapB(), kPitch, w_, h_);
  EXPECT_EQ(Diff(dst_, want_, w_, h_), "");
}

TEST_F(WarpDriverTest, SmartEffectReseedsFromTheCalendarOnItsFirstFrame) {
  const std::uint32_t seconds = 1234;
  // Expected: the first shape's number and parameters, then the second shape's number and
  // the parameters in force after the first frame.
  RandomGenerator r{seconds};
  // Repeats the generator's step and its 15-bit result on a local state, so the expected values
  // are known without drawing from the shared generator.
  auto draw = [&r] {
    r.state = r.state * 214013u + 2531011u;
    return int((r.state >> 16) & 0x7FFF);
  };
  const int k1 = draw() % 18;
  ASSERT_TRUE(k1 != 11 && k1 != 12) << "this seed's first shape draws while it is built";
  // The first shape's parameters are drawn and dropped to keep the sequence in step: k2 is draw
  // number kWarpParams + 2.
  for (int i = 0; i < kWarpParams; ++i) draw();
  const int k2 = draw() % 18;
  std::int32_t want[kWarpParams];
  for (std::int32_t& p : want) p = draw();

  SimulatedClock clock(1000, 20000, seconds);
  SetClock(&clock);
  // Two different earlier seeds must lead to the same values, which shows that the clock's seconds
  // replace them.
  for (std::uint32_t before : {1u, 987654u}) {
    SeedRandom(before);
    Start(200, 150);
    Frame(&effects::SmartEffect);
    WarpState st = State();
    // The second shape is the one under construction after the first frame.
    EXPECT_EQ(WarpMaps().current, kWarpBuilders[k2]) << before;
    for (int i = 0; i < kWarpParams; ++i) EXPECT_EQ(st.param(i), want[i]) << before << " p" << i;
  }
}

TEST_F(WarpDriverTest, NoMapsFromThePoolKeepsThePicture) {
  for (EntryFn entry : {&effects::WhiteHoles, &effects::SmartEffect}) {
    PoolReset();
    PoolBeginFrame();
    // Holding each slot leaves none for the effect's maps. With nothing to sample through, it has
    // to pass the source on unchanged.
    for (int i = 0; i < kPoolSlots; ++i) {
      std::int32_t s;
      PoolBorrow(&s);
      PoolKeep(s);
    }
    PoolEndFrame();
    Start(200, 150);
    Frame(entry);
    EXPECT_EQ(Diff(dst_, src_, w_, h_), "");
    // Removes the first result, so the second frame, with firstFrame now 0, has to draw the
    // picture itself.
    FillRaw(dst_, 0);
    Frame(entry);
    EXPECT_EQ(Diff(dst_, src_, w_, h_), "") << "second frame";
  }
}

TEST_F(WarpDriverTest, NoTableFromThePoolGivesABlackPicture) {
  // Those two slots go to the maps, so the further table these effects borrow is refused. The hook
  // stays in force for the whole loop.
  SetPoolAllocHook([](int) { return false; });  // only slots 0 and 1 can be lent
  for (EntryFn entry : {&effects::Flower, &effects::StretchFlower, &effects::Vandu}) {
    PoolReset();  // the previous entry's maps go back
    Start(200, 150);
    Frame(entry);
    // The source is dark but not black, so a copied source would fail here.
    FillRaw(want_, 0);
    EXPECT_EQ(Diff(dst_, want_, w_, h_), "");
    Frame(entry);
    EXPECT_EQ(Diff(dst_, want_, w_, h_), "") << "second frame";
  }
}

}  // namespace
}  // namespace tarvelo
