#include "pipeline/portable_math.h"

#include <bit>
#include <cstdint>

namespace tarvelo::math {
namespace {

std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}
// The biased exponent field, sign left out.
int ExponentField(double x) {
  return int((Bits(x) >> 52) & 0x7ff);
}
bool IsFinite(double x) {
  return ExponentField(x) != 0x7ff;
}
double Abs(double x) {
  return std::bit_cast<double>(Bits(x) & ~(std::uint64_t(1) << 63));
}

// pi / 2 cut into pieces of 33 bits (each piece's product with a whole number below 2^20 is
// exact) and the rest after each piece.
constexpr double kPio2_1 = 0x1.921fb544p+0;
constexpr double kPio2_1t = 0x1.0b4611a626331p-34;
constexpr double kPio2_2 = 0x1.0b4611a6p-34;
constexpr double kPio2_2t = 0x1.3198a2e037073p-69;
constexpr double kPio2_3 = 0x1.3198a2ep-69;
constexpr double kPio2_3t = 0x1.b839a252049c1p-104;
// pi / 2 and pi as sums of two doubles, and a third term of pi / 2.
constexpr double kPio2Hi = 0x1.921fb54442d18p+0;
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio2Lo2 = -0x1.f1976b7ed8fbcp-110;
constexpr double kPiHi = 0x1.921fb54442d18p+1;
constexpr double kPiLo = 0x1.1a62633145c07p-53;
constexpr double kInvPio2 = 0x1.45f306dc9c883p-1;
// Adding and subtracting it rounds a double below 2^51 in magnitude to a whole number.
constexpr double kRoundToWhole = 0x1.8p52;

// 2 / pi in 32-bit words, most significant first: 2 / pi = sum W[j] 2^(-32 (j + 1)).
constexpr std::uint32_t kTwoOverPi[40] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d};

// Error-free transformations: a + b = s + e and a * b = p + e exactly (no fused
// multiply-add: Dekker's split of each factor into halves of 26 bits).
void TwoSum(double a, double b, double* s, double* e) {
  *s = a + b;
  const double bb = *s - a;
  *e = (a - (*s - bb)) + (b - bb);
}
void FastTwoSum(double a, double b, double* s, double* e) {  // |a| >= |b|
  *s = a + b;
  *e = b - (*s - a);
}
void Split(double a, double* hi, double* lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  *hi = c - (c - a);
  *lo = a - *hi;
}
void TwoProduct(double a, double b, double* p, double* e) {
  *p = a * b;
  double ah, al, bh, bl;
  Split(a, &ah, &al);
  Split(b, &bh, &bl);
  *e = ((ah * bh - *p) + ah * bl + al * bh) + al * bl;
}

}  // namespace

DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  double s, e;
  TwoSum(a.hi, b.hi, &s, &e);
  e += a.lo + b.lo;
  DoubleDouble r;
  FastTwoSum(s, e, &r.hi, &r.lo);
  return r;
}
DoubleDouble Add(DoubleDouble a, double b) {
  return Add(a, DoubleDouble{b, 0.0});
}
DoubleDouble Mul(DoubleDouble a, DoubleDouble b) {
  double p, e;
  TwoProduct(a.hi, b.hi, &p, &e);
  e += a.hi * b.lo + a.lo * b.hi;
  DoubleDouble r;
  FastTwoSum(p, e, &r.hi, &r.lo);
  return r;
}
DoubleDouble Mul(DoubleDouble a, double b) {
  return Mul(a, DoubleDouble{b, 0.0});
}
namespace {

DoubleDouble Div(DoubleDouble a, double d) {
  const double q1 = a.hi / d;
  double p, e;
  TwoProduct(q1, d, &p, &e);
  const double q2 = (((a.hi - p) - e) + a.lo) / d;
  DoubleDouble r;
  FastTwoSum(q1, q2, &r.hi, &r.lo);
  return r;
}

// x - n pi / 2 = y0 + y1 for |x| >= 2^20 pi / 2, from the bits of 2 / pi: x = m 2^ex with a
// 53-bit m, and only the words of 2 / pi whose products with x fall below 4 matter for the
// quadrant and the remainder. Eight words leave an error below 2^-170 in x 2 / pi, far
// under the closest any double comes to a multiple of pi / 2 (about 2^-61).
int ReduceLarge(double ax, double* y0, double* y1) {
  const std::uint64_t b = Bits(ax);
  const int ex = int(b >> 52) - 1075;
  const std::uint64_t m = (b & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
  const int j0 = ex - 2 >= 32 ? (ex - 2) / 32 : 0;
  // S = sum over i of m W[j0 + i] 2^(32 (7 - i)), in little-endian 32-bit limbs; x 2 / pi is
  // S 2^(ex - 32 (j0 + 8)) modulo 4.
  std::uint32_t limb[11] = {};
  const std::uint64_t mlo = std::uint32_t(m), mhi = m >> 32;
  auto addAt = [&](int at, std::uint64_t v) {
    for (; v != 0 && at < 11; ++at) {
      v += limb[at];
      limb[at] = std::uint32_t(v);
      v >>= 32;
    }
  };
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t w = kTwoOverPi[j0 + i];
    const int at = 7 - i;
    const std::uint64_t lo = mlo * w, hi = mhi * w;
    addAt(at, lo & 0xffffffffu);
    addAt(at + 1, lo >> 32);
    addAt(at + 1, hi & 0xffffffffu);
    addAt(at + 2, hi >> 32);
  }
  const int fractionBits = 32 * (j0 + 8) - ex;  // 223 .. 288
  auto bitsAt = [&](int pos) {                  // the 32 bits pos .. pos + 31 of S
    const int l = pos >> 5, s = pos & 31;
    std::uint64_t v = limb[l];
    if (l + 1 < 11) v |= std::uint64_t(limb[l + 1]) << 32;
    return std::uint32_t(v >> s);
  };
  int n = int(bitsAt(fractionBits) & 3);
  std::uint32_t chunk[6];
  for (int k = 0; k < 6; ++k) chunk[k] = bitsAt(fractionBits - 32 * (k + 1));
  // A remainder of half a quadrant or more is taken from the next quadrant, negative.
  double sign = 1.0;
  if (chunk[0] & 0x80000000u) {
    ++n;
    sign = -1.0;
    std::uint64_t borrow = 0;
    for (int k = 5; k >= 0; --k) {
      const std::uint64_t v = std::uint64_t(0) - chunk[k] - borrow;
      chunk[k] = std::uint32_t(v);
      borrow = (chunk[k] != 0 || borrow != 0) ? 1 : 0;
    }
  }
  DoubleDouble f{0.0, 0.0};
  double scale = 0x1p-32;
  for (int k = 0; k < 6; ++k, scale *= 0x1p-32) f = Add(f, double(chunk[k]) * scale);
  const DoubleDouble y = Mul(f, DoubleDouble{kPio2Hi, kPio2Lo});
  *y0 = sign * y.hi;
  *y1 = sign * y.lo;
  return n;
}

// x - n pi / 2 = y0 + y1 with |y0| <= about pi / 4, for finite x; returns n (its low two
// bits are the quadrant).
int Reduce(double x, double* y0, double* y1) {
  const int j = ExponentField(x);
  if (Abs(x) < 0x1.921fb54442d18p+20) {
    const double fn = (x * kInvPio2 + kRoundToWhole) - kRoundToWhole;
    const int n = int(fn);
    double r = x - fn * kPio2_1;
    double w = fn * kPio2_1t;
    double y = r - w;
    // When x is close to a multiple of pi / 2, the first cut leaves too few good bits:
    // take the next pieces of pi / 2.
    if (j - ExponentField(y) > 16) {
      double t = r;
      w = fn * kPio2_2;
      r = t - w;
      w = fn * kPio2_2t - ((t - r) - w);
      y = r - w;
      if (j - ExponentField(y) > 49) {
        t = r;
        w = fn * kPio2_3;
        r = t - w;
        w = fn * kPio2_3t - ((t - r) - w);
        y = r - w;
      }
    }
    *y0 = y;
    *y1 = (r - y) - w;
    return n;
  }
  const int n = ReduceLarge(Abs(x), y0, y1);
  if (x < 0) {
    *y0 = -*y0;
    *y1 = -*y1;
    return -n;
  }
  return n;
}

// Minimax polynomials for sine and cosine on [-pi/4, pi/4], taking the reduced argument as
// x + y with y the small tail.
constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;

// x^2 and the terms that dominate the rounding (x^3 / 6 for the sine, x^2 / 2 for the cosine)
// are carried to twice double precision, so the result rounds once from a value within a
// few hundredths of a unit of the exact one, and lands on the correctly rounded double
// nearly always.
double KernelSin(double x, double y) {
  double z, ze;
  TwoProduct(x, x, &z, &ze);
  const double w = z * z;
  const double r = kS2 + z * (kS3 + z * kS4) + z * w * (kS5 + z * kS6);
  double v, ve;  // v + ve = x^3
  TwoProduct(z, x, &v, &ve);
  ve += ze * x;
  double p, pe;  // p + pe = S1 x^3
  TwoProduct(v, kS1, &p, &pe);
  pe += ve * kS1;
  // sin(x + y) = sin x + y cos x, and cos x = 1 - x^2 / 2 is plenty for the tail y.
  const double tail = pe + v * z * r + y * (1.0 - 0.5 * z);
  double s, e;
  FastTwoSum(x, p, &s, &e);
  return s + (e + tail);
}

double KernelCos(double x, double y) {
  double z, ze;
  TwoProduct(x, x, &z, &ze);
  const double w2 = z * z;
  const double r = z * (kC1 + z * (kC2 + z * kC3)) + w2 * w2 * (kC4 + z * (kC5 + z * kC6));
  const double hz = 0.5 * z;
  const double w = 1.0 - hz;
  const double e = (1.0 - w) - hz;  // exact: 1 - hz = w + e
  // cos(x + y) = cos x - y sin x, and sin x = x is plenty for the tail y.
  return w + (e + ((z * r - 0.5 * ze) - x * y));
}

constexpr std::uint64_t kQuarterPiBits = 0x3fe921fb00000000u;  // a little under pi / 4

}  // namespace

