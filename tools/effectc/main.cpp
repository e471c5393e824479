// effectc: compiles '.effect' files into the compiled program records and effect blobs of the content build.
//
//   effectc --layouts layouts.def [--global global.effect] [--plugins plugins.txt] -o shader.fxo shader.effect
//   effectc --make-global -o global.fxg global.effect
//
// The shader file ('EFC1') holds the effect's name, its plugin-bound local parameters, per program the
// layout name, the defines text, the engine's layout key and defines key (TName hashes, defines ordered
// as the engine orders them), the texture mask, the sampler-use mask, the code range and the 22 sampler
// bytes, then the code block; the global file ('EFG1') the global parameter set and the global effect.
// GLSL is compiled and linked on a headless OpenGL 4.5 context (llvmpipe). Errors are printed as
// "file:line: error: text"; the exit code is 1 when any was found.
#include "gfx/fx/compiler.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

int Usage() {
  std::fprintf(stderr,
               "usage: effectc --layouts FILE [--global FILE] [--plugins FILE] -o OUT INPUT.effect\n"
               "       effectc --make-global -o OUT GLOBAL.effect\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string layouts, global, plugins, output, input;
  bool makeGlobal = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* v) { if (i + 1 >= argc) return false; *v = argv[++i]; return true; };
    if (a == "--layouts") { if (!value(&layouts)) return Usage(); }
    else if (a == "--global") { if (!value(&global)) return Usage(); }
    else if (a == "--plugins") { if (!value(&plugins)) return Usage(); }
    else if (a == "-o") { if (!value(&output)) return Usage(); }
    else if (a == "--make-global") makeGlobal = true;
    else if (!a.empty() && a[0] == '-') return Usage();
    else input = a;
  }
  if (input.empty() || output.empty()) return Usage();
  std::string text;
  if (!ReadFile(input, &text)) {
    std::fprintf(stderr, "%s: error: cannot read the file\n", input.c_str());
    return 1;
  }
  setenv("LP_NUM_THREADS", "2", 0);
  auto backend = gfx::CreateHeadlessBackend();
  gfx::System* system = nullptr;
  gfx::Device* device = nullptr;
  gfx::PresentParams pp;
  pp.width = pp.height = 16;
  if (gfx::System::Create(backend.get(), &system) != gfx::Result::Ok ||
      system->CreateDevice(0, pp, nullptr, &device) != gfx::Result::Ok) {
    std::fprintf(stderr, "effectc: error: no headless OpenGL 4.5 context\n");
    return 1;
  }
  std::vector<std::string> errors;
  fx::Compiler compiler(device);
  bool ok = false;
  if (makeGlobal) {
    fx::GlobalOutput g;
    ok = compiler.CompileGlobal(text, input, &g, &errors);
    if (ok && !WriteFile(output, fx::WriteGlobalFile(g))) { errors.push_back(output + ": error: cannot write the file"); ok = false; }
  } else {
    fx::CompileOptions options;
    std::string ltext;
    if (layouts.empty() || !ReadFile(layouts, &ltext)) errors.push_back(layouts + ": error: cannot read the layouts");
    else fx::ParseLayouts(ltext, layouts, &options.layouts, &errors);
    fx::GlobalOutput g;
    if (!global.empty()) {
      std::string gtext;
      if (!ReadFile(global, &gtext)) errors.push_back(global + ": error: cannot read the global effect");
      else if (compiler.CompileGlobal(gtext, global, &g, &errors)) options.global = &g.shapes;
    }
    if (!plugins.empty()) {
      std::string ptext;
      if (!ReadFile(plugins, &ptext)) errors.push_back(plugins + ": error: cannot read the plugin list");
      std::istringstream ps(ptext);
      for (std::string n; ps >> n;) options.plugins.push_back(n);
    }
    if (errors.empty()) {
      fx::ShaderOutput s;
      ok = compiler.CompileShader(text, input, options, &s, &errors);
      if (ok && !WriteFile(output, fx::WriteShaderFile(s))) { errors.push_back(output + ": error: cannot write the file"); ok = false; }
      if (ok) std::printf("%s: %zu programs, %zu bytes of effect code\n", input.c_str(), s.programs.size(), s.code.size());
    }
  }
  for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  device->Release();
  delete system;
  return ok && errors.empty() ? 0 : 1;
}
