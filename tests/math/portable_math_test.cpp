// The core's own sine, cosine, tangent and arc tangents against MPFR's correctly rounded
// values: at most one unit in the last place over millions of arguments in the ranges the
// entries use (angles from frame counters up to a few million, pixel offsets of any picture
// size), and the right answer at the edge points.
#include "pipeline/portable_math.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "effects/warp_map.h"

namespace tarvelo {
namespace {

class Mp {
 public:
  Mp() { mpfr_inits2(160, x_, y_, r_, d_, static_cast<mpfr_ptr>(nullptr)); }
  ~Mp() { mpfr_clears(x_, y_, r_, d_, static_cast<mpfr_ptr>(nullptr)); }
  // |got - f(x)| in units of the last place of the exact f(x) (for a float result, of a
  // float), and whether got is f(x) correctly rounded.
  template <class F>
  double Error(double got, double x, F f, int bits = 53) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    f(r_, x_, MPFR_RNDN);
    return Ulps(got, bits);
  }
  double Error2(double got, double y, double x) {
    mpfr_set_d(y_, y, MPFR_RNDN);
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_atan2(r_, y_, x_, MPFR_RNDN);
    return Ulps(got, 53);
  }
  // |hi + lo - atan2(y, x)|.
  double PreciseError(math::DoubleDouble v, double y, double x) {
    mpfr_set_d(y_, y, MPFR_RNDN);
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_atan2(r_, y_, x_, MPFR_RNDN);
    mpfr_sub_d(r_, r_, v.hi, MPFR_RNDN);
    mpfr_sub_d(r_, r_, v.lo, MPFR_RNDN);
    return std::fabs(mpfr_get_d(r_, MPFR_RNDN));
  }

 private:
  double Ulps(double got, int bits) {
    const double exact = mpfr_get_d(r_, MPFR_RNDN);
    int e = 0;
    std::frexp(exact, &e);
    const double ulp = exact == 0 ? std::ldexp(1.0, -1074) : std::ldexp(1.0, e - bits);
    mpfr_sub_d(d_, r_, got, MPFR_RNDN);
    return std::fabs(mpfr_get_d(d_, MPFR_RNDN)) / ulp;
  }
  mpfr_t x_, y_, r_, d_;
};

struct Range {
  const char* name;
  double lo, hi;
  int count;
};

// Phases of frame counters times small rates, plasma and palette angles, and beyond.
const Range kSineRanges[] = {
    {"quarter turn", -0.8, 0.8, 400000},   {"a few turns", -30.0, 30.0, 600000},
    {"hundreds", -1000.0, 1000.0, 600000}, {"ten thousands", -1e5, 1e5, 400000},
    {"millions", -4e6, 4e6, 300000},       {"frame counters", 0.0, 4.3e9, 200000},
    {"far", -1e17, 1e17, 100000},
};

TEST(PortableMath, SineAndCosineWithinOneUlp) {
  Mp mp;
  std::mt19937_64 rng(7);
  for (const Range& r : kSineRanges) {
    SCOPED_TRACE(r.name);
    std::uniform_real_distribution<double> u(r.lo, r.hi);
    double worstS = 0, worstC = 0;
    for (int i = 0; i < r.count; ++i) {
      const double x = u(rng);
      const double s = math::Sin(x), c = math::Cos(x);
      worstS = std::max(worstS, mp.Error(s, x, mpfr_sin));
      worstC = std::max(worstC, mp.Error(c, x, mpfr_cos));
      double ss, cc;
      math::SinCos(x, &ss, &cc);
      ASSERT_EQ(ss, s) << x;
      ASSERT_EQ(cc, c) << x;
    }
    EXPECT_LE(worstS, 1.0);
    EXPECT_LE(worstC, 1.0);
  }
}

TEST(PortableMath, SineAndCosineAtTheEdges) {
  Mp mp;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(std::signbit(math::Sin(-0.0)), true);
  EXPECT_EQ(math::Sin(0.0), 0.0);
  EXPECT_EQ(math::Cos(0.0), 1.0);
  EXPECT_EQ(math::Sin(1e-300), 1e-300);
  EXPECT_TRUE(std::isnan(math::Sin(inf)));
  EXPECT_TRUE(std::isnan(math::Cos(-inf)));
  EXPECT_TRUE(std::isnan(math::Sin(std::nan(""))));
  // Near multiples of pi / 2 the result is the small remainder, where a reduction with too
  // few bits of pi loses everything; the largest finite doubles go through the long path.
  for (int k = 1; k < 200000; k += 7) {
    const double x = double(k) * 0x1.921fb54442d18p+0;
    ASSERT_LE(mp.Error(math::Sin(x), x, mpfr_sin), 1.0) << k;
    ASSERT_LE(mp.Error(math::Cos(x), x, mpfr_cos), 1.0) << k;
  }
  for (double x : {0x1.921fb54442d18p+20, 0x1.921fb54442d19p+20, 0x1p30, 0x1.6ac5b262ca1ffp+849,
                   1e22, 0x1.fffffffffffffp+1023, -0x1.fffffffffffffp+1023, 0x1.921fb54442d18p-1,
                   0x1.921fb54442d19p-1, 0x1.921fb4p-1}) {
    EXPECT_LE(mp.Error(math::Sin(x), x, mpfr_sin), 1.0) << x;
    EXPECT_LE(mp.Error(math::Cos(x), x, mpfr_cos), 1.0) << x;
  }
}

TEST(PortableMath, ArcTangentsWithinOneUlp) {
  Mp mp;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-60.0, 60.0);
  std::uniform_int_distribution<int> scale(-40, 40);
  double worst = 0;
  for (int i = 0; i < 600000; ++i) {
    const double x = i % 2 ? u(rng) : std::ldexp(u(rng), scale(rng));
    worst = std::max(worst, mp.Error(math::Atan(x), x, mpfr_atan));
  }
  EXPECT_LE(worst, 1.0);
  // atan2 on the pixel offsets of pictures up to 3840 x 2160, and on general doubles.
  std::uniform_int_distribution<int> dx(-1920, 1920), dy(-1080, 1080);
  worst = 0;
  for (int i = 0; i < 600000; ++i) {
    const double y = dx(rng), x = dy(rng);
    worst = std::max(worst, mp.Error2(math::Atan2(y, x), y, x));
  }
  for (int i = 0; i < 300000; ++i) {
    const double y = std::ldexp(u(rng), scale(rng)), x = std::ldexp(u(rng), scale(rng));
    worst = std::max(worst, mp.Error2(math::Atan2(y, x), y, x));
  }
  EXPECT_LE(worst, 1.0);
}

