// The maintenance operations and commands on small raw terrains, each checked by loading the
// terrain's files again.
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/system/file.h"
#include "engine/system/log_capture.h"
#include "farm/dynamicterrain/editor/editor_fixture.h"
#include "farm/dynamicterrain/maintenance/maintenance.h"
#include "farm/dynamicterrain/roads/roads.h"

namespace
{
// A ground of gentle waves, so that neighbouring samples differ.
float Waves(void*, int column, int row)
{
    // The sine and the cosine each swing by 1 m, so the ground lies between 0 and 4 m; at (0, 0)
    // it is 2 + 0 + 1 = 3 m.
    return 2.0f + std::sin(float(column) * 0.37f) + std::cos(float(row) * 0.21f);
}

// Reads in binary, so that two results compare byte for byte. A file that does not open gives an
// empty string, not a failure.
std::string Text(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Vegetation instances of the vegetation manager at the positions.
void PlaceVegetation(std::initializer_list<TVector> positions)
{
    TBoundingBox box;
    box.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
    for (const TVector& p : positions)
    {
        TMatrix world = TMatrix::cIdentity;
        world.SetTranslation(p);
        gVegetationManager->AddInstance(world, box, 0, 0xFF000000u);
    }
}

// The position of the k-th instance in the vegetation manager's cluster order.
TVector VegetationAt(int k)
{
    // k counts across clusters: each cluster passed takes its instances off k, so what remains is
    // the index inside the cluster that holds it. Past the last instance the result is all zeros.
    for (int c = 0; c < TDynamicTerrainManager::GetVegetationClusterCount(); ++c)
    {
        TVector bounds[4];
        const uint8_t* cells = nullptr;
        uint32_t count = 0;
        TDynamicTerrainManager::GetVegetationCluster(c, bounds, &cells, &count);
        if (k < int(count))
            return TDynamicTerrainManager::GetVegetationInstancePosition(c, k);
        k -= int(count);
    }
    return TVector(0, 0, 0, 0);
}
}  // namespace

// t stays null until a test calls MakeTerrain, and Sample and Change dereference it. The manager's
// list owns the terrain, so after DeleteAndFree t must be set again before use.
class MaintenanceTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
    }
    // A sample of a level as the files hold it now.
    TFieldSample Sample(int x, int y, int level = 0)
    {
        // x and y count in the level's own samples: (20, 30) of level 1 is (40, 60) of level 0.
        // The result is a copy, so it can be compared after the terrain has been rewritten and
        // loaded again.
        TPage* p = t->GetPage(x, y, level);
        return *p->SampleAt(x, y, t->GetPageSide());
    }
    // A level-0 sample changed in memory (its page marked for saving).
    TFieldSample* Change(int x, int y)
    {
        // The caller writes through the returned pointer after the flag is raised, so the edit has
        // to be made before the next save or load.
        TFieldSampleId id = t->GetSample(x, y, 0);
        t->_PageEntry(x, y, 0)->RaiseFlags(kPageChanged);
        return id.sample;
    }
    std::string Name() const { return t->name.GetString(); }

    TDynamicTerrain* t = nullptr;
};

