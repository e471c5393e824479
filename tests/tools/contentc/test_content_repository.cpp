// What the compiler writes is what the engine reads: every repository of the build's data root is
// loaded by the resource manager and its objects are compared with the manifest it was made from.

#include <squish.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>

#include "content_fixture.h"
#include "tools/contentc/machines.h"
#include "tools/contentc/placeables.h"
#include "tools/contentc/vegetation.h"
#include "directx/render/dxcamera.h"
#include "directx/render/dxtexture.h"
#include "mesh_compare.h"
#include "engine/render/camera.h"
#include "engine/render/texturefont.h"
#include "tools/contentc/font.h"
#include "tools/contentc/placeables.h"
#include "tools/contentc/trade.h"
#include "engine/system/node.h"
#include "engine/system/repository.h"
#include "engine/system/resource.h"

namespace
{

// Reads the whole file unchanged, as binary mode keeps line ends as they are. A file that cannot
// be opened gives an empty vector, so callers check the size before they look at the bytes.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads four bytes in the machine's own byte order. The copy through memcpy allows an offset that
// is not aligned. An offset too near the end gives 0: in 72 bytes, offset 68 is the last that can
// be read. A result of 0 therefore does not tell a stored zero from a short file.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        memcpy(&v, &bytes[offset], 4);
    return v;
}

// A name without a string becomes the empty text, since a std::string must not be built from a
// null pointer.
std::string Text(TName name) { return name.GetString() ? name.GetString() : ""; }

// Returns the manifests' names without folder or extension. A folder that cannot be opened gives
// an empty list, which the calling test treats as a failure rather than as nothing to do.
std::vector<std::string> Manifests()
{
    std::vector<std::string> names;
    const std::string folder = std::string(ONDA_TEST_SOURCE_DIR) + "/content";
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            std::string name = entry->d_name;
            // The size test keeps the subtraction from wrapping on short names and leaves out a
            // file called just ".toml". For "ui.toml", 7 characters, the comparison starts at 2
            // and "ui" is kept.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0)
                names.push_back(name.substr(0, name.size() - 5));
        }
        closedir(dir);
    }
    // readdir promises no order; sorting makes every run load the repositories in the same
    // sequence.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// LoadAndCompare drives the other helpers: it reads the manifest, loads the data and hands the
