// Format table, vertex element types and small conversions.
#include "gfx/gfx_internal.h"

#include <cmath>
#include <cstring>

namespace gfx {

namespace {
// Pastes the enumerator in twice, as the value and through #code as the name string, so the two
// cannot drift apart. The remaining arguments follow the field order of FormatInfo, which the
// brace initialiser depends on.
#define F(code, bpp, bc, dep, tex, lk) {Format::code, #code, bpp, bc, dep, tex, lk}
// Sizes are bits per pixel. For the block formats this is the average over a 4x4 block: DXT1 has 8
// bytes for 16 pixels, hence 4.
const FormatInfo kFormats[] = {
  F(A2R10G10B10, 32, false, false, true, false), F(A8R8G8B8, 32, false, false, true, true),
  F(X8R8G8B8, 32, false, false, true, true), F(A1R5G5B5, 16, false, false, true, false),
  F(X1R5G5B5, 16, false, false, true, false), F(R5G6B5, 16, false, false, true, true),
  F(D16Lockable, 16, false, true, false, false), F(D32, 32, false, true, false, false),
  F(D15S1, 16, false, true, false, false), F(D24S8, 32, false, true, false, false),
  F(D24X8, 32, false, true, false, false), F(D24X4S4, 32, false, true, false, false),
  F(D32FLockable, 32, false, true, false, false), F(D24FS8, 32, false, true, false, false),
  F(D16, 16, false, true, false, false), F(VertexData, 32, false, false, false, false),
  F(Index16, 16, false, false, false, false), F(Index32, 32, false, false, false, false),
  F(DXT1, 4, true, false, true, false), F(DXT2, 8, true, false, true, false), F(DXT3, 8, true, false, true, false),
  F(DXT4, 8, true, false, true, false), F(DXT5, 8, true, false, true, false),
  F(R16F, 16, false, false, true, false), F(G16R16F, 32, false, false, true, false),
  F(A16B16G16R16F, 64, false, false, true, true), F(R32F, 32, false, false, true, false),
  F(G32R32F, 64, false, false, true, false), F(A32B32G32R32F, 128, false, false, true, false),
  F(L6V5U5, 16, false, false, false, false), F(X8L8V8U8, 32, false, false, false, false),
  F(A2W10V10U10, 32, false, false, false, false), F(V8U8, 16, false, false, true, false),
  F(Q8W8V8U8, 32, false, false, true, false), F(V16U16, 32, false, false, true, false),
  F(Q16W16V16U16, 64, false, false, true, false), F(CxV8U8, 16, false, false, false, false),
  F(R8G8B8, 24, false, false, true, false), F(A4R4G4B4, 16, false, false, true, false),
  F(R3G3B2, 8, false, false, true, false), F(A8, 8, false, false, true, false),
  F(A8R3G3B2, 16, false, false, true, false), F(X4R4G4B4, 16, false, false, true, false),
  F(A2B10G10R10, 32, false, false, true, false), F(A8B8G8R8, 32, false, false, true, false),
  F(X8B8G8R8, 32, false, false, true, false), F(G16R16, 32, false, false, true, false),
  F(A16B16G16R16, 64, false, false, true, false), F(A8P8, 16, false, false, false, false),
  F(P8, 8, false, false, false, false), F(L8, 8, false, false, true, false), F(L16, 16, false, false, true, false),
  F(A8L8, 16, false, false, true, false), F(A4L4, 8, false, false, true, false),
};
#undef F

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;
}  // namespace

// Linear search of kFormats. The result points into that static table, so the caller must not free
// it, and it is null for a format with no row.
const FormatInfo* GetFormatInfo(Format f) {
  for (const FormatInfo& i : kFormats)
    if (i.format == f) return &i;
  return nullptr;
}

// Tests the raw enum value and not the table, so a block format with a code outside 0x301 to 0x305
// would also need a change here. FormatPitch and FormatRows both branch on it.
bool IsBlockCompressed(Format f) { return uint16_t(f) >= 0x301 && uint16_t(f) <= 0x305; }

// Bytes in one tightly packed row, with no alignment padding. For block formats a row is a row of
// 4x4 blocks, so the result must be paired with FormatRows to get a surface size.
uint32_t FormatPitch(Format f, uint32_t width) {
  // Rounds up to whole blocks, since a partial block still takes its full storage: a DXT1 width of
  // 5 gives 2 blocks and 16 bytes.
  if (IsBlockCompressed(f)) return ((width + 3) / 4) * (f == Format::DXT1 ? 8u : 16u);
  const FormatInfo* i = GetFormatInfo(f);
  // Multiplies before dividing. A format that is not in the table is taken as 4 bytes per pixel.
  return i ? width * i->bitsPerPixel / 8 : width * 4;
}

// A block format of height 5 has 2 rows of blocks; other formats have one row per pixel line.
uint32_t FormatRows(Format f, uint32_t height) { return IsBlockCompressed(f) ? (height + 3) / 4 : height; }

// Fills in GL internal format, transfer format, transfer type and swizzle, in that order. The
// swizzle gives what a shader reads as r, g, b and a. *out is written only when the result is
// true.
bool GetGlFormat(Format f, GlFormat* out) {
  GlFormat g{};
  g.swizzle[0] = R; g.swizzle[1] = G; g.swizzle[2] = B; g.swizzle[3] = A;
  auto sw = [&](GLint r, GLint gg, GLint b, GLint a) { g.swizzle[0] = r; g.swizzle[1] = gg; g.swizzle[2] = b; g.swizzle[3] = a; };
  switch (f) {
    // With a _REV type the first component sits in the lowest bits, so GL_BGRA puts blue at the
    // bottom and alpha in the top two bits.
    case Format::A2R10G10B10: g = {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}}; break;
    case Format::A8R8G8B8: g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}}; break;
    // The storage matches A8R8G8B8, but alpha reads as one, which keeps the contents of the unused
    // byte away from shaders. The other X formats do the same.
    case Format::X8R8G8B8: g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}}; break;
    case Format::A1R5G5B5: g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}}; break;
    case Format::X1R5G5B5: g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}}; break;
    // Here red is in the top bits, so plain GL_RGB with the non-reversed type already matches.
    case Format::R5G6B5: g = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}}; break;
    case Format::A4R4G4B4: g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}}; break;
    case Format::X4R4G4B4: g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, ONE}}; break;
    case Format::A2B10G10R10: g = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}}; break;
    case Format::A8B8G8R8: g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}}; break;
    case Format::X8B8G8R8: g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, ONE}}; break;
    case Format::R8G8B8: g = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}}; break;
    case Format::R3G3B2: g = {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {R, G, B, ONE}}; break;
    // The transfer layout is that of the expanded data, four bytes per pixel. The expand flag
    // marks that pixels must go through ExpandToGl before upload and CollapseFromGl after
    // readback.
    case Format::A8R3G3B2: g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}}; g.expand = true; break;
    // Expands to two bytes, luminance then alpha, and so ends up with the same GL layout and
    // swizzle as A8L8.
    case Format::A4L4: g = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}}; g.expand = true; break;
    case Format::G16R16: g = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, ONE, ONE}}; break;
    case Format::A16B16G16R16: g = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}}; break;
    // Luminance is held in red alone and copied to r, g and b by the swizzle.
    case Format::L8: g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}}; break;
    case Format::L16: g = {GL_R16, GL_RED, GL_UNSIGNED_SHORT, {R, R, R, ONE}}; break;
    // The single channel is stored as red but read as alpha, with colour forced to zero.
    case Format::A8: g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}}; break;
    case Format::A8L8: g = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}}; break;
    // Compressed uploads take no transfer format or type, so both are left at 0.
    case Format::DXT1: g = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}}; g.compressed = true; break;
    // DXT2 shares the DXT3 block layout, and DXT4 that of DXT5. They differ only in premultiplied
    // alpha, which GlFormat does not record here.
    case Format::DXT2:
    case Format::DXT3: g = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}}; g.compressed = true; break;
    case Format::DXT4:
    case Format::DXT5: g = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}}; g.compressed = true; break;
    // Channels that the format lacks read as one, not as GL's default of zero for green and blue.
    case Format::R16F: g = {GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE}}; break;
    case Format::G16R16F: g = {GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, ONE, ONE}}; break;
    case Format::A16B16G16R16F: g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}}; break;
    case Format::R32F: g = {GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}}; break;
    case Format::G32R32F: g = {GL_RG32F, GL_RG, GL_FLOAT, {R, G, ONE, ONE}}; break;
    case Format::A32B32G32R32F: g = {GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}}; break;
    // SNORM storage keeps the sign, so these channels sample in the range -1 to 1.
    case Format::V8U8: g = {GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, ONE, ONE}}; break;
    case Format::Q8W8V8U8: g = {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, {R, G, B, A}}; break;
    case Format::V16U16: g = {GL_RG16_SNORM, GL_RG, GL_SHORT, {R, G, ONE, ONE}}; break;
    case Format::Q16W16V16U16: g = {GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, {R, G, B, A}}; break;
    case Format::D16Lockable:
    case Format::D16: g = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, G, B, A}}; g.depth = true; break;
    case Format::D24X8: g = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, G, B, A}}; g.depth = true; break;
    case Format::D32: g = {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, G, B, A}}; g.depth = true; break;
    case Format::D32FLockable: g = {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {R, G, B, A}}; g.depth = true; break;
    case Format::D24FS8: g = {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, {R, G, B, A}};
      g.depth = g.stencil = true; break;
    // All three share one GL storage, so D15S1 and D24X4S4 get more stencil bits than their own
    // layouts have.
    case Format::D24S8:
    case Format::D15S1:
    case Format::D24X4S4: g = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}};
      g.depth = g.stencil = true; break;
    // A row in kFormats does not imply a GL mapping: P8, L6V5U5 and the vertex and index formats
    // end here, with *out untouched.
    default: return false;
  }
  (void)sw;
  *out = g;
  return true;
}

