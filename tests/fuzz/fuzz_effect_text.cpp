// ".effect" text and the layout definitions as effectc reads them: the global effect compiles
// whole; a shader effect is parsed (its programs need a device, which the target has not).
#include <string>
#include <vector>

#include "fuzz.h"
#include "gfx/fx/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    std::vector<fx::LayoutDef> layouts;
    fx::ParseLayouts(text, "input.def", &layouts, &errors);
    fx::Compiler compiler(nullptr);
    fx::GlobalOutput global;
    if (compiler.CompileGlobal(text, "input.effect", &global, &errors))
        (void)fx::WriteGlobalFile(global);
    fx::CompileOptions options;
    options.layouts = layouts;
    fx::ShaderOutput shader;
    compiler.CompileShader(text, "input.effect", options, &shader, &errors);
    return 0;
}