TEST(PortableMath, ArcTangentsAtTheEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  const double pi = 0x1.921fb54442d18p+1, halfPi = 0x1.921fb54442d18p+0;
  struct Case {
    double y, x, want;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.0},    {-0.0, 1.0, -0.0},       {0.0, -1.0, pi},      {-0.0, -1.0, -pi},
      {0.0, 0.0, 0.0},    {0.0, -0.0, pi},         {5.0, 0.0, halfPi},   {-5.0, -0.0, -halfPi},
      {1.0, inf, 0.0},    {1.0, -inf, pi},         {inf, 3.0, halfPi},   {-inf, 3.0, -halfPi},
      {inf, inf, pi / 4}, {1e300, 1e-300, halfPi}, {1e-300, -1e300, pi}, {1.0, 1.0, pi / 4},
  };
  for (const Case& c : cases) {
    const double got = math::Atan2(c.y, c.x);
    EXPECT_EQ(got, c.want) << "atan2(" << c.y << ", " << c.x << ")";
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << "atan2(" << c.y << ", " << c.x << ")";
  }
  EXPECT_TRUE(std::isnan(math::Atan2(std::nan(""), 1.0)));
  EXPECT_EQ(math::Atan(inf), halfPi);
  EXPECT_EQ(math::Atan(-1e300), -halfPi);
  EXPECT_EQ(math::Atan(1e-20), 1e-20);
  EXPECT_TRUE(std::isnan(math::Atan(std::nan(""))));
}

TEST(PortableMath, FloatTangentCorrectlyRounded) {
  Mp mp;
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<float> u(-1.55f, 1.55f);
  double worst = 0;
  for (int i = 0; i < 400000; ++i) {
    const float x = u(rng);
    worst = std::max(worst, mp.Error(double(math::Tan(x)), double(x), mpfr_tan, 24));
  }
  EXPECT_LE(worst, 0.5 + 1e-6);  // the double quotient lands on the nearest float
}

// The reference for angle tables that are cut to whole numbers: about 100 bits.
TEST(PortableMath, PreciseArcTangentOfWholeNumbers) {
  Mp mp;
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int> d(-3000, 3000);
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const double y = d(rng), x = d(rng);
    if (y == 0 && x == 0) continue;
    worst = std::max(worst, mp.PreciseError(math::Atan2Precise(y, x), y, x));
  }
  EXPECT_LT(worst, 0x1p-100);
}

// Flower's table cut from the precise angle equals the whole number below the exact value.
TEST(PortableMath, FlowerAngleIsTheExactValueCut) {
  mpfr_t a, y, x;
  mpfr_inits2(200, a, y, x, static_cast<mpfr_ptr>(nullptr));
  std::mt19937_64 rng(19);
  std::uniform_int_distribution<int> dx(-1920, 1920), dy(-1080, 1080), p(8, 23);
  for (int i = 0; i < 100000; ++i) {
    const int px = dx(rng), py = dy(rng), petals = p(rng);
    mpfr_set_si(y, px, MPFR_RNDN);
    mpfr_set_si(x, py, MPFR_RNDN);
    mpfr_atan2(a, y, x, MPFR_RNDN);
    mpfr_add_d(a, a, double(1.1f), MPFR_RNDN);
    mpfr_mul_si(a, a, petals * 4096, MPFR_RNDN);
    mpfr_mul_d(a, a, double(float(0.318309886183790671538)), MPFR_RNDN);
    const long cut = mpfr_get_si(a, MPFR_RNDZ);
    ASSERT_EQ(FlowerAnglePrecise(px, py, petals), WarpEntry(cut & 8191))
        << px << ", " << py << ", " << petals;
  }
  mpfr_clears(a, y, x, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace
}  // namespace tarvelo