// CPU expansion of the formats GL cannot take as they are (to the GL upload layout), and back.
void ExpandToGl(Format f, const uint8_t* src, uint8_t* dst, size_t pixels) {
  // Formats other than these two leave dst unwritten. The output is twice the size of the input,
  // so the buffers must not overlap: a forward pass would overwrite source pixels not yet read.
  if (f == Format::A8R3G3B2) {
    for (size_t i = 0; i < pixels; ++i) {
      // Built from single bytes, low byte first, so neither host byte order nor the alignment of
      // src matters.
      uint16_t v = uint16_t(src[2 * i] | (src[2 * i + 1] << 8));
      uint32_t r = (v >> 5) & 7, g = (v >> 2) & 7, b = v & 3, a = v >> 8;
      // Repeats the three bits to fill eight, so that 0 maps to 0 and 7 to 255. For r = 5 this is
      // 160 + 20 + 2 = 182.
      dst[4 * i + 0] = uint8_t((r << 5) | (r << 2) | (r >> 1));
      dst[4 * i + 1] = uint8_t((g << 5) | (g << 2) | (g >> 1));
      // Two bits repeated four times: 0, 85, 170, 255.
      dst[4 * i + 2] = uint8_t(b * 0x55);
      dst[4 * i + 3] = uint8_t(a);
    }
  } else if (f == Format::A4L4) {
    for (size_t i = 0; i < pixels; ++i) {
      uint32_t l = src[i] & 15, a = src[i] >> 4;
      // Multiplying by 17 copies the nibble into both halves: 8 becomes 136 (0x88) and 15 becomes
      // 255.
      dst[2 * i + 0] = uint8_t(l * 17);
      dst[2 * i + 1] = uint8_t(a * 17);
    }
  }
}

