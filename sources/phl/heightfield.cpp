// Height fields: the shared sample data, the Bullet shape with our own triangulation (the
// tessellation flag picks each cell's diagonal, material 2 makes holes) and the ray routine.
#include "phl/internal.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace phl {

namespace {
// The cell index floor(v / scale) clamped to lo - 1 .. hi + 1 before it becomes an int: a query box
// or ray of infinite or huge extent gives no float that int cannot hold. NaN gives lo - 1.
int CellIndex(double v, double scale, int lo, int hi) {
  const double x = std::floor(v / scale);
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
  // With lo 0 and hi 8, a floor of -1 gives -1 and one of 1e30 gives 9.
  if (!(x >= lo)) return lo - 1;
  if (x > hi) return hi + 1;
  return int(x);
}

// At this limit there are 2 * 4095 * 4095 = 33538050 triangles, so their numbers fit int.
constexpr int kMaxSide = 4096;

// The low 16 bits are a signed height, so 0xffff means -1. In the sample 0x02810064 the height is
// 100, the tessellation flag is set, the first material is 1 and the second is 2.
int16_t HeightOf(uint32_t sample) { return int16_t(sample & 0xffff); }
bool Tessellated(uint32_t sample) { return (sample >> 23) & 1; }
uint32_t Material0(uint32_t sample) { return (sample >> 16) & 0x7f; }
uint32_t Material1(uint32_t sample) { return (sample >> 24) & 0x7f; }

}  // namespace

// Counted like the meshes: 1 for the caller of Create, one more per shape. Shapes read the samples
// through a pointer, so they must stay unchanged after Create.
struct HeightFieldImpl {
  HeightField pub;
  int refs = 1;
  int rows = 0, columns = 0;
  float thickness = -100;
  std::vector<uint32_t> samples;   // row after row
  std::vector<int16_t> bulletCopy;  // the base shape's own layout (x = row, z = column)
  int16_t minHeight = 0, maxHeight = 0;
  void Drop() {
    if (--refs == 0) delete this;
  }
  // No range check here. With 4 columns, row 2 column 1 is sample 9.
  uint32_t At(int r, int c) const { return samples[size_t(r) * size_t(columns) + size_t(c)]; }
};

HeightField* HeightField::Create(const HeightFieldDesc& d, LogSink* log) {
  // Two rows and two columns are the least that form one cell.
  if (!d.samples || d.rows < 2 || d.columns < 2 || d.rows > kMaxSide || d.columns > kMaxSide) {
    if (log) {
      char text[128];
      snprintf(text, sizeof(text), "createHeightField: %d x %d samples refused", d.rows, d.columns);
      log->Message(90, text);
    }
    return nullptr;
  }
  auto* f = new HeightFieldImpl();
  f->pub.impl_ = f;
  f->rows = d.rows;
  f->columns = d.columns;
  f->thickness = d.thickness;
  // The samples are copied, so the caller may free its own array afterwards.
  f->samples.assign(d.samples, d.samples + size_t(d.rows) * size_t(d.columns));
  f->bulletCopy.resize(f->samples.size());
  // Starting from a real sample instead of 0 keeps a field that lies wholly above zero from
  // getting a box that reaches down to it.
  f->minHeight = f->maxHeight = HeightOf(f->samples[0]);
  for (int r = 0; r < d.rows; ++r)
    for (int c = 0; c < d.columns; ++c) {
      int16_t h = HeightOf(f->At(r, c));
      // Transposed, because Bullet's x runs fastest and x is the row here. With 3 rows and 4
      // columns, row 2 column 1 goes to 1 * 3 + 2 = 5.
      f->bulletCopy[size_t(c) * size_t(d.rows) + size_t(r)] = h;
      f->minHeight = std::min(f->minHeight, h);
      f->maxHeight = std::max(f->maxHeight, h);
    }
  return &f->pub;
}
void HeightField::Release() { impl_->Drop(); }
int HeightField::Rows() const { return impl_->rows; }
int HeightField::Columns() const { return impl_->columns; }
uint32_t HeightField::Sample(int r, int c) const { return impl_->At(r, c); }
float HeightField::Thickness() const { return impl_->thickness; }

