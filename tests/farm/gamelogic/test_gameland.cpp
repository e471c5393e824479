// Land plots: ownership queries through the outline of the plot node's first child, buying,
// selling and renaming with their money and achievements, the outline strips of the administration
// view.
#include <cstring>

#include "engine/system/repository.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/core_fixture.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/workers/admin/adminhooks.h"
#include "farm/gamelogic/workers/ribbon.h"

namespace
{
// The canvas the outline strips are drawn on (the GPU's side): the colour of each band drawn.
class TStripCanvas : public TRibbonCanvas
{
public:
    void DrawTriangles(const TCanvasVertex* vertices, int n) override
    {
        for (int i = 0; i < n; ++i)
            if (colors.empty() || colors.back() != vertices[i].color)
                colors.push_back(vertices[i].color);
    }
    std::vector<uint32_t> colors;
};

// A square plot of side 10 with its corner at (x, z).
std::vector<TVector> Square(float x, float z)
{
    return {TVector(x, 0, z, 1), TVector(x + 10, 0, z, 1), TVector(x + 10, 0, z + 10, 1), TVector(x, 0, z + 10, 1)};
}
}  // namespace

class LandTest : public CoreFixture
{
protected:
    // A bought plot refreshes the administration view's lists of the hired workers.
    void SetUp() override
    {
        CoreFixture::SetUp();
        workers = gAdminWorkers.Get();
        gAdminWorkers.Install(&GetAdminWorkerMethods());
    }
    TAdminWorkerMethods* workers = nullptr;

    // A plot whose node's first child carries the outline (no child when outline is empty).
    TGameLand* AddLand(const char* key, uint32_t flags, float price, const std::vector<TVector>& outline)
    {
        TGameLand* land = AddRecord<TGameLand>(m->aGameLand, key);
        land->Name.key = TName(key);
        land->Flags = flags;
        land->Price = price;
        land->SellPrice = price / 2.0f;
        land->pNode = MakeNode(key);
        if (!outline.empty())
        {
            TNode* child = MakeNode("outline", TVector::cZero, land->pNode);
            TUserData count = {{uint32_t(outline.size()), 0, 0, 0}};
            child->userData.Add(count);
            for (const TVector& p : outline)
            {
                TUserData point;
                memcpy(&point, &p, 16);
                child->userData.Add(point);
            }
            child->hasUserData = 1;
            land->outlineCount = int32_t(outline.size());
            for (size_t i = 0; i < outline.size(); ++i)
                land->aOutline[i] = outline[i];
        }
        return land;
    }
    void Level(const char* file)
    {
        repository.name = TName(file);
        gResourceManager->repositories.Insert(TMapKey<int32_t, TRepository*>{kRepositoryKey, &repository});
    }
    void TearDown() override
    {
        gResourceManager->repositories.Remove(kRepositoryKey);
        gAdminWorkers.Install(workers);
        CoreFixture::TearDown();
    }

    static constexpr int32_t kRepositoryKey = int32_t(0x80000001u);
    TRepository repository;
};

TEST_F(LandTest, RecordLayoutAndClasses)
{
    EXPECT_EQ(sizeof(TGameLand), 17532u);
    TClassInfo* land = TGameLand::GetClassInfo();
    EXPECT_EQ(land->GetClassId(), 188);
    EXPECT_EQ(land->GetWordCount(), 1);
    EXPECT_NE(land->GetPrototype(), nullptr);
    ASSERT_EQ(land->GetMemberCount(), 4);
    EXPECT_EQ(land->GetMember(0).offset, 4u);
    EXPECT_EQ(land->GetMember(3).offset, 20u);
    TClassInfo* field = TInitialField::GetClassInfo();
    EXPECT_EQ(field->GetClassId(), 189);
    EXPECT_EQ(field->GetRecordSize(), 32);
    ASSERT_EQ(field->GetMemberCount(), 1);
}

