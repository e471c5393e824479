// Collision query cost: 100 000 closest rays through phl::World into a 20 000-triangle cooked mesh and
// into a 256 x 256 height field (microseconds per ray for each), the mesh rays against Bullet's own
// rayTest on the same mesh in a plain btCollisionWorld (ratio, goal at most 1.2x); then the cost of
// creating 64 x 64 and 800 x 800 height fields with their actors.
#include "phl/phl.h"

#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds a wavy triangle grid, cooks it into a memory buffer, loads it back as a mesh and places
// it in one world beside a height field. Two seeded sets of rays are shot down, one over each
// shape, and the mesh set is then repeated against a Bullet shape built from the same points. The
// clock runs around the ray loops alone, so building the shapes does not count in those figures.
// The last part times the creation of further height fields in that same world.
const int kRays = 100000;
// Vertex numbers have to fit uint16_t: 101 x 101 points make 10 201, and 256 cells a side would
// already be too many (257 x 257 = 66 049).
const int kCells = 100;  // 100 x 100 cells, 20 000 triangles

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Mesh {
  std::vector<float> points;
  std::vector<uint16_t> indices;
  std::vector<int> indices32;
  Mesh() {
    for (int i = 0; i <= kCells; ++i)
      for (int j = 0; j <= kCells; ++j)
        points.insert(points.end(), {float(i), 0.5f * std::sin(i * 0.3f) * std::cos(j * 0.2f), float(j)});
    for (int i = 0; i < kCells; ++i)
      for (int j = 0; j < kCells; ++j) {
        // Points are stored row by row, kCells + 1 to a row. For i = 1, j = 2 this gives a = 103,
        // b = 104, c = 204, d = 205, and the cell splits along b-c into (103, 204, 104) and (104,
        // 204, 205).
        int a = i * (kCells + 1) + j, b = a + 1, c = a + kCells + 1, d = c + 1;
        for (int k : {a, c, b, b, c, d}) {
          indices.push_back(uint16_t(k));
          // The same numbers as int, because Bullet's vertex array constructor takes int indices.
          indices32.push_back(k);
        }
      }
  }
};

struct Bytes : phl::ByteSink, phl::ByteSource {
  std::vector<uint8_t> data;
  // Read position only; writes append at the end and leave it alone, so a buffer just filled is
  // read from its start.
  size_t at = 0;
  bool Write(const void* b, uint32_t n) override {
    data.insert(data.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
    return true;
  }
  uint32_t Read(void* b, uint32_t n) override {
    // A read past the end is shortened: with 10 bytes held and at = 8, asking for 4 copies 2, and
    // the next call returns 0.
    uint32_t k = uint32_t(std::min<size_t>(n, data.size() - at));
    memcpy(b, data.data() + at, k);
    at += k;
    return k;
  }
};

struct Ray {
  phl::Vec3 origin, dir;
};

std::vector<Ray> Rays(float x0, float z0, float span, unsigned seed) {
  std::mt19937 rng(seed);
  // Origins keep half a unit from the edges, yet a ray falling 20 units may drift up to 4 sideways
  // on each axis, so some can leave the shape and the hit count may stay below kRays.
  std::uniform_real_distribution<float> u(0.5f, span - 0.5f), slant(-0.2f, 0.2f);
  std::vector<Ray> out;
  for (int i = 0; i < kRays; ++i) {
    phl::Vec3 d{slant(rng), -1, slant(rng)};
    // The direction is scaled to unit length so that the cast distance of 40 is a true length;
    // even the steepest slant still drops about 38 units from y = 20.
    float len = std::sqrt(d.x * d.x + 1 + d.z * d.z);
    out.push_back({{x0 + u(rng), 20, z0 + u(rng)}, {d.x / len, d.y / len, d.z / len}});
  }
  return out;
}

// The low 16 bits carry the signed height and bit 23 is set where r + c is odd. The cast through
// uint16_t keeps a negative height out of the upper bits: -300 becomes 0xFED4, not 0xFFFFFED4.
std::vector<uint32_t> FieldSamples(int side) {
  std::vector<uint32_t> samples(size_t(side) * size_t(side));
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c)
      samples[size_t(r) * side + c] =
          uint16_t(int16_t(300 * std::sin(r * 0.05f) * std::cos(c * 0.07f))) | ((r + c) & 1) << 23;
  return samples;
}