// matching entries on to CompareLevels, CompareFonts and CompareMeshes. A failed ASSERT leaves
// only the helper it stands in, so the caller goes on with its next check. The helpers return void
// because ASSERT needs that.
class ContentRepositoryTest : public ContentTest
{
protected:
    // Loads a repository (its dependencies associated with their files in the same folder) and
    // compares it with its manifest.
    void LoadAndCompare(const std::string& manifestPath, const std::string& dataPath)
    {
        TManifest m;
        std::vector<TContentError> errors;
        std::vector<std::string> inputs;
        // The expected values come from the manifest as the tools' reader fills it in, so defaults
        // that the reader supplies are compared as well as written keys.
        ASSERT_EQ(ReadManifest(manifestPath, &m, &errors, &inputs), 0) << errors[0].Text();
        const std::string dataFolder = dataPath.substr(0, dataPath.find_last_of('/'));

        // Header: id, flags, dependencies, cluster data.
        std::vector<uint8_t> file = ReadFile(dataPath);
        // The size is asserted before memcmp below reads from the start of the buffer.
        ASSERT_GE(file.size(), 72u) << dataPath;
        // The plain fields can be read at these offsets only in an uncompressed file; a compressed
        // one starts with another mark.
        if (!m.compressed)
        {
            EXPECT_EQ(memcmp(file.data(), "ondarine", 8), 0);
            EXPECT_EQ(U32(file, 8), 1002u);
            EXPECT_EQ(U32(file, 12), m.flags);
            EXPECT_EQ(U32(file, 16), m.id);
            EXPECT_NE(U32(file, 28), 0u);
            // The count stands at 36 and the ids follow from 40, four bytes each, so the second id
            // is at 44. A wrong count ends the comparison before ids are read.
            ASSERT_EQ(U32(file, 36), m.dependencies.size());
            for (size_t d = 0; d < m.dependencies.size(); ++d)
                EXPECT_EQ(U32(file, 40 + 4 * d), m.dependencies[d].id);
        }
        // The optional ones (the interface) stay out: their records bind to the program's objects.
        for (const TDependencyEntry& d : m.dependencies)
            if (d.id < uint32_t(kOptionalRepositoryId))
                gResourceManager->Associate(int32_t(d.id), (dataFolder + "/" + d.name + ".data").c_str());

        // The dependencies are associated before this call so that the load can find their files.
        ASSERT_EQ(gResourceManager->LoadRepository(dataPath.c_str(), 0), 0);
        TRepository* repository = gResourceManager->FindRepository(int32_t(m.id));
        ASSERT_NE(repository, nullptr);
        // A compressed repository carries the locked flag on top of those its manifest names.
        EXPECT_EQ(repository->flags, m.flags | (m.compressed ? uint32_t(kRepositoryLocked) : 0u));

        // Nodes: names (with their texts), parents, placement, visibility.
        // The pooled props of the trade records, the vegetation areas, the editor's free props and the
        // machine slots come as nodes of their own.
        ASSERT_EQ(gNodeManager->GetNodeCount(), int(m.nodes.size()) + TradeNodeCount(m, "") + VegetationAreaCount(m) +
                                                    EditorPropNodeCount(m) + MachineSlotNodeCount(m, ""));
        // Counts the direct children expected under each parent name; nodes without a parent are
        // counted under the empty name. A node that is nobody's parent reads as 0 later, because
        // the map creates missing entries with that value.
        std::map<std::string, int> children;
        for (const TNodeEntry& n : m.nodes)
            ++children[n.parent];
        // Trade records and machine slots add nodes that the manifest does not list as such, and
        // the engine counts them as children of the node they hang on.
        for (const TNodeEntry& n : m.nodes)
            children[n.name] += TradeNodeCount(m, n.name) + MachineSlotNodeCount(m, n.name);
        // Nodes named "scene#tag" share their scene name: the k-th of them under a parent is that
        // parent's k-th child of the scene name.
        std::map<std::pair<std::string, std::string>, int> sharedNames;
        for (const TNodeEntry& n : m.nodes)
        {
            SCOPED_TRACE(n.name);
            // A machine copy's root carries its model's name, as the first machine of that name does
            // (ContentMachinesTest checks the copies).
            if (MachineNodeName(m, n.name) != n.name)
                continue;
            // Without a '#', find gives npos and substr keeps the whole name; "Post#b" becomes
            // "Post". Comparing the two below tells which way of searching is needed.
            const std::string scene = n.name.substr(0, n.name.find('#'));
            TNode* node = nullptr;
            if (scene == n.name)
                node = gNodeManager->FindNode(TName::FromText(n.name.c_str()));
            else if (TNode* parent = gNodeManager->FindNode(TName::FromText(MachineNodeName(m, n.parent).c_str())))
            {
                // The counter hands out 0, 1, 2 and so on for each pair of parent and scene name,
                // in manifest order. With "Post#a" and "Post#b" under one parent, the second gets
                // skip = 1: the first child named "Post" lowers it to 0 and the next one is taken.
                // Children with other names do not lower it, as the name is compared first.
                int skip = sharedNames[{n.parent, scene}]++;
                for (int c = 0; c < parent->GetChildCount() && !node; ++c)
                    if (Text(parent->GetChild(c)->GetName()) == scene && skip-- == 0)
                        node = parent->GetChild(c);
            }
            // Also catches a shared name whose parent was not found, since node then stays null.
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(Text(node->GetName()), scene);
            // The parent may be the root of a machine copy, so its name is translated in the same
            // way as in the search above.
            EXPECT_EQ(node->GetParent() ? Text(node->GetParent()->GetName()) : "", MachineNodeName(m, n.parent));
            EXPECT_EQ(node->GetChildCount(), children[n.name]);
            const TMatrix& local = node->GetLocalMatrix();
            // The translation is the fourth row of the matrix.
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(local.m[3][k], n.position[k]);
            // The rotation is rebuilt with the engine's own function, so the order of the three
            // axes is the engine's. The upper 3 x 3 part must match it entry by entry, which
            // leaves no room for a scale.
            TMatrix rotation;
            rotation.SetRotationXYZ(n.rotation[0], n.rotation[1], n.rotation[2]);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(local.m[r][k], rotation.m[r][k], 1e-6f);
            TMatrix world = local;
            // The local matrix comes first and the parent's world matrix second. The result is
            // compared with a wider tolerance than the local one, as rounding adds up along the
            // chain of parents.
            if (node->GetParent())
                world.SetProduct(local, node->GetParent()->GetWorldMatrix());
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(node->GetWorldMatrix().m[r][k], world.m[r][k], 1e-3f);
            // A node counts as visible only if it and all its ancestors are: a visible child of a
            // hidden parent must report false. The loop reads each ancestor's own flag, so the
            // expectation does not lean on IsVisible itself.
            bool visible = n.visible;
            for (const TNode* up = node->GetParent(); up; up = up->GetParent())
                visible = visible && (up->flags & kNodeVisible);
            EXPECT_EQ(node->IsVisible(), visible);
        }

        // Cameras: on their nodes, with their projection fields and TCamera's virtual table.
        // (They land in the device layer's camera manager where it owns the cameras.)
        TContentStore* store = TContentStore::Get();
        MArray<TCamera, 1, 1024>& cameras = store->ownsCameras ? store->cameras : gDxCameraManager->cameras;
        // The count is asserted because the loop indexes both lists with the same number; cameras
        // keep the manifest's order.
        ASSERT_EQ(cameras.GetCount(), int(m.cameras.size()));
        for (size_t i = 0; i < m.cameras.size(); ++i)
        {
            const TCameraEntry& c = m.cameras[i];
            TCamera* camera = cameras[int(i)];
            SCOPED_TRACE(c.node);
            // The first word of an object with virtual methods is its table pointer in the usual
            // binary layouts. Equality with the prototype's shows that virtual calls on the loaded
            // record reach TCamera's methods.
            EXPECT_EQ(*reinterpret_cast<void**>(camera), *reinterpret_cast<void**>(TCamera::GetPrototype()));
            EXPECT_EQ(camera->GetClassName(), TName::FromText("TCamera"));
            ASSERT_NE(camera->GetNode(), nullptr);
            EXPECT_EQ(Text(camera->GetNode()->GetName()), c.node);
            EXPECT_NE(camera->GetNode()->FindObject(TName::FromText("TCamera")), nullptr);
            EXPECT_FLOAT_EQ(camera->nearDistance, c.nearDistance);
            EXPECT_FLOAT_EQ(camera->farDistance, c.farDistance);
            // A positive half size selects the orthographic projection, and the angles are then
            // not compared. Otherwise the camera must be in explicit mode with both angles from
            // the manifest.
            if (c.orthographic > 0)
            {
                EXPECT_EQ(camera->flags & kCameraOrthographic, uint32_t(kCameraOrthographic));
                EXPECT_FLOAT_EQ(camera->orthoHalfSize, c.orthographic);
            }
            else
            {
                EXPECT_EQ(camera->mode, kProjectionExplicit);
                EXPECT_FLOAT_EQ(camera->fovVertical, c.fovVertical);
                EXPECT_FLOAT_EQ(camera->fovHorizontal, c.fovHorizontal);
            }
        }

        // Textures: the texture manager's records, with the size, format and level entries the texture
        // class loads from, and resource bytes that are the levels of their image.
        // A repository without textures of its own keeps those of the dependencies loaded for it.
        // The pages of the manifest's fonts follow its textures.
        const std::vector<TTextureFontEntry>& fonts = FontEntries(m);
        // A font with an outline has two pages, one without has a single page. Three textures with
        // one font of each kind make 3 + 1 + 2 = 6 records.
        size_t pages = 0;
        for (const TTextureFontEntry& f : fonts)
            pages += f.outline > 0 ? 2 : 1;
        if (m.textures.empty() && fonts.empty())
            for (int i = 0; i < gDxTextureManager->GetTextureCount(); ++i)
                EXPECT_NE(gDxTextureManager->GetTexture(i)->repositoryId, int32_t(m.id));
        else
            ASSERT_EQ(gDxTextureManager->GetTextureCount(), int(m.textures.size() + pages));
        for (size_t i = 0; i < m.textures.size(); ++i)
        {
            const TTextureEntry& t = m.textures[i];
            // Index i serves for the manifest and the manager alike, which holds only while the
            // font pages come after the textures.
            TTexture* texture = gDxTextureManager->GetTexture(int(i));
            SCOPED_TRACE(t.name);
            EXPECT_EQ(*reinterpret_cast<void**>(texture), *reinterpret_cast<void**>(TDxTexture::GetPrototype()));
            EXPECT_EQ(gDxTextureManager->FindTexture(TName::FromText(t.name.c_str())), texture);
            EXPECT_EQ(Text(texture->GetName()), t.name);
            EXPECT_EQ(texture->GetType(), kResourceTexture);
            EXPECT_EQ(texture->repositoryId, int32_t(m.id));
            // Loading the repository only brings in the record: the state is still unloaded, and
            // the device format and device texture are unset. The pixels are read separately,
            // through GetData in CompareLevels.
            EXPECT_EQ(texture->GetState(), kResourceUnloaded);
            EXPECT_EQ(texture->textureType, kTexture2D);
            EXPECT_EQ(texture->formatCode, t.formatCode);
            EXPECT_EQ(texture->flags, t.compressed ? uint32_t(kTextureCompressed) : 0u);
            EXPECT_EQ(texture->levelData, 1u);
            EXPECT_EQ(texture->deviceFormat, 0);
            EXPECT_EQ(texture->animationIndex, -1);
            EXPECT_EQ(texture->texture, nullptr);
            ASSERT_EQ(texture->GetDependencyCount(), int(t.uses.size()));
            for (size_t u = 0; u < t.uses.size(); ++u)
                EXPECT_EQ(Text(texture->GetDependency(int(u))->GetName()), t.uses[u]);
            CompareLevels(t, texture);
            // A user id names the texture in the cluster.
            if (!t.userId.empty())
            {
                // The handle must lead to this very texture object, not just to one with the same
                // name.
                const TClusterHandle* handle = gCluster->userIds.FindValue(TName::FromText(t.userId.c_str()));
                ASSERT_NE(handle, nullptr);
                EXPECT_EQ(handle->GetObject(), static_cast<void*>(texture));
            }
        }
        CompareFonts(m, fonts);
        CompareMeshes(m);
    }

