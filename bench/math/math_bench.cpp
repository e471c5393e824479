// Math benchmarks: 4x4 matrix products.

#include <benchmark/benchmark.h>

#include "core/math/matrix.h"

namespace {

void BM_Matrix4x4Multiply(benchmark::State& state) {
  TMatrix a, b, out;
  a.SetRotationXYZ(10, 20, 30);
  a.SetTranslation(TVector(1, 2, 3));
  b.SetRotationXYZ(-5, 45, 12);
  b.m[0][3] = 0.25f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    out.SetProduct4x4(a, b);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Matrix4x4Multiply);

void BM_MatrixAffineMultiply(benchmark::State& state) {
  TMatrix a, b, out;
  a.SetRotationXYZ(10, 20, 30);
  a.SetTranslation(TVector(1, 2, 3));
  b.SetRotationXYZ(-5, 45, 12);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    out.SetProduct(a, b);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MatrixAffineMultiply);

}  // namespace

BENCHMARK_MAIN();
