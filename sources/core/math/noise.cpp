/*
 * Evaluates gradient noise on a lattice that repeats every 256 units and sums it over octaves.
 * BuildTables fills a shuffled index table and tables of random gradients. Noise1D and Noise2D
 * pick the gradients of the cell corners through the shuffled indices and blend their
 * contributions with Fade, and the fractal functions call them once per octave. The tables are
 * shared and stay constant once the first GetNoiseTables call has built them.
 */
#include "core/math/noise.h"

#include <cmath>

namespace {

TNoiseTables BuildTables() {
  TNoiseTables t;
  // The draws come from one sequence, so their order decides the tables: adding or moving a draw
  // changes the values after it.
  TRuntimeRandom random(1);
  // The remainder less 256 lies in -256..255, so a component is in [-1, 1) in steps of 1/256. A
  // draw of 41 gives -215 / 256, about -0.84.
  auto component = [&random] { return static_cast<float>((random.Next() % 512) - 256) / 256.0f; };
  int i;
  for (i = 0; i < 256; ++i) {
    t.p[i] = i;
    t.g1[i] = static_cast<double>(component());
    for (int j = 0; j < 2; ++j) t.g2[i][j] = component();
    const float s2 = static_cast<float>(std::sqrt(static_cast<double>(t.g2[i][0]) * t.g2[i][0] +
                                                  static_cast<double>(t.g2[i][1]) * t.g2[i][1]));
    for (int j = 0; j < 2; ++j) t.g2[i][j] = t.g2[i][j] / s2;
    for (int j = 0; j < 3; ++j) t.g3[i][j] = component();
    const float s3 = static_cast<float>(std::sqrt(static_cast<double>(t.g3[i][0]) * t.g3[i][0] +
                                                  static_cast<double>(t.g3[i][1]) * t.g3[i][1] +
                                                  static_cast<double>(t.g3[i][2]) * t.g3[i][2]));
    for (int j = 0; j < 3; ++j) t.g3[i][j] = t.g3[i][j] / s3;
  }
  // i enters as 256, so the loop handles 255 down to 1. It only swaps entries, which keeps p a
  // permutation of 0..255.
  while (--i) {
    const int k = t.p[i];
    const int j = random.Next() % 256;
    t.p[i] = t.p[j];
    t.p[j] = k;
  }
  // The last two rounds read entries this loop has already copied: p[512] = p[256] = p[0]. The
  // copy lets Noise2D read p[i + by0], with an index of up to 510, without wrapping.
  for (i = 0; i < 258; ++i) {
    t.p[256 + i] = t.p[i];
    t.g1[256 + i] = t.g1[i];
    for (int j = 0; j < 2; ++j) t.g2[256 + i][j] = t.g2[i][j];
    for (int j = 0; j < 3; ++j) t.g3[256 + i][j] = t.g3[i][j];
  }
  return t;
}


// The smooth-step fade of a fraction (3f² - 2f³), flat at 0 and 1.
inline float Fade(float f) { return f * f * (3.0f - 2.0f * f); }

// The lattice cell of a shifted coordinate. Coordinates too large for an int are whole numbers
// already, so only their place in the 256-wide lattice matters; a coordinate that is not a number
// (a broken emitter or a division by zero upstream) is taken as the lattice origin.
inline int LatticeCell(float& t) {
  if (!std::isfinite(t)) t = 0.0f;
  if (std::fabs(t) >= 1073741824.0f) t = std::fmod(t, 256.0f);
  // t was reduced through the reference, so the caller's fraction t - cell belongs to the same
  // value as the cell.
  return static_cast<int>(t);
}

}  // namespace

const TNoiseTables& GetNoiseTables() {
  // Built on first use, so noise evaluated by other static initialisers sees full tables.
  static const TNoiseTables tables = BuildTables();
  return tables;
}

namespace {
// Builds the tables before main.
const TNoiseTables& gNoiseTablesAtStart = GetNoiseTables();
}  // namespace

float Noise1D(float x) {
  const TNoiseTables& n = GetNoiseTables();
  // 4096 is a multiple of 256, so the shift keeps the place in the lattice. It makes x from -4096
  // up non-negative, where truncation equals floor: -0.25 becomes 4095.75, cell 4095, fraction
  // 0.75.
  float t = x + 4096.0f;
  const int i = LatticeCell(t);
  const float f = t - static_cast<float>(i);
  // Each corner adds its gradient times the signed distance from it, so the noise is 0 at whole x.
  const double u = f * n.g1[n.p[i & 255]];
  const double v = (f - 1.0f) * n.g1[n.p[(i + 1) & 255]];
  return static_cast<float>(u + (v - u) * Fade(f));
}

float Noise2D(float x, float y) {
  const TNoiseTables& n = GetNoiseTables();
  float tx = x + 4096.0f, ty = y + 4096.0f;
  const int ix = LatticeCell(tx), iy = LatticeCell(ty);
  const int bx0 = ix & 255, bx1 = (bx0 + 1) & 255;
  const int by0 = iy & 255, by1 = (by0 + 1) & 255;
  const float rx0 = tx - static_cast<float>(ix), rx1 = rx0 - 1.0f;
  const float ry0 = ty - static_cast<float>(iy), ry1 = ry0 - 1.0f;
  // A corner's gradient index is p[p[x] + y], which mixes both coordinates. The blend then runs
  // along x on the two cell edges and along y between them.
  const int i = n.p[bx0], j = n.p[bx1];
  const int b00 = n.p[i + by0], b10 = n.p[j + by0], b01 = n.p[i + by1], b11 = n.p[j + by1];
  const float sx = Fade(rx0), sy = Fade(ry0);
  auto at = [&n](int b, float rx, float ry) { return rx * n.g2[b][0] + ry * n.g2[b][1]; };
  float u = at(b00, rx0, ry0), v = at(b10, rx1, ry0);
  const float a = u + sx * (v - u);
  u = at(b01, rx0, ry1);
  v = at(b11, rx1, ry1);
  const float b = u + sx * (v - u);
  return a + sy * (b - a);
}

// Octave o samples at x * frequencyFactor^o and is divided by divisor^o: a divisor of 2 and three
// octaves give the weights 1, 1/2 and 1/4. Zero octaves give 0.
float FractalNoise1D(float x, float divisor, float frequencyFactor, int octaves) {
  float sum = 0.0f, d = 1.0f;
  for (int o = 0; o < octaves; ++o) {
    sum += Noise1D(x) / d;
    d *= divisor;
    x *= frequencyFactor;
  }
  return sum;
}

float FractalNoise2D(float x, float y, float divisor, float frequencyFactor, int octaves) {
  float sum = 0.0f, d = 1.0f;
  for (int o = 0; o < octaves; ++o) {
    sum += Noise2D(x, y) / d;
    d *= divisor;
    x *= frequencyFactor;
    y *= frequencyFactor;
  }
  return sum;
}

TVector FractalNoiseVector(float t, float amplitude) {
  return TVector(FractalNoise1D(t, 2, 2, 3) * amplitude, FractalNoise1D(t + 0.15f, 2, 2, 3) * amplitude,
                 FractalNoise1D(t + 0.3f, 2, 2, 3) * amplitude, 1.0f);
}

TVector FractalNoiseVector3(const TVector& point, float amplitude) {
  return TVector(FractalNoise1D(point.x, 2, 2, 3) * amplitude, FractalNoise1D(point.y, 2, 2, 3) * amplitude,
                 FractalNoise1D(point.z, 2, 2, 3) * amplitude, 1.0f);
}
