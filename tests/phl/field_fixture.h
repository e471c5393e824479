// Builders of height fields (with the terrain patches' sample encoding) and cooked meshes for the
// physics layer tests.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "phl/phl.h"

namespace phltest {

using namespace phl;

// One sample: a height, the tessellation flag and the two materials.
inline uint32_t FieldSample(int16_t height, bool tess = false, uint32_t m0 = 0, uint32_t m1 = 0) {
  return uint32_t(uint16_t(height)) | (m0 & 0x7f) << 16 | (tess ? 1u : 0u) << 23 | (m1 & 0x7f) << 24;
}

// A terrain value (0..65535, metres = v x 100 / 65535 - 50) as a patch height.
inline int16_t PatchHeight(double v) { return int16_t(int((v / 32767.5 - 1) * 32767.5)); }
// Metres of the terrain above zero for a patch of height scale 100.
inline double TerrainValueFor(double metres) { return (metres + 50) * 65535 / 100; }

// The patch layout: the sample of terrain row r and column c at index c x s + r.
inline std::vector<uint32_t> PatchSamples(int s, const std::function<uint32_t(int r, int c)>& fn) {
  std::vector<uint32_t> out(size_t(s) * size_t(s));
  for (int r = 0; r < s; ++r)
    for (int c = 0; c < s; ++c) out[size_t(c) * size_t(s) + size_t(r)] = fn(r, c);
  return out;
}

struct FieldScales {
  float heightScale, rowScale, columnScale;
};
// The scales of a height field made from a size as the engine makes them.
inline FieldScales ScalesFor(int rows, int columns, float sx, float sy, float sz) {
  return {sy / 65535, sx / float(rows), sz / float(columns)};
}

inline ShapeDesc FieldShape(HeightField* f, const FieldScales& k, uint32_t mask = 0x5C02) {
  ShapeDesc d;
  d.SetToDefault(ShapeKind::HeightField);
  d.heightField.field = f;
  d.heightField.heightScale = k.heightScale;
  d.heightField.rowScale = k.rowScale;
  d.heightField.columnScale = k.columnScale;
  d.heightField.holeMaterial = 2;
  d.heightField.meshFlags = 1;
  d.groupsMask[0] = mask;
  return d;
}

// A static actor with one height-field shape; the actor holds its own reference to the data.
inline Actor* MakeField(World* w, int rows, int columns, const uint32_t* samples, const FieldScales& k,
                        const Pose& pose, uint32_t mask = 0x5C02) {
  HeightFieldDesc hd;
  hd.rows = rows;
  hd.columns = columns;
  hd.samples = samples;
  HeightField* f = HeightField::Create(hd);
  if (!f) return nullptr;
  ShapeDesc d = FieldShape(f, k, mask);
  const ShapeDesc* list[] = {&d};
  ActorDesc ad;
  ad.pose = pose;
  ad.shapes = list;
  ad.shapeCount = 1;
  Actor* a = w->CreateActor(ad);
  f->Release();
  return a;
}

// Bytes in memory as sink and source.
struct Bytes : ByteSink, ByteSource {
  std::vector<uint8_t> data;
  size_t at = 0;
  bool Write(const void* b, uint32_t n) override {
    data.insert(data.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
    return true;
  }
  uint32_t Read(void* b, uint32_t n) override {
    uint32_t k = uint32_t(std::min<size_t>(n, data.size() - at));
    if (k) memcpy(b, data.data() + at, k);
    at += k;
    return k;
  }
};

// A grid of n x n cells in the XZ plane (spacing 1, heights from fn), 16-bit indices.
struct Grid {
  std::vector<float> points;  // x, y, z per vertex
  std::vector<uint16_t> indices;
  Grid(int n, const std::function<float(int, int)>& fn) {
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        points.push_back(float(i));
        points.push_back(fn(i, j));
        points.push_back(float(j));
      }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        uint16_t a = uint16_t(i * (n + 1) + j), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
        indices.insert(indices.end(), {a, c, b, b, c, d});
      }
  }
  int VertexCount() const { return int(points.size() / 3); }
  int TriangleCount() const { return int(indices.size() / 3); }
};

inline TriangleMesh* CookGrid(const Grid& g, bool flip, Bytes* keep = nullptr) {
  Bytes b;
  if (!Cooker::CookTriangleMesh(g.points.data(), g.VertexCount(), 12, g.indices.data(), g.TriangleCount(), flip, b))
    return nullptr;
  if (keep) *keep = b;
  return TriangleMesh::Create(b);
}

inline ShapeDesc MeshShape(void* mesh, ShapeKind kind = ShapeKind::TriMesh, uint32_t mask = 1) {
  ShapeDesc d;
  d.SetToDefault(kind);
  d.mesh = mesh;
  d.groupsMask[0] = mask;
  return d;
}

}  // namespace phltest
