// The terrain manager: the ground queries, pages sent and received for the full sync, the overlay,
// the saved game's terrain changes, and its variables and commands.
#include "ageia/collision.h"
#include "core/stream/stream.h"
#include "core/system/file.h"
#include "farm/gamelogic/ground.h"
#include "terrain_fixture.h"

namespace
{
// Heights that rise by 1 m per column from column 100 on (flat before).
float Ramp(void*, int column, int)
{
    // Past column 100 each column has its own height, 5 m at column 120 and 38.75 m at 255, so a
    // result shows which column was read.
    return column < 100 ? 0.0f : float(column - 100) * 0.25f;
}

class TerrainManager : public TerrainTest
{
};

TEST_F(TerrainManager, TheHeightQueryInterpolatesBetweenFourSamples)
{
    TTerrainSurface s{-1, 0, 0, 0, nullptr};
    // With no terrain present the query answers 0, which callers must check before using the
    // surface.
    EXPECT_EQ(manager->GetHeightAt(TVector(1, 0, 1), &s, 0, 0, 0), 0);
    TDynamicTerrain* t = MakeTerrain();
    TFieldSampleId a = t->GetSample(40, 30, 0), b = t->GetSample(41, 30, 0);
    // Both samples lie more than ten samples from the border, so the edge fade leaves 0 m and 4 m
    // as given.
    a.sample->SetHeightFaded(0.0f, 40, 30, t->columns, t->rows);
    b.sample->SetHeightFaded(4.0f, 41, 30, t->columns, t->rows);
    // Three quarters of the way from column 40 to column 41 the height is 0.75 x 4 = 3 m. The
    // sample handed back is still the first corner, column 40.
    ASSERT_EQ(manager->GetHeightAt(At(t, 40.75f, 30.0f), &s, 0, 0, 0), 1);
    EXPECT_NEAR(s.height, 3.0f, 0.002f);
    EXPECT_EQ(s.sample, a.sample);
    EXPECT_EQ(s.w, 1.0f);
    ASSERT_EQ(manager->GetHeightAt(At(t, 41.0f, 30.0f), &s, 0, 0, 0), 1);
    EXPECT_NEAR(s.height, 4.0f, 0.002f);
    // A point more than one spacing before the first column, or beyond the last page: no answer.
    EXPECT_EQ(manager->GetHeightAt(At(t, -1.5f, 10.0f), &s, 0, 0, 0), 0);
    EXPECT_EQ(manager->GetHeightAt(At(t, 20.0f, -1.5f), &s, 0, 0, 0), 0);
    EXPECT_EQ(manager->GetHeightAt(At(t, -0.5f, 10.0f), &s, 0, 0, 0), 1);
    EXPECT_EQ(manager->GetHeightAt(At(t, 600.0f, 10.0f), &s, 0, 0, 0), 0);
    // The last column and row have no further neighbour inside the terrain, yet the query must
    // still answer there.
    EXPECT_EQ(manager->GetHeightAt(At(t, float(t->columns - 1), float(t->rows - 1)), &s, 0, 0, 0), 1);
    // The editor's kept value stands for the first corner when asked for.
    TFieldSample kept = *a.sample;
    // 0.6 of the 100 m range that starts at -50 m is 10 m. The point lies exactly on column 40, so
    // this corner alone sets the result, and with the third argument at 0 the terrain's own 0 m
    // comes back.
    kept.SetHeightNormalized(0.6f);
    editor.saved[{40, 30}] = kept;
    ASSERT_EQ(manager->GetHeightAt(At(t, 40.0f, 30.0f), &s, 1, 0, 0), 1);
    EXPECT_NEAR(s.height, 10.0f, 0.002f);
    ASSERT_EQ(manager->GetHeightAt(At(t, 40.0f, 30.0f), &s, 0, 0, 0), 1);
    EXPECT_NEAR(s.height, 0.0f, 0.002f);
}

TEST_F(TerrainManager, QueriesInARunFollowThePageEachPointBelongsTo)
{
    TDynamicTerrain* t = MakeTerrain(128, 128, 4, Ramp);
    TTerrainSurface s;
    // Across the border of the first two pages, the ramp's heights come from the right page.
    for (float column : {254.5f, 255.5f, 256.5f, 257.5f, 255.25f})
    {
        ASSERT_EQ(manager->GetHeightAt(At(t, column, 10.0f), &s, 0, 0, 0), 1) << column;
        EXPECT_NEAR(s.height, (column - 100.0f) * 0.25f, 0.003f) << column;
        // A page's border repeats its neighbour's samples, so the height alone could be right from
        // either page. The pointer shows that column 255 is read from the first page and column
        // 256 from the second. The last point, 255.25, makes the query go back to a page it had
        // already left.
        EXPECT_EQ(s.sample, t->GetSample(int(column), 10, 0).sample) << column;
    }
    // The page of the last query goes: the next query loads it again.
    TPage* page = t->_PageEntry(255, 10, 0);
    // A query that still relied on the page it used last would now read data that is gone. At
    // column 255.5 the ramp gives 155.5 x 0.25 = 38.875 m.
    page->Unload(t);
    ASSERT_EQ(manager->GetHeightAt(At(t, 255.5f, 10.0f), &s, 0, 0, 0), 1);
    EXPECT_TRUE(page->IsLoaded());
    EXPECT_NEAR(s.height, 38.875f, 0.003f);
    // Another level is another page.
    ASSERT_EQ(manager->GetHeightAt(At(t, 255.5f, 10.0f), &s, 0, 0, 1), 1);
    // The position is the same as in the query before, so only the level can tell the two pages
    // apart.
    EXPECT_EQ(s.sample, t->GetPage(255, 10, 1)->SampleAt(255, 10, t->GetPageSide()));
}

TEST_F(TerrainManager, UnloadingAfterTheQueryDropsOnlyAPageItBroughtIn)
{
    TDynamicTerrain* t = MakeTerrain();
    TTerrainSurface s;
    // The fourth argument asks for the page to be unloaded after the query. The page was not
    // loaded before, so it goes again.
    ASSERT_EQ(manager->GetHeightAt(At(t, 300, 300), &s, 0, 1, 0), 1);
    EXPECT_FALSE(Loaded(t, 300, 300));
    // The height has been copied out, but a sample pointer would point into the unloaded page, so
    // it comes back null.
    EXPECT_EQ(s.sample, nullptr);
    // Loading the page beforehand makes it someone else's: the same query must leave it in memory.
    t->GetPage(10, 10, 0);
    ASSERT_EQ(manager->GetHeightAt(At(t, 10, 10), &s, 0, 1, 0), 1);
    EXPECT_TRUE(Loaded(t, 10, 10));
}

TEST_F(TerrainManager, RayCastsFindTheFirstSampleAboveTheRay)
{
    TTerrainSegment none{TVector(0, 10, 0), {1, 0, 0}, 5};
    TVector hit;
    // Without a terrain there is nothing to hit, and the cast answers 0.
    EXPECT_EQ(manager->RayCast(none, &hit), 0);
    TDynamicTerrain* t = MakeTerrain(128, 128, 4, Ramp);
    TTerrainSegment down{At(t, 200.5f, 10.5f), {0, -1, 0}, 100};
    down.start.y = 60;
    // The ramp is about 25 m high here, well within the ray's 100 m, yet a ray straight down
    // reports no hit. Callers that need the ground below a point use the height query.
    EXPECT_EQ(manager->RayCast(down, &hit), 0);
    // Along x at 5 m: the ramp reaches 5 m at column 120.
    // Along x at 5.1 m: column 121 is the first above it (5.25 m); the ray stands where the step
    // before left it.
    TTerrainSegment along{At(t, 20.5f, 10.5f), {1, 0, 0}, 100};
    along.start.y = 5.1f;
    // An unusual w shows whether the cast has stepped: it becomes 1 once the ray has advanced and
    // stays 0.25 when the first step already hits.
    along.start.w = 0.25f;
    ASSERT_EQ(manager->RayCast(along, &hit), 1);
    // The hit takes its y from the ground sample, 21 x 0.25 = 5.25 m, not from the ray at 5.1 m.
    EXPECT_NEAR(hit.y, 5.25f, 0.002f);
    EXPECT_NEAR(hit.x, At(t, 120.5f, 10.5f).x, 0.01f);
    EXPECT_EQ(hit.w, 1.0f);
    // A hit at the first step keeps the start's w.
    along.start.y = -10.0f;
    // At -10 m the ray starts below the flat part of the ramp, so the ground is above it at once.
    ASSERT_EQ(manager->RayCast(along, &hit), 1);
    EXPECT_EQ(hit.w, 0.25f);
}

TEST_F(TerrainManager, ForEachSampleVisitsTheCircleAndMovesTheCentreOntoTheGround)
{
    // No callback is needed when there is no terrain, since no sample is visited; the returned
    // centre has y = 0.
    EXPECT_EQ(manager->ForEachSample(TVector(3, 4, 5), 1, nullptr, nullptr).y, 0.0f);
    TDynamicTerrain* t = MakeTerrain(128, 128, 4, Ramp);
    struct TVisit
    {
        int x, y;
        float distance;
    };
    std::vector<TVisit> visits;
    const TVector centre = At(t, 130.0f, 50.0f);
    // The lambda captures nothing and reaches the vector through the user pointer, which the walk
    // passes on unchanged.
    const TVector moved = manager->ForEachSample(centre, 2 * t->spacing, [](TDynamicTerrain*, TFieldSampleId* id,
                                                                            float m, void* user) {
        static_cast<std::vector<TVisit>*>(user)->push_back({id->x, id->y, m});
    }, &visits);
    ASSERT_EQ(visits.size(), 5u);
    // Five visits, none further than one step along a single axis, are the centre and its four
    // direct neighbours; the diagonal ones stay out.
    for (const TVisit& v : visits)
        EXPECT_LE(std::abs(v.x - 130) + std::abs(v.y - 50), 1);
    // Only the height of the centre changes: (130 - 100) x 0.25 = 7.5 m.
    EXPECT_NEAR(moved.y, 7.5f, 0.002f);
    EXPECT_EQ(moved.x, centre.x);
    EXPECT_EQ(meshes.calls.back().what, "refresh");
    // The whole walk leaves a single edit mark, not one for each sample.
    EXPECT_EQ(gEditMarks.count, 1);
}

TEST_F(TerrainManager, AChangedPageTravelsThroughAStream)
{
    TDynamicTerrain* t = MakeTerrain();
    TMemoryStream stream;
    // A page that is neither loaded nor changed is not sent: the call answers 1. The size checked
    // below shows that it put no bytes into the stream.
    EXPECT_EQ(t->WritePage(1, &stream), 1);
    TPage* p = t->GetPageEntry(1);
    p->Load(t);
    p->data->samples[777].SetRawHeight(12345);
    p->RaiseFlags(kPageChanged);
    ASSERT_EQ(t->WritePage(1, &stream), 0);
    // The stream holds a four-byte page index followed by the raw samples of one page.
    EXPECT_EQ(stream.GetSize(), 4 + t->GetPageBytes());
    EXPECT_TRUE(p->IsLoaded());
    // A copy of the page's entry, kept to compare with the receiver's entry after the transfer.
    const TPage stored = *t->GetPageEntry(1);

    // The receiver is a second terrain opened from the same file, so its page differs from the
    // sender's only by the change that travels.
    TDynamicTerrain* other = manager->terrains.Add();
    other->name.Set(t->name.GetString());
    ASSERT_EQ(other->Load(), 0);
    stream.Seek(0, kSeekStart);
    ASSERT_EQ(other->ReadPage(&stream), 0);
    TPage* q = other->GetPageEntry(1);
    // The received page has to count as changed, or the save below would leave it out and
    // unloading would lose it.
    EXPECT_TRUE(q->LoadFlags() & kPageChanged);
    EXPECT_EQ(q->data->samples[777].GetRawHeight(), 12345);
    // Where the stored copy lies stays as the file says.
    EXPECT_EQ(q->GetOffset(), stored.GetOffset());
    EXPECT_EQ(q->size, stored.size);
    ASSERT_EQ(other->SaveChanges("synced.save", 1), 0);
    // With every page dropped, the next request must read sample 777 back from the saved changes.
    // Column 300, row 5 lies in page 1, the page that was sent.
    other->UnloadAllPages(0);
    EXPECT_EQ(other->GetPage(300, 5, 0)->data->samples[777].GetRawHeight(), 12345);

    TMemoryStream bad;
    const uint32_t index = 9999;
    // The stream carries an index the terrain does not have and no samples after it. The reader
    // must refuse it and name the page in the log.
    bad.Write(&index, 4);
    bad.Seek(0, kSeekStart);
    TLogCapture log;
    EXPECT_EQ(other->ReadPage(&bad), 1);
    EXPECT_TRUE(log.Contains("page 9999"));
}

// A canvas that records what is drawn on it.
struct TRecordingCanvas : TDebugCanvas
{
    void SelectFont(const char*, int) override {}
    void PolyLine(const TVector* points, int count, uint32_t colour) override
    {
        // Only the number of points and the colour are kept. Lines and boxes share the colour
        // list, in drawing order.
        lines.push_back(count);
        colours.push_back(colour);
    }
    void Line(const TVector&, const TVector&, uint32_t) override {}
    void Axes(const TMatrix&, float) override {}
    void Sphere(const TVector&, float, uint32_t) override {}
    void Box(const TMatrix&, const TVector& low, const TVector& high, uint32_t colour) override
    {
        // The corners are stored as passed, without applying the matrix.
        boxes.push_back({low, high});
        colours.push_back(colour);
    }
    void Text(const TVector&, uint32_t, const char*) override {}
    bool Project(const TVector&, float*, float*) override { return false; }
    void ScreenText(float, float y, uint32_t, const char* text) override { texts.push_back({y, text}); }
    void Flush() override {}
    std::vector<int> lines;
    std::vector<std::pair<TVector, TVector>> boxes;
    std::vector<std::pair<float, std::string>> texts;
    std::vector<uint32_t> colours;
};

TEST_F(TerrainManager, TheOverlayDrawsMarksPatchesOrStatisticsByItsMode)
{
    MakeTerrain();
    // One mark is made inside an area and one outside it. Mode 2 draws both as lines of five
    // points, told apart by blue and white.
    TDynamicTerrain::MarkAreaStart(1);
    TDynamicTerrain::Mark(10, 10);
    TDynamicTerrain::MarkAreaEnd();
    TDynamicTerrain::Mark(200, 200);
    TNode node;
    node.flags = kNodeVisible | kNodeVisibleInherited;
    TDynamicTerrainCollision* patch = manager->patches.Add();
    node.AddObject(patch);
    manager->AddPatch(patch);
    // This count reappears as the 3 in the text line "loaded 0 (3/0)", while the 0 before it shows
    // that no page is in memory.
    manager->statistics[kTerrainStatPageLoads] = 3;

    TRecordingCanvas marks, boxes, text;
    manager->DrawOverlay(&text, 4);
    manager->DrawOverlay(&marks, 2);
    manager->DrawOverlay(&boxes, 3);
    ASSERT_EQ(marks.lines, (std::vector<int>{5, 5}));
    EXPECT_EQ(marks.colours, (std::vector<uint32_t>{kCanvasBlue, kCanvasWhite}));
    // Each mode draws its own kind of output and nothing of the other two, which the separate
    // canvases make visible.
    EXPECT_TRUE(marks.boxes.empty() && marks.texts.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NEAR(boxes.boxes[0].second.y - boxes.boxes[0].first.y, 0.2f, 1e-5f);
    EXPECT_TRUE(boxes.lines.empty() && boxes.texts.empty());
    ASSERT_EQ(text.texts.size(), 16u);
    EXPECT_TRUE(text.lines.empty() && text.boxes.empty());
    EXPECT_EQ(text.texts[0].second, "Dynamic terrain");
    EXPECT_EQ(text.texts[1].second, "   detail level 4");
    EXPECT_EQ(text.texts[3].second, "   loaded 0 (3/0)");
    EXPECT_EQ(text.texts[3].first, 160.0f);
    EXPECT_EQ(text.texts[15].second, "   update samples 0");
    EXPECT_EQ(text.texts[15].first, 500.0f);
    // The patch is removed while its node still exists, because the node is a local that ends with
    // the test.
    node.DeleteObject(patch);
}

TEST_F(TerrainManager, TheSavedGameKeepsTheTerrainChangesBesideIt)
{
    manager->BeginManager();
    TDynamicTerrain* t = MakeTerrain();
    EXPECT_GT(t->GetPageCount(), 0);
    TPage* p = t->GetPageEntry(0);
    p->Load(t);
    p->data->samples[500].SetRawHeight(4242);
    p->RaiseFlags(kPageChanged);
    // No saved game: the save fails visibly.
    TLogCapture log;
    // The game has no saved-game name yet, so there is no place to write to: the result is 1 and
    // the log says so.
    EXPECT_EQ(manager->OnSaveGame(nullptr), 1);
    EXPECT_TRUE(log.Contains("OnSaveGame"));
    // The name is UTF-16 and the file system call takes UTF-8, so U+00E4 becomes the bytes C3 A4.
    // The ending ".terrain" is added after ".save" and does not replace it.
    game.savedGame = u"profile/game \u00e4.save";
    ASSERT_EQ(__DirectoryCreate("profile", 0), 0);
    ASSERT_EQ(manager->OnSaveGame(nullptr), 0);
    EXPECT_TRUE(__FileExists("profile/game \xc3\xa4.save.terrain"));
    // Back to the terrain file's pages, then the saved game's.
    t->ResetChanges(nullptr);
    // This shows that 4242 has really left memory, so finding it after the load proves that it
    // came from the saved file.
    EXPECT_NE(t->GetPage(1, 1, 0)->data->samples[500].GetRawHeight(), 4242);
    // A value other than zero is set so that its reset by the load can be seen.
    manager->nextRegroupTime = 7.0f;
    ASSERT_EQ(manager->OnLoadGame(nullptr), 0);
    EXPECT_EQ(t->GetPage(1, 1, 0)->data->samples[500].GetRawHeight(), 4242);
    EXPECT_EQ(manager->nextRegroupTime, 0.0f);
    EXPECT_EQ(tools.resets, 1);
    // The game's clean-up drops the pending changes and the changes file and rebuilds the meshes;
    // its ray cast is the terrain's.
    ASSERT_NE(t->GetUpdateSample(At(t, 30.5f, 30.5f), kUpdateTagAny, 0), nullptr);
    manager->DropChanges();
    EXPECT_EQ(t->changes.GetCount(), 0);
    EXPECT_EQ(t->changesFile, nullptr);
    EXPECT_EQ(meshes.calls.back().what, "reset");
    TVector hit;
    EXPECT_EQ(__TerrainRayCast(At(t, 30.5f, 30.5f) + TVector(0, 10, 0), At(t, 30.5f, 30.5f) + TVector(0, -10, 0), &hit),
              0);
    // This ray runs sideways over 50 columns, 5 m lower than the points, and hits. The vertical
    // one before it does not.
    EXPECT_EQ(__TerrainRayCast(At(t, 30.5f, 30.5f) + TVector(0, -5, 0), At(t, 80.5f, 30.5f) + TVector(0, -5, 0), &hit),
              1);
}

// The game's wheels read the sample under them: its kind, the tool depth (the first 14-bit value
// of the mapping) and layers 0 and 3.
TEST_F(TerrainManager, TheGameReadsTheGroundUnderAWheel)
{
    manager->BeginManager();
    TGroundSample g{-1, 0, 0, 0};
    EXPECT_EQ(__TerrainSample(TVector(1, 0, 1), &g), 0) << "no terrain";
    TDynamicTerrain* t = MakeTerrain();
    TFieldSample* s = t->GetSample(40, 30, 0).sample;
    s->SetSurfaceKind(2);
    // The second value, 7, differs clearly from the tool depth, so reading the wrong half of the
    // pair would show.
    s->SetRoadMappingPair(0, 1.25f, 7.0f);
    const float weights[5] = {0.5f, 0.0f, 0.0f, 1.0f, 0.0f};
    s->SetLayerWeights(weights);
    // A quarter of a sample away from (40, 30) the values are still those of that sample, not a
    // blend with its neighbours.
    ASSERT_EQ(__TerrainSample(At(t, 40.25f, 30.25f), &g), 1);
    EXPECT_EQ(g.kind, 2);
    EXPECT_NEAR(g.toolDepth, 1.25f, 0.001f);
    // Weights are stored in five bits and rounded up: 0.5 x 31 = 15.5 becomes 16, so 16/31 comes
    // back instead of 0.5.
    EXPECT_NEAR(g.layer0, 16.0f / 31.0f, 1e-6);
    EXPECT_EQ(g.layer3, 1.0f);
    EXPECT_EQ(__TerrainSample(At(t, 600.0f, 10.0f), &g), 0) << "beyond the last page";
}

TEST_F(TerrainManager, VariablesAndCommandsAreRegistered)
{
    // Registered names are typed with '.' for '_'.
    // The maintenance and road commands come with their libraries.
    for (const char* name : {"dynamic.terrain.create", "dynamic.terrain.save"})
        EXPECT_NE(gCommandManager->FindCommand(TName(name)), nullptr) << name;
    TVariable* shadow = gCommandManager->FindVariable(TName("dynamicterrain.shadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->GetValue().GetInt(), 1);
    // The variable is backed by an integer, so 2.7 loses its fraction. A name is stored in the
    // same integer as its number.
    shadow->SetFloat(2.7f);
    EXPECT_EQ(manager->shadow, 2);
    shadow->SetName(TName("on"));
    EXPECT_EQ(manager->shadow, TName("on").value);
    shadow->SetInt(1);
    for (auto [name, value] : {std::pair{"dynamicterrain.info", 0.0f}, std::pair{"terrain.detail", 2.0f},
                               std::pair{"terrain.fallout", 1.8f}})
    {
        TVariable* v = gCommandManager->FindVariable(TName(name));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_FLOAT_EQ(v->GetValue().GetFloat(), value) << name;
    }
}

TEST_F(TerrainManager, TheSaveCommandWritesTheChangesAndTheVegetation)
{
    TDynamicTerrain* t = MakeTerrain();
    TPage* p = t->GetPageEntry(2);
    p->Load(t);
    p->RaiseFlags(kPageChanged);
    // The first word gives the base name of both files. The second makes the save store the page
    // deflated, which its entry then records.
    gCommandManager->ExecuteLine("dynamic.terrain.save named compress");
    EXPECT_TRUE(__FileExists("named.save"));
    EXPECT_TRUE(__FileExists("named.vegetation"));
    EXPECT_EQ(t->GetPageEntry(2)->flags & kPageDeflated, kPageDeflated);
    // Without a name the terrain's own name is used, with ".save" added.
    gCommandManager->ExecuteLine("dynamic.terrain.save");
    EXPECT_TRUE(__FileExists((std::string(t->name.GetString()) + ".save").c_str()));
    TLogCapture log;
    gCommandManager->ExecuteLine("dynamic.terrain.action");
    EXPECT_FALSE(log.Contains("dynamic_terrain_action(): error"));
}
}  // namespace