TEST_F(MaintenanceTest, ApplyChangesFoldsTheChangesIntoTheTerrainFile)
{
    for (int compress : {0, 1})
    {
        t = MakeTerrain(128, 128, 4, Waves);
        Change(10, 20)->SetRawHeight(40000);
        Change(300, 400)->SetSurfaceKind(2);
        // Two edits are now in the changes file, and the next one is made after it was written.
        // The fold has to gather both sources.
        t->SaveChanges((Name() + ".save").c_str(), 0);
        Change(301, 400)->SetRawHeight(123);  // pending in memory only
        gCommandManager->ExecuteLine(compress ? "dynamic.terrain.applychanges compress" : "dynamic.terrain.applychanges");
        EXPECT_FALSE(__FileExists((Name() + ".save").c_str())) << compress;
        EXPECT_FALSE(__FileExists((Name() + ".apply.temp").c_str())) << compress;
        ASSERT_EQ(t->Load(1), 0);
        EXPECT_EQ(t->changesFile, nullptr) << "no changes file: the terrain file holds everything";
        // Whether a page is in memory does not matter here, so that flag is masked out. What
        // remains must be exactly the deflated flag or nothing, which also rules out pages still
        // marked as changed.
        for (int i = 0; i < t->GetPageCount(); ++i)
            EXPECT_EQ(t->GetPageEntry(i)->flags & ~kPageLoaded, compress ? kPageDeflated : 0) << i;
        EXPECT_EQ(Sample(10, 20).GetRawHeight(), 40000);
        EXPECT_EQ(Sample(300, 400).GetSurfaceKind(), 2);
        EXPECT_EQ(Sample(301, 400).GetRawHeight(), 123);
        EXPECT_NEAR(Sample(70, 90).GetHeight(), Waves(nullptr, 70, 90), 0.01f);
        // The second pass makes its own terrain, so it starts without the edits of the first.
        manager->terrains.DeleteAndFree();
    }
}

TEST_F(MaintenanceTest, ARewriteThatCannotWriteLeavesBothFiles)
{
    t = MakeTerrain(64, 64, 4, Waves);
    Change(10, 20)->SetRawHeight(40000);
    mkdir((Name() + ".apply.temp").c_str(), 0700);  // the temporary file cannot be created
    const std::string before = Text(Name());
    TLogCapture log;
    // Both operations go through the same temporary name and report failure with 1.
    EXPECT_EQ(t->ApplyChanges(0), 1);
    EXPECT_EQ(t->IncreaseDetail(), 1);
    EXPECT_TRUE(log.Contains(".apply.temp' cannot be created"));
    EXPECT_EQ(Text(Name()), before);
    // The edit was in memory alone when the calls began, so they stored it themselves before
    // giving up. The load below finds it there, as the terrain file still has its old bytes.
    ASSERT_TRUE(__FileExists((Name() + ".save").c_str())) << "the changes stay in their file";
    ASSERT_EQ(t->Load(1), 0);
    EXPECT_EQ(Sample(10, 20).GetRawHeight(), 40000);
}

TEST_F(MaintenanceTest, IncreaseDetailDoublesTheResolutionAndAddsALevel)
{
    t = MakeTerrain(128, 128, 2, Waves);
    const int levels = t->GetLevelCount();
    std::vector<TFieldSample> old;
    // Rows run outside and columns inside, and the check below walks in the same order with k. So
    // old[1] is the sample at x = 13, y = 0.
    for (int y = 0; y < 256; y += 17)
        for (int x = 0; x < 256; x += 13)
            old.push_back(Sample(x, y));
    gCommandManager->ExecuteLine("dynamic.terrain.action increasedetail");
    ASSERT_EQ(t->Load(1), 0);
    // 128 m at 2 samples a metre gave 256 columns; at 4 a metre there are 512, which take two
    // pages of 256.
    EXPECT_EQ(t->columns, 512);
    EXPECT_EQ(t->rows, 512);
    EXPECT_EQ(t->samplesPerMetre, 4);
    EXPECT_EQ(t->GetLevelCount(), levels + 1);
    EXPECT_EQ(t->pagesX[0], 2);
    size_t k = 0;
    for (int y = 0; y < 256; y += 17)
        for (int x = 0; x < 256; x += 13, ++k)
        {
            // Old samples land on even positions: (13, 17) is now (26, 34). Raw values are
            // compared because they must be carried over exactly, not resampled.
            const TFieldSample now = Sample(2 * x, 2 * y);
            EXPECT_EQ(now.GetRawHeight(), old[k].GetRawHeight()) << x << " " << y;
            EXPECT_EQ(now.GetLayerValue(3), old[k].GetLayerValue(3)) << x << " " << y;
        }
    // Between two old samples, their mean.
    EXPECT_NEAR(Sample(21, 40).GetHeight(), (Sample(20, 40).GetHeight() + Sample(22, 40).GetHeight()) / 2, 0.002f);
    // The old level 0 is level 1 now.
    EXPECT_EQ(Sample(13, 0, 1).GetRawHeight(), old[1].GetRawHeight());
}