namespace {

// The Bullet base keeps the type id the dispatcher expects and a memory-safe copy of the heights;
// the geometry is ours.
class FieldShape : public btHeightfieldTerrainShape {
 public:
  // The base keeps the pointer to bulletCopy, so the field must outlive this shape; the reference
  // taken in BuildHeightFieldShape sees to that. The 1 makes y the up axis.
  FieldShape(const HeightFieldImpl* f, const HeightFieldShapeDesc& d)
      : btHeightfieldTerrainShape(f->rows, f->columns, f->bulletCopy.data(), d.heightScale, Low(f, d), High(f, d), 1,
                                  false),
        field_(f), desc_(d) {}

  // The height range (a negative height scale turns it over).
  static btScalar Low(const HeightFieldImpl* f, const HeightFieldShapeDesc& d) {
    // Heights -100 to 300 at scale -0.5 become 50 and -150, so the low end is -150 and the high
    // end 50.
    return std::min(btScalar(f->minHeight) * d.heightScale, btScalar(f->maxHeight) * d.heightScale);
  }
  static btScalar High(const HeightFieldImpl* f, const HeightFieldShapeDesc& d) {
    return std::max(btScalar(f->minHeight) * d.heightScale, btScalar(f->maxHeight) * d.heightScale);
  }

  void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
    // The local origin is the corner sample (0, 0), not the centre where Bullet's own height field
    // puts it. Five rows at scale 2 span 8, as there is one cell fewer than rows.
    btVector3 lo(0, Low(field_, desc_), 0);
    btVector3 hi(btScalar(field_->rows - 1) * desc_.rowScale, High(field_, desc_),
                 btScalar(field_->columns - 1) * desc_.columnScale);
    btTransformAabb(lo, hi, getMargin(), t, aabbMin, aabbMax);
  }

  void processAllTriangles(btTriangleCallback* cb, const btVector3& aabbMin, const btVector3& aabbMax) const override {
    const float rs = desc_.rowScale, cs = desc_.columnScale, hs = desc_.heightScale;
    // Clamping only one side of each range leaves it empty when the box misses the field. With 5
    // rows the cells are 0 to 3: a box past the end gives r0 = 4 and r1 = 3, one before the start
    // gives 0 and -1.
    int r0 = std::max(0, CellIndex(aabbMin.x(), rs, 0, field_->rows - 2));
    int r1 = std::min(field_->rows - 2, CellIndex(aabbMax.x(), rs, 0, field_->rows - 2));
    int c0 = std::max(0, CellIndex(aabbMin.z(), cs, 0, field_->columns - 2));
    int c1 = std::min(field_->columns - 2, CellIndex(aabbMax.z(), cs, 0, field_->columns - 2));
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        btVector3 p[2][2];
        btScalar lo = BT_LARGE_FLOAT, hi = -BT_LARGE_FLOAT;
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) {
            btScalar h = btScalar(HeightOf(field_->At(r + i, c + j))) * hs;
            p[i][j] = btVector3(btScalar(r + i) * rs, h, btScalar(c + j) * cs);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
          }
        // The four corners bound both triangles whichever diagonal is used, so the cell can be
        // skipped by height before its triangles are made.
        if (hi < aabbMin.y() || lo > aabbMax.y()) continue;
        btVector3 tri[3];
        for (int k = 0; k < 2; ++k) {
          if (!CellTriangle(r, c, k, p, tri)) continue;
          // The index uses the same numbering as the face in RayHeightField. With 5 columns, row
          // 2, column 3, k = 1 gives 2 * (2 * 4 + 3) + 1 = 23.
          cb->processTriangle(tri, 0, 2 * (r * (field_->columns - 1) + c) + k);
        }
      }
  }

  // Triangle k of the cell (r, c) with an upward winding; false for a hole.
  bool CellTriangle(int r, int c, int k, const btVector3 p[2][2], btVector3 tri[3]) const {
    // The sample at the cell's lowest row and column decides the diagonal and both materials.
    // Samples of the last row and column give heights only.
    uint32_t s = field_->At(r, c);
    uint32_t material = k == 0 ? Material0(s) : Material1(s);
    if (material == desc_.holeMaterial) return false;
    // With the flag the diagonal joins p[0][1] and p[1][0], otherwise p[0][0] and p[1][1]. The
    // corner order makes the cross product of the edges point to +y, as z cross x does; changing
    // it would turn the normals over.
    if (Tessellated(s)) {
      if (k == 0) tri[0] = p[0][0], tri[1] = p[0][1], tri[2] = p[1][0];
      else tri[0] = p[1][0], tri[1] = p[0][1], tri[2] = p[1][1];
    } else {
      if (k == 0) tri[0] = p[0][0], tri[1] = p[1][1], tri[2] = p[1][0];
      else tri[0] = p[0][0], tri[1] = p[0][1], tri[2] = p[1][1];
    }
    return true;
  }

  void Corners(int r, int c, btVector3 p[2][2]) const {
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        p[i][j] = btVector3(btScalar(r + i) * desc_.rowScale,
                            btScalar(HeightOf(field_->At(r + i, c + j))) * desc_.heightScale,
                            btScalar(c + j) * desc_.columnScale);
  }

  // Not owned here; the ShapeImpl holds the reference that keeps it alive.
  const HeightFieldImpl* field_;
  // A copy, so later edits to the shape's description take effect only after a rebuild.
  HeightFieldShapeDesc desc_;
};

