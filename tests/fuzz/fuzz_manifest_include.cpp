// A content manifest and the file it includes, read and checked as the content build reads them.
// The input is the manifest, then a line "#--include--" and the included file "part.toml" (without
// that line the whole input is the included file of a fixed manifest).
#include <filesystem>

#include "fuzz.h"
#include "tools/contentc/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string separator = "\n#--include--\n";
    const size_t split = input.find(separator);
    std::string manifest = "[repository]\nid = 7\ninclude = [\"part.toml\"]\n";
    std::string part = input;
    if (split != std::string::npos)
    {
        manifest = input.substr(0, split);
        part = input.substr(split + separator.size());
    }
    FuzzWriteFile("part.toml", reinterpret_cast<const uint8_t*>(part.data()), part.size());
    const std::string path = FuzzWriteFile("m.toml", reinterpret_cast<const uint8_t*>(manifest.data()),
                                           manifest.size());
    TManifest m;
    std::vector<TContentError> errors;
    std::vector<std::string> inputs;
    if (ReadManifest(path, &m, &errors, &inputs) == 0 && !errors.empty())
        FuzzFinding("manifest_include", "errors reported as success");
    FuzzResetNames();
    return 0;
}
