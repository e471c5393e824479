// Terrain files: saving changed pages into the changes file (in place, appended, copied from the
// previous file, raw or deflated), loading and resetting changes, refusing files that do not
// describe the terrain, 64-bit offsets, and the vegetation file.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>

#include "core/system/file.h"
#include "core/system/random.h"
#include "terrain_fixture.h"

namespace
{
// Saves, reloads and damages terrain and vegetation files, and checks both the bytes on disk and
// the heights read back. A typical test makes a terrain, gives whole level-0 pages one height with
// ChangePage, saves, and asks PageHeight, which loads the page again from whichever file its table
// entry now names. ReadFile, Entry and WriteFile let a test alter single table entries and offer
// the result as a new file. The vegetation tests at the end do the same with clusters held by the
// global vegetation manager.
std::string ReadFile(const char* name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const char* name, const std::string& bytes)
{
    // Truncating matters when a shorter text replaces a longer file, since an old tail would count
    // as file content.
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// A page's table entry is the first 24 bytes of TPage, so copying just those gives its place, size
// and flags; the runtime members keep their defaults.
TPage Entry(const std::string& file, int index)
{
    TPage p;
    memcpy(&p, file.data() + kTerrainHeaderSize + 24 * index, 24);
    return p;
}

// Changes every sample of a page (level 0, page index i) to a height; noisy heights deflate badly.
void ChangePage(TDynamicTerrain* t, int index, float metres, bool noisy = false)
{
    TPage* p = t->GetPageEntry(index);
    // The samples exist in memory only while the page is loaded, and a save unloads it, so it is
    // brought in before being written to.
    p->Load(t);
    ASSERT_TRUE(p->IsLoaded());
    TRandom random;
    // Heights from -50 to 50 m map onto 0 to 1 before encoding: 3 m becomes 0.53, about 34,734 of
    // 65,535.
    for (int i = 0; i < t->GetPageSamples(); ++i)
        p->data->samples[i].SetRawHeight(uint16_t(noisy ? random.GetUInt() : __EncodeTerrainHeight((metres + 50) / 100)));
    // The save picks its pages by this flag; without it the new samples would be dropped when the
    // page is unloaded.
    p->RaiseFlags(kPageChanged);
}

float PageHeight(TDynamicTerrain* t, int index)
{
    // One sample stands for the page, since ChangePage gives all of them the same height. A page
    // still in memory keeps its unsaved samples here; an unloaded one is read from its file.
    TPage* p = t->GetPageEntry(index);
    p->Load(t);
    return p->data->samples[1000].GetHeight();
}

class TerrainFiles : public TerrainTest
{
};

TEST_F(TerrainFiles, SavingWithoutChangesWritesTheTableAndUnloadsEveryPage)
{
    TDynamicTerrain* t = MakeTerrain();
    t->GetPage(10, 10, 0);
    t->GetPage(300, 300, 1);
    // The second argument chooses the storage: 1 deflates the pages, 0 writes them raw.
    ASSERT_EQ(t->SaveChanges("plain.save", 1), 0);
    EXPECT_EQ(Editor().GetLink().GetStatus(), "Save done (0 pages changed, 0 pages added)");
    for (int i = 0; i < t->GetPageCount(); ++i)
        EXPECT_FALSE(t->GetPageEntry(i)->IsLoaded());
    const std::string file = ReadFile("plain.save");
    // No page data follows the table when nothing changed.
    ASSERT_EQ(file.size(), size_t(kTerrainHeaderSize + 24 * t->GetPageCount()));
    EXPECT_EQ(file.substr(0, 4), "oter");
    EXPECT_EQ(file.substr(8, 340), std::string(340, '\0'));
    // An unchanged page keeps its offset into the terrain file, so the table describes pages of
    // both files.
    EXPECT_EQ(Entry(file, 0).offsetLow, t->GetPageEntry(0)->offsetLow);
    ASSERT_NE(t->changesFile, nullptr);
    EXPECT_FALSE(__FileExists("plain.save.temp"));
}

TEST_F(TerrainFiles, PagesThatShrinkAreRewrittenInPlaceAndPagesThatGrowAreAppended)
{
    TDynamicTerrain* t = MakeTerrain();
    ChangePage(t, 0, 3.0f);
    ASSERT_EQ(t->SaveChanges("grow.save", 1), 0);
    EXPECT_EQ(Editor().GetLink().GetStatus(), "Save done (1 pages changed, 1 pages added)");
    const TPage first = *t->GetPageEntry(0);
    // Saving clears the changed flag and marks the page as held, deflated, by the changes file.
    EXPECT_EQ(first.flags & (kPageInChanges | kPageDeflated | kPageChanged), kPageInChanges | kPageDeflated);

    // Random heights hardly compress, so the page no longer fits the room its flat version took
    // and goes to the end of the file.
    ChangePage(t, 0, 0.0f, true);
    ASSERT_EQ(t->SaveChanges("grow.save", 1), 0);
    EXPECT_EQ(Editor().GetLink().GetStatus(), "Save done (1 pages changed, 1 pages added)");
    const TPage grown = *t->GetPageEntry(0);
    EXPECT_GT(grown.size, first.size);
    EXPECT_GT(grown.GetOffset(), first.GetOffset());

    // Flat again, the page deflates to less than its present room and is written there: it counts
    // as changed but not as added, and its offset stays.
    ChangePage(t, 0, -2.0f);
    ASSERT_EQ(t->SaveChanges("grow.save", 1), 0);
    EXPECT_EQ(Editor().GetLink().GetStatus(), "Save done (1 pages changed, 0 pages added)");
    EXPECT_EQ(t->GetPageEntry(0)->GetOffset(), grown.GetOffset());
    EXPECT_NEAR(PageHeight(t, 0), -2.0f, 0.002f);
    // Read back from a fresh load of both files.
    TDynamicTerrain* again = manager->terrains.Add();
    again->name.Set(t->name.GetString());
    // The terrain file comes first, because the changes file's table is checked against the
    // terrain it describes.
    ASSERT_EQ(again->Load(), 0);
    ASSERT_EQ(again->LoadChanges("grow.save"), 0);
    EXPECT_NEAR(PageHeight(again, 0), -2.0f, 0.002f);
    // Page 1 was never changed, so its height still comes from the terrain file.
    EXPECT_NEAR(PageHeight(again, 1), 0.0f, 0.002f);
}

TEST_F(TerrainFiles, SavingUnderANewNameCopiesThePreviousChangesFile)
{
    TDynamicTerrain* t = MakeTerrain();
    ChangePage(t, 0, 4.0f);
    ASSERT_EQ(t->SaveChanges("first.save", 1), 0);
    ChangePage(t, 1, 6.0f);
    // Page 0 has no new changes at this point; its data can reach the second file only by being
    // copied from the first.
    ASSERT_EQ(t->SaveChanges("second.save", 0), 0);
    // Drops what is in memory, so that the heights below come from the new file.
    t->UnloadAllPages(0);
    EXPECT_NEAR(PageHeight(t, 0), 4.0f, 0.002f);
    EXPECT_NEAR(PageHeight(t, 1), 6.0f, 0.002f);
    // The raw page: no deflated flag, the raw size.
    EXPECT_EQ(t->GetPageEntry(1)->flags & kPageDeflated, 0);
    EXPECT_EQ(t->GetPageEntry(1)->size, t->GetPageBytes());
    EXPECT_TRUE(__FileExists("first.save"));
}

// The loaded game's file is deleted (the player removed that saved game): the next save still takes
// the pages it held, from the file that is open.
TEST_F(TerrainFiles, SavingAfterTheOpenChangesFileWasDeletedStillKeepsItsPages)
{
    TDynamicTerrain* t = MakeTerrain();
    ChangePage(t, 0, 4.0f);
    ASSERT_EQ(t->SaveChanges("a.save", 1), 0);
    // Loading leaves the file open in changesFile, which is what the next save copies from.
    ASSERT_EQ(t->LoadChanges("a.save"), 0);
    // The name disappears, but the data stays readable through the open handle until that is
    // closed.
    ASSERT_EQ(__FileDelete("a.save"), 0);
    ChangePage(t, 1, 6.0f);
    ASSERT_EQ(t->SaveChanges("b.save", 1), 0);
    ASSERT_EQ(t->LoadChanges("b.save"), 0);
    EXPECT_NEAR(PageHeight(t, 0), 4.0f, 0.002f);
    EXPECT_NEAR(PageHeight(t, 1), 6.0f, 0.002f);
}

TEST_F(TerrainFiles, PendingChangesReachTheirTargetsBeforeTheSave)
{
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId* r = t->GetUpdateSample(At(t, 100, 100), kUpdateTagAny, 1);
    ASSERT_NE(r, nullptr);
    // No update runs between this and the save, so the sample is still on its way to 5 m when
    // SaveChanges is called and has to be set to its target there.
    r->target = 5.0f;
    ASSERT_EQ(t->SaveChanges("pending.save", 0), 0);
    EXPECT_EQ(t->changes.GetCount(), 0);
    EXPECT_NEAR(t->GetSample(100, 100, 0).GetHeight(), 5.0f, 0.002f);
    // And the coarser levels hold it too.
    TPage* level2 = t->GetPage(25, 25, 2);
    // Level 2 holds every fourth sample, so column and row 100 are found at 25.
    EXPECT_NEAR(level2->SampleAt(25, 25, t->GetPageSide())->GetHeight(), 5.0f, 0.002f);
}

TEST_F(TerrainFiles, AFailedSaveKeepsTheChangesAndTheFiles)
{
    TDynamicTerrain* t = MakeTerrain();
    ChangePage(t, 2, 1.0f);
    TLogCapture log;
    // The folder does not exist, so the file cannot be opened for writing.
    EXPECT_EQ(t->SaveChanges("missing/folder/x.save", 0), 1);
    EXPECT_TRUE(log.Contains("cannot be"));
    // The page has to stay loaded and marked as changed, since memory is the only place that holds
    // its edit. Its entry must not point into a changes file that was never finished.
    EXPECT_TRUE(t->GetPageEntry(2)->LoadFlags() & kPageChanged);
    EXPECT_TRUE(t->GetPageEntry(2)->IsLoaded());
    EXPECT_EQ(t->GetPageEntry(2)->flags & kPageInChanges, 0);
    EXPECT_NEAR(PageHeight(t, 2), 1.0f, 0.002f);
}

TEST_F(TerrainFiles, AChangesFileIsReadForItsTableOnly)
{
    TDynamicTerrain* t = MakeTerrain();
    ChangePage(t, 0, 2.0f);
    ASSERT_EQ(t->SaveChanges("magic.save", 1), 0);
    std::string bytes = ReadFile("magic.save");
    // The first eight bytes, among them the "oter" mark, are not checked when a changes file is
    // loaded.
    bytes.replace(0, 8, "XXXXXXXX");
    WriteFile("magic.save", bytes);
    // Resetting without a name leaves no changes file open and returns the page to the terrain
    // file's 0 m, so the 2 m read further down can only come from the load.
    ASSERT_EQ(t->ResetChanges(nullptr), 0);
    EXPECT_EQ(t->changesFile, nullptr);
    EXPECT_NEAR(PageHeight(t, 0), 0.0f, 0.002f);
    ASSERT_EQ(t->LoadChanges("magic.save"), 0);
    EXPECT_NEAR(PageHeight(t, 0), 2.0f, 0.002f);
    // An absent changes file is reported by the return value, whereas an absent terrain file ends
    // the program.
    EXPECT_EQ(t->LoadChanges("absent.save"), 1);
}

TEST_F(TerrainFiles, ResettingToANameStartsAnEmptyChangesFile)
{
    TDynamicTerrain* t = MakeTerrain();
    ChangePage(t, 0, 2.0f);
    // One edit is already in a page and another is still pending; the reset has to discard both.
    TFieldSampleId* r = t->GetUpdateSample(At(t, 5, 5), kUpdateTagAny, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(t->ResetChanges("terrain/multiplayer.save"), 0);
    EXPECT_EQ(t->changes.GetCount(), 0);
    ASSERT_NE(t->changesFile, nullptr);
    // Header and table only: the new file starts without page data.
    EXPECT_EQ(ReadFile("terrain/multiplayer.save").size(), size_t(kTerrainHeaderSize + 24 * t->GetPageCount()));
    EXPECT_NEAR(PageHeight(t, 0), 0.0f, 0.002f);
}

TEST_F(TerrainFiles, AChangesFileThatDoesNotFitTheTerrainIsSkipped)
{
    TDynamicTerrain* t = MakeTerrain();
    ChangePage(t, 0, 2.0f);
    ASSERT_EQ(t->SaveChanges("good.save", 1), 0);
    const std::string good = ReadFile("good.save");
    struct
    {
        const char* what;
        std::function<void(TPage&)> edit;
        const char* reason;
    } cases[] = {
        {"beyond its end", [](TPage& p) { p.SetOffset(1ull << 33); }, "beyond the end"},
        {"unknown flags", [](TPage& p) { p.flags |= 0x40; }, "unknown page flags"},
        {"another level", [](TPage& p) { p.level = 3; }, "out of its place"},
        {"moved origin", [](TPage& p) { p.originColumn += 1; }, "out of its place"},
        {"empty", [](TPage& p) { p.size = 0; }, "size out of range"},
    };
    // Every case damages only the first entry of a good file, so the logged reason belongs to that
    // one change. The offset case, 1 << 33, points to 8 GiB in a far smaller file.
    for (const auto& c : cases)
    {
        std::string bad = good;
        TPage p = Entry(bad, 0);
        c.edit(p);
        memcpy(bad.data() + kTerrainHeaderSize, &p, 24);
        WriteFile("bad.save", bad);
        TLogCapture log;
        EXPECT_EQ(t->LoadChanges("bad.save"), 1) << c.what;
        EXPECT_TRUE(log.Contains(c.reason)) << c.what;
        EXPECT_TRUE(log.Contains("the file is skipped")) << c.what;
        // A refused file must leave the previous one in use: page 0 still has the height stored in
        // good.save.
        EXPECT_NEAR(PageHeight(t, 0), 2.0f, 0.002f) << c.what;
    }
    // Cut off at 400 bytes, the file ends before its table is complete.
    WriteFile("short.save", good.substr(0, 400));
    EXPECT_EQ(t->LoadChanges("short.save"), 1);
}

TEST_F(TerrainFiles, PagesAtOffsetsBeyondFourGigabytesLoad)
{
    TDynamicTerrain* t = MakeTerrain(128, 128, 4, [](void*, int c, int r) { return float(c % 7) * 0.5f; });
    const float expected = t->GetSample(70, 30, 0).GetHeight();
    const std::string name = t->name.GetString();
    // The record is dropped before its file is rewritten, so the load below starts from the disk
    // alone.
    manager->terrains.DeleteAndFree();
    // Page 0's stored bytes move to 5 GiB into the (sparse) file.
    std::string file = ReadFile(name.c_str());
    TPage p = Entry(file, 0);
    const std::string stored = file.substr(p.GetOffset(), size_t(p.size));
    const uint64_t far = 5ull << 30;
    // 5 GiB is 1 in the upper 32 bits and 1 GiB in the lower. A loader that ignored the upper word
    // would look at 1 GiB, where nothing was written.
    p.SetOffset(far);
    memcpy(file.data() + kTerrainHeaderSize, &p, 24);
    WriteFile(name.c_str(), file);
    FILE* f = fopen(name.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // fseeko takes an off_t, while the long of plain fseek can be too narrow for this offset.
    ASSERT_EQ(fseeko(f, off_t(far), SEEK_SET), 0);
    ASSERT_EQ(fwrite(stored.data(), 1, stored.size(), f), stored.size());
    fclose(f);
    TDynamicTerrain* t2 = manager->terrains.Add();
    t2->name.Set(name.c_str());
    ASSERT_EQ(t2->Load(), 0);
    EXPECT_EQ(t2->GetPageEntry(0)->offsetHigh, 1);
    EXPECT_FLOAT_EQ(t2->GetSample(70, 30, 0).GetHeight(), expected);
}

TEST_F(TerrainFiles, TerrainFilesThatCannotBeReadAreFatal)
{
    TDynamicTerrain* t = MakeTerrain();
    const std::string good = ReadFile(t->name.GetString());
    // 100 bytes are less than the header.
    WriteFile("short.terrain", good.substr(0, 100));
    std::string empty = good;
    memset(empty.data() + 8, 0, 4);
    WriteFile("empty.terrain", empty);
    std::string misplaced = good;
    TPage p = Entry(misplaced, 3);
    // A page's origin has to match its place in the table, so a shift of seven rows is enough to
    // refuse the file.
    p.originRow += 7;
    memcpy(misplaced.data() + kTerrainHeaderSize + 3 * 24, &p, 24);
    WriteFile("misplaced.terrain", misplaced);
    std::string counted = good;
    // The page count at byte 24 no longer agrees with the terrain's size.
    int32_t pages = 9999;
    memcpy(counted.data() + 24, &pages, 4);
    WriteFile("counted.terrain", counted);
    struct
    {
        const char* file;
        const char* message;
    } cases[] = {{"absent.terrain", "missing resource 'absent.terrain'"},
                 {"short.terrain", "unable to read file header"},
                 {"empty.terrain", "file corrupted"},
                 {"misplaced.terrain", "file corrupted"},
                 {"counted.terrain", "file corrupted"}};
    for (const auto& c : cases)
    {
        t->name.Set(c.file);
        // Each load dies in its own child process, so the same record can serve for the next case.
        EXPECT_DEATH(t->Load(), c.message) << c.file;
    }
    // With the argument 1 a missing file is returned as an error instead of ending the program.
    t->name.Set("absent.terrain");
    EXPECT_EQ(t->Load(1), 1);
}

TEST_F(TerrainFiles, TheSavedGamesTerrainFileIsItsPathInUtf8)
{
    // The UTF-16 path is converted, not cut down to bytes: U+00FC becomes C3 BC and U+00E4 becomes
    // C3 A4, and ".terrain" is added after the existing extension.
    EXPECT_EQ(__TerrainSaveFileName(u"Gr\u00fcnland/spiel \u00e4.save"), "Gr\xc3\xbcnland/spiel \xc3\xa4.save.terrain");
    EXPECT_EQ(__TerrainSaveFileName(u""), "");
}

// The vegetation manager's clusters as the tests make them: each with its two boxes and cells of a byte.
void MakeClusters(int count)
{
    gVegetationManager->clusters.SetCount(count);
    for (int i = 0; i < count; ++i)
    {
        TVegetationCluster* c = gVegetationManager->clusters[i];
        c->cellBox.box.min = TVector(float(i), 0, 0, 1);
        // The sides are 3, 4 and 12 m, which gives a diagonal of 13; the round trip below expects
        // that length in the box size's w and half of it in the centre's w.
        c->cellBox.box.max = TVector(float(i) + 3, 4, 12, 7.5f);
        c->bounds.box.min = TVector(-1, -1, -1, 1);
        c->bounds.box.max = TVector(1, 1, 1, 2.0f);
        // Without stored data the cells come from the instances; after a load, pStored points at
        // them instead.
        c->pStored = nullptr;
        c->instances.Clear();
        // Cluster i gets i + 1 cells filled with the byte 0x30 + i, so a mix-up of clusters shows
        // in both length and content.
        for (int k = 0; k <= i; ++k)
            memset(&c->instances.Add(), 0x30 + i, sizeof(TVegetationInstance));
    }
}

// A cluster's cells as the manager serves them.
std::string Cells(int index)
{
    TVector bounds[4];
    const uint8_t* cells = nullptr;
    uint32_t count = 0;
    TDynamicTerrainManager::GetVegetationCluster(index, bounds, &cells, &count);
    return std::string(reinterpret_cast<const char*>(cells), size_t(count) * kVegetationCellSize);
}

TEST_F(TerrainFiles, VegetationRoundTripsWithItsKindsAndBoxes)
{
    MakeTerrain();
    MakeClusters(2);
    manager->vegetationKinds.SetCount(2);
    manager->vegetationKinds[0] = TName("tree.oak");
    manager->vegetationKinds[1] = TName("bush");
    ASSERT_EQ(manager->SaveVegetation("t.vegetation"), 0);
    // Taken before the clear, as the cells to compare with after loading.
    const std::string saved = Cells(1);
    // Clusters and kinds are emptied so that what is found afterwards must come from the file.
    gVegetationManager->OnClusterClear();
    manager->vegetationKinds.SetCount(0);
    ASSERT_EQ(manager->LoadVegetation("t.vegetation"), 0);
    ASSERT_EQ(gVegetationManager->clusters.GetCount(), 2);
    EXPECT_EQ(gVegetationManager->proxies.GetCount(), 4) << "the clusters have their proxies again";
    ASSERT_EQ(manager->vegetationKinds.GetCount(), 2);
    EXPECT_EQ(manager->vegetationKinds[0], TName("tree.oak"));
    const TVegetationCluster* second = gVegetationManager->clusters[1];
    // The cells are not copied out: pStored points into the loaded file, which must therefore live
    // as long as the clusters. Before cluster 1's cells come the 16-byte header, two kinds of 4
    // bytes, two infos of 136 and cluster 0's single cell of 96, so they start at byte 392.
    EXPECT_EQ(second->pStored, manager->vegetationData.data + 16 + 8 + 136 * 2 + 96);
    EXPECT_EQ(second->storedCount, 2);
    EXPECT_EQ(Cells(1), saved);
    EXPECT_FLOAT_EQ(second->cellBox.centre.x, 2.5f);
    EXPECT_FLOAT_EQ(second->cellBox.size.w, 13.0f);
    EXPECT_FLOAT_EQ(second->cellBox.centre.w, 6.5f);
    EXPECT_FLOAT_EQ(second->cellBox.box.min.w, 1.0f);
    EXPECT_FLOAT_EQ(second->cellBox.box.max.w, 7.5f);
}

TEST_F(TerrainFiles, VegetationFilesWithoutMagicOrOutOfBoundsAreHandled)
{
    MakeTerrain();
    // No magic: the first word is the cluster count, no kinds.
    std::string old;
    const uint32_t one = 1;
    old.append(reinterpret_cast<const char*>(&one), 4);
    TVegetationClusterInfo info{};
    // In this older layout the cells follow the 4-byte count and one info directly, at byte 140.
    info.offset = 4 + 136;
    info.cellCount = 1;
    old.append(reinterpret_cast<const char*>(&info), sizeof(info));
    old.append(96, 'v');
    WriteFile("old.vegetation", old);
    // Kinds left over from before must go, since a file without magic brings none of its own.
    manager->vegetationKinds.SetCount(3);
    ASSERT_EQ(manager->LoadVegetation("old.vegetation"), 0);
    EXPECT_EQ(manager->vegetationKinds.GetCount(), 0);
    ASSERT_EQ(gVegetationManager->clusters.GetCount(), 1);
    EXPECT_EQ(Cells(0), std::string(96, 'v'));

    std::string beyond = old;
    // One byte short: the cell would end at byte 236 of a 235-byte file.
    beyond.resize(beyond.size() - 1);
    WriteFile("beyond.vegetation", beyond);
    std::string kinds = ReadFile("old.vegetation");
    const uint32_t header[4] = {0x7674646Fu, 1000, 0, 65};
    kinds.replace(0, 4, reinterpret_cast<const char*>(header), 16);
    // The 65 kinds need 276 bytes and the file has 286, so it is their number that is refused, not
    // a lack of data.
    kinds.resize(16 + 4 * 65 + 10);
    WriteFile("kinds.vegetation", kinds);
    for (const char* bad : {"beyond.vegetation", "kinds.vegetation"})
    {
        TLogCapture log;
        EXPECT_EQ(manager->LoadVegetation(bad), 1) << bad;
        EXPECT_TRUE(log.Contains("LoadVegetation")) << bad;
        // The cluster is the one loaded from old.vegetation; a refused file leaves it in place.
        EXPECT_EQ(gVegetationManager->clusters.GetCount(), 1) << bad;
    }
    EXPECT_EQ(manager->LoadVegetation("absent.vegetation"), 1);
}
}  // namespace