// Ray against one triangle (double precision): distance along the unit segment, barycentric u, v
// for tri[1] and tri[2].
bool RayTriangle(const btVector3& o, const btVector3& d, const btVector3 tri[3], double& t, double& u, double& v) {
  // The Möller-Trumbore test. The direction is not normalized, so t is a fraction of the segment,
  // and it may come out below 0 or above 1; the caller has to check it.
  double e1[3], e2[3], s[3], dir[3] = {d.x(), d.y(), d.z()};
  for (int i = 0; i < 3; ++i) {
    e1[i] = double(tri[1][i]) - tri[0][i];
    e2[i] = double(tri[2][i]) - tri[0][i];
    s[i] = double(o[i]) - tri[0][i];
  }
  double p[3] = {dir[1] * e2[2] - dir[2] * e2[1], dir[2] * e2[0] - dir[0] * e2[2], dir[0] * e2[1] - dir[1] * e2[0]};
  double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
  // Near zero the ray runs parallel to the triangle or the triangle has no area. Only the size is
  // tested, not the sign, so both sides can be hit.
  if (std::fabs(det) < 1e-14) return false;
  double inv = 1 / det;
  u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
  // The small slack lets a ray on the shared edge of two triangles hit them instead of slipping
  // between through rounding.
  const double eps = 1e-7;
  if (u < -eps || u > 1 + eps) return false;
  double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
  v = (dir[0] * q[0] + dir[1] * q[1] + dir[2] * q[2]) * inv;
  if (v < -eps || u + v > 1 + eps) return false;
  t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
  return true;
}

}  // namespace

bool ValidHeightFieldShape(const ShapeDesc& d) {
  const HeightFieldShapeDesc& h = d.heightField;
  // The row and column scales must be above zero because cell lookup divides by them and the
  // upward winding depends on their sign. The height scale may be zero or negative.
  auto pos = [](float v) { return std::isfinite(v) && v > 0; };
  if (!h.field || !pos(h.rowScale) || !pos(h.columnScale) || !std::isfinite(h.heightScale)) return false;
  // The extents must stay finite too.
  const HeightFieldImpl* f = h.field->impl();
  // 32768 is the largest magnitude a 16-bit height can have. A height scale of 1e35 would give
  // about 3.3e39, beyond float, and is refused.
  return std::isfinite(float(f->rows) * h.rowScale) && std::isfinite(float(f->columns) * h.columnScale) &&
         std::isfinite(32768.0f * h.heightScale);
}

void ShapeImpl::BuildHeightFieldShape() {
  ReleaseDataRef();
  HeightField* f = desc.heightField.field;
  ++f->impl()->refs;
  refKind = Ref::HeightField;
  // The public object is stored, not the impl, because ReleaseDataRef casts it back to
  // HeightField.
  ref = f;
  bt = std::make_unique<FieldShape>(f->impl(), desc.heightField);
}