void CollapseFromGl(Format f, const uint8_t* src, uint8_t* dst, size_t pixels) {
  if (f == Format::A8R3G3B2) {
    for (size_t i = 0; i < pixels; ++i) {
      // Keeps the top bits without rounding. Values made by ExpandToGl come back exactly, as 182
      // >> 5 is 5 again.
      uint32_t r = src[4 * i] >> 5, g = src[4 * i + 1] >> 5, b = src[4 * i + 2] >> 6, a = src[4 * i + 3];
      uint16_t v = uint16_t((a << 8) | (r << 5) | (g << 2) | b);
      dst[2 * i] = uint8_t(v);
      dst[2 * i + 1] = uint8_t(v >> 8);
    }
  } else if (f == Format::A4L4) {
    // Luminance drops to the low nibble while alpha stays in the high one: bytes 0x88 and 0x33
    // give 0x38.
    for (size_t i = 0; i < pixels; ++i) dst[i] = uint8_t((src[2 * i] >> 4) | (src[2 * i + 1] & 0xF0));
  }
}

// Pixel size on the GL side of a transfer, which for the two expanded formats is double their
// table size. It does not suit block formats: DXT1 comes out as 4 / 8 = 0.
uint32_t GlBytesPerPixel(Format f) {
  if (f == Format::A8R3G3B2) return 4;
  if (f == Format::A4L4) return 2;
  const FormatInfo* i = GetFormatInfo(f);
  return i ? i->bitsPerPixel / 8 : 4;
}