void SinCos(double x, double* s, double* c) {
  if ((Bits(x) & 0x7fffffff00000000u) <= kQuarterPiBits) {
    if (Abs(x) < 0x1p-27) {
      *s = x;
      *c = 1.0;
      return;
    }
    *s = KernelSin(x, 0.0);
    *c = KernelCos(x, 0.0);
    return;
  }
  if (!IsFinite(x)) {
    *s = *c = x - x;
    return;
  }
  double y0, y1;
  const int n = Reduce(x, &y0, &y1);
  const double ks = KernelSin(y0, y1), kc = KernelCos(y0, y1);
  switch (n & 3) {
    case 0:
      *s = ks;
      *c = kc;
      break;
    case 1:
      *s = kc;
      *c = -ks;
      break;
    case 2:
      *s = -ks;
      *c = -kc;
      break;
    default:
      *s = -kc;
      *c = ks;
      break;
  }
}

double Sin(double x) {
  if ((Bits(x) & 0x7fffffff00000000u) <= kQuarterPiBits)
    return Abs(x) < 0x1p-27 ? x : KernelSin(x, 0.0);
  if (!IsFinite(x)) return x - x;
  double y0, y1;
  const int n = Reduce(x, &y0, &y1);
  switch (n & 3) {
    case 0:
      return KernelSin(y0, y1);
    case 1:
      return KernelCos(y0, y1);
    case 2:
      return -KernelSin(y0, y1);
    default:
      return -KernelCos(y0, y1);
  }
}

double Cos(double x) {
  if ((Bits(x) & 0x7fffffff00000000u) <= kQuarterPiBits)
    return Abs(x) < 0x1p-27 ? 1.0 : KernelCos(x, 0.0);
  if (!IsFinite(x)) return x - x;
  double y0, y1;
  const int n = Reduce(x, &y0, &y1);
  switch (n & 3) {
    case 0:
      return KernelCos(y0, y1);
    case 1:
      return -KernelSin(y0, y1);
    case 2:
      return -KernelCos(y0, y1);
    default:
      return KernelSin(y0, y1);
  }
}

float Tan(float x) {
  double s, c;
  SinCos(double(x), &s, &c);
  return float(s / c);
}

