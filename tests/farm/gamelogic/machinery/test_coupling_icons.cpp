// Coupling icons with a recording canvas and a fake camera that looks along +z and maps a metre
// across the view to 100 pixels: sizes and alphas by distance and by the offset from the screen
// centre, the first icon drawn taking the click, pairing a hitch with a hook, a pick moved by an
// icon that does not pair, a click on nothing, and the tutorial's filter on the pending action.
#include "coupling_fixture.h"
#include "farm/gamelogic/machinery/couplingicons.h"

namespace
{
struct TDrawn
{
    void* image;
    float x, y, h, alpha;
};

class TFakeIconView : public TCouplingIconView
{
public:
    TVector eye = TVector(0, 0, 0, 1);
    float shift = 0.0f;  // pixels every point lies right of where it would
    int click = 0, tutorial = 0, allow = 1, wanted = 0;
    std::vector<TDrawn> drawn;
    std::vector<std::pair<int, uint32_t>> filtered;
    std::vector<int> pointer;
    TVector Project(const TVector& w) override
    {
        return TVector(960.0f + shift + 100.0f * (w.x - eye.x), 540.0f - 100.0f * (w.y - eye.y),
                       w.z > eye.z ? 0.5f : 2.0f, 1);
    }
    void ScreenCentre(float* x, float* y) override
    {
        *x = 960.0f;
        *y = 540.0f;
    }
    TVector CameraPosition() override { return eye; }
    void DrawImage(void* image, float x, float y, float h, const TColor& c) override
    {
        drawn.push_back({image, x, y, h, c.a});
    }
    int IconsShown() override { return 1; }
    int Clicked() override { return click; }
    void SetPointerIcon(int kind) override { pointer.push_back(kind); }
    float Time() override { return 0.0f; }
    int TutorialRunning() override { return tutorial; }
    int TutorialIconKind(int* front) override
    {
        *front = 0;
        return wanted;
    }
    int TutorialFilter(int action, int code) override
    {
        filtered.push_back({action, uint32_t(code)});
        return allow;
    }
};
}  // namespace

class CouplingIconTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        CouplingTest::SetUp();
        saved = gCouplingIconView;
        gCouplingIconView = &view;
        gCouplingPick = TCouplingPick{};
        void* images[kIconImagePairs * 2 + 4];
        for (int i = 0; i < kIconImagePairs * 2 + 4; ++i)
            images[i] = &imageTags[i];
        gCouplingPick.LoadImages(images);
        pending.Reset();
    }
    void TearDown() override
    {
        gCouplingIconView = saved;
        gCouplingPick = TCouplingPick{};
        CouplingTest::TearDown();
    }
    // One frame looking at the point from `distance` metres behind it, its icons `side` pixels
    // right of the centre.
    void Frame(const TVector& at, float distance, int click, float side = 0.0f)
    {
        view.eye = TVector(at.x, at.y, at.z - distance, 1);
        view.shift = side;
        view.click = click;
        view.drawn.clear();
        gCouplingPick.Render(&pending);
    }
    static TVector At(TNode* node) { return node->GetWorldMatrix().GetTranslation(); }
    // A trailer in the list of shown attachments, as the cluster load lists it.
    TTrailer Listed(TTrailer tr)
    {
        tr.a->OnVisible(1);
        return tr;
    }

    TFakeIconView view;
    TCouplingIconView* saved = nullptr;
    TVehicleInteraction pending;
    char imageTags[kIconImagePairs * 2 + 4] = {};
};