    // Texture fonts: one glyph per character of the ranges, in character order, with cells inside the
    // page; pages of the manifest's size; a fixed-pitch face advances every glyph alike.
    void CompareFonts(const TManifest& m, const std::vector<TTextureFontEntry>& fonts)
    {
        // Without fonts of its own, the repository may still leave fonts in the manager, provided
        // none of them carries its id.
        if (fonts.empty())
        {
            for (int i = 0; i < gTextureFontManager->fonts.GetCount(); ++i)
                EXPECT_NE(gTextureFontManager->fonts[i]->repositoryId, int32_t(m.id));
            return;
        }
        ASSERT_EQ(gTextureFontManager->fonts.GetCount(), int(fonts.size()));
        for (size_t i = 0; i < fonts.size(); ++i)
        {
            const TTextureFontEntry& e = fonts[i];
            SCOPED_TRACE(e.name);
            TTextureFont* font = gTextureFontManager->fonts[int(i)];
            EXPECT_EQ(gTextureFontManager->FindFont(TName::FromText(e.name.c_str())), font);
            EXPECT_EQ(font->repositoryId, int32_t(m.id));
            // The line height is the plain size, while a cell also has room for the outline above
            // and below: size 16 with outline 2 gives cells 20 high.
            EXPECT_EQ(font->lineHeight, e.size);
            EXPECT_FLOAT_EQ(font->baseline, -1.0f);
            EXPECT_FLOAT_EQ(font->cellHeight, float(e.size + 2 * e.outline));
            // Collects the expected characters; both ends of a range belong to it. The 64-bit
            // counter lets a range end at 65535, where a 16-bit one would wrap to 0 and never
            // finish.
            std::vector<uint16_t> characters;
            for (const auto& [first, last] : e.characters)
                for (int64_t c = first; c <= last; ++c)
                    characters.push_back(uint16_t(c));
            // Ranges may overlap, and each character gets one glyph: 65..70 and 68..72 list eleven
            // characters, of which eight remain. The sort has to come first, since unique only
            // drops equal neighbours.
            std::sort(characters.begin(), characters.end());
            characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
            ASSERT_EQ(font->glyphCount, int(characters.size()));
            ASSERT_EQ(font->GetPageCount(), e.outline > 0 ? 2 : 1);
            for (int p = 0; p < font->GetPageCount(); ++p)
            {
                TTexture* page = font->GetPage(p);
                ASSERT_NE(page, nullptr);
                EXPECT_EQ(Text(page->GetName()), FontPageName(e.name, p));
                EXPECT_EQ(page->width, e.page[0]);
                EXPECT_EQ(page->height, e.page[1]);
                EXPECT_EQ(page->formatCode, kTextureFormatA8R8G8B8);
                EXPECT_EQ(page->levelCount, 1);
            }
            // Guards the copy below: the vector holds exactly one glyph per expected character,
            // and dataSize bytes are copied into it.
            ASSERT_EQ(font->dataSize, uint32_t(characters.size() * sizeof(TTextureGlyph)));
            std::vector<TTextureGlyph> glyphs(characters.size());
            memcpy(glyphs.data(), font->GetData(0, font->dataSize), font->dataSize);
            int usable = 0;
            EXPECT_EQ(TTextureFont::CheckTable(font, glyphs.data(), font->dataSize, &usable), nullptr);
            // A glyph's full step is the sum of its bearing, advance and spacing. The first
            // glyph's step is the reference for all the others.
            const float pitch = glyphs[0].bearing + glyphs[0].advance + glyphs[0].spacing;
            bool fixed = true;
            for (size_t g = 0; g < glyphs.size(); ++g)
            {
                EXPECT_EQ(glyphs[g].character, characters[g]);
                EXPECT_GE(glyphs[g].u0, 0.0f);
                EXPECT_GE(glyphs[g].v0, 0.0f);
                EXPECT_LE(glyphs[g].u1, 1.0f);
                EXPECT_LE(glyphs[g].v1, 1.0f);
                // Texture coordinates are fractions of the page, so multiplying by its size gives
                // pixels: 0.0625 on a page 256 wide is a cell of 16.
                EXPECT_NEAR((glyphs[g].u1 - glyphs[g].u0) * float(e.page[0]), font->cellWidth, 1e-3f);
                EXPECT_NEAR((glyphs[g].v1 - glyphs[g].v0) * float(e.page[1]), font->cellHeight, 1e-3f);
                fixed = fixed && std::fabs(glyphs[g].bearing + glyphs[g].advance + glyphs[g].spacing - pitch) < 1e-3f;
            }
            // The check works both ways: a source with "Mono" in its name must give equal steps,
            // and another source must not.
            EXPECT_EQ(fixed, e.source.find("Mono") != std::string::npos);
        }
    }

