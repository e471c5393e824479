// Cooking and cooked meshes: the own 'PHLM' format, convex hulls and triangle meshes shared by
// the shapes of any world, and the Bullet shapes built over them.
#include "phl/internal.h"

#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace phl {

namespace {

// Written and read as raw memory, so the field order is part of the format and the numbers keep
// the byte order of the machine that cooked them. Packed vertex floats follow it, then the indices
// for a triangle mesh.
struct Header {
  uint32_t magic, version, kind, flags, vertexCount, triangleCount, reserved;
};
// Stops the build if a new field or padding changes the size, since both directions copy
// sizeof(Header) bytes.
static_assert(sizeof(Header) == kCookedHeaderSize);

// Counts larger than this are refused on load (a 32-bit address space).
constexpr uint32_t kMaxCookedVertices = 1u << 22;
// 1 << 22 is 4194304; at 12 bytes each that makes 50331648 bytes, so sizes still fit uint32_t and
// counts fit int.
constexpr uint32_t kMaxCookedTriangles = 1u << 22;

bool WriteHeader(ByteSink& out, uint32_t kind, uint32_t flags, uint32_t vertices, uint32_t triangles) {
  Header h{kCookedMagic, kCookedVersion, kind, flags, vertices, triangles, 0};
  return out.Write(&h, sizeof(h));
}

// The stride is in bytes, and widening to size_t before multiplying keeps large products from
// overflowing int. Callers memcpy from the result, so the points need not be aligned for float.
const float* Point(const void* points, int stride, int i) {
  return reinterpret_cast<const float*>(static_cast<const uint8_t*>(points) + size_t(stride) * size_t(i));
}

void Log(LogSink* log, int level, const char* text) {
  if (log) log->Message(level, text);
}

// A short read counts as failure, and a size of zero succeeds without asking the source.
bool ReadAll(ByteSource& in, void* bytes, uint32_t size) { return size == 0 || in.Read(bytes, size) == size; }

// Reads and checks the header of the expected kind; logs why it refuses.
bool ReadHeader(ByteSource& in, uint32_t kind, Header& h, LogSink* log) {
  if (!ReadAll(in, &h, sizeof(h))) {
    Log(log, 90, "cooked mesh: header cut short");
    return false;
  }
  // The magic is tested first, so foreign data is refused before its other fields are given a
  // meaning.
  if (h.magic != kCookedMagic) {
    Log(log, 90, "cooked mesh: not a cooked mesh of this build (no 'PHLM' magic)");
    return false;
  }
  if (h.version != kCookedVersion || h.kind != kind) {
    char text[128];
    snprintf(text, sizeof(text), "cooked mesh: version %u kind %u refused (expected version %u kind %u)", h.version,
             h.kind, kCookedVersion, kind);
    Log(log, 90, text);
    return false;
  }
  // A solid needs at least 4 vertices, and a convex mesh stores no triangles because only its
  // points are kept. A triangle mesh must have some of both.
  if (h.vertexCount > kMaxCookedVertices || h.triangleCount > kMaxCookedTriangles ||
      (kind == kCookedConvex && (h.vertexCount < 4 || h.triangleCount != 0)) ||
      (kind == kCookedTriangles && (h.vertexCount == 0 || h.triangleCount == 0))) {
    char text[128];
    snprintf(text, sizeof(text), "cooked mesh: %u vertices, %u triangles refused", h.vertexCount, h.triangleCount);
    Log(log, 90, text);
    return false;
  }
  return true;
}

// Reads count values into v, growing it as the bytes arrive: a count the data does not hold costs
// no more memory than the bytes that are there (the counts come from the header).
template <class T>
bool ReadValues(ByteSource& in, std::vector<T>& v, size_t count) {
  constexpr size_t kChunk = 16384;
  v.clear();
  while (v.size() < count) {
    // The last chunk is shorter: 40000 values arrive as 16384, 16384 and 7232. On failure v keeps
    // a partly filled tail, so the caller must discard it.
    const size_t at = v.size(), n = std::min(kChunk, count - at);
    v.resize(at + n);
    if (!ReadAll(in, v.data() + at, uint32_t(n * sizeof(T)))) return false;
  }
  return true;
}

bool FiniteAll(const std::vector<float>& v) {
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return true;
}

}  // namespace

// The public object sits inside this one and points back to it through impl_, so both live and die
// together. The count starts at 1 for whoever called Create, and each shape built over the mesh
// adds one.
struct ConvexMeshImpl {
  ConvexMesh pub;
  int refs = 1;
  std::vector<float> vertices;
  void Drop() {
    // The object may be gone after this, so a caller must not touch it again.
    if (--refs == 0) delete this;
  }
};

