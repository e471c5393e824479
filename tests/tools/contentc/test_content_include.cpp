// A manifest's included files: their entries belong to the manifest (names refer across the files),
// they are inputs of the repository, and their mistakes name the included file.

#include <filesystem>

#include "content_fixture.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

// Names resolve across the three files: the button in b.toml takes its parent from part/a.toml,
// and the instance in main.toml lists controls that stand only in the included files.
TEST_F(ContentTest, IncludedFilesAddTheirEntriesAndAreInputs)
{
    Write("main.toml", "[repository]\nid = 90\ninclude = [\"part/a.toml\", \"b.toml\"]\n"
                       "[[ux_instance]]\nname = \"TWindow\"\ncontrols = [\"Window\", \"Ok\"]\n");
    std::filesystem::create_directories(Path("part"));
    Write("part/a.toml", "[[ux_layer]]\nname = \"Windows\"\n[[ux_form]]\nname = \"Window\"\nscale_mode = 0\nlayer = 0\n"
                         "size = [100.0, 100.0]\n");
    Write("b.toml", "[[ux_button]]\nname = \"Ok\"\nparent = \"Window\"\nsize = [10.0, 10.0]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("main.toml"), Path("main.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    // The whole vector is compared, so the order counts too: the manifest first, then the includes
    // as its list gives them.
    EXPECT_EQ(result.inputs, (std::vector<std::string>{Path("main.toml"), Path("part/a.toml"), Path("b.toml")}));
}

TEST_F(ContentTest, IncludeMistakesNameTheirFile)
{
    std::filesystem::create_directories(Path("part"));
    Write("part/bad.toml", "[[ux_layer]]\nname = \"L\"\n[[ux_form]]\nname = \"Window\"\nlayer = 0\ncolour = 1\nscale_mode = 0\n");
    Write("part/own.toml", "[repository]\nid = 91\n");
    Write("part/broken.toml", "[[ux_form\n");
    struct TCase
    {
        const char* include;
        std::string file;
        int line;
        const char* reason;
    };
    const TCase cases[] = {
        {"part/bad.toml", Path("part/bad.toml"), 6, "ux_form: unknown field 'colour'"},
        {"part/own.toml", Path("part/own.toml"), 1, "an included file has no [repository] table"},
        {"part/none.toml", Path("m.toml"), 3, "repository: cannot read the included 'part/none.toml'"},
        {"/etc/x.toml", Path("m.toml"), 3, "repository: include '/etc/x.toml' must be a relative path of a .toml file"},
        {"part/broken.toml", Path("part/broken.toml"), 1, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.include);
        Write("m.toml", std::string("[repository]\nid = 92\ninclude = [\"") + c.include + "\"]\n");
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors[0].file, c.file);
        EXPECT_EQ(result.errors[0].line, c.line);
        // The broken file has no expected reason, so only its file and line are checked and the
        // parser's wording stays free.
        if (c.reason[0])
        {
            EXPECT_EQ(result.errors[0].reason, c.reason);
        }
    }
}