    // The resource's bytes hold the full chain of levels of the source image in its format; level 0
    // decodes to the image.
    void CompareLevels(const TTextureEntry& t, TTexture* texture)
    {
        TRgbaImage image;
        // LoadPng returns the text of its error, and the empty text means success.
        ASSERT_EQ(LoadPng(t.sourcePath, &image), "");
        EXPECT_EQ(texture->width, image.width);
        EXPECT_EQ(texture->height, image.height);
        EXPECT_EQ(texture->depth, 0);
        const bool dxt = t.formatCode == kTextureFormatDXT1 || t.formatCode == kTextureFormatDXT5;
        // Bytes for one block of 4 x 4 pixels.
        const uint32_t block = t.formatCode == kTextureFormatDXT1 ? 8 : 16;
        uint32_t offset = 0;
        std::vector<uint8_t> level0;
        int w = image.width, h = image.height;
        // The chain runs until both sides are 1. For 20 x 12, log2(20) is 4.3, cut to 4, which
        // makes five levels: 20 x 12, 10 x 6, 5 x 3, 2 x 1 and 1 x 1.
        const int levels = t.mipmaps ? int(std::log2(std::max(w, h))) + 1 : 1;
        ASSERT_EQ(texture->levelCount, levels);
        for (int l = 0; l < levels; ++l, w = std::max(1, w / 2), h = std::max(1, h / 2))
        {
            // Block formats round each side up to whole blocks: a 10 x 6 level in DXT1 takes 3 * 2
            // * 8 = 48 bytes. The other formats take four bytes per pixel.
            const uint32_t size = dxt ? uint32_t((w + 3) / 4) * uint32_t((h + 3) / 4) * block : uint32_t(w * h * 4);
            const TTextureLevel& entry = texture->levels[l];
            EXPECT_EQ(entry.offset, offset) << "level " << l;
            EXPECT_EQ(entry.size, size) << "level " << l;
            std::vector<uint8_t> bytes(size);
            uint32_t stored = size;
            if (t.compressed)
            {
                // Each packed level has its own 12-byte header, with the unpacked size at 4 and
                // the packed size at 8. The header is fetched first, because only it tells how
                // many bytes the second fetch needs; that fetch starts at the header again, as the
                // inflate call takes both together.
                const uint8_t* header = static_cast<const uint8_t*>(texture->GetData(offset, 12));
                ASSERT_NE(header, nullptr);
                uint32_t plain, packed;
                memcpy(&plain, header + 4, 4);
                memcpy(&packed, header + 8, 4);
                ASSERT_EQ(plain, size) << "level " << l;
                stored = 12 + packed;
                const uint8_t* data = static_cast<const uint8_t*>(texture->GetData(offset, stored));
                ASSERT_EQ(__InflateResourceBytes("level", data, stored, bytes.data(), size), 0);
            }
            else
            {
                const void* data = texture->GetData(offset, size);
                ASSERT_NE(data, nullptr) << "level " << l;
                memcpy(bytes.data(), data, size);
            }
            EXPECT_EQ(entry.storedSize, stored) << "level " << l;
            if (l == 0)
                level0 = bytes;
            // Levels follow each other without gaps, so the next offset depends on the stored size
            // and not on the unpacked one.
            offset += stored;
        }
        // An entry of size 0 ends the list of levels.
        EXPECT_EQ(texture->levels[levels].size, 0u);
        // After the loop, offset is the sum of all stored sizes, so the resource holds nothing
        // beyond its levels.
        EXPECT_EQ(texture->dataSize, offset);

        std::vector<uint8_t> rgba(image.rgba.size());
        if (dxt)
            squish::DecompressImage(rgba.data(), image.width, image.height, level0.data(),
                                    t.formatCode == kTextureFormatDXT1 ? squish::kDxt1 : squish::kDxt5);
        else
            for (size_t p = 0; p < rgba.size(); p += 4)
            {
                // Uncompressed pixels are stored as blue, green, red, alpha and are turned round
                // to match the PNG: bytes 30, 20, 10 become red 10, green 20, blue 30. X8R8G8B8
                // has no alpha, so the image's own value is filled in and that channel always
                // compares equal.
                rgba[p] = level0[p + 2];
                rgba[p + 1] = level0[p + 1];
                rgba[p + 2] = level0[p];
                rgba[p + 3] = t.formatCode == kTextureFormatX8R8G8B8 ? image.rgba[p + 3] : level0[p + 3];
            }
        // Keeps the largest difference of a single channel. DXT formats lose detail, so up to 40
        // is accepted there, while the others must match exactly. Alpha, every fourth byte, is
        // left out for DXT1.
        int worst = 0;
        for (size_t p = 0; p < rgba.size(); ++p)
            if (t.formatCode != kTextureFormatDXT1 || p % 4 != 3)
                worst = std::max(worst, std::abs(int(rgba[p]) - int(image.rgba[p])));
        EXPECT_LE(worst, dxt ? 40 : 0);
    }
};