// ---------------------------------------------------------------------------------------------
// Cooking

bool Cooker::CookConvex(const void* points, int count, int stride, ByteSink& out) {
  // Fewer than 4 points cannot enclose a volume, and a point takes 12 bytes, three floats.
  if (!points || count < 4 || stride < 12) return false;
  std::vector<float> packed(size_t(count) * 3);
  // Packing drops whatever lies between the points, so the finite check sees coordinates only.
  for (int i = 0; i < count; ++i) memcpy(&packed[size_t(i) * 3], Point(points, stride, i), 12);
  if (!FiniteAll(packed)) return false;
  btConvexHullComputer hull;
  // Four vertices alone do not prove a volume, as a flat square has four too, so the faces are
  // counted as well.
  if (hull.compute(packed.data(), 12, count, 0, 0) < 0 || hull.vertices.size() < 4 || hull.faces.size() < 4) return false;
  std::vector<float> v(size_t(hull.vertices.size()) * 3);
  for (int i = 0; i < hull.vertices.size(); ++i) {
    // Components are copied one by one because btVector3 carries a fourth one that the format does
    // not store. Points inside the hull are already gone, so the loaded mesh can have fewer
    // vertices than were passed in.
    v[size_t(i) * 3 + 0] = float(hull.vertices[i].x());
    v[size_t(i) * 3 + 1] = float(hull.vertices[i].y());
    v[size_t(i) * 3 + 2] = float(hull.vertices[i].z());
  }
  return WriteHeader(out, kCookedConvex, 0, uint32_t(hull.vertices.size()), 0) &&
         out.Write(v.data(), uint32_t(v.size() * 4));
}

bool Cooker::CookTriangleMesh(const void* points, int vertexCount, int stride, const uint16_t* indices,
                              int triangleCount, bool flip, ByteSink& out) {
  if (!points || !indices || vertexCount <= 0 || triangleCount <= 0 || stride < 12) return false;
  std::vector<float> v(size_t(vertexCount) * 3);
  for (int i = 0; i < vertexCount; ++i) memcpy(&v[size_t(i) * 3], Point(points, stride, i), 12);
  if (!FiniteAll(v)) return false;
  std::vector<uint32_t> t(size_t(triangleCount) * 3);
  for (int i = 0; i < triangleCount; ++i) {
    uint32_t a = indices[i * 3], b = indices[i * 3 + 1], c = indices[i * 3 + 2];
    // One bad index refuses the whole mesh before a byte reaches the sink.
    if (a >= uint32_t(vertexCount) || b >= uint32_t(vertexCount) || c >= uint32_t(vertexCount)) return false;
    t[size_t(i) * 3] = a;
    // Swapping the last two corners turns the winding over: (0, 1, 2) is stored as (0, 2, 1),
    // which reverses the normal.
    t[size_t(i) * 3 + 1] = flip ? c : b;
    t[size_t(i) * 3 + 2] = flip ? b : c;
  }
  // The flag only records the swap; Create does not apply it, since the stored indices are already
  // in their final order. A failing write stops the chain, so the sink may hold a partial mesh.
  return WriteHeader(out, kCookedTriangles, flip ? 1u : 0u, uint32_t(vertexCount), uint32_t(triangleCount)) &&
         out.Write(v.data(), uint32_t(v.size() * 4)) && out.Write(t.data(), uint32_t(t.size() * 4));
}

// ---------------------------------------------------------------------------------------------
// Loading

ConvexMesh* ConvexMesh::Create(ByteSource& in, LogSink* log) {
  Header h;
  if (!ReadHeader(in, kCookedConvex, h, log)) return nullptr;
  auto* m = new ConvexMeshImpl();
  m->pub.impl_ = m;
  if (!ReadValues(in, m->vertices, size_t(h.vertexCount) * 3) || !FiniteAll(m->vertices)) {
    Log(log, 90, "cooked mesh: hull vertices cut short or not finite");
    delete m;
    return nullptr;
  }
  return &m->pub;
}
// Gives back one reference; the data stays while a shape still holds another.
void ConvexMesh::Release() { impl_->Drop(); }
int ConvexMesh::VertexCount() const { return int(impl_->vertices.size() / 3); }
const float* ConvexMesh::Vertices() const { return impl_->vertices.data(); }