TEST_F(LandTest, OwnershipQueriesUseTheOutlineOfTheFirstChild)
{
    TGameLand* a = AddLand("locaLandA", kLandOwned, 0.0f, Square(0, 0));
    TGameLand* b = AddLand("locaLandB", 0, 0.0f, Square(20, 0));
    // Outline points of its own, but no child node: it holds nothing.
    TGameLand* c = AddLand("locaLandC", kLandOwned, 0.0f, {});
    c->outlineCount = 4;
    for (int i = 0; i < 4; ++i)
        c->aOutline[i] = Square(40, 0)[size_t(i)];
    EXPECT_TRUE(a->IsInside(TVector(5, 0, 5, 1)));
    EXPECT_FALSE(a->IsInside(TVector(15, 0, 5, 1)));
    EXPECT_FALSE(c->IsInside(TVector(45, 0, 5, 1)));
    EXPECT_TRUE(GameLandSystem.IsOnOwnedLand(TVector(5, 3, 5, 1)));
    EXPECT_FALSE(GameLandSystem.IsOnOwnedLand(TVector(25, 0, 5, 1)));
    EXPECT_FALSE(GameLandSystem.IsOnOwnedLand(TVector(45, 0, 5, 1)));
    // A new game owns what is owned at start; the clean-up owns nothing.
    b->Flags = kLandOwnedAtStart;
    GameLandSystem.ResetOwnership();
    EXPECT_FALSE(a->IsOwned());
    EXPECT_TRUE(b->IsOwned());
    GameLandSystem.ClearOwnership();
    EXPECT_FALSE(b->IsOwned());
    EXPECT_EQ(b->Flags, uint32_t(kLandOwnedAtStart));
}

TEST_F(LandTest, BuyingTakesExactlyThePriceAndSellingNeedsItsFlag)
{
    TGameLand* plot = AddLand("locaLandA", 0, 100000.0f, Square(0, 0));
    TGameLand* dear = AddLand("locaLandB", 0, 100001.0f, Square(20, 0));
    AddAchievement("locaFarmingLandBuy", {{"farming.land.buy", 1.0f, 1, 0}});
    AddAchievement("locaFarmingLandSell", {{"farming.land.sell", 1.0f, 1, 0}});
    gAchievementSystem.Initialize();
    EXPECT_FALSE(dear->CanBuy());
    EXPECT_EQ(dear->Buy(), 1);
    EXPECT_TRUE(plot->CanBuy());
    ASSERT_EQ(plot->Buy(), 0);
    EXPECT_TRUE(plot->IsOwned());
    EXPECT_EQ(m->status.money, 0.0f);
    EXPECT_EQ(gAchievementSystem.LookupAchievement(TName("locaFarmingLandBuy"))->stage, 1);
    EXPECT_EQ(gAchievementSystem.GetCounter(TName("farming.land.buy")), 1.0f);
    EXPECT_EQ(plot->Buy(), 1);
    EXPECT_EQ(gAchievementSystem.GetCounter(TName("farming.land.buy")), 1.0f) << "a refused purchase counts nothing";
    // Without bit 0x2 an owned plot is not for sale.
    EXPECT_FALSE(plot->CanSell());
    EXPECT_EQ(plot->Sell(), 1);
    plot->Flags |= kLandSellable;
    ASSERT_EQ(plot->Sell(), 0);
    EXPECT_FALSE(plot->IsOwned());
    EXPECT_EQ(m->status.money, 50000.0f);
    EXPECT_EQ(gAchievementSystem.LookupAchievement(TName("locaFarmingLandSell"))->stage, 1);
    EXPECT_EQ(gAchievementSystem.GetCounter(TName("farming.land.sell")), 1.0f);
}

