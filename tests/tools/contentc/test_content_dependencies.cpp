// The repositories a manifest depends on, as the build reads them to order the repositories through
// the compiler's --dependencies mode: lists over several lines and single-quoted names are read as
// the compiler reads them, and a cycle is refused.

#include <cstdio>

#include "content_fixture.h"

namespace
{

TEST_F(ContentTest, TheCompilerPrintsTheDependenciesOrTheirErrors)
{
    Write("a.toml", "[repository]\nid = 1\n");
    Write("b.toml", "[repository]\nid = 2\ndepends = [\n  'a',\n]\n");
    Write("m.toml", "[repository]\nid = 3\ndepends = [\n  \"b\",\n  'a',\n]\n");
    Write("loop.toml", "[repository]\nid = 4\ndepends = ['m', 'loop2']\n");
    Write("loop2.toml", "[repository]\nid = 5\ndepends = ['loop']\n");
    const std::string contentc = std::string(ONDA_TEST_BINARY_DIR) + "/tools/contentc/contentc";
    auto run = [&](const std::string& manifest, int* status) {
        std::string output;
        FILE* pipe = popen(("'" + contentc + "' --dependencies '" + Path(manifest) + "' 2>&1").c_str(), "r");
        char buffer[256];
        while (pipe && fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        *status = pipe ? pclose(pipe) : -1;
        return output;
    };
    int status = 0;
    EXPECT_EQ(run("m.toml", &status), "b\na\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("loop.toml", &status), Path("loop.toml") + ":3: dependency cycle loop -> loop2 -> loop\n");
    EXPECT_NE(status, 0);
}

}  // namespace
