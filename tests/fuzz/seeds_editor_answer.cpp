// Writes the seed corpus of the editor_answer fuzz target from the link's own block layout:
// fuzz_seeds_editor_answer CORPUS_FOLDER. The output is checked in; run this again when the
// exchange changes.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "farm/dynamicterrain/editor/editorlink.h"

namespace
{
// Appends the value's bytes as they lie in memory, so T must be trivially copyable and numbers go
// out in the byte order of the machine that runs this.
template <class T>
void Put(std::string* out, const T& v)
{
    out->append(reinterpret_cast<const char*>(&v), sizeof(v));
}

// The size is the caller's claim, not measured from the block: wrong-size announces 179 and still
// carries the same full block as no-commands, which announces 180.
std::string Answer(const std::vector<std::string>& commands, const TEditorStateBlock& block, uint32_t size)
{
    std::string out;
    Put(&out, kEditorLinkReply);
    Put(&out, size);
    Put(&out, uint8_t(commands.size()));
    for (const std::string& c : commands)
    {
        // The length prefix is one byte, so a command may have at most 255 characters; the 200 of
        // long-command still fit.
        Put(&out, uint8_t(c.size()));
        out += c;
    }
    Put(&out, block);
    return out;
}

bool Write(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    return f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && fclose(f) == 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seeds_editor_answer CORPUS_FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/editor_answer";
    // Makes one level only, so CORPUS_FOLDER must exist. The result is ignored because the folder
    // may already be there; a real failure shows when Write cannot open its file.
    mkdir(folder.c_str(), 0755);
    TEditorStateBlock block = {};
    block.mode = 1;
    block.layer = 2;
    block.outer = 10.0f;
    block.inner = 5.0f;
    block.power = 1.0f;
    block.spacing = 0.1f;
    block.maxDisplacement = 1.0f;
    block.color[0] = 200;
    TEditorStateBlock bad = block;
    bad.power = NAN;
    const bool ok = Write(folder + "/status-answer", Answer({"editor_undo", "dynamic_terrain_save a"}, block, 180)) &&
                    Write(folder + "/no-commands", Answer({}, block, 180)) &&
                    Write(folder + "/long-command", Answer({std::string(200, 'e')}, block, 180)) &&
                    Write(folder + "/not-a-number", Answer({"editor_redo"}, bad, 180)) &&
                    Write(folder + "/wrong-size", Answer({}, block, 179));
    return ok ? 0 : 1;
}
