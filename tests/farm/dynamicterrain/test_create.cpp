// Terrain initialisation and creation: the console's 1,024 m terrain, the import of "test.terrain",
// the edge columns of a level that does not fill its last page, the roads of the level's curves,
// the placeholder ground, and what a level without its terrain file meets.
#include <chrono>
#include <filesystem>

#include <fstream>

#include "core/math/curve.h"
#include "engine/system/node.h"
#include "terrain_fixture.h"

namespace
{
// Takes terrain records through creation by console command, import of a raw file and the load of
// a level, then checks the resulting samples, pages and scene nodes. Record only adds a named
// record; the command or Initialize then finds or makes the file behind that name, so a test has
// to put its input files in place first. Nodes made with Node belong to the global node manager,
// which outlives a test, so TearDown empties it before the base fixture's teardown.
class TerrainCreate : public TerrainTest
{
protected:
    void TearDown() override
    {
        gNodeManager->_ForgetDeferred();
        gNodeManager->nodes.DeleteAndFree();
        // The list has just been freed, so this pointer would otherwise lead the next test to a
        // deleted node.
        gNodeManager->firstNode = nullptr;
        TerrainTest::TearDown();
    }
    // A terrain record without a file yet.
    TDynamicTerrain* Record(const char* fileName)
    {
        TDynamicTerrain* t = manager->terrains.Add();
        t->name.Set(fileName);
        return t;
    }
    TNode* Node(const char* name, TNode* parent = nullptr)
    {
        TNode* n = gNodeManager->CreateNode(TName(name));
        n->flags &= ~kNodeDeferredUpdate;
        if (parent)
            parent->AttachChild(n, 1);
        return n;
    }
};

TEST_F(TerrainCreate, TheConsolesTerrainIsFourThousandSamplesSquareInTwelveLevels)
{
    TDynamicTerrain* t = Record("big.terrain");
    gCommandManager->ExecuteLine("dynamic.terrain.create");
    ASSERT_EQ(t->columns, 4096);
    EXPECT_EQ(t->rows, 4096);
    EXPECT_FLOAT_EQ(t->spacing, 0.25f);
    EXPECT_EQ(t->GetLevelCount(), 12);
    EXPECT_EQ(t->levelColumns[11], 2);
    // With pages 256 samples wide, levels 0 to 3 take 256 + 64 + 16 + 4 pages and the eight levels
    // from 256 samples down to 2 take one page each: 348.
    EXPECT_EQ(t->GetPageCount(), 348);
    EXPECT_EQ(t->world.GetTranslation().x, -512.0f);
    // The first and last columns stay at exactly 0 m: (0 + 50) / 100 of 65,535, rounded, is 32768.
    for (int x : {0, 4095})
        for (int y : {0, 7, 2048, 4095})
            EXPECT_EQ(t->GetSample(x, y, 0).sample->GetRawHeight(), 32768) << x << " " << y;
    for (int i = 0; i < 200; ++i)
    {
        // Both coordinates stay within 10 to 4085, ten samples clear of the border, where the new
        // ground varies between 0 and 0.1 m.
        const int x = 10 + (i * 197) % 4076, y = 10 + (i * 733) % 4076;
        const TFieldSample* s = t->GetSample(x, y, 0).sample;
        EXPECT_GE(s->GetHeight(), 0.0f);
        EXPECT_LE(s->GetHeight(), 0.1f + 0.002f);
        EXPECT_EQ(s->GetDensity(), 10);
        EXPECT_EQ(s->GetToolValue(), 127);
        EXPECT_EQ(s->GetColorValue(1), 16);
    }
    EXPECT_TRUE(MeshesInvalid());
    // A second request loads the file that is there now, without writing it again.
    const auto written = std::filesystem::last_write_time("big.terrain");
    // Moving the file's time back an hour makes a rewrite show even where file times are coarse.
    std::filesystem::last_write_time("big.terrain", written - std::chrono::hours(1));
    gCommandManager->ExecuteLine("dynamic.terrain.create");
    EXPECT_EQ(std::filesystem::last_write_time("big.terrain"), written - std::chrono::hours(1));
    EXPECT_EQ(t->GetPageCount(), 348);
}

// "test.terrain": a raw terrain of 300 x 300 samples in nine levels; level 0's height rises with
// the column.
void WriteImport(int columns)
{
    std::ofstream f("test.terrain", std::ios::binary);
    TMatrix world = TMatrix::cIdentity, frame = TMatrix::cIdentity;
    frame.m[0][0] = frame.m[2][2] = 4.0f / float(columns);
    f.write(reinterpret_cast<const char*>(&world), 64);
    f.write(reinterpret_cast<const char*>(&frame), 64);
    const int32_t r = 4, size[2] = {columns, columns};
    const float spacing = 0.25f;
    f.write(reinterpret_cast<const char*>(&r), 4);
    f.write(reinterpret_cast<const char*>(&spacing), 4);
    f.write(reinterpret_cast<const char*>(size), 8);
    TBoundingBox box;
    box.Set(TVector(0, 0, 0, 1), TVector(75, 10, 75, 1));
    f.write(reinterpret_cast<const char*>(&box), 64);
    // Sixteen column counts followed by sixteen row counts; the nine levels run 300, 150, 75 and
    // so on down to 1, and the unused places stay zero.
    int32_t levels[32] = {};
    for (int l = 0; l < 9; ++l)
        levels[l] = levels[16 + l] = columns >> l;
    f.write(reinterpret_cast<const char*>(levels), sizeof(levels));
    for (int l = 0; l < 9; ++l)
        for (int y = 0; y < columns >> l; ++y)
            for (int x = 0; x < columns >> l; ++x)
            {
                TFieldSample s;
                memset(s.bytes, 0, 16);
                // The coarser levels get heights that do not follow from level 0, so 3000 read on
                // level 3 proves that the file's own levels were taken over and not recomputed.
                s.SetRawHeight(uint16_t(l == 0 ? 30000 + x : 1000 * l));
                f.write(reinterpret_cast<const char*>(&s), 16);
            }
}

TEST_F(TerrainCreate, AnImportedTerrainIsWrittenAndLoaded)
{
    WriteImport(300);
    TDynamicTerrain* t = Record("imported.terrain");
    TMatrix m = TMatrix::cIdentity;
    TBoundingBox box;
    box.Set(TVector(-512, -512, -512, 1), TVector(512, 512, 512, 1));
    t->Initialize(m, box, 4);
    // The imported file sets the size: the 1,024 m box at 4 samples per metre would have given
    // 4096 columns.
    ASSERT_EQ(t->columns, 300);
    EXPECT_EQ(t->GetLevelCount(), 9);
    EXPECT_EQ(t->GetSample(123, 45, 0).sample->GetRawHeight(), 30123);
    EXPECT_FLOAT_EQ(t->box.GetMin().y, -100.0f);
    EXPECT_FLOAT_EQ(t->box.GetSize().x, 1024.0f);
    TPage* level3 = t->GetPage(2, 2, 3);
    EXPECT_EQ(level3->SampleAt(2, 2, t->GetPageSide())->GetRawHeight(), 3000);
    // Beyond the level's last column its page repeats that column.
    TPage* edge = t->GetPage(299, 10, 0);
    EXPECT_EQ(edge->SampleAt(310, 10, t->GetPageSide())->GetRawHeight(), 30299);
    // Rows are repeated in the same way: row 300 lies past the last row, 299, and still reads
    // column 257's height, 30000 + 257.
    TPage* corner = t->GetPage(257, 299, 0);
    EXPECT_EQ(corner->SampleAt(257, 300, t->GetPageSide())->GetRawHeight(), 30257);
}

TEST_F(TerrainCreate, AnImportThatDoesNotDescribeATerrainCreatesNothing)
{
    WriteImport(300);
    std::fstream f("test.terrain", std::ios::binary | std::ios::in | std::ios::out);
    const int32_t wrong = 77;
    // Skips the two matrices, the resolution and spacing, the size, the box and the first level's
    // column count. Level 1 then claims 77 columns instead of 150.
    f.seekp(128 + 8 + 8 + 64 + 4);
    f.write(reinterpret_cast<const char*>(&wrong), 4);
    // Closing flushes the changed word to disk before Initialize reads the file.
    f.close();
    TDynamicTerrain* t = Record("never.terrain");
    TBoundingBox box;
    box.Set(TVector(-50, -50, -50, 1), TVector(50, 50, 50, 1));
    TLogCapture log;
    t->Initialize(TMatrix::cIdentity, box, 4);
    EXPECT_TRUE(log.Contains("'test.terrain' cannot be imported"));
    EXPECT_TRUE(log.Contains("'never.terrain' cannot be created"));
    EXPECT_EQ(t->GetPageCount(), 0);
}

TEST_F(TerrainCreate, ALevelLoadFindsItsTerrainRoadsAndHidesThePlaceholder)
{
    MakeTerrain(64, 64, 4, FlatHeight, nullptr, "level.terrain");
    // Only the file stays behind, so the record added below has to load it by name.
    manager->terrains.DeleteAndFree();
    TNode* terrainNode = Node("TerrainNode");
    TDynamicTerrain* t = Record("level.terrain");
    terrainNode->AddObject(t);
    TNode* placeholder = Node("Terrain4");
    TNode* curves = Node("curves");
    // A road curve of twenty points one metre apart, carried as the node's user data.
    TNode* road = Node("road1", curves);
    // A child without user data yields no road, so the count below stays at one.
    Node("nocurve", curves);
    const int count = 20;
    road->hasUserData = 1;
    // The buffer is sized in 16-byte units, rounded up so that the curve's header and its points
    // both fit.
    road->userData._Resize((int(sizeof(TCurve)) + count * 16 + 15) / 16);
    road->userData.count = road->userData.GetCapacity();
    auto* header = reinterpret_cast<int32_t*>(road->userData.GetData());
    header[0] = cCurvePolyline;
    header[2] = count;
    auto* points = reinterpret_cast<TVector*>(header + 3);
    for (int i = 0; i < count; ++i)
        points[i] = TVector(float(i), 0, 5, 1);
    TBoundingBox unit;
    unit.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
    t->Initialize(TMatrix::cIdentity, unit, 4);
    EXPECT_EQ(t->columns, 256);
    // The road curve became the editor's road.
    ASSERT_EQ(gEditorRoads.roads.GetCount(), 1);
    const TRoadCurve* road1 = gEditorRoads.roads[0];
    EXPECT_EQ(road1->name, TName("road1"));
    // Points are kept six metres apart: of x = 0 to 19, those at 0, 6, 12 and 18 remain.
    ASSERT_EQ(road1->curve.GetPointCount(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(road1->curve.GetPoints()[k].x, float(6 * k));
    EXPECT_FALSE(placeholder->IsVisible());
    EXPECT_TRUE(MeshesInvalid());
    // The terrain is in the manager's list as well as on the node, so it is taken off the node
    // before teardown frees either.
    terrainNode->DeleteObject(t);
}

TEST_F(TerrainCreate, ALevelWhoseTerrainFileIsMissingEndsTheProgram)
{
    TDynamicTerrain* t = Record("missing.terrain");
    TBoundingBox unit;
    unit.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
    // The death test runs Initialize in a child process, so the test program itself goes on. With
    // this 2 m box a missing file is fatal, while the larger boxes above led to the import.
    EXPECT_DEATH(t->Initialize(TMatrix::cIdentity, unit, 4), "missing resource 'missing.terrain'");
}
}  // namespace