// The samples are only lent for the call: main passes a temporary that is gone once the statement
// ends.
phl::Actor* FieldActor(phl::World* w, int side, const std::vector<uint32_t>& samples, float x0, float z0) {
  phl::HeightFieldDesc hd;
  hd.rows = hd.columns = side;
  hd.samples = samples.data();
  phl::HeightField* f = phl::HeightField::Create(hd);
  phl::ShapeDesc d;
  d.SetToDefault(phl::ShapeKind::HeightField);
  d.heightField.field = f;
  // A sample of 300 comes to about 0.46 units, so the field is about as flat as the mesh, whose
  // heights stay within 0.5.
  d.heightField.heightScale = 100.0f / 65535;
  d.heightField.rowScale = d.heightField.columnScale = 1;
  d.heightField.holeMaterial = 2;
  d.groupsMask[0] = 0x5C02;
  const phl::ShapeDesc* list[] = {&d};
  phl::ActorDesc ad;
  ad.pose = phl::Pose::At(x0, 0, z0);
  ad.shapes = list;
  ad.shapeCount = 1;
  phl::Actor* a = w->CreateActor(ad);
  // Gives up this function's own reference; from here on the field is used through the actor.
  f->Release();
  return a;
}

}  // namespace

int main() {
  Mesh mesh;
  Bytes cooked;
  phl::Cooker::CookTriangleMesh(mesh.points.data(), int(mesh.points.size() / 3), 12, mesh.indices.data(),
                                int(mesh.indices.size() / 3), false, cooked);
  phl::TriangleMesh* tm = phl::TriangleMesh::Create(cooked);
  phl::World* w = phl::World::Create();
  phl::ShapeDesc md;
  md.SetToDefault(phl::ShapeKind::TriMesh);
  md.mesh = tm;
  md.groupsMask[0] = 1;
  const phl::ShapeDesc* list[] = {&md};
  phl::ActorDesc ad;
  ad.shapes = list;
  ad.shapeCount = 1;
  w->CreateActor(ad);
  FieldActor(w, 256, FieldSamples(256), 200, 0);

  // 256 samples one unit apart span 255 units. The field starts at x = 200 while the mesh ends at
  // 100, so neither set of rays can reach the other shape.
  std::vector<Ray> meshRays = Rays(0, 0, kCells, 1), fieldRays = Rays(200, 0, 255, 2);
  phl::QueryFilter all;
  phl::RayHit hit;
  int hits = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (const Ray& r : meshRays) hits += w->RaycastClosest(r.origin, r.dir, 40, all, hit);
  double layerMesh = Seconds(t0);
  int fieldHits = 0;
  t0 = std::chrono::steady_clock::now();
  for (const Ray& r : fieldRays) fieldHits += w->RaycastClosest(r.origin, r.dir, 40, all, hit);
  double layerField = Seconds(t0);

  // Bullet's own: the same mesh in a plain collision world.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld plain(&dispatcher, &broadphase, &config);
  // Bullet keeps pointers to these arrays and does not copy them, so mesh must outlive the shape.
  // Both strides are 12 bytes: three ints a triangle, three floats a point.
  btTriangleIndexVertexArray array(int(mesh.indices32.size() / 3), mesh.indices32.data(), 12,
                                   int(mesh.points.size() / 3), mesh.points.data(), 12);
  btBvhTriangleMeshShape shape(&array, true, true);
  btCollisionObject object;
  object.setCollisionShape(&shape);
  plain.addCollisionObject(&object);
  plain.updateAabbs();
  int plainHits = 0;
  t0 = std::chrono::steady_clock::now();
  for (const Ray& r : meshRays) {
    btVector3 from(r.origin.x, r.origin.y, r.origin.z);
    // Bullet takes two end points instead of a direction and a length; this conversion is part of
    // the timed loop.
    btVector3 to = from + btVector3(r.dir.x, r.dir.y, r.dir.z) * 40;
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    plain.rayTest(from, to, cb);
    plainHits += cb.hasHit();
  }
  double bullet = Seconds(t0);

  std::printf("rays: %d closest rays each\n", kRays);
  std::printf("  cooked mesh (%zu triangles): %.3f us per ray (%d hits)\n", mesh.indices.size() / 3,
              layerMesh * 1e6 / kRays, hits);
  std::printf("  Bullet rayTest, same mesh:   %.3f us per ray (%d hits)\n", bullet * 1e6 / kRays, plainHits);
  std::printf("  ratio %.3fx (goal at most 1.2x)\n", layerMesh / bullet);
  std::printf("  height field 256 x 256:      %.3f us per ray (%d hits)\n", layerField * 1e6 / kRays, fieldHits);

  for (int side : {64, 800}) {
    // Small fields are quick to create, so more of them are averaged to get a steady figure.
    const int repeats = side == 64 ? 200 : 5;
    std::vector<uint32_t> samples = FieldSamples(side);
    t0 = std::chrono::steady_clock::now();
    // The samples are made before the clock starts, but the release of each actor is timed too. At
    // -1000 even the 800-sample field ends at x = -201, clear of the shapes above.
    for (int i = 0; i < repeats; ++i) w->ReleaseActor(FieldActor(w, side, samples, -1000, -1000));
    std::printf("height field %d x %d: %.3f ms to create (sample copy, field and actor)\n", side, side,
                Seconds(t0) * 1000 / repeats);
  }
  w->Release();
  tm->Release();
  return 0;
}