TEST_F(ContentRepositoryTest, EveryBuiltRepositoryMatchesItsManifest)
{
    // The data files come from the build's output folder, so they must have been built before this
    // test runs. All of them are loaded one after another in a single process, and as the node and
    // camera counts are compared exactly, nothing of an earlier repository may be left over.
    const std::vector<std::string> names = Manifests();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names)
    {
        // The interface's instance objects bind to the interface objects of the program: its own test
        // (test_farm_ui) loads it with them.
        if (name == "ui")
            continue;
        // Adds the repository's name to each failure reported inside the loop.
        SCOPED_TRACE(name);
        LoadAndCompare(std::string(ONDA_TEST_SOURCE_DIR) + "/content/" + name + ".toml",
                       std::string(ONDA_TEST_BINARY_DIR) + "/data/" + name + ".data");
    }
}

// Covers in one small manifest a compressed file, two dependencies with different storage flags, a
// hidden rotated child, and a texture that uses one declared after it.
TEST_F(ContentRepositoryTest, CompressedRepositoryWithFlagsAndDependencies)
{
    Write("base.toml", "[repository]\nid = 40\nflags = [\"mapped\"]\n");
    Write("more.toml", "[repository]\nid = 41\nflags = [\"streamed\"]\n");
    Write("m.toml", "[repository]\nid = 42\nflags = [\"keep\", \"resident\"]\ncompressed = true\n"
                    "depends = [\"base\", \"more\"]\n"
                    "[[node]]\nname = \"Root\"\n[[node]]\nname = \"Child\"\nparent = \"Root\"\n"
                    "position = [1, 2, 3]\nrotation = [0, 90, 0]\nvisible = false\n"
                    "[[camera]]\nnode = \"Child\"\n"
                    "[[texture]]\nname = \"a\"\nsource = \"a.png\"\ncompressed = true\nuses = [\"b\"]\n"
                    "[[texture]]\nname = \"b\"\nsource = \"b.png\"\nformat = \"dxt5\"\nmipmaps = false\n");
    WritePng("a.png", 20, 12);
    WritePng("b.png", 16, 16);
    // All three must be compiled before LoadAndCompare runs, because loading "m" also loads the
    // data files of "base" and "more" from the same folder.
    for (const char* name : {"base", "more", "m"})
    {
        TCompileResult result;
        ASSERT_EQ(CompileManifest(Path(std::string(name) + ".toml"), Path(std::string(name) + ".data"), &result), 0)
            << result.errors[0].Text();
    }
    std::vector<uint8_t> file = ReadFile(Path("m.data"));
    ASSERT_GE(file.size(), 4u);
    // This is the mark of a compressed file, in place of the "ondarine" that LoadAndCompare
    // expects at the start of a plain one.
    EXPECT_EQ(memcmp(file.data(), "ONDA", 4), 0);
    LoadAndCompare(Path("m.toml"), Path("m.data"));
    // The test never loads 40 and 41 itself; finding them shows that loading 42 brought in its
    // dependencies.
    TRepository* base = gResourceManager->FindRepository(40);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->HasData());  // mapped
    TRepository* more = gResourceManager->FindRepository(41);
    ASSERT_NE(more, nullptr);
    EXPECT_FALSE(more->HasData());  // streamed
}

