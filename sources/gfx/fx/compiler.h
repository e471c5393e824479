// The effect compiler: '.effect' text (GLSL stage code, parameters, samplers, techniques, variants) to compiled
// blobs, one per program variant, with the program records the shader system needs. GLSL is compiled and linked
// on the given device (llvmpipe in the content build) twice: a probe link finds the parameters and samplers each
// stage really uses; the final link uses the register blocks allocated from that.
#pragma once

#include "gfx/fx/blob.h"
#include "gfx/gfx.h"

#include <string>
#include <vector>

namespace fx {

struct LayoutDef {
  std::string name;
  std::vector<std::string> elementNames;
  std::vector<gfx::VertexElement> elements;
  std::vector<std::string> variantNames;   // "_transform_normal", ...
  int line = 0;
};
// The engine's key of a layout: the hash of its chain text (variant names, then the elements).
uint32_t LayoutKey(const LayoutDef& layout);
std::string LayoutKeyText(const LayoutDef& layout);
// layouts.def: "layout NAME { element NAME USAGE TYPE INDEX; ... variants NAME NAME ...; }"
bool ParseLayouts(const std::string& text, const std::string& file, std::vector<LayoutDef>* out,
                  std::vector<std::string>* errors);

struct ProgramOutput {
  std::string layout;                                   // layout name
  std::vector<std::pair<std::string, std::string>> defines;
  std::string definesText;                              // "NAME=VALUE|" per define, as the defines key is built
                                                        // (defines ordered by their name's hash, signed)
  std::string layoutKeyText;                            // the text whose hash is the layout key
  uint32_t layoutKey = 0;                               // the engine's key of the layout (TName hash)
  uint32_t definesKey = 0;                              // TName hash of definesText (0: no defines)
  uint32_t textureMask = 0;
  uint32_t samplerUseMask = 0;
  uint32_t offset = 0, size = 0;                        // into the code block; size 0: offset = shared program index
  uint8_t samplerBytes[22] = {};
  std::vector<std::string> glsl;                        // generated stages (vertex, fragment per pass), for tools
};

struct LocalParameter { std::string name; uint32_t flags; };   // flags 0x2: bound to the plugin of that name

struct ShaderOutput {
  std::string name;
  std::vector<ProgramOutput> programs;
  std::vector<uint8_t> code;
  std::vector<LocalParameter> locals;
};

struct GlobalOutput {
  std::vector<uint8_t> blob;
  std::vector<LocalParameter> parameters;   // the global parameter set (shared parameters), flags 0x2 = plugin
  Blob shapes;                              // for checking other effects' shared parameters
};

struct CompileOptions {
  std::vector<LayoutDef> layouts;
  const Blob* global = nullptr;        // shared parameter shapes of the global effect
  std::vector<std::string> plugins;    // the engine's plugin names; empty: not checked
};

class Compiler {
public:
  explicit Compiler(gfx::Device* device) : device_(device) {}
  // Errors are "file:line: error: text" lines; false when any was found.
  bool CompileShader(const std::string& text, const std::string& file, const CompileOptions& options,
                     ShaderOutput* out, std::vector<std::string>* errors);
  bool CompileGlobal(const std::string& text, const std::string& file, GlobalOutput* out,
                     std::vector<std::string>* errors);

private:
  gfx::Device* device_;
};

// The tool's output files.
std::vector<uint8_t> WriteShaderFile(const ShaderOutput& s);
std::vector<uint8_t> WriteGlobalFile(const GlobalOutput& g);

}  // namespace fx