// ------------------------------------------------------------------------------------------------------------------
uint32_t VertexTypeSize(VType t) {
  // Indexed by the numeric value of VType, so the order must follow the enum and a new type needs
  // its entry at the matching place.
  static const uint8_t sizes[] = {0, 4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 8};
  uint32_t i = uint32_t(t);
  // sizeof equals the entry count because the elements are bytes. A value past the end yields 0.
  return i < sizeof(sizes) ? sizes[i] : 0;
}

// Hands out fixed locations 0 to 15, sixteen in all, which is the minimum GL guarantees. Vertex
// layouts and shader inputs agree only if both take their locations from here; -1 means there is
// none.
int AttributeLocation(VUsage usage, uint32_t index) {
  switch (usage) {
    // A second position (the particle centre) shares the blend weights' location: no layout has both.
    case VUsage::Position: return index == 0 ? 0 : index == 1 ? 1 : -1;
    case VUsage::BlendWeight: return index == 0 ? 1 : -1;
    case VUsage::BlendIndices: return index == 0 ? 2 : -1;
    case VUsage::Normal: return index == 0 ? 3 : -1;
    // Eight sets fill locations 4 to 11, so index 3 lands on 7.
    case VUsage::TexCoord: return index < 8 ? int(4 + index) : -1;
    case VUsage::Tangent: return index == 0 ? 12 : -1;
    case VUsage::Binormal: return index == 0 ? 13 : -1;
    case VUsage::Color: return index < 2 ? int(14 + index) : -1;
    default: return -1;
  }
}

// Type of the shader input that receives the attribute. Integer data is declared as float vectors
// too, because GetGlVertexType describes attributes that GL converts to float.
const char* AttributeGlslType(VType t) {
  switch (t) {
    case VType::Float1: return "float";
    case VType::Float2: case VType::Short2: case VType::Short2N: case VType::UShort2N: case VType::Float16x2: return "vec2";
    case VType::Float3: case VType::Dec3N: return "vec3";
    default: return "vec4";
  }
}

// Produces the size, type and normalized arguments for a float attribute pointer. The outputs are
// set only when it returns true.
bool GetGlVertexType(VType t, GLint* size, GLenum* type, GLboolean* normalized) {
  switch (t) {
    case VType::Float1: *size = 1; *type = GL_FLOAT; *normalized = GL_FALSE; return true;
    case VType::Float2: *size = 2; *type = GL_FLOAT; *normalized = GL_FALSE; return true;
    case VType::Float3: *size = 3; *type = GL_FLOAT; *normalized = GL_FALSE; return true;
    case VType::Float4: *size = 4; *type = GL_FLOAT; *normalized = GL_FALSE; return true;
    // GL accepts GL_BGRA in place of a count, which swaps red and blue on fetch. It requires
    // normalized to be GL_TRUE.
    case VType::Color: *size = GL_BGRA; *type = GL_UNSIGNED_BYTE; *normalized = GL_TRUE; return true;
    // Not normalized, so a byte of 200 reaches the shader as 200.0, whereas UByte4N maps 255 to
    // 1.0.
    case VType::UByte4: *size = 4; *type = GL_UNSIGNED_BYTE; *normalized = GL_FALSE; return true;
    case VType::Short2: *size = 2; *type = GL_SHORT; *normalized = GL_FALSE; return true;
    case VType::Short4: *size = 4; *type = GL_SHORT; *normalized = GL_FALSE; return true;
    case VType::UByte4N: *size = 4; *type = GL_UNSIGNED_BYTE; *normalized = GL_TRUE; return true;
    case VType::Short2N: *size = 2; *type = GL_SHORT; *normalized = GL_TRUE; return true;
    case VType::Short4N: *size = 4; *type = GL_SHORT; *normalized = GL_TRUE; return true;
    case VType::UShort2N: *size = 2; *type = GL_UNSIGNED_SHORT; *normalized = GL_TRUE; return true;
    case VType::UShort4N: *size = 4; *type = GL_UNSIGNED_SHORT; *normalized = GL_TRUE; return true;
    // GL demands a size of 4 for this packed type even though three components are wanted; the
    // vec3 from AttributeGlslType drops the fourth.
    case VType::Dec3N: *size = 4; *type = GL_INT_2_10_10_10_REV; *normalized = GL_TRUE; return true;
    case VType::Float16x2: *size = 2; *type = GL_HALF_FLOAT; *normalized = GL_FALSE; return true;
    case VType::Float16x4: *size = 4; *type = GL_HALF_FLOAT; *normalized = GL_FALSE; return true;
  }
  return false;
}