TEST_F(LandTest, OwningEveryPlotOfTheLevelAwardsItsAchievementOnce)
{
    Level("data/alpine2013.data");
    TGameLand* first = AddLand("locaLandA", kLandOwned | kLandSellable, 10.0f, Square(0, 0));
    TGameLand* last = AddLand("locaLandB", 0, 10.0f, Square(20, 0));
    TAchievement* all = AddAchievement("locaLevelsAlpineLandsOwn", {{"levels.alpine.landown", 1.0f, 50, 0}});
    gAchievementSystem.Initialize();
    ASSERT_EQ(last->Buy(), 0);
    EXPECT_EQ(all->stage, 1);
    EXPECT_EQ(gAchievementSystem.GetCounter(TName("levels.alpine.landown")), 1.0f);
    ASSERT_EQ(first->Sell(), 0);
    ASSERT_EQ(first->Buy(), 0);
    EXPECT_EQ(gAchievementSystem.GetCounter(TName("levels.alpine.landown")), 1.0f);
    EXPECT_EQ(gAchievementSystem.recent.count, 1);
    // Another level has no such achievement.
    all->stage = 0;
    repository.name = TName("data/other.data");
    GameLandSystem.CheckAllLandsOwned();
    EXPECT_EQ(all->stage, 0);
}

TEST_F(LandTest, RenamingIsRefusedForAnotherPlotsNameWhateverTheCase)
{
    TGameLand* a = AddLand("locaLandA", kLandOwned, 0.0f, Square(0, 0));
    TGameLand* b = AddLand("locaLandB", kLandOwned, 0.0f, Square(20, 0));
    b->Name.AssignText(u"Upper Meadow");
    m->status.money = 2000.0f;
    EXPECT_EQ(a->Rename(u"upper MEADOW"), 1);
    EXPECT_EQ(m->status.money, 2000.0f);
    EXPECT_EQ(a->Name.key, TName("locaLandA"));
    ASSERT_EQ(a->Rename(u"Lower Meadow"), 0);
    EXPECT_EQ(std::u16string(a->Name.GetText()), u"Lower Meadow");
    EXPECT_EQ(m->status.money, 500.0f);
    // Too little money renames nothing.
    EXPECT_EQ(a->Rename(u"lower meadow"), 1);
    EXPECT_EQ(std::u16string(a->Name.GetText()), u"Lower Meadow");
    EXPECT_EQ(m->status.money, 500.0f);
}

TEST_F(LandTest, OutlineStripsOfTheAdministrationView)
{
    TGameLand* owned = AddLand("locaLandA", kLandOwned, 0.0f, Square(0, 0));
    AddLand("locaLandB", 0, 0.0f, Square(20, 0));
    TGameLand* selected = AddLand("locaLandC", 0, 0.0f, Square(40, 0));
    // Without a settings object no posts are drawn (and nothing fails).
    owned->RenderWithShader(nullptr);
    TStripCanvas canvas;
    TRibbonCanvas* savedCanvas = gRibbonCanvas;
    gRibbonCanvas = &canvas;
    // Strips: the unowned, the owned, then the plot of the administration view's land panel.
    AdminSystem.active = 1;
    AdminSystem.panelKind = kAdminPanelLand;
    AdminSystem.land = selected;
    GameLandSystem.DrawOutlines();
    EXPECT_EQ(canvas.colors, (std::vector<uint32_t>{0xFF505050u, 0xFFC8C8C8u, 0xFF78780Au}));
    // Owned, the selected plot takes the owned selection colour.
    selected->Flags |= kLandOwned;
    canvas.colors.clear();
    GameLandSystem.DrawOutlines();
    EXPECT_EQ(canvas.colors, (std::vector<uint32_t>{0xFF505050u, 0xFFC8C8C8u, 0xFFFFFF0Bu}));
    AdminSystem.active = 0;
    AdminSystem.land = nullptr;
    AdminSystem.panelKind = 0;
    canvas.colors.clear();
    GameLandSystem.DrawOutlines();
    EXPECT_TRUE(canvas.colors.empty());
    gRibbonCanvas = savedCanvas;
}
