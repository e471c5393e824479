// Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/) from the formats'
// writers and the tests' fixtures: fuzz_seeds FOLDER. The corpus is checked in; run this again
// when a format changes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cluster/cluster_fixture.h"
#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/memory.h"
#include "core/system/name.h"
#include "core/system/namemanager.h"
#include "directx/render/dxmesh.h"
#include "engine/system/command.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/statesave.h"
#include "engine/system/test_resource_fixture.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/terrainmethods.h"
#include "fuzz_terrain.h"
#include "ogame/particles/particles.h"
#include "ogame/vegetation/vegetation.h"
#include "audio/samples.h"
#include "gfx/fx/compiler.h"
#include "ogame/ballistics/ballistics.h"

// Both seed writers live outside this source and cannot name Write, which has internal linkage, so
// main hands it to them. The parameter is a plain function pointer, so the lambdas main passes
// must stay free of captures.
void WriteUXLayoutSeeds(void (*write)(const char* target, const char* name, const std::string& bytes));
void WriteMovieSeeds(void (*write)(const char* target, const char* name, const std::string& bytes));

namespace
{
// The corpus folder as given on the command line, set by main before the first Write. It may be
// relative, so Write only finds the right place while the process is in the folder it was started
// from.
std::string gFolder;

// Stores one seed as FOLDER/target/name, replacing what was there, and ends the program on
// failure, so callers need no check. The result of mkdir is ignored because the folder usually
// exists already; if it could not be made, the fopen below fails and reports it.
void Write(const char* target, const char* name, const void* data, size_t size)
{
    std::string dir = gFolder + "/" + target;
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // An empty seed skips fwrite and still leaves a file of zero length. The result of fclose
    // counts too, because buffered bytes may reach the disk only there.
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
    }
}
void Write(const char* target, const char* name, const std::string& bytes)
{
    Write(target, name, bytes.data(), bytes.size());
}
void Write(const char* target, const char* name, const std::vector<uint8_t>& bytes)
{
    Write(target, name, bytes.data(), bytes.size());
}
// Appends the four bytes as they lie in memory, so the seeds carry the byte order of the machine
// that writes them: on a little-endian one, 24 becomes 18 00 00 00.
void U32(std::string& b, uint32_t v)
{
    b.append(reinterpret_cast<const char*>(&v), 4);
}
void U16(std::string& b, uint16_t v)
{
    b.append(reinterpret_cast<const char*>(&v), 2);
}
// Puts a 16-bit length before the bytes, the form of every input part but a last one that takes
// the rest. The bytes must number at most 65,535: with 65,536 the prefix would wrap to 0.
std::string Part(const std::string& bytes)
{
    std::string b;
    U16(b, uint16_t(bytes.size()));
    return b + bytes;
}

// Used twice by main, as source text and as the program compiled from it. It holds a comment, a
// set, a quoted argument followed by a variable, and a bind whose quoted command contains two
// commands of its own.
const char* kScript = "// settings\nset test.int 5\necho \"two words\" $(env)\nbind ctrl+a \"echo a; echo b\"\n";

// The layout's name, canvas, is the one the variants line of kEffect asks for, so the two must be
// renamed together.
const char* kLayouts =
    "layout canvas { element __Pos POSITION FLOAT4 0; element __TexCoord TEXCOORD FLOAT2 0;\n"
    "  element __Color COLOR D3DCOLOR 0; variants _transform_normal; }\n";
const char* kGlobal =
    "effect global;\n"
    "shared texture Color0;\n"
    "shared float4 CanvasColor = { 1, 1, 1, 1 };\n"
    "shared float4x4 TFinalMatrix < bool plugin = true; >;\n";