TriangleMesh* TriangleMesh::Create(ByteSource& in, LogSink* log) {
  Header h;
  if (!ReadHeader(in, kCookedTriangles, h, log)) return nullptr;
  auto* m = new TriangleMeshImpl();
  m->pub.impl_ = m;
  // The order must match CookTriangleMesh: vertices first, then indices.
  if (!ReadValues(in, m->vertices, size_t(h.vertexCount) * 3) ||
      !ReadValues(in, m->triangles, size_t(h.triangleCount) * 3) || !FiniteAll(m->vertices)) {
    Log(log, 90, "cooked mesh: vertices or triangles cut short or not finite");
    delete m;
    return nullptr;
  }
  // This has to come before the tree is built, because building it fetches vertices through these
  // indices.
  for (uint32_t index : m->triangles)
    if (index >= h.vertexCount) {
      Log(log, 90, "cooked mesh: triangle index beyond the vertices");
      delete m;
      return nullptr;
    }
  // Bullet keeps pointers into both vectors instead of copying, so they must not be resized from
  // here on. Both strides are 12: three 32-bit indices, three floats. The indices are below 1 <<
  // 22, so they read the same as signed int.
  m->array = std::make_unique<btTriangleIndexVertexArray>(
      int(h.triangleCount), reinterpret_cast<int*>(m->triangles.data()), 12, int(h.vertexCount),
      m->vertices.data(), 12);
  // The tree is built once per mesh and shared by the shapes that do not move.
  m->bvh = std::make_unique<btBvhTriangleMeshShape>(m->array.get(), true, true);
  return &m->pub;
}
void TriangleMesh::Release() { impl_->Drop(); }
int TriangleMesh::VertexCount() const { return int(impl_->vertices.size() / 3); }
const float* TriangleMesh::Vertices() const { return impl_->vertices.data(); }
int TriangleMesh::TriangleCount() const { return int(impl_->triangles.size() / 3); }
const uint32_t* TriangleMesh::Triangles() const { return impl_->triangles.data(); }

// ---------------------------------------------------------------------------------------------
// Shapes

bool ValidMeshShape(const ShapeDesc& d) { return d.mesh != nullptr; }

// Bullet's default collision setup does not handle GImpact shapes, so a dispatcher needs this
// before meshes on moving bodies can collide.
void RegisterMeshAlgorithms(btCollisionDispatcher* d) { btGImpactCollisionAlgorithm::registerAlgorithm(d); }

// Takes a reference on the mesh and notes it in refKind and ref, so that ReleaseDataRef can return
// it. The kind of triangle shape depends on whether the actor is simulated at this moment; a later
// change there needs another build.
void ShapeImpl::BuildMeshShape() {
  ReleaseDataRef();
  if (desc.Kind() == ShapeKind::Convex) {
    auto* m = static_cast<ConvexMesh*>(desc.mesh)->impl();
    ++m->refs;
    refKind = Ref::Convex;
    ref = m;
    auto hull = std::make_unique<btConvexHullShape>(m->vertices.data(), int(m->vertices.size() / 3), 12);
    hull->setMargin(0.01f);
    // Prepares the faces and edges that Bullet's polyhedral contact tests use.
    hull->initializePolyhedralFeatures();
    bt = std::move(hull);
  } else {
    auto* m = static_cast<TriangleMesh*>(desc.mesh)->impl();
    ++m->refs;
    refKind = Ref::Triangles;
    ref = m;
    if (actor && actor->Simulated()) {
      // A triangle mesh on a moving body collides through GImpact.
      auto g = std::make_unique<btGImpactMeshShape>(m->array.get());
      g->setMargin(0.01f);
      // GImpact computes its boxes here, and the margin enters into them, so this follows
      // setMargin.
      g->updateBound();
      bt = std::move(g);
    } else {
      // The wrapper at scale 1 gives each shape its own object to delete while the tree inside
      // stays with the mesh.
      bt = std::make_unique<btScaledBvhTriangleMeshShape>(m->bvh.get(), btVector3(1, 1, 1));
    }
  }
}

// refKind says which type stands behind the untyped ref. The meshes are stored as their impl
// objects but a height field as its public object, hence the different calls.
void ShapeImpl::ReleaseDataRef() {
  switch (refKind) {
    case Ref::Convex:
      static_cast<ConvexMeshImpl*>(ref)->Drop();
      break;
    case Ref::Triangles:
      static_cast<TriangleMeshImpl*>(ref)->Drop();
      break;
    case Ref::HeightField:
      static_cast<HeightField*>(ref)->Release();
      break;
    case Ref::None:
      break;
  }
  // Clearing both makes a second call harmless, so a rebuild and the destructor can each call it.
  refKind = Ref::None;
  ref = nullptr;
}

ShapeImpl::~ShapeImpl() {
  // The Bullet shapes go before the data they read.
  trigger.reset();
  bt.reset();
  ReleaseDataRef();
}

}  // namespace phl
