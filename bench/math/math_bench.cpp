// Math benchmarks: 4x4 and affine matrix products, and the world-matrix update of a node tree.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/math/matrix.h"
#include "engine/system/node.h"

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


// World-matrix update of a 100,000-node tree (branching 10): the root moves, every world
// matrix below it is recomputed and listed for the deferred object update, which the node
// manager's update then drains.
void BM_NodeTreeWorldUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<TNode*> nodes;
    nodes.reserve(count);
    nodes.push_back(new TNode());
    for (int i = 1; i < count; ++i)
    {
        TNode* node = new TNode();
        TMatrix local;
        local.SetRotationXYZ(static_cast<float>(i % 7), static_cast<float>(i % 13), 0.0f);
        local.SetTranslation(TVector(1.0f, 0.5f, static_cast<float>(i % 3)));
        node->local = local;
        nodes[(i - 1) / 10]->AttachChild(node, 1);
        nodes.push_back(node);
    }
    gNodeManager->UpdateManager(0.0f);
    float angle = 0.0f;
    for (auto _ : state)
    {
        TMatrix m;
        m.SetRotationY(angle += 1.0f);
        nodes[0]->SetLocalMatrix(m, state.range(1) ? gIgnoreNodeObjectUpdate : TName());
        gNodeManager->UpdateManager(0.0f);
        benchmark::DoNotOptimize(nodes[count - 1]->world.m[3][0]);
    }
    state.SetItemsProcessed(state.iterations() * count);
    for (int i = count - 1; i >= 0; --i)
        delete nodes[i];
}
BENCHMARK(BM_NodeTreeWorldUpdate)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