// Only "m" is compiled here, so the dependency's manifest is enough to build against and its data
// file need not exist.
TEST_F(ContentTest, InputsListEverySourceForTheDepfile)
{
    Write("base.toml", "[repository]\nid = 40\n");
    Write("m.toml", "[repository]\nid = 42\ndepends = [\"base\"]\n"
                    "[[texture]]\nname = \"a\"\nsource = \"a b.png\"\n");
    WritePng("a b.png", 4, 4);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0);
    // The order is part of the check: the manifest itself, then the manifests it depends on, then
    // the source images.
    EXPECT_EQ(result.inputs, (std::vector<std::string>{Path("m.toml"), Path("base.toml"), Path("a b.png")}));
    ASSERT_EQ(WriteDepfile(Path("m.d"), Path("m.data"), result.inputs), 0);
    std::ifstream depfile(Path("m.d"));
    std::string text((std::istreambuf_iterator<char>(depfile)), std::istreambuf_iterator<char>());
    // In a make rule a space separates names, so the one in "a b.png" has to be written with a
    // backslash before it. Each input stands on a continued line, and the last one ends without a
    // continuation.
    EXPECT_EQ(text, Path("m.data") + ": \\\n  " + Path("m.toml") + " \\\n  " + Path("base.toml") + " \\\n  " +
                        folder->path + "/a\\ b.png\n");
}