namespace {

// atan on reduced ranges: atan(x) = atan(c) + atan((x - c) / (1 + c x)) for the break points
// c = 1/2, 1, 3/2 and infinity, then an odd minimax polynomial on |t| < 7/16.
constexpr double kAtanHi[4] = {0x1.dac670561bb4fp-2, 0x1.921fb54442d18p-1, 0x1.f730bd281f69bp-1,
                               0x1.921fb54442d18p+0};
constexpr double kAtanLo[4] = {0x1.a2b7f222f65e2p-56, 0x1.1a62633145c07p-55, 0x1.007887af0cbbdp-56,
                               0x1.1a62633145c07p-54};
constexpr double kAT[11] = {
    3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
    -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
    6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
    -3.65315727442169155270e-02, 1.62858201153657823623e-02};

// atan(ax + dax) for finite ax >= 0 and a tiny dax, as a double-double: the argument's
// reduction is corrected for its own rounding, so the one rounding of hi + lo is all that
// separates the result from the exact one but the polynomial's error (below 2^-58).
DoubleDouble AtanSum(double ax, double dax) {
  if (ax >= 0x1p66) return DoubleDouble{kAtanHi[3], kAtanLo[3]};
  int id;
  double t, dt;  // the reduced argument t + dt
  if (ax < 0.4375) {
    id = -1;
    t = ax;
    dt = dax;
  } else {
    // t = num / den exactly would be (num) / (den + eden); dt is t's rounding error.
    double num, den, eden = 0.0;
    if (ax < 0.6875) {
      id = 0;
      num = 2.0 * ax - 1.0;  // exact for these ax
      TwoSum(2.0, ax, &den, &eden);
    } else if (ax < 1.1875) {
      id = 1;
      num = ax - 1.0;
      TwoSum(ax, 1.0, &den, &eden);
    } else if (ax < 2.4375) {
      id = 2;
      num = ax - 1.5;
      double p, pe, s, se;
      TwoProduct(1.5, ax, &p, &pe);
      TwoSum(1.0, p, &s, &se);
      den = s;
      eden = se + pe;
    } else {
      id = 3;
      num = -1.0;
      den = ax;
    }
    t = num / den;
    double p, pe;
    TwoProduct(t, den, &p, &pe);
    dt = (((num - p) - pe) - t * eden) / den;
    // The argument's own tail moves t by dax dt/dax.
    if (dax != 0.0) {
      const double slope = id == 0   ? 5.0 / (den * den)
                           : id == 1 ? 2.0 / (den * den)
                           : id == 2 ? 3.25 / (den * den)
                                     : 1.0 / (den * den);
      dt += dax * slope;
    }
  }
  const double z = t * t;
  const double w = z * z;
  const double s1 =
      z * (kAT[0] + w * (kAT[2] + w * (kAT[4] + w * (kAT[6] + w * (kAT[8] + w * kAT[10])))));
  const double s2 = w * (kAT[1] + w * (kAT[3] + w * (kAT[5] + w * (kAT[7] + w * kAT[9]))));
  const double tail = dt / (1.0 + z) - t * (s1 + s2);
  DoubleDouble r;
  if (id < 0) {
    FastTwoSum(t, tail, &r.hi, &r.lo);
    return r;
  }
  double s, e;
  TwoSum(kAtanHi[id], t, &s, &e);
  FastTwoSum(s, e + (kAtanLo[id] + tail), &r.hi, &r.lo);
  return r;
}

}  // namespace

double Atan(double x) {
  if (x != x) return x + x;
  const double ax = Abs(x);
  if (ax < 0x1p-27) return x;
  const DoubleDouble r = AtanSum(ax, 0.0);
  const double v = r.hi + r.lo;
  return x < 0 ? -v : v;
}

