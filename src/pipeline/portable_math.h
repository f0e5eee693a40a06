// Sine, cosine, tangent and arc tangents that give the same bits on every compiler, C
// runtime and target. Pixels are decided by these values (plasma palettes, warp angles,
// mesh rotations, sprite orbits), and the C runtimes disagree on the last bit of their
// results often enough to change frames, so the core never calls the runtime's versions.
//
// Each function is within one unit in the last place of the exact result, built from
// IEEE-754 additions, multiplications and divisions only (the core is compiled without
// floating-point contraction, so no fused multiply-add changes a rounding).
#pragma once

namespace tarvelo::math {

double Sin(double x);
double Cos(double x);
// Sine and cosine of one angle, sharing the argument reduction.
void SinCos(double x, double* s, double* c);
double Atan(double x);
// The angle of the point (x, y) from the positive x axis, in (-pi, pi]; Atan2(y, x) as the C
// library orders its arguments.
double Atan2(double y, double x);

// Single-precision versions: the double result rounded once to float. The tangent is the
// quotient of the double sine and cosine, well within one unit of a float.
inline float Sin(float x) {
  return float(Sin(double(x)));
}
inline float Cos(float x) {
  return float(Cos(double(x)));
}
float Tan(float x);

// A value carried as an unevaluated sum hi + lo with |lo| <= ulp(hi) / 2, about 106 bits.
struct DoubleDouble {
  double hi, lo;
};

// Double-double sums and products, to about 104 bits.
DoubleDouble Add(DoubleDouble a, DoubleDouble b);
DoubleDouble Add(DoubleDouble a, double b);
DoubleDouble Mul(DoubleDouble a, DoubleDouble b);
DoubleDouble Mul(DoubleDouble a, double b);

// atan2(y, x) to about 100 bits for whole numbers |x|, |y| < 2^26 (not both 0), for the
// rare places where a double's rounding could move a result across a whole number.
DoubleDouble Atan2Precise(double y, double x);

}  // namespace tarvelo::math
