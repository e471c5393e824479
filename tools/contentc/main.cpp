// contentc: builds a repository ("*.data") from its content manifest.
//
//   contentc MANIFEST.toml -o OUTPUT.data [--depfile FILE]
//   contentc --dependencies MANIFEST.toml
//
// Errors are printed as "file:line: reason", one per line; the exit code is then 1 and no output is
// written. The depfile lists every file the repository was made from (the manifest, the manifests of
// its dependencies and its sources), so the build remakes it when one of them changes. With
// --dependencies it prints the names of the repositories the manifest depends on, one a line, as the
// build reads them to order the repositories.
//
// The configure step of the build compiles this file with CONTENTC_DEPENDENCIES_ONLY into a small
// program that has only the --dependencies mode (it runs before the compiler is built).

#include <cstdio>
#include <cstring>
#include <string>

#include "repositorytable.h"
#ifndef CONTENTC_DEPENDENCIES_ONLY
#include "compiler.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/menus/uimain.h"
#endif

namespace
{
int PrintDependencies(const std::string& manifest)
{
    std::vector<std::string> names;
    std::vector<TContentError> errors;
    if (ReadDependencyNames(manifest, &names, &errors) != 0)
    {
        for (const TContentError& error : errors)
            fprintf(stderr, "%s\n", error.Text().c_str());
        return 1;
    }
    for (const std::string& name : names)
        printf("%s\n", name.c_str());
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !strcmp(argv[1], "--dependencies"))
        return PrintDependencies(argv[2]);
#ifdef CONTENTC_DEPENDENCIES_ONLY
    fprintf(stderr, "usage: contentc --dependencies MANIFEST.toml\n");
    return 2;
#else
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
        fprintf(stderr, "usage: contentc MANIFEST.toml -o OUTPUT.data [--depfile FILE]\n"
                        "       contentc --dependencies MANIFEST.toml\n");
        return 2;
    }
    // The level's menu interface block is the menus' state: the game logic manager asks for it
    // through its link when the level's sections are written.
    gMenus.Install(&__GameMenus());
    TCompileResult result;
    const int failed = CompileManifest(manifest, output, &result);
    for (const TContentError& warning : result.warnings)
        fprintf(stderr, "%s:%d: warning: %s\n", warning.file.c_str(), warning.line, warning.reason.c_str());
    if (failed != 0)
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
#endif
}