TEST_F(MaintenanceTest, RebuildDensityGivesRoadsNoneAndEverythingElseFour)
{
    t = MakeTerrain(64, 64, 4, Waves);
    Change(50, 60)->SetSurfaceKind(2);
    Change(51, 60)->SetDensity(9);
    // The rebuild works on the terrain file in place and refuses while changes are stored apart,
    // so the edits are folded in first.
    ASSERT_EQ(t->ApplyChanges(0), 0);
    gCommandManager->ExecuteLine("dynamic.terrain.action rebuilddens");
    ASSERT_EQ(t->Load(1), 0);
    EXPECT_EQ(Sample(50, 60).GetDensity(), 0);
    EXPECT_EQ(Sample(51, 60).GetDensity(), 4);
    EXPECT_EQ(Sample(0, 0).GetDensity(), 4);
}

TEST_F(MaintenanceTest, InPlaceOperationsRefuseStoredChangesAndDeflatedPages)
{
    t = MakeTerrain(64, 64, 4, Waves);
    Change(50, 60)->SetSurfaceKind(2);
    t->SaveChanges((Name() + ".save").c_str(), 0);
    const std::string before = Text(Name());
    {
        // The capture ends with its block, so the one further down sees the messages of its own
        // call alone. Each of the four actions must log its refusal once.
        TLogCapture log;
        for (const char* action : {"rebuilddens", "rebuildlod", "rebuildlod0", "fixholes"})
            gCommandManager->ExecuteLine((std::string("dynamic.terrain.action ") + action).c_str());
        EXPECT_EQ(log.Count("has changes that are not in the terrain file"), 4);
    }
    // With the changes folded in, the first reason to refuse is gone; compressing brings in the
    // second, which the density rebuild then meets.
    ASSERT_EQ(t->ApplyChanges(1), 0);
    {
        TLogCapture log;
        EXPECT_EQ(t->RebuildDensity(), 1);
        EXPECT_TRUE(log.Contains("stores deflated pages"));
    }
    EXPECT_NE(Text(Name()), before) << "applied";
}

TEST_F(MaintenanceTest, RebuildLodTakesTheCoarserLevelsFromLevelZero)
{
    t = MakeTerrain(64, 64, 4, Waves);
    // A change written into level 0 of the file only.
    Change(40, 60)->SetRawHeight(50000);
    ASSERT_EQ(t->ApplyChanges(0), 0);
    // Applying changes leaves the coarser levels as they were. Without this check the test could
    // pass before the rebuild had done anything.
    ASSERT_NE(Sample(20, 30, 1).GetRawHeight(), 50000);
    gCommandManager->ExecuteLine("dynamic.terrain.action rebuildlod");
    ASSERT_EQ(t->Load(1), 0);
    // Halving the position once per level gives (40, 60), then (20, 30), then (10, 15).
    EXPECT_EQ(Sample(20, 30, 1).GetRawHeight(), 50000);
    EXPECT_EQ(Sample(10, 15, 2).GetRawHeight(), 50000);
    // A coarser sample is a plain copy of every second finer one, not a mean: column 21 comes from
    // column 42.
    EXPECT_EQ(Sample(21, 30, 1).GetRawHeight(), Sample(42, 60).GetRawHeight());
}

TEST_F(MaintenanceTest, RebuildLod0FillsHolesFromTheCoarserLevels)
{
    t = MakeTerrain(64, 64, 4, Waves);
    // Both heights count as holes, 99 just as 50. The edits reach level 0 alone, so level 1 still
    // has the ground to fill them from.
    Change(40, 60)->SetRawHeight(50);
    Change(41, 60)->SetRawHeight(99);
    ASSERT_EQ(t->ApplyChanges(0), 0);
    gCommandManager->ExecuteLine("dynamic.terrain.action rebuildlod0");
    ASSERT_EQ(t->Load(1), 0);
    // The sample of the page at (column in page + 1) / 2 of level 1: the page starts one sample before.
    EXPECT_EQ(Sample(40, 60).GetRawHeight(), Sample(41 / 2, 61 / 2, 1).GetRawHeight());
    // Column 41 gives (41 + 1) / 2 = 21 and row 60 gives 61 / 2 = 30, rounded down.
    EXPECT_EQ(Sample(41, 60).GetRawHeight(), Sample(42 / 2, 61 / 2, 1).GetRawHeight());
    EXPECT_GT(Sample(41, 60).GetRawHeight(), 100);
}