// Leans on the two texts above: Color0 is declared shared here as in kGlobal, and serves both as
// the sampler's texture and as a variant mask. The vertex stage reads a_COLOR0 and a_TEXCOORD0,
// which match the COLOR and TEXCOORD elements of the canvas layout.
const char* kEffect =
    "effect Shader_test;\n"
    "shared texture Color0;\n"
    "float4 TScreenMatrix[3] : SCREENMATRIX < bool plugin = true; >;\n"
    "float4 Tint = { 1, 1, 1, 1 };\n"
    "sampler2D PointS { texture = <Color0>; MagFilter = Point; MinFilter = Point;\n"
    "  AddressU = Clamp; AddressV = Clamp; };\n"
    "varyings { vec4 v_Col; vec2 v_Tex; }\n"
    "glsl vertex vs { void main() { gl_Position = vec4(0.0); v_Col = a_COLOR0; v_Tex = a_TEXCOORD0; } }\n"
    "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() { o_Color0 = v_Col * Tint; } }\n"
    "technique defaultshader { pass p0 { vertex = vs; fragment = fs; ZEnable = False; CullMode = None;\n"
    "  ColorWriteEnable = Red|Green|Blue|Alpha; } }\n"
    "variants { layouts = { canvas }; defines = { {}, {DBLUE} }; masks = { 0, Color0 }; }\n";
}  // namespace

