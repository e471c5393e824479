// Dynamic buffer appends and queries.
#include "gfx/gfx_test_util.h"

#include <chrono>
#include <thread>

using namespace gfx;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

// Checks the device's buffer locks and its queries by drawing quads of known size and reading back
// pixels or query results. The buffer tests write vertices or indices through a lock, draw from
// them, and compare chosen pixels of the 64-pixel-wide back buffer with the colours written. The
// query test brackets draws whose covered area can be counted by hand, then polls until the device
// stops answering that it is still drawing. Positions are worked out so that quad edges fall
// between pixel centres, which is what makes exact counts possible.
class GfxBuffersQueries : public DeviceTest {};

// T9: two discard appends and one no-overwrite range in a frame, then three draws: all three are visible.
TEST_F(GfxBuffersQueries, DiscardAndNoOverwriteRangesAllSurvive) {
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(dev_->CreateVertexBuffer(18 * sizeof(gfxtest::ColorVertex), UsageDynamic | UsageWriteOnly, Pool::Default, &vb), Result::Ok);
  Own(vb);
  const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  // The second discard comes before any draw has read the first range, yet the red quad is still
  // expected. A discard that handed out fresh storage and lost the earlier bytes would fail here.
  const uint32_t flags[3] = {LockDiscard | LockNoSysLock, LockDiscard | LockNoSysLock, LockNoOverwrite | LockNoSysLock};
  dev_->BeginScene();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->SetVertexProgram(colorVs_);
  dev_->SetFragmentProgram(colorFs_);
  dev_->SetVertexLayout(colorLayout_);
  dev_->SetStream(0, vb, 0, sizeof(gfxtest::ColorVertex));
  const uint32_t bytes = 6 * sizeof(gfxtest::ColorVertex);
  for (uint32_t i = 0; i < 3; ++i) {
    // Each quad is 0.5 wide in clip space, so 16 pixels: range 1 spans columns 16 to 31 of the top
    // half, and the check below reads column 24 at its middle.
    auto q = Quad(-1.0f + 0.5f * float(i), 1, -0.5f + 0.5f * float(i), 0, 0, colours[i]);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(i * bytes, bytes, &p, flags[i]), Result::Ok);
    std::memcpy(p, q.data(), bytes);
    vb->Unlock();
  }
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(dev_->DrawPrimitive(Prim::TriangleList, i * 6, 2), Result::Ok);
  dev_->EndScene();
  auto px = ReadBack();
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(px[8 * 64 + 8 + 16 * i], colours[i]) << "range " << i;
}

TEST_F(GfxBuffersQueries, IndexedDrawWithBaseVertex) {
  IndexBuffer* ib = nullptr;
  ASSERT_EQ(dev_->CreateIndexBuffer(12, UsageWriteOnly, Format::Index16, Pool::Managed, &ib), Result::Ok);
  Own(ib);
  uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  void* p = nullptr;
  // Offset 0 and size 0 must give the whole buffer, because all 12 bytes are copied through the
  // pointer.
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), Result::Ok);
  std::memcpy(p, idx, sizeof(idx));
  ib->Unlock();
  std::vector<gfxtest::ColorVertex> v = {{9, 9, 9, 1, 0}, {9, 9, 9, 1, 0},   // skipped by the base vertex
      {-1, 1, 0, 1, 0xFF00FFFF}, {1, 1, 0, 1, 0xFF00FFFF}, {1, -1, 0, 1, 0xFF00FFFF}, {-1, -1, 0, 1, 0xFF00FFFF}};
  void* vp = nullptr;
  vb_->Lock(0, uint32_t(v.size() * sizeof(v[0])), &vp, LockDiscard);
  std::memcpy(vp, v.data(), v.size() * sizeof(v[0]));
  vb_->Unlock();
  dev_->BeginScene();
  dev_->Clear(ClearColor, 0xFF000000, 1, 0);
  dev_->SetVertexProgram(colorVs_);
  dev_->SetFragmentProgram(colorFs_);
  dev_->SetVertexLayout(colorLayout_);
  dev_->SetStream(0, vb_, 0, sizeof(gfxtest::ColorVertex));
  dev_->SetIndices(ib);
  // Base vertex 2 is added to each index, so index 0 fetches vertex 2 and index 3 fetches vertex
  // 5.
  ASSERT_EQ(dev_->DrawIndexedPrimitive(Prim::TriangleList, 2, 0, 4, 0, 2), Result::Ok);
  dev_->EndScene();
  auto px = ReadBack();
  // One pixel for each triangle: column 60, row 5 lies in the upper-right one, column 5, row 60 in
  // the lower-left one.
  EXPECT_EQ(px[5 * 64 + 60], 0xFF00FFFFu);
  EXPECT_EQ(px[60 * 64 + 5], 0xFF00FFFFu);
  dev_->SetIndices(nullptr);
}