TEST_F(MaintenanceTest, FloodColorResetsTheTintOfEveryPageIntoTheChangesFile)
{
    t = MakeTerrain(64, 64, 4, Waves);
    Change(5, 5)->SetColor(255, 0, 0);
    gCommandManager->ExecuteLine("dynamic.terrain.action floodcolor");
    ASSERT_EQ(t->Load(1), 0);
    // Unlike the rebuilds, this operation leaves its result in the changes file, with pages of all
    // levels in it.
    ASSERT_NE(t->changesFile, nullptr);
    for (int i = 0; i < t->GetPageCount(); ++i)
        EXPECT_NE(t->GetPageEntry(i)->flags & kPageInChanges, 0) << i;
    // The position is in each level's own samples, so only level 0 looks at the reddened one;
    // level 3 looks at the ground near (40, 40). 16 is the neutral value of a channel.
    for (int level : {0, 1, 3})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Sample(5, 5, level).GetColorValue(c), 16) << level;
    EXPECT_EQ(Sample(200, 100).GetColorValue(1), 16);
}

TEST_F(MaintenanceTest, FixHolesSmoothsAndLeavesTheFileClean)
{
    t = MakeTerrain(128, 128, 4, Waves);
    ASSERT_EQ(t->ApplyChanges(0), 0);
    TLogCapture log;
    gCommandManager->ExecuteLine("dynamic.terrain.action fixholes");
    EXPECT_TRUE(log.Contains("TDynamicTerrain::FixHoles(): done") || log.Contains("done"));
    EXPECT_EQ(queue.GetStepCount(), 0) << "the editor's steps are cleared";
    ASSERT_EQ(t->Load(1), 0);
    // The smoothed pages must be neither pending in memory nor stored apart: the result is in the
    // terrain file itself.
    for (int i = 0; i < t->GetPageCount(); ++i)
        EXPECT_EQ(t->GetPageEntry(i)->flags & (kPageChanged | kPageInChanges), 0);
}

TEST_F(MaintenanceTest, TreesAreSetOntoTheGround)
{
    t = MakeTerrain(64, 64, 4, Waves);
    // The terrain is 64 m wide, so x = 500 lies outside it. The first tree starts at 30 m, well
    // above ground that ends at 4 m, so it has to move.
    PlaceVegetation({TVector(10, 30, 20, 1), TVector(500, 3, 20, 1)});
    // Read before the command runs, as the reference for a tree that must stay put.
    const TVector far = VegetationAt(1);
    gCommandManager->ExecuteLine("dynamic.terrain.action trees");
    TTerrainSurface s;
    ASSERT_TRUE(manager->GetHeightAt(TVector(10, 0, 20, 1), &s, 0, 0, 0));
    EXPECT_NEAR(VegetationAt(0).y, s.height, 0.05f);
    EXPECT_FLOAT_EQ(VegetationAt(1).y, far.y) << "off the terrain: left as it was";
}

TEST_F(MaintenanceTest, TheCommandsAreRegistered)
{
    for (const char* name : {"dynamic.terrain.save", "dynamic.terrain.applychanges", "dynamic.terrain.action",
                             "dynamic.terrain.create.roads"})
        EXPECT_NE(gCommandManager->FindCommand(TName(name)), nullptr) << name;
}