// Reads a whole file relative to the current folder. A file that cannot be opened gives an empty
// string and no error, so call it only after the file is known to have been written.
std::string ReadBytes(const char* name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Two clusters of the vegetation manager, of one and two cells (each cluster's first cell starts 1, 2, 3,
// the rest is zero).
void MakeSeedVegetation()
{
    gVegetationManager->clusters.SetCount(2);
    for (int index = 0; index < 2; ++index)
    {
        TVegetationCluster* c = gVegetationManager->clusters[index];
        // For index 1 the cell box runs from (10, 0, 0) to (11, 0, 1) and the bounds from (12, 0,
        // 2) to (13, 0, 3), so the clusters and their two boxes can be told apart in the saved
        // bytes.
        c->cellBox.box.min = TVector(float(index * 10), 0, 0, 1);
        c->cellBox.box.max = TVector(float(index * 10 + 1), 0, 1, 1);
        c->bounds.box.min = TVector(float(index * 10 + 2), 0, 2, 1);
        c->bounds.box.max = TVector(float(index * 10 + 3), 0, 3, 1);
        c->pStored = nullptr;
        c->instances.Clear();
        for (int k = 0; k <= index; ++k)
        {
            uint8_t cell[sizeof(TVegetationInstance)] = {};
            if (k == 0)
                cell[0] = 1, cell[1] = 2, cell[2] = 3;
            // Copies raw bytes over the new instance instead of setting fields, so the stored cell
            // is exactly these bytes, whatever Add leaves in it.
            memcpy(&c->instances.Add(), cell, sizeof(cell));
        }
    }
}

// The terrain targets' seeds, made in a working folder of their own: the base terrain's file, a
// changes file with one page changed, a vegetation file, a raw "test.terrain" and synced pages.
int WriteTerrainSeeds()
{
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place.
    char work[] = "/tmp/onda-terrain-seeds-XXXXXX";
    char previous[4096];
    // The order matters: the folder must exist before it can be entered, and the old one must be
    // noted before chdir leaves it.
    if (!mkdtemp(work) || !getcwd(previous, sizeof(previous)) || chdir(work) != 0)
        return 1;
    gManagerManager->lockState = kManagerInitialized;
    // The saved changes report to the terrain editor's status line.
    gTerrainEditor.Install(gDynamicTerrainEditorManager);
    if (FuzzWriteBaseTerrain("base.terrain") != 0)
        return 1;
    TDynamicTerrain* t = gDynamicTerrainManager->terrains.Add();
    t->name.Set("base.terrain");
    if (t->Load() != 0)
        return 1;
    TPage* page = t->GetPageEntry(0);
    page->Load(t);
    // Gives 200 samples the heights 41,000 to 41,199, all within 16 bits.
    for (int i = 1000; i < 1200; ++i)
        page->data->samples[i].SetRawHeight(uint16_t(40000 + i));
    // The heights were written straight into the page's data, so the page is marked as changed by
    // hand before the changes are saved.
    page->RaiseFlags(kPageChanged);
    if (t->SaveChanges("base.save", 1) != 0)
        return 1;
    MakeSeedVegetation();
    gDynamicTerrainManager->vegetationKinds.SetCount(2);
    gDynamicTerrainManager->vegetationKinds[0] = TName("tree");
    gDynamicTerrainManager->vegetationKinds[1] = TName("bush");
    if (gDynamicTerrainManager->SaveVegetation("base.vegetation") != 0)
        return 1;
    // "test.terrain": 24 x 24 samples in five levels.
    std::string import;
    TMatrix world = TMatrix::cIdentity, frame = TMatrix::cIdentity;
    // The sizes of this import belong together: 24 samples at a spacing of 0.25 make a side of 6,
    // the box spans 0 to 6 in x and z, and this scale of 1/6 brings that span to 0 to 1. Change
    // one and the others must follow.
    frame.m[0][0] = frame.m[2][2] = 1.0f / 6.0f;
    import.append(reinterpret_cast<const char*>(&world), 64);
    import.append(reinterpret_cast<const char*>(&frame), 64);
    U32(import, 4);
    const float spacing = 0.25f;
    import.append(reinterpret_cast<const char*>(&spacing), 4);
    U32(import, 24);
    U32(import, 24);
    TBoundingBox box;
    box.Set(TVector(0, 0, 0, 1), TVector(6, 10, 6, 1));
    import.append(reinterpret_cast<const char*>(&box), 64);
    // Two tables of 16 words, each starting 24, 12, 6, 3, 1 and then zero. They must agree with
    // the level loop below, which derives its sides by the same shift.
    for (int k = 0; k < 32; ++k)
        U32(import, k % 16 < 5 ? uint32_t(24 >> (k % 16)) : 0);
    // The levels follow one another, largest first, with 576, 144, 36, 9 and 1 samples: 766 in
    // all, or 12,256 bytes.
    for (int l = 0; l < 5; ++l)
        for (int i = 0; i < (24 >> l) * (24 >> l); ++i)
        {
            TFieldSample s;
            // All 16 bytes of the sample go into the seed, so they are cleared before the height
            // is set; otherwise the output could depend on leftover memory.
            memset(s.bytes, 0, 16);
            // The greatest height is 30000 + 7 * 575 = 34,025, on the first level, so the cast to
            // 16 bits loses nothing.
            s.SetRawHeight(uint16_t(30000 + 7 * i + l));
            import.append(reinterpret_cast<const char*>(s.bytes), 16);
        }
    // Everything is read into memory here, while the process is still in the working folder,
    // because that folder is deleted before the seeds are written.
    const std::string terrain = ReadBytes("base.terrain"), changes = ReadBytes("base.save");
    const std::string vegetationFile = ReadBytes("base.vegetation");
    gDynamicTerrainManager->terrains.DeleteAndFree();
    gVegetationManager->OnClusterClear();
    gTerrainEditor.Install(nullptr);
    // Going back comes before both the removal and the Write calls: a relative gFolder would
    // otherwise be looked up inside the working folder.
    if (chdir(previous) != 0)
        return 1;
    std::string command = std::string("rm -rf ") + work;
    if (system(command.c_str()) != 0)
        return 1;
    Write("terrain_file", "base", terrain);
    Write("terrain_changes", "one-page", changes);
    Write("terrain_vegetation", "two-clusters", vegetationFile);
    // Without magic: the cluster count first, no kinds.
    std::string old = vegetationFile.substr(8, 4) + vegetationFile.substr(16 + 8);
    // The old form drops bytes 0 to 7 and 12 to 23 and keeps the count in front, 20 bytes fewer in
    // all. The cluster records of 136 bytes now start at byte 4, each with a file offset at its
    // byte 128, so the offsets to correct lie at 132 and 268.
    for (int c = 0; c < 2; ++c)
    {
        uint32_t offset;
        memcpy(&offset, old.data() + 4 + 136 * c + 128, 4);
        // What stood at position P, from 24 on, now stands at P - 20, so each stored offset moves
        // back by the same amount.
        offset -= 20;
        memcpy(old.data() + 4 + 136 * c + 128, &offset, 4);
    }
    Write("terrain_vegetation", "without-magic", old);
    Write("terrain_import", "five-levels", import);
    std::string synced;
    U32(synced, 0);
    synced += '\0';
    // Sixteen bytes evenly spread from 0 to 255, as 15 * 17 = 255. With the word and the byte
    // before them the seed is 21 bytes long.
    for (int i = 0; i < 16; ++i)
        synced += char(i * 17);
    Write("terrain_page", "pattern", synced);
    // Only the first word and the byte after it change from 0 to 1; the 16 pattern bytes and the
    // length of 21 stay as they were.
    synced[0] = 1;
    synced[4] = 1;
    Write("terrain_page", "cut-short", synced);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 1;
    }
    gFolder = argv[1];
    mkdir(gFolder.c_str(), 0755);
    gFileStreamManager->SetRoot(".");

    // Cluster data of the cluster tests' world.
    Write("cluster", "sample", SampleImage().bytes);

    // An "ONDA" file and a bare zlib stream.
    {
        std::string text = "compressed text, compressed text, compressed text\n";
        // The compressor works from file to file, so the text must be on disk first. This Write
        // also creates the compression folder that plain.onda goes into.
        Write("compression", "plain.txt", text);
        std::string onda = gFolder + "/compression/plain.onda";
        if (CompressFile((gFolder + "/compression/plain.txt").c_str(), onda.c_str()) != 0)
            return 1;
        // The text only feeds the compressor: as an input it reaches nothing the other two do not.
        remove((gFolder + "/compression/plain.txt").c_str());
        std::vector<uint8_t> packed(256);
        uint32_t packedSize = uint32_t(packed.size());
        // packedSize goes in as the room in the buffer and comes back as the length used, so only
        // that many bytes are written.
        CompressBuffer(text.data(), uint32_t(text.size()), packed.data(), &packedSize);
        Write("compression", "stream.z", packed.data(), packedSize);
    }

    // Command scripts and their compiled form.
    Write("command_script", "script", kScript);
    {
        TCommandProgram program;
        program.Build(kScript);
        program.Bind();
        TMemoryStream stream;
        program.SaveToStream(&stream);
        Write("command_cache", "script.cp10", stream.GetPointer(), size_t(stream.GetSize()));
    }

    // Name manager sections of a few names.
    {
        // A manager of its own keeps the sections down to the four names added here, apart from
        // those the program has registered in gNameManager.
        TNameManager* m = New<TNameManager>();
        for (const char* t : {"TNode", "TResourceLink", "system.log", "a"})
            m->AddName(NameHash(t), t);
        std::string parts;
        for (int i = 0; i < 3; ++i)
        {
            void* data = nullptr;
            int size = 0;
            m->GetSection(i, &data, &size);
            // The section is copied at once, so nothing in parts points into the manager when it
            // is deleted below.
            std::string s(static_cast<const char*>(data), size_t(size));
            // The first two sections carry a length; the third has none and runs to the end of the
            // input.
            parts += i < 2 ? Part(s) : s;
        }
        Write("name_section", "four-names", parts);
        Delete(m);
    }

    // Language files, both versions: "olng", version, names, entries, UTF-16 texts.
    for (uint32_t version : {1000u, 1001u})
    {
        std::string b = "olng";
        U32(b, version);
        // The fixed fields are padded with zeros to their full width: version 1001 has 32 empty
        // bytes, a 32-byte name and an 8-byte code, 72 in all, while version 1000 has just the
        // 32-byte name. A changed name needs its padding changed too.
        if (version == 1001)
            b += std::string(32, '\0') + std::string("French") + std::string(26, '\0') + std::string("fr") +
                 std::string(6, '\0');
        else
            b += std::string("English") + std::string(25, '\0');
        std::u16string texts[2] = {u"Bonjour", u"Appuyez sur $(action:jump)"};
        const char* keys[2] = {"locaMsgInitial", "locaPress"};
        int order[2] = {0, 1};
        // Entries are stored in ascending order of name hash, so the order is worked out here and
        // not taken from the key list. The texts are laid down in the same order.
        if (NameHash(keys[1]) < NameHash(keys[0]))
            std::swap(order[0], order[1]);
        std::string block;
        std::string entries;
        for (int k : order)
        {
            U32(entries, uint32_t(NameHash(keys[k])));
            // The offset is in bytes, taken before the text is appended. "Bonjour" with its
            // two-byte end takes 16 bytes, so the other text starts at 16 if it comes second; in
            // the reverse order "Bonjour" starts at 54.
            U32(entries, uint32_t(block.size()));
            block.append(reinterpret_cast<const char*>(texts[k].data()), texts[k].size() * 2);
            block.append(2, '\0');
        }
        // The number of entries and the size of the text block precede both, which is why those
        // are built in strings of their own first.
        U32(b, 2);
        U32(b, uint32_t(block.size()));
        Write("language", version == 1000 ? "v1000" : "v1001", b + entries + block);
    }

    // A state save: header, then in each of the five passes a length-prefixed block and the
    // position stamp behind it. Its repository is the one the engine names while none is loaded, so
    // that the passes are read.
    {
        std::string b = "TSST";
        U32(b, kStateVersion);
        const std::string repository = "unnamedrepository";
        // The name has 17 characters and gets 15 zeros, which makes the header 4 + 4 + 32 = 40
        // bytes.
        b += repository + std::string(32 - repository.size(), '\0');
        for (int pass = 0; pass < int(kStatePasses); ++pass)
        {
            U16(b, 3);
            b += "abc";
            // The size is taken before the stamp itself is appended, so each stamp gives the
            // position where it starts: 45 for the first pass, then 54, 63 and so on, nine bytes
            // apart.
            U32(b, uint32_t(b.size()));
        }
        Write("state", "five-passes", b);
    }

    // A repository with cluster data of two resources, one of them compressed.
    {
        std::vector<uint8_t> plain = Pattern(64);
        TRepositoryImage image;
        image.Header(ONDA_REPOSITORY_SIGNATURE, kRepositoryVersion, 0, 1);
        uint32_t plainOffset = image.Append(plain.data(), plain.size());
        std::vector<uint8_t> packed(256);
        // The compressed bytes go behind room left for the resource's header, so that room is
        // taken off the capacity passed in.
        uint32_t packedSize = uint32_t(packed.size()) - kCompressedResourceHeader;
        CompressBuffer(plain.data(), uint32_t(plain.size()), packed.data() + kCompressedResourceHeader, &packedSize);
        // The header can be filled only now, as it holds the packed size next to the plain size of
        // 64.
        uint32_t header[3] = {0, uint32_t(plain.size()), packedSize};
        memcpy(packed.data(), header, sizeof(header));
        uint32_t packedOffset = image.Append(packed.data(), kCompressedResourceHeader + packedSize);
        // The packed resource can end at any byte; this brings the cluster data to a multiple of
        // four.
        image.Align(4);
        uint32_t clusterOffset = uint32_t(image.bytes.size());
        std::vector<uint8_t> cluster = BuildClusterImage({{"plain", kResourceTexture, 1, plainOffset, 64, {}},
                                                          {"packed", kResourceTexture, 1, packedOffset,
                                                           kCompressedResourceHeader + packedSize, {0}}});
        image.Append(cluster.data(), cluster.size());
        // The header was written before the cluster's position was known, so its word at byte 28
        // is filled in last.
        image.Put(28, clusterOffset);
        Write("repository", "two-resources", image.bytes);
    }

    // Mesh data: a quad stored plain, and four copies of it stored compressed with an instancing object.
    {
        // The name sections above made a name manager of their own, which took the name manager's id.
        gNameManager->SetClusterId(TNameManager::kClusterId);
        gCluster->BuildTypeTable();
        // Four corners of three floats, 48 bytes, which fits the layout's single FLOAT3 element.
        // The indices below make two triangles of them.
        const float quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
        TVertexFormat layout;
        const TVertexElementEntry position = {TName("__Pos"), kUsagePosition, kTypeFloat3, 0};
    layout.Set(1, &position);
        std::string path = gFolder + "/mesh_data";
        // The repository writer opens its file itself and does not go through Write, so the
        // target's folder is made here.
        mkdir(path.c_str(), 0755);
        path += "/quads";
        TRepositoryWriter writer;
        if (writer.Open(path.c_str(), 1, 0, nullptr, 0) != 0)
            return 1;
        for (int copies : {1, 4})
        {
            std::vector<uint8_t> vertices, indices;
            for (int c = 0; c < copies; ++c)
            {
                vertices.insert(vertices.end(), reinterpret_cast<const uint8_t*>(quad),
                                reinterpret_cast<const uint8_t*>(quad) + sizeof(quad));
                for (uint16_t i : quadIndices)
                {
                    // Each copy has its own four vertices, so its indices move up by four per
                    // copy: the third copy uses 8, 9, 10, 8, 10, 11.
                    const uint16_t index = uint16_t(i + 4 * c);
                    indices.insert(indices.end(), reinterpret_cast<const uint8_t*>(&index),
                                   reinterpret_cast<const uint8_t*>(&index) + 2);
                }
            }
            TMeshData* mesh = gMeshManager->CreateMeshData(TName(copies == 1 ? "quad" : "quads"));
            mesh->SetVertexLayout(&layout);
            mesh->vertexCount = 4 * copies;
            mesh->indexCount = 6 * copies;
            mesh->surfaceCount = 1;
            // Counts vertices and triangles, not indices: 16 and 8 for the four copies, whose
            // index count is 24. It must stay in step with the two counts set above.
            mesh->surfaces[0] = {0, 0, uint32_t(4 * copies), 0, uint32_t(2 * copies), nullptr};
            mesh->box.Set(TVector(-1, -1, 0, 1), TVector(1, 1, 0, 1));
            std::vector<uint8_t> stored;
            // Vertices come first and the indices directly behind them, with no gap.
            for (const std::vector<uint8_t>* part : {&vertices, &indices})
            {
                std::vector<uint8_t> bytes = *part;
                // Only the four copies are compressed, each part separately. Their stored sizes
                // are recorded because the length after compression does not follow from the
                // counts.
                if (copies > 1)
                {
                    DArray<uint8_t, 0> packed;
                    TRepositoryWriter::CompressResourceBytes(bytes.data(), uint32_t(bytes.size()), &packed);
                    bytes.assign(packed.data, packed.data + packed.count);
                    (part == &vertices ? mesh->storedVertexSize : mesh->storedIndexSize) = uint32_t(bytes.size());
                }
                stored.insert(stored.end(), bytes.begin(), bytes.end());
            }
            writer.AddResource(mesh, stored.data(), uint32_t(stored.size()), 0);
            if (copies > 1)
                mesh->CreateInstancing(copies, nullptr);
        }
        TClusterManager* managers[] = {gNameManager, gDxMeshManager};
        // The cluster is written after both meshes are complete and their resources added, and
        // Close is reached only if that succeeded. A failure of either ends the program with
        // status 1.
        if (writer.AddCluster(managers, 2) != 0 || writer.Close() != 0)
            return 1;
    }

    // Effects: text, layouts and the compiled global effect.
    Write("effect_text", "shader.effect", kEffect);
    Write("effect_text", "global.effect", kGlobal);
    Write("effect_text", "layouts.def", kLayouts);
    {
        fx::Compiler compiler(nullptr);
        fx::GlobalOutput global;
        std::vector<std::string> errors;
        // Compiles the same text that was written as global.effect, so the text and the blob seeds
        // describe one effect. On failure the first error is printed, or a plain label if the list
        // is empty.
        if (!compiler.CompileGlobal(kGlobal, "global.effect", &global, &errors))
        {
            fprintf(stderr, "%s\n", errors.empty() ? "global effect" : errors[0].c_str());
            return 1;
        }
        Write("effect_blob", "global.fxg", fx::WriteGlobalFile(global));
    }

    // Sound data: the flags word, then the stored sample (short tones in every stored form).
    {
        // Sends the flags as four raw bytes ahead of the sample, so one sound form can be stored
        // under different flags.
        auto sound = [](const char* name, uint32_t flags, std::vector<uint8_t> bytes) {
            std::vector<uint8_t> input(4);
            memcpy(input.data(), &flags, 4);
            input.insert(input.end(), bytes.begin(), bytes.end());
            Write("sound_data", name, input);
        };
        // The two lists hold one frequency and one level for each channel, so their lengths must
        // match the first argument.
        const std::vector<int16_t> mono = samples::Tone(1, 8000, 400, {440}, {0.5f});
        const std::vector<int16_t> stereo = samples::Tone(2, 8000, 512, {440, 660}, {0.5f, 0.3f});
        const std::vector<int16_t> six = samples::Tone(6, 8000, 200, std::vector<float>(6, 300), std::vector<float>(6, 0.2f));
        std::vector<uint8_t> eightBit;
        // Turns signed 16-bit samples into unsigned 8-bit ones: the high byte, -128 to 127, is
        // moved up by 128, so silence becomes 128 and the extremes 0 and 255.
        for (int16_t v : mono)
            eightBit.push_back(uint8_t((v >> 8) + 128));
        sound("pcm16-mono", 0, samples::PcmSound(mono, 1, 8000));
        sound("pcm8-mono-loop", 0x80000000u, samples::SoundBytes(1, 1, 8000, 8, 1, {}, {0, 0, 0, 0}, eightBit));
        sound("pcm16-six", 0, samples::PcmSound(six, 6, 8000));
        sound("adpcm-stereo", 0, samples::AdpcmSound(stereo, 2, 8000, 256));
        sound("vorbis-mono", 0x40000000u, samples::VorbisSound(samples::Tone(1, 8000, 800, {440}, {0.5f}), 1, 8000));
    }

    // The third state pass of damage and ballistics: the health of three props (a length-prefixed
    // part), then the projectile count and records: in flight toward the floor, bending at a
    // ricochet, or more than the array holds.
    {
        auto healths = [](std::initializer_list<float> values) {
            std::string b;
            for (float f : values)
                b.append(reinterpret_cast<const char*>(&f), 4);
            return Part(b);
        };
        // The count is passed apart from the list so that the two can disagree: "too-many"
        // announces 513 records and holds none, "short" announces 2 and holds one. Records are raw
        // memory, so the seeds must be written again when TProjectile changes its layout.
        auto records = [](uint32_t count, const std::vector<TProjectile>& list) {
            std::string b;
            U32(b, count);
            for (const TProjectile& p : list)
                b.append(reinterpret_cast<const char*>(&p), sizeof(p));
            return b;
        };
        std::vector<TProjectile> flying;
        for (int i = 0; i < 3; ++i)
        {
            TProjectile p;
            // The first axes slope down by 0.3, 0.6 and 0.9. From height 2, lines along them reach
            // height 0 after about 6.7, 3.3 and 2.2 units in x, well within the range of 30.
            p.frame.SetAxes(TVector(1, -0.3f * float(i + 1), 0), TVector(0, 1, 0));
            p.frame.SetTranslation(TVector(float(i), 2, 0));
            p.range = 30;
            p.arcHeight = 1;
            p.flightTime = 1;
            p.tracerLength = 2;
            p.tracerHalfWidth = 0.05f;
            // Taken from the frame, so the translation must be set first. With both equal, the
            // projectile starts without a step behind it.
            p.previous = p.position = p.frame.GetTranslation();
            p.damage[0] = 20;
            flying.push_back(p);
        }
        // Only the third projectile is the bending one. It stands at (2, 2, 0), and its anchor
        // lies straight below at height 0.
        flying[2].anchor = TVector(2, 0, 0, 1);
        flying[2].tracerState = 0.5f;
        Write("gameplay_state", "three-projectiles", healths({0.5f, 0.1f, 1.0f}) + records(3, flying));
        Write("gameplay_state", "too-many", healths({1, 1, 1}) + records(513, {}));
        Write("gameplay_state", "short", healths({0.5f}) + records(2, {flying[0]}));
    }
    // Emitter data as the particle records store it (fields from offset 68): smoke with a sub-emitter and
    // an area, and one whose counts lie beyond the record's room.
    {
        TParticleEmitterData smoke;
        smoke.rate = {20.0f, 5.0f};
        smoke.life = {2.0f, 1.0f};
        smoke.speed = {1.0f, 0.5f};
        smoke.spread = {0.0f, 20.0f};
        smoke.particleLimit = 200;
        smoke.spawnShape = 7;
        smoke.extent[0] = smoke.extent[1] = smoke.extent[2] = {0.5f, 0.0f};
        smoke.sizeKey[0] = smoke.sizeKey[1] = smoke.sizeKey[2] = {1.0f, 0.5f};
        smoke.gravity = 0.1f;
        smoke.frameCount = 4;
        smoke.flags = 0x1 | 0x2 | 0x20;
        smoke.frameRate = {2.0f, 1.0f};
        smoke.burst = {5.0f, 1.0f};
        const int32_t id = 1;
        const TVector at(0, 1, 0, 1);
        smoke.AddArea(&id, 1, &at, 3.0f, 2.0f);
        // The emitter is entered as its own sub-emitter, so no second record has to be built.
        smoke.aSubEmitter[0] = &smoke;
        smoke.subEmitterCount = 1;
        // Skips the resource part at the front and takes the rest of the object as it lies in
        // memory, so padding and field order are part of the seed.
        const size_t fields = sizeof(TParticleEmitterData) - sizeof(TResource);
        Write("particle_record", "smoke", reinterpret_cast<const char*>(&smoke) + sizeof(TResource), fields);
        // Changes three values of the record already written, so this has to stay after the first
        // Write. The limit becomes the lowest 32-bit integer, -2,147,483,648.
        smoke.subEmitterCount = 40;
        smoke.areaCount = 9;
        smoke.particleLimit = int32_t(0x80000000u);
        Write("particle_record", "counts-beyond", reinterpret_cast<const char*>(&smoke) + sizeof(TResource), fields);
    }
    {
        // The grass paint's chunk: the flag of a game without paint, a paint of another size, and a
        // paint cut short (a whole 4096 x 4096 paint is too large a seed).
        Write("grass_paint", "no-paint", std::string(1, '\0'));
        // Both begin with the flag 1 and a size. The first announces 8 bytes and holds 8; the
        // second announces 33,554,432 and holds 64.
        std::string other(1, '\1'), cut(1, '\1');
        U32(other, 8);
        other.append(8, '\x1f');
        U32(cut, 4096u * 4096u * 2u);
        cut.append(64, '\xff');
        Write("grass_paint", "other-size", other);
        Write("grass_paint", "cut-short", cut);
    }
    WriteUXLayoutSeeds([](const char* target, const char* name, const std::string& bytes) {
        Write(target, name, bytes);
    });
    WriteMovieSeeds([](const char* target, const char* name, const std::string& bytes) {
        Write(target, name, bytes);
    });
    // Terrain comes last because it changes the current folder and empties the terrain and
    // vegetation managers. Its result becomes the exit status, and by then the other seeds are
    // already written.
    return WriteTerrainSeeds();
}
