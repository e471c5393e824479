// Compiled effect blob ('EFB1'): one per program. Little endian, 4-byte aligned, string offsets relative to the
// blob start. Written by the effect compiler, read by fx::Effect::Create.
//
//   u32 magic 'EFB1'; u32 version 1; u32 bytes; u32 nameStr
//   u32 nParams;   ParamRec[nParams]
//   u32 nAnnots;   AnnotRec[nAnnots]
//   u32 nSamplers; SamplerRec {nameStr, register, textureParam, nStates, {stateId, value} x nStates}
//   u32 nTech;     TechRec {nameStr, nPasses, PassRec {nameStr, vsCode, fsCode, nStates, {stateId, value} x nStates,
//                                                      samplerMask}}
//   u32 nCode;     CodeRec {stage, hash64 (two u32), glslStr}
//   u32 defaultsBytes; u8 defaults[]; char strings[]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

constexpr uint32_t kBlobMagic = 0x31424645;   // 'EFB1'
constexpr uint32_t kBlobVersion = 1;

enum class ParamType : uint32_t { Bool = 0, Int, Float, Texture, TextureCube, Texture3D, String };
enum class ParamClass : uint32_t { Scalar = 0, Vector, Matrix, Object };
enum ParamFlags : uint32_t { ParamShared = 1, ParamUsed = 2 };
enum class AnnotType : uint32_t { String = 0, Int, Float, Bool };

struct ParamRec {
  std::string name, semantic;
  ParamClass cls = ParamClass::Scalar;
  ParamType type = ParamType::Float;
  uint32_t rows = 1, cols = 1, elements = 0;
  uint32_t flags = 0;
  uint32_t vsRegStart = 0, vsRegCount = 0, psRegStart = 0, psRegCount = 0;
  std::vector<float> defaults;   // register image (regs x 4 floats); empty: zero
  uint32_t nAnnots = 0, firstAnnot = 0;
  // registers one element takes
  uint32_t RegsPerElement() const { return type >= ParamType::Texture ? 0 : (cls == ParamClass::Matrix ? (cols == 3 ? 3 : rows) : 1); }
  uint32_t RegCount() const { return RegsPerElement() * (elements ? elements : 1); }
};
struct AnnotRec {
  std::string name;
  AnnotType type = AnnotType::Int;
  uint32_t value = 0;     // int, bool, or float bits
  std::string text;       // string
};
struct SamplerRec {
  std::string name;
  uint32_t reg = 0;
  uint32_t textureParam = ~0u;
  std::vector<std::pair<uint32_t, uint32_t>> states;
  int kind = 0;   // 0 2D, 1 cube, 2 3D (not stored: derivable from the texture parameter)
};
struct PassRec {
  std::string name;
  uint32_t vsCode = ~0u, fsCode = ~0u;
  std::vector<std::pair<uint32_t, uint32_t>> states;
  uint32_t samplerMask = 0;   // samplers (by index) the pass uses
};
struct TechRec {
  std::string name;
  std::vector<PassRec> passes;
};
struct CodeRec {
  uint32_t stage = 0;   // 0 vertex, 1 fragment
  uint64_t hash = 0;
  std::string glsl;
};

struct Blob {
  std::string name;
  std::vector<ParamRec> params;
  std::vector<AnnotRec> annots;
  std::vector<SamplerRec> samplers;
  std::vector<TechRec> techniques;
  std::vector<CodeRec> code;
};

std::vector<uint8_t> WriteBlob(const Blob& b);
// Validates every offset and count; false (with the reason) for a malformed blob.
bool ReadBlob(const void* data, uint32_t size, Blob* out, std::string* error);
uint64_t HashText(const std::string& s);

}  // namespace fx