// Packs the sampler ranges into one run of texture units: pixel samplers keep their number, vertex
// samplers start at 16 and kSamplerDMap takes 20. The units stay distinct only while there are at
// most 16 pixel and 4 vertex samplers.
int SamplerUnit(uint32_t sampler) {
  if (sampler < kPixelSamplers) return int(sampler);
  if (sampler >= kSamplerVertex0 && sampler < kSamplerVertex0 + kSamplerVertexCount)
    return int(16 + sampler - kSamplerVertex0);
  if (sampler == kSamplerDMap) return 20;
  return -1;
}

// ------------------------------------------------------------------------------------------------------------------
uint16_t FloatToHalf(float f) {
  uint32_t x;
  // Copies the bits, since reading a float through an integer pointer would break the aliasing
  // rules.
  std::memcpy(&x, &f, 4);
  uint32_t sign = (x >> 16) & 0x8000;
  // Swaps the float exponent bias of 127 for the half bias of 15. For 1.0 the field 127 becomes
  // 15, giving 0x3C00.
  int32_t exp = int32_t((x >> 23) & 0xFF) - 127 + 15;
  uint32_t mant = x & 0x7FFFFF;
  // Must precede the overflow test, which would turn NaN into infinity. A NaN keeps its sign but
  // its payload is reduced to one set bit.
  if (((x >> 23) & 0xFF) == 0xFF) return uint16_t(sign | 0x7C00 | (mant ? 0x200 : 0));
  // Too large for a half: 65536 has exponent 16 + 15 = 31 and becomes infinity.
  if (exp >= 31) return uint16_t(sign | 0x7C00);
  if (exp <= 0) {
    // Magnitudes under 2^-25 are less than half the smallest subnormal and become zero with the
    // sign kept.
    if (exp < -10) return uint16_t(sign);
    // Subnormals have no implied leading one, so it is made explicit before shifting.
    mant |= 0x800000;
    uint32_t shift = uint32_t(14 - exp);
    uint32_t h = mant >> shift;
    // Rounds on the highest bit shifted out, ties away from zero. At exponent -10 the shift is 24,
    // so 2^-25 gives 0 and rounds up to 1. A carry out of 0x3FF gives 0x400, which is correctly
    // the smallest normal.
    if ((mant >> (shift - 1)) & 1) h += 1;
    return uint16_t(sign | h);
  }
  uint32_t h = sign | (uint32_t(exp) << 10) | (mant >> 13);
  // Same rounding for normals. A carry runs into the exponent by design: 65520 gives 0x7BFF, then
  // 0x7C00, which is infinity.
  if (mant & 0x1000) h += 1;
  return uint16_t(h);
}

// Exact for finite input, because a float can hold each half value. Exponent field 31 maps to
// infinity or NaN with the mantissa bits carried over.
float HalfToFloat(uint16_t h) {
  uint32_t sign = uint32_t(h & 0x8000) << 16;
  uint32_t exp = (h >> 10) & 0x1F;
  uint32_t mant = h & 0x3FF;
  uint32_t x;
  if (exp == 0) {
    if (mant == 0) x = sign;
    else {
      // A subnormal is mant times 2^-24, which is a normal float, so ldexp does the renormalising
      // that the bit assembly below does not.
      float v = std::ldexp(float(mant), -24);
      return (h & 0x8000) ? -v : v;
    }
  } else if (exp == 31) x = sign | 0x7F800000 | (mant << 13);
  else x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}

}  // namespace gfx