TEST_F(CouplingIconTest, SizeAndAlphaFollowTheDistanceAndTheOffsetFromTheCentre)
{
    TTrailer tr = Listed(Trailer(0, 20));
    // The distance rule measures from the attachment's node: the hitch sits on it here.
    tr.hitch->pNode->SetWorldMatrix(tr.a->GetNode()->GetWorldMatrix(), TName());
    const TVector hitch = At(tr.hitch->pNode);
    const struct
    {
        float distance, side;
        int drawn;
        float h, alpha;
    } cases[] = {
        {5.0f, 0.0f, 1, 22.5f, 1.0f},
        {3.0f, 0.0f, 1, 22.5f, 1.0f},
        {10.0f, 0.0f, 1, 18.75f, 0.5f},
        {15.0f, 0.0f, 1, 15.0f, 0.0f},
        {15.5f, 0.0f, 0, 0, 0},
        {5.0f, 200.0f, 1, 22.5f, 0.675f},
        {5.0f, 400.0f, 1, 22.5f, 0.35f},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.distance << " m, " << c.side << " px aside");
        Frame(hitch, c.distance, 0, c.side);
        ASSERT_EQ(int(view.drawn.size()), c.drawn);
        if (!c.drawn)
            continue;
        EXPECT_EQ(view.drawn[0].image, &imageTags[2 * kImageHitch]);
        EXPECT_NEAR(view.drawn[0].h, c.h, 1e-4f);
        EXPECT_NEAR(view.drawn[0].alpha, c.alpha, 1e-4f);
    }
    // Behind the camera: nothing.
    view.eye = TVector(hitch.x, hitch.y, hitch.z + 1, 1);
    view.drawn.clear();
    gCouplingPick.Render(&pending);
    EXPECT_TRUE(view.drawn.empty());
}

TEST_F(CouplingIconTest, HitchThenHookCouplesOnTheNextUpdateTheFirstIconTakesTheClick)
{
    TTractor t = Tractor();
    THook* hook = Hook(t, kHookDrawbar);
    TTrailer tr = Listed(Trailer(0.5f, -7, 1));
    Frames(t.c, 10);

    // The hitch: picked, drawn with its picked image from then on.
    Frame(At(tr.hitch->pNode), 5, 1);
    EXPECT_EQ(gCouplingPick.state, kIconHitch);
    EXPECT_EQ(gCouplingPick.pickedHitch, tr.hitch);
    EXPECT_EQ(view.pointer, std::vector<int>{kPointerPickAttachment});
    Frame(At(tr.hitch->pNode), 5, 0);
    ASSERT_FALSE(view.drawn.empty());
    EXPECT_EQ(view.drawn.back().image, &imageTags[2 * kImageHitch + 1]);

    // The hook: the lift icon 0.1 m above the lower links lies under the centre as well, but the
    // hook is drawn first and takes the click; the pair becomes the pending hook coupling.
    view.pointer.clear();
    Frame(At(hook->pNode), 5, 1);
    EXPECT_EQ(gCouplingPick.hoverCode, kPendingHook);
    EXPECT_EQ(pending.kind, kPendingHook);
    EXPECT_EQ(gCouplingPick.state, kIconNone);
    EXPECT_EQ(gCouplingPick.pendingHook, hook);
    EXPECT_EQ(gCouplingPick.pendingHitch, tr.hitch);
    EXPECT_EQ(t.c->_Status, mcsDisconnected) << "nothing happens while drawing";

    gCouplingPick.Execute(&pending);
    EXPECT_EQ(pending.kind, 0);
    ASSERT_EQ(view.filtered.size(), 1u);
    EXPECT_EQ(view.filtered[0], (std::pair<int, uint32_t>{1004, uint32_t(kPendingHook)}));
    EXPECT_EQ(t.c->_Status, mcsConnected);
    EXPECT_EQ(tr.a->Status, kAttachmentCoupled);

    // Coupled: the uncouple icon acts at once.
    Frame(At(tr.hitch->pNode), 5, 1);
    EXPECT_EQ(pending.kind, kPendingUncouple);
    EXPECT_EQ(gCouplingPick.pendingConnector, t.c);
}

