// contentc: builds a repository ("*.data") from its content manifest.
//
//   contentc MANIFEST.toml -o OUTPUT.data [--depfile FILE]
//
// Errors are printed as "file:line: reason", one per line; the exit code is then 1 and no output is
// written. The depfile lists every file the repository was made from (the manifest, the manifests of
// its dependencies and its sources), so the build remakes it when one of them changes.

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler.h"

int main(int argc, char** argv)
{
    std::string manifest, output, depfile;
    for (int i = 1; i < argc; ++i)
    {
        if (!strcmp(argv[i], "-o") && i + 1 < argc)
            output = argv[++i];
        else if (!strcmp(argv[i], "--depfile") && i + 1 < argc)
            depfile = argv[++i];
        else if (argv[i][0] != '-' && manifest.empty())
            manifest = argv[i];
        else
        {
            manifest.clear();
            break;
        }
    }
    if (manifest.empty() || output.empty())
    {
        fprintf(stderr, "usage: contentc MANIFEST.toml -o OUTPUT.data [--depfile FILE]\n");
        return 2;
    }
    TCompileResult result;
    if (CompileManifest(manifest, output, &result) != 0)
    {
        for (const TContentError& error : result.errors)
            fprintf(stderr, "%s\n", error.Text().c_str());
        return 1;
    }
    if (!depfile.empty() && WriteDepfile(depfile, output, result.inputs) != 0)
    {
        fprintf(stderr, "%s: cannot write the depfile\n", depfile.c_str());
        return 1;
    }
    printf("%s: %.3f MB\n", output.c_str(), double(result.bytesWritten) / 1048576.0);
    return 0;
}