TEST_F(MaintenanceTest, AnActionNeedsItsName)
{
    t = MakeTerrain(64, 64, 4, Waves);
    const std::string before = Text(Name());
    struct TOutput : TCommandMethods
    {
        void OnCommandOutput(const char* text, int) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } out;
    TCommandMethods* previous = gCommandManager->GetListener();
    // The listener is a local object, so the previous one is put back before any assertion can
    // leave the test; otherwise the manager would keep a pointer to a dead object.
    gCommandManager->SetListener(&out);
    gCommandManager->ExecuteLine("dynamic.terrain.action");
    gCommandManager->SetListener(previous);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_NE(out.lines[0].find("command does not take 0 parameters (at least 1 expected)"), std::string::npos);
    // The refusal comes before the action starts: the terrain file is unchanged and no changes
    // file appears.
    EXPECT_EQ(Text(Name()), before);
    EXPECT_FALSE(__FileExists((Name() + ".save").c_str()));
}

// ---------------------------------------------------------------------------
// The OBJ export

TEST_F(MaintenanceTest, ExportWritesTheLevelAndAPrismPerInstance)
{
    t = MakeTerrain(64, 64, 4, Waves);
    PlaceVegetation({TVector(10, 2, 20, 1)});
    gCommandManager->ExecuteLine("dynamic.terrain.action exportobj 1");
    const std::string obj = Text(Name() + ".export.obj");
    // Level 1 has 128 columns: a whole page of 256 is written.
    const int n = 256;
    size_t v = 0, vt = 0, f = 0, pos = 0;
    while (pos < obj.size())
    {
        const size_t end = obj.find('\n', pos);
        const std::string line = obj.substr(pos, end - pos);
        // Ground vertices have two spaces after the v and prism vertices one, so this counts the
        // ground alone.
        v += line.rfind("v  ", 0) == 0;
        vt += line.rfind("vt ", 0) == 0;
        f += line.rfind("f ", 0) == 0;
        pos = end + 1;
    }
    EXPECT_EQ(v, size_t(n * n));
    EXPECT_EQ(vt, size_t(n * n));
    // 255 x 255 ground quads and the three sides of the one prism make 65,028.
    EXPECT_EQ(f, size_t((n - 1) * (n - 1) + 3));
    const TFieldSample s = Sample(0, 0, 1);
    float w[5];
    s.GetLayerWeights(w);
    char first[160];
    // Level 1 takes every second sample, so at 4 a metre the second vertex is at 0.5 m. The
    // texture coordinates carry the first layer's weight and the surface kind.
    snprintf(first, sizeof(first), "v  0.0000 %.4f 0.0000\nvt %.4f %.4f\nv  0.5000 ", s.GetHeight(), w[0],
             float(s.GetSurfaceKind()));
    EXPECT_EQ(obj.substr(0, strlen(first)), first);
    // OBJ indices start at 1 and a row has 256 vertices, so the vertex below number 1 is number
    // 257.
    EXPECT_NE(obj.find("s 1\ng oTerrain1\nf 2/2 1/1 257/257 258/258\n"), std::string::npos);
    // Vertex numbers run on through the file: after 65,536 ground vertices the prism starts at
    // 65,537.
    const int o = n * n + 1;
    char tail[512];
    // Three corners around (10, 20), each as a bottom and a top vertex, from 1 m below the
    // instance to 4 m above it. The faces are the three sides, without caps.
    snprintf(tail, sizeof(tail),
             "g oVegetation1\nv 9.7000 1.0000 19.6000\nv 9.7000 6.0000 19.6000\nv 9.7000 1.0000 20.4000\n"
             "v 9.7000 6.0000 20.4000\nv 10.3000 1.0000 20.0000\nv 10.3000 6.0000 20.0000\n"
             "f %d %d %d %d\nf %d %d %d %d\nf %d %d %d %d\n",
             o + 1, o, o + 2, o + 3, o + 3, o + 2, o + 4, o + 5, o + 5, o + 4, o, o + 1);
    ASSERT_GT(obj.size(), strlen(tail));
    EXPECT_EQ(obj.substr(obj.size() - strlen(tail)), tail);

    gVegetationManager->OnClusterClear();
    t->ExportObj(3);
    const std::string bare = Text(Name() + ".export.obj");
    const std::string end = "g oVegetation1\n";
    // The group line is written even with no instances, and nothing follows it.
    EXPECT_EQ(bare.substr(bare.size() - end.size()), end);
}