TEST_F(CouplingIconTest, AnIconThatDoesNotPairMovesThePickAndNothingUnderTheCentreClearsIt)
{
    TTractor t = Tractor(10, 0);
    TTrailer tr = Listed(Trailer(0, -10));
    Frame(At(tr.hitch->pNode), 5, 1);
    ASSERT_EQ(gCouplingPick.state, kIconHitch);
    // The lift does not pair with a hitch: it becomes the pick, nothing is pending.
    TVector lift = At(t.c->Hydraulics.pHydConJoint->pNode);
    lift.y += 0.1f;
    Frame(lift, 5, 1);
    EXPECT_EQ(gCouplingPick.state, kIconLift);
    EXPECT_EQ(gCouplingPick.pickedConnector, t.c);
    EXPECT_EQ(gCouplingPick.pickedHitch, nullptr);
    EXPECT_EQ(pending.kind, 0);
    // While the lift is picked, the hitch (no partner) is dimmed to a fifth.
    Frame(At(tr.hitch->pNode), 5, 0);
    ASSERT_FALSE(view.drawn.empty());
    EXPECT_NEAR(view.drawn.back().alpha, 0.2f, 1e-4f);
    // A click on empty sky.
    Frame(TVector(100, 50, 0, 1), 5, 1);
    EXPECT_EQ(gCouplingPick.state, kIconNone);
    EXPECT_EQ(gCouplingPick.pickedConnector, nullptr);
}

TEST_F(CouplingIconTest, TheTutorialFilterSeesEveryPendingTypeAndDropsWhatItBlocks)
{
    TTractor t = Tractor();
    TImplement i = ThreePoint(0, -5);
    t.c->flags |= kConnectorFront;
    view.allow = 0;
    for (int type = kPendingHook; type <= kPendingEnter; ++type)
    {
        gCouplingPick.pendingConnector = t.c;
        gCouplingPick.pendingAttachment = i.a;
        pending.kind = type;
        gCouplingPick.Execute(&pending);
        EXPECT_EQ(pending.kind, 0);
    }
    ASSERT_EQ(view.filtered.size(), 7u);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(view.filtered[k], (std::pair<int, uint32_t>{1004, uint32_t(kPendingHook + k) | 0x80000000u}));
    EXPECT_EQ(t.c->_Status, mcsDisconnected) << "the blocked three-point coupling did not start";
    EXPECT_EQ(g->pVehicle, nullptr) << "nor did entering";

    // Allowed: the three-point coupling starts.
    view.allow = 1;
    pending.kind = kPendingThreePoint;
    gCouplingPick.Execute(&pending);
    EXPECT_EQ(t.c->_Status, mcsConnectingWaitBefore);
}

// In a tutorial only the icons of the kind it asks for are drawn, 1.3 times larger, over the two
// highlight images at 1.8 times their size; the last one drawn is the tutorial's pointer target.
TEST_F(CouplingIconTest, ATutorialShowsOnlyTheKindItAsksForOverItsHighlight)
{
    TTractor t = Tractor();
    THook* hook = Hook(t, kHookDrawbar);
    Frames(t.c, 10);
    view.tutorial = 1;
    view.wanted = kTutorialIconHook;
    Frame(At(hook->pNode), 5, 0);
    ASSERT_EQ(view.drawn.size(), 3u) << "the hook only: no enter and no lift icon";
    const float h = view.drawn[2].h;
    EXPECT_EQ(view.drawn[0].image, &imageTags[2 * kIconImagePairs + 2]);
    EXPECT_EQ(view.drawn[1].image, &imageTags[2 * kIconImagePairs + 3]);
    EXPECT_NEAR(view.drawn[0].h, 1.8f * h, 1e-4f);
    EXPECT_FLOAT_EQ(view.drawn[0].alpha, 1.0f);
    EXPECT_EQ(view.drawn[2].image, &imageTags[2 * kImageConnectorHook]);
    EXPECT_NEAR(view.drawn[2].alpha, 0.65f, 1e-4f) << "the pulse at time 0";
    EXPECT_NEAR(gCouplingPick.lastTutorialIcon.z, At(hook->pNode).z, 1e-4f);
    view.tutorial = 0;
    Frame(At(hook->pNode), 5, 0);
    ASSERT_FALSE(view.drawn.empty());
    float plain = 0.0f;
    for (const TDrawn& d : view.drawn)
        if (d.image == &imageTags[2 * kImageConnectorHook])
            plain = d.h;
    EXPECT_NEAR(h, 1.3f * plain, 1e-3f);
}