double Atan2(double y, double x) {
  if (x != x || y != y) return x + y;
  const bool yNeg = (Bits(y) >> 63) != 0, xNeg = (Bits(x) >> 63) != 0;
  if (y == 0) {
    if (!xNeg) return y;  // +-0
    return yNeg ? -(kPiHi + kPiLo) : kPiHi + kPiLo;
  }
  if (x == 0) return yNeg ? -(kPio2Hi + kPio2Lo) : kPio2Hi + kPio2Lo;
  const double ax = Abs(x), ay = Abs(y);
  if (!IsFinite(ax)) {
    double r;
    if (!IsFinite(ay))
      r = xNeg ? 3.0 * (kPio2Hi * 0.5) + kPio2Lo : kPio2Hi * 0.5;  // 3 pi / 4 or pi / 4
    else
      r = xNeg ? kPiHi + kPiLo : 0.0;
    return yNeg ? -r : r;
  }
  if (!IsFinite(ay)) return yNeg ? -(kPio2Hi + kPio2Lo) : kPio2Hi + kPio2Lo;
  const int k = ExponentField(ay) - ExponentField(ax);
  DoubleDouble z;
  if (k > 60) {
    z = DoubleDouble{kPio2Hi, kPio2Lo};
  } else if (xNeg && k < -60) {
    z = DoubleDouble{0.0, 0.0};
  } else {
    // atan(q + dq) with q = ay / ax rounded and dq its rounding error, so the division's
    // rounding does not add to atan's.
    const double q = ay / ax;
    double dq = 0.0;
    if (q > 0x1p-900 && q < 0x1p900 && ax < 0x1p900 && ax > 0x1p-900) {
      double p, e;
      TwoProduct(q, ax, &p, &e);
      dq = ((ay - p) - e) / ax;
    }
    z = AtanSum(q, dq);
  }
  double v;
  if (!xNeg) {
    v = z.hi + z.lo;
  } else {
    const DoubleDouble r = Add(DoubleDouble{kPiHi, kPiLo}, DoubleDouble{-z.hi, -z.lo});
    v = r.hi + r.lo;
  }
  return yNeg ? -v : v;
}

DoubleDouble Atan2Precise(double y, double x) {
  // On the axes the angle is a multiple of pi / 2 (0 for the origin).
  if (y == 0) return x < 0 ? DoubleDouble{kPiHi, kPiLo} : DoubleDouble{0.0, 0.0};
  if (x == 0) return y < 0 ? DoubleDouble{-kPio2Hi, -kPio2Lo} : DoubleDouble{kPio2Hi, kPio2Lo};
  const double t0 = Atan2(y, x);
  // Sine and cosine of t0 to about 104 bits: t0 - k pi / 2 = r, |r| <= pi / 4, then Taylor
  // series on r (its 15 terms reach (pi / 4)^29 / 29! < 2^-106).
  const double k = (t0 * kInvPio2 + kRoundToWhole) - kRoundToWhole;
  DoubleDouble r = Add(DoubleDouble{t0, 0.0}, -k * kPio2Hi);  // k is -2 .. 2: exact product
  r = Add(r, -k * kPio2Lo);
  r = Add(r, -k * kPio2Lo2);
  const DoubleDouble r2 = Mul(r, r);
  DoubleDouble sinr = r, cosr{1.0, 0.0};
  DoubleDouble termS = r, termC{1.0, 0.0};
  for (int i = 1; i <= 14; ++i) {
    termS = Div(Mul(termS, r2), -double((2 * i) * (2 * i + 1)));
    termC = Div(Mul(termC, r2), -double((2 * i - 1) * (2 * i)));
    sinr = Add(sinr, termS);
    cosr = Add(cosr, termC);
  }
  const int q = int(k) & 3;
  auto neg = [](DoubleDouble v) { return DoubleDouble{-v.hi, -v.lo}; };
  const DoubleDouble s = q == 0 ? sinr : q == 1 ? cosr : q == 2 ? neg(sinr) : neg(cosr);
  const DoubleDouble c = q == 0 ? cosr : q == 1 ? neg(sinr) : q == 2 ? neg(cosr) : sinr;
  // The true angle t = t0 + d with tan d = (y cos t0 - x sin t0) / (x cos t0 + y sin t0);
  // d is a few units of 1e-16, so d itself stands for atan of it.
  const DoubleDouble num = Add(Mul(c, y), neg(Mul(s, x)));
  const double den = x * c.hi + y * s.hi;
  const double d = (num.hi + num.lo) / den;
  DoubleDouble t;
  TwoSum(t0, d, &t.hi, &t.lo);
  return t;
}

}  // namespace tarvelo::math