// A 2D walk through the cells under the ray, nearest cell first; the first cell with a hit holds
// the nearest hit.
bool RayHeightField(const ShapeImpl* s, const btVector3& from, const btVector3& to, FieldHit& out) {
  // The cast holds only for a shape made by BuildHeightFieldShape. The segment is in the shape's
  // local space, and the caller must set out.fraction beforehand, since only nearer hits are
  // accepted.
  const auto* shape = static_cast<const FieldShape*>(s->bt.get());
  const HeightFieldImpl* f = shape->field_;
  const HeightFieldShapeDesc& d = shape->desc_;
  const double rs = d.rowScale, cs = d.columnScale;
  const double ox = from.x(), oz = from.z();
  const double dx = double(to.x()) - ox, dz = double(to.z()) - oz;
  const double xmax = (f->rows - 1) * rs, zmax = (f->columns - 1) * cs;
  // Clip the segment (parameter 0..1) to the field's rectangle.
  double t0 = 0, t1 = 1;
  auto clip = [&](double o, double dd, double lo, double hi) {
    // Without movement along this axis there is nothing to divide by: the segment is inside the
    // strip for its whole length or not at all.
    if (std::fabs(dd) < 1e-300) return o >= lo && o <= hi;
    // From -2 with a movement of 8 and a strip from 0 to 4, a is 0.25 and b is 0.75. The second
    // axis then narrows the same t0 and t1 further.
    double a = (lo - o) / dd, b = (hi - o) / dd;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    return t0 <= t1;
  };
  if (!clip(ox, dx, 0, xmax) || !clip(oz, dz, 0, zmax)) return false;
  double sx = ox + dx * t0, sz = oz + dz * t0;
  // A start exactly on the far edge belongs to no cell of its own: with 5 rows at scale 1, x = 4
  // gives 4 and is pulled back to cell 3.
  int r = std::clamp(CellIndex(sx, rs, 0, f->rows - 2), 0, f->rows - 2);
  int c = std::clamp(CellIndex(sz, cs, 0, f->columns - 2), 0, f->columns - 2);
  int stepR = dx > 0 ? 1 : -1, stepC = dz > 0 ? 1 : -1;
  const double inf = 1e300;
  // The segment parameter at which the next row line is crossed: the far line of the cell when
  // moving up, the near one when moving down. From 0.5 with a movement of 4 and scale 1 it is
  // 0.125, and each further row adds 0.25. An axis without movement gets a value too large to be
  // chosen.
  double nextR = std::fabs(dx) < 1e-300 ? inf : ((r + (dx > 0 ? 1 : 0)) * rs - ox) / dx;
  double nextC = std::fabs(dz) < 1e-300 ? inf : ((c + (dz > 0 ? 1 : 0)) * cs - oz) / dz;
  double deltaR = std::fabs(dx) < 1e-300 ? inf : rs / std::fabs(dx);
  double deltaC = std::fabs(dz) < 1e-300 ? inf : cs / std::fabs(dz);
  const btVector3 dir = to - from;
  for (;;) {
    btVector3 p[2][2];
    shape->Corners(r, c, p);
    bool found = false;
    for (int k = 0; k < 2; ++k) {
      btVector3 tri[3];
      // A hole is passed over, so the ray goes on to what lies behind it.
      if (!shape->CellTriangle(r, c, k, p, tri)) continue;
      double t, u, v;
      // The second triangle replaces a hit on the first only if it is nearer.
      if (!RayTriangle(from, dir, tri, t, u, v) || t < 0 || t > 1 || t >= out.fraction) continue;
      out.fraction = float(t);
      out.u = float(u);
      out.v = float(v);
      out.face = 2 * (r * (f->columns - 1) + c) + k;
      // Follows the winding, so it points up even when the ray comes from below.
      out.normal = (tri[1] - tri[0]).cross(tri[2] - tri[0]).normalized();
      found = true;
    }
    if (found) return true;
    double exit = std::min(nextR, nextC);
    // The segment ends or leaves the field before it reaches another cell.
    if (exit > t1) return false;
    // On a tie the column moves first, and the row follows in the next round.
    if (nextR < nextC) {
      r += stepR;
      nextR += deltaR;
    } else {
      c += stepC;
      nextC += deltaC;
    }
    // Rounding can carry the walk over the border before t1 is reached, and Corners reads samples
    // r + 1 and c + 1 without a check.
    if (r < 0 || r > f->rows - 2 || c < 0 || c > f->columns - 2) return false;
  }
}

}  // namespace phl