// T10: occlusion counts are exact; without the flush flag a fresh result is still drawing; event fences complete
// after Present; timestamps increase; unsupported kinds are not available.
TEST_F(GfxBuffersQueries, Queries) {
  auto toClip = [](float px, float py) { return std::pair<float, float>(px / 32.0f - 1.0f, 1.0f - py / 32.0f); };
  auto square = [&](float x, float y, float size, float z) {
    // The half-pixel shift puts edges between centres: a size of 10 at 10 spans 9.5 to 19.5 and
    // covers pixels 10 to 19, so 100 in all.
    auto a = toClip(x - 0.5f, y - 0.5f), b = toClip(x + size - 0.5f, y + size - 0.5f);
    return Quad(a.first, a.second, b.first, b.second, z, 0xFFFFFFFF);
  };
  Query* q = nullptr;
  ASSERT_EQ(dev_->CreateQuery(QueryKind::Occlusion, &q), Result::Ok);
  Own(q);
  struct Case { const char* name; float z; float coverX; uint32_t want; };
  const Case cases[] = {{"visible", 0.5f, 0, 100}, {"behind nearer depth", 0.9f, 10, 0}};
  for (const Case& c : cases) {
    dev_->BeginScene();
    dev_->Clear(ClearColor | ClearDepth, 0, 1.0f, 0);
    // Drawn before the query begins, so the cover fills the depth buffer without adding to the
    // count.
    if (c.coverX > 0) DrawColor(square(10, 10, c.coverX, 0.2f));
    ASSERT_EQ(q->Issue(true), Result::Ok);
    DrawColor(square(10, 10, 10, c.z));
    ASSERT_EQ(q->Issue(false), Result::Ok);
    dev_->EndScene();
    uint32_t count = 12345;
    EXPECT_EQ(q->GetData(&count, 4, 0), Result::WasStillDrawing) << c.name;
    // The result arrives when the rasteriser has finished, which may take a while on a loaded machine.
    Result r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline turns a result that never arrives into a failed assertion instead of a hang.
    while ((r = q->GetData(&count, 4, QueryFlush)) == Result::WasStillDrawing && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(r, Result::Ok) << c.name;
    EXPECT_EQ(count, c.want) << c.name;
  }
  // exactly half covered: a nearer 5x10 strip over the left half
  dev_->BeginScene();
  dev_->Clear(ClearColor | ClearDepth, 0, 1.0f, 0);
  // Covers 5 by 10 pixels at depth 0.2, so the square at 0.9 passes only in the other 50.
  auto strip = [&] { auto a = toClip(9.5f, 9.5f), b = toClip(14.5f, 19.5f); return Quad(a.first, a.second, b.first, b.second, 0.2f, 0xFFFFFFFF); }();
  DrawColor(strip);
  q->Issue(true);
  DrawColor(square(10, 10, 10, 0.9f));
  q->Issue(false);
  dev_->EndScene();
  uint32_t count = 0;
  while (q->GetData(&count, 4, QueryFlush) == Result::WasStillDrawing) {}
  EXPECT_EQ(count, 50u);

  Query* ev = nullptr;
  ASSERT_EQ(dev_->CreateQuery(QueryKind::Event, &ev), Result::Ok);
  Own(ev);
  ev->Issue(false);
  EXPECT_EQ(ev->GetData(nullptr, 0, 0), Result::WasStillDrawing);
  dev_->Present();
  // These polls pass no flush flag, so they rely on the Present above to get the fence submitted.
  Result r;
  while ((r = ev->GetData(nullptr, 0, 0)) == Result::WasStillDrawing) std::this_thread::yield();
  EXPECT_EQ(r, Result::Ok);

  Query* t0 = nullptr;
  Query* t1 = nullptr;
  ASSERT_EQ(dev_->CreateQuery(QueryKind::Timestamp, &t0), Result::Ok);
  ASSERT_EQ(dev_->CreateQuery(QueryKind::Timestamp, &t1), Result::Ok);
  Own(t0);
  Own(t1);
  t0->Issue(false);
  dev_->BeginScene();
  // Gives the GPU work between the two timestamps, as the second must be strictly greater.
  DrawColor(square(0, 0, 20, 0.5f));
  dev_->EndScene();
  t1->Issue(false);
  uint64_t a = 0, b = 0;
  while (t0->GetData(&a, 8, QueryFlush) == Result::WasStillDrawing) {}
  while (t1->GetData(&b, 8, QueryFlush) == Result::WasStillDrawing) {}
  EXPECT_GT(b, a);
  Query* none = nullptr;
  EXPECT_EQ(dev_->CreateQuery(QueryKind::VertexStats, &none), Result::NotAvailable);
  EXPECT_EQ(dev_->CreateQuery(QueryKind::PipelineTimings, &none), Result::NotAvailable);
}

}  // namespace