TEST_F(MaintenanceTest, ExportOfLevel3OfA4096ColumnTerrainAt25cmHas262144VerticesAnd261121Quads_Long)
{
    // A terrain file whose every page shares one stored page: 4,096 columns at 4 samples a metre.
    t = MakeTerrain(64, 64, 4, Waves);
    TTerrainFileHeader header;
    ASSERT_EQ(t->terrainFile->Seek64(0, kSeekStart), 0);
    ASSERT_EQ(t->terrainFile->Read(&header, kTerrainHeaderSize), kTerrainHeaderSize);
    const int side = t->GetPageSide(), raw = t->GetPageBytes();
    std::vector<TFieldSample> page(size_t(t->GetPageSamples()));
    // The header and this page are taken from the small terrain while it is still loaded; it is
    // freed before the big file is written.
    ASSERT_TRUE(t->_ReadPageSamples(t->GetPageEntry(0), page.data()));
    header.columns = header.rows = 4096;
    header.box.Set(TVector(0, -50, 0, 1), TVector(1024, 50, 1024, 1));
    std::vector<TPage> table;
    int levels = 0;
    for (; (4096 >> levels) >= 2 && levels < kTerrainMaxLevels; ++levels)
    {
        // Rounded up, so a level narrower than a page still gets one: level 0 has 16 pages a side,
        // level 3 has 2, level 5 and coarser 1.
        const int pages = ((4096 >> levels) + side - 1) / side;
        header.pagesX[levels] = header.pagesY[levels] = pages;
        for (int y = 0; y < pages; ++y)
            for (int x = 0; x < pages; ++x)
            {
                TPage p = {};
                p.level = uint8_t(levels);
                // A page starts one sample before its square: page 0 at -1, page 1 at 255.
                p.originColumn = x * side - 1;
                p.originRow = y * side - 1;
                p.size = raw;
                table.push_back(p);
            }
    }
    // The header was copied from the small terrain, so the entries past the last level are cleared
    // explicitly.
    for (int l = levels; l < kTerrainMaxLevels; ++l)
        header.pagesX[l] = header.pagesY[l] = 0;
    header.levelCount = levels;
    header.pageCount = int(table.size());
    // The shared page lies right behind the table, so its offset is known only once the table is
    // complete.
    for (TPage& p : table)
        p.SetOffset(uint64_t(kTerrainHeaderSize) + table.size() * 24);
    manager->terrains.DeleteAndFree();
    {
        // The block closes the stream, so everything is on disk before the load below.
        std::ofstream f("big.terrain", std::ios::binary);
        f.write(reinterpret_cast<const char*>(&header), kTerrainHeaderSize);
        // Written straight from memory, which relies on a TPage taking exactly 24 bytes.
        f.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size() * 24));
        f.write(reinterpret_cast<const char*>(page.data()), raw);
    }
    t = manager->terrains.Add();
    t->name.Set("big.terrain");
    ASSERT_EQ(t->Load(1), 0);
    ASSERT_EQ(t->levelColumns[3], 512);
    ASSERT_EQ(t->ExportObj(3), 0);
    std::ifstream obj("big.terrain.export.obj");
    std::string line;
    size_t v = 0, f = 0;
    float secondX = -1.0f;
    while (std::getline(obj, line))
    {
        // v rises on ground vertices alone, since the prefix is tested first. At the second one,
        // dropping the three prefix characters leaves its x in front.
        if (line.rfind("v  ", 0) == 0 && ++v == 2)
            secondX = std::stof(line.substr(3));
        f += line.rfind("f ", 0) == 0;
    }
    // Level 3 has 4,096 / 8 = 512 columns: 512 x 512 vertices and 511 x 511 quads. Its vertices
    // are 8 samples of 0.25 m apart.
    EXPECT_EQ(v, 262144u);
    EXPECT_EQ(f, 261121u);
    EXPECT_FLOAT_EQ(secondX, 2.0f) << "2 m between vertices";
}
