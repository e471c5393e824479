// The circular world menu: the world icons and pointing, the listeners, the ring's layout and
// selection, choosing and going back, the handler's lifetime.

#include <cmath>
#include <new>

#include "engine/render/camera.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "menu_fixture.h"

using namespace menutest;

namespace
{
// Notes each call in log and frees nothing on Release, so a handler can be a plain member or a
// local of a test. A test sets answer before a click to steer what the menu does next.
struct THandler : TCircularMenuHandler
{
    void Release() override { log.push_back("release"); }
    int OnSelect(void* data, TCircularMenuItem* item) override
    {
        // An item without a description is noted as "?" instead of reading through a null pDesc.
        log.push_back("select " + std::string(item->pDesc ? item->pDesc->name.GetString() : "?"));
        return answer;
    }
    void OnBack(void* data, TCircularMenuItem* item) override
    {
        log.push_back("back " + std::string(item->pDesc ? item->pDesc->name.GetString() : "?"));
    }
    std::vector<std::string> log;
    // 0 lets the item itself decide: one with sub-items opens them, a marked one goes up, and a
    // plain leaf at the root closes the menu. kCircularStay and kCircularUp override that.
    int answer = 0;
};

// Notes its name and the event number in a list shared by the listeners, so the order between them
// can be checked. An answer of 0 consumes a press; 1 lets it go on to the next listener.
struct TListener : TCircularMenuListener
{
    TListener(std::vector<std::string>* l, const char* n, int a) : log(l), name(n), answer(a) {}
    int OnPoint(TCircularMenu*, int event) override
    {
        log->push_back(name + " " + std::to_string(event));
        return answer;
    }
    std::vector<std::string>* log;
    std::string name;
    int answer;
};

// The level's render camera at the origin looking down +z (90 degrees across the 1920 x 1200 screen).
class TLevelCameras : public TCameraManager
{
public:
    TCamera* GetDefaultCamera() override { return camera; }
    int GetCameraCount() override { return 1; }
    TCamera* GetCameraAt(int) override { return camera; }
    // Not owned; null until SetUp points it at the fixture's camera.
    TCamera* camera = nullptr;
};

// Adds the item descriptions, a level camera and the ring's controls to the menu fixture. The
// ring, the menu point, the description list and the camera manager are globals, so whatever SetUp
// or a test puts into them must be taken out again in TearDown.
class CircularMenuTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // The level's item descriptions.
        TGameLogicManager* game = gGameLogicManager;
        // The names an item can find a description for. The tests use "nothing" for the case
        // without one, so it must stay out of this list.
        for (const char* name : {"sell", "buy", "fill", "empty", "store", "a", "b", "c", "d"})
        {
            game->aCircularMenuItemDesc.SetCount(game->aCircularMenuItemDesc.count + 1);
            // Raising the count adds the slot; placement new then constructs the description in
            // it.
            auto* desc = ::new (static_cast<void*>(game->aCircularMenuItemDesc[game->aCircularMenuItemDesc.count - 1]))
                TCircularMenuItemDesc();
            desc->name = TName(name);
            descs.push_back(desc);
        }
        __SetCameraDeviceSize(1920, 1200);
        cameraNode.flags &= ~kNodeDeferredUpdate;
        cameraNode.AddObject(&camera);
        cameraNode.SetWorldMatrix(TMatrix::cIdentity, TName());
        camera.SetFieldOfView(-1.0f, 90.0f, 0.1f, 1000.0f);
        camera.UpdateProjection(1920, 1200);
        camera.Update();
        cameras.camera = &camera;
        savedCameras = gCameraManager;
        gCameraManager = &cameras;
        cameras.SetCamera(&camera);
        cameras.SetRenderCamera(&camera);
        icon = Texture("icon", 32, 32);
        for (TCircularMenuItemDesc* desc : descs)
        {
            UX::TImage& image = desc->aImage[TCircularMenuItemDesc::kImageIcon];
            image.SetTexture(icon);
            image.uR = image.vB = 1.0f;
        }
        // The ring: a 400 x 400 form, four rings, four highlights, eight buttons and the centre.
        TUICircularMenu& ring = gUICircularMenu;
        form = Make<UX::TForm>("Ring", 0, 0, 400, 400, screen);
        ring.aControl[TUICircularMenu::kForm].pControl = form;
        // One ring and one highlight for each ring size. The sizes are 2, 4, 6 and 8 places, so a
        // ring of n places is control n / 2 - 1: four places use ring 1, eight use ring 3.
        for (int i = 0; i < 4; ++i)
        {
            ring.aControl[TUICircularMenu::kRing + i].pControl = Make("RingBack", 0, 0, 400, 400, form);
            ring.aControl[TUICircularMenu::kHighlight + i].pControl = Make("Highlight", 0, 0, 10, 10, form);
        }
        // The 56 pixel size matters to the layout tests: a button's offset is its corner, 28 left
        // of and above its middle.
        for (int i = 0; i < kCircularMenuSlots; ++i)
            ring.aControl[TUICircularMenu::kButton + i].pControl = Make<UX::TButton>("Item", 0, 0, 56, 56, form);
        ring.aControl[TUICircularMenu::kCentre].pControl = Make("Centre", 150, 150, 100, 100, form);
        form->Hide(1);
        // Runs last, when the form is hidden and each slot of the ring has its control.
        ring.OnInitialize();
    }
    void TearDown() override
    {
        // Clear releases the handler it finds. Dropping the pointer first keeps the teardown from
        // calling into a handler.
        gCircularMenuPoint.pHandler = nullptr;
        gCircularMenuPoint.Clear();
        // The listeners are locals of a test and are gone by now, so the global list must not keep
        // their pointers.
        gCircularMenuPoint.listenerCount = 0;
        // The controls were made for this test, while the ring that refers to them lives on into
        // the next one.
        for (UX::TControlSlot& slot : gUICircularMenu.aControl)
            slot.pControl = nullptr;
        gUICircularMenu.selected = -1;
        gGameLogicManager->aCircularMenuItemDesc.SetCount(0);
        gCameraManager = savedCameras;
        // Undoes AddObject while both objects still exist: camera is declared after cameraNode, so
        // it is destroyed before the node.
        cameraNode.DeleteObject(&camera);
        for (TNode* n : nodes)
            delete n;
        MenuTest::TearDown();
    }
    // A root of sub-items named by their descriptions.
    TCircularMenuItem* Root(std::initializer_list<const char*> names)
    {
        // The fixture owns one root at a time. A further call destroys the previous root, so
        // pointers to it must not be used afterwards.
        root = std::make_unique<TCircularMenuItem>();
        root->SetDesc(TName("store"));
        // A name without a description still adds an item, with a null pDesc, so the item indices
        // follow the order of the names.
        for (const char* name : names)
            root->AddItem(TName(name), TName());
        return root.get();
    }
    void Open(TCircularMenuItem* item)
    {
        // Opens the menu with the fixture's handler. The layout pass after it gives the form and
        // buttons the frame rectangles that PointAt and the sector test read.
        gCircularMenuPoint.Set(&data, item, &handler);
        screen->UpdateLayout(1);
    }
    UX::TControl* Button(int i) { return gUICircularMenu.Control(TUICircularMenu::kButton + i); }
    UX::TControl* Ring(int i) { return gUICircularMenu.Control(TUICircularMenu::kRing + i); }
    // A control that is on its way out counts as not shown, even if kVisible is still set.
    static bool Shown(const UX::TControl* c) { return (c->Flags & UX::kVisible) && !(c->Flags & UX::kHiding); }
    // The pointer at an angle (degrees, 0 left of the centre, 90 above it) 150 pixels out.
    void PointAt(float degrees)
    {
        // Screen y grows downwards, so subtracting the sine puts 90 degrees above the centre: the
        // pointer goes to (cx, cy - 150). At 150 pixels it is inside the 400 pixel form and
        // outside the centre control, which reaches 50 pixels to each side.
        const float a = degrees * 3.14159265f / 180.0f;
        const float cx = form->FrameRect.x + 200, cy = form->FrameRect.y + 200;
        Pointer(cx - std::cos(a) * 150, cy - std::sin(a) * 150);
        // The selection follows the pointer in the ring's frame event, so one frame is run before
        // a test looks at it.
        gUICircularMenu.OnFrame(form, nullptr);
    }
    static void Pointer(float x, float y)
    {
        // Moves the pointer without running a frame; the caller runs OnFrame itself.
        gInputManager->pointer[0] = x;
        gInputManager->pointer[1] = y;
    }
    // A point of the level at a position, on a node of its own.
    TCircularMenu* Point(TVector at, int type = 0)
    {
        // A raw node, deleted in TearDown through nodes. The point itself belongs to points.
        TNode* node = new TNode();
        node->flags &= ~kNodeDeferredUpdate;
        TMatrix w = TMatrix::cIdentity;
        w.SetTranslation(at);
        node->SetWorldMatrix(w, TName());
        nodes.push_back(node);
        points.push_back(std::make_unique<TCircularMenu>());
        TCircularMenu* p = points.back().get();
        p->pNode = node;
        p->type = type;
        p->aIcon.count = 1;
        // One icon, with the description of "sell", is enough for the point to be drawn.
        p->aIcon[0] = descs[0];
        list.push_back(p);
        return p;
    }

    // Pointers into the game logic manager's list, in the order of the names in SetUp; not owned.
    std::vector<TCircularMenuItemDesc*> descs;
    std::vector<TNode*> nodes;
    TLevelCameras cameras;
    TCameraManager* savedCameras = nullptr;
    TNode cameraNode;
    TCamera camera;
    std::vector<std::unique_ptr<TCircularMenu>> points;
    // What is handed to the draw and update calls. Clearing it takes points out of the next pass
    // without destroying them.
    std::vector<TCircularMenu*> list;
    std::unique_ptr<TCircularMenuItem> root;
    THandler handler;
    // Only its address is used, as the data given along with the menu.
    int data = 0;
    UX::TForm* form = nullptr;
    TDxTexture* icon = nullptr;
};

TEST_F(CircularMenuTest, IconsShowByDistanceAndPointingNeedsTheNearRadius)
{
    struct TCase
    {
        int type;
        float z;
        bool drawn;
        float opacity;
        bool pointed;
    };
    // The cases stand on both sides of each limit. Type 0 is pointed at 4 but not at 9, and drawn
    // at 9 but not at 11; type 1 is pointed at 14 but not at 20, and drawn at 29 but not at 31.
    const TCase cases[] = {
        {0, 4, true, 1.0f, true},   {0, 9, true, 0.25f, false},         {0, 11, false, 0, false},
        {1, 14, true, 1.0f, true},  {1, 20, true, 0.5f, false},         {1, 29, true, 1.0f / 12.0f, false},
        {1, 31, false, 0, false},   {0, -3, false, 0, false},  // behind the camera
    };
    for (const TCase& c : cases)
    {
        list.clear();
        TCircularMenu* p = Point(TVector(0, 0, c.z, 1), c.type);
        canvas.Clear();
        DrawCircularMenuIcons(list.data(), 1);
        // Stops the test on a wrong count, because the first quad is read below.
        ASSERT_EQ(canvas.quads.size(), c.drawn ? 1u : 0u) << c.type << " " << c.z;
        EXPECT_EQ(bool(p->flags & kCircularPointPointed), c.pointed) << c.type << " " << c.z;
        if (!c.drawn)
            continue;
        const uxtest::TQuad& q = canvas.quads[0];
        EXPECT_NEAR(q.color.a, c.opacity, 1e-5) << c.type << " " << c.z;
        // The icon shrinks with distance and type 1 is twice as large: type 0 at 4 gives 24 / 0.4
        // = 60 pixels, type 1 at 20 gives 48 / 2 = 24.
        const float size = (c.type == 1 ? 2.0f : 1.0f) * 24.0f / (c.z * 0.1f);
        EXPECT_NEAR(q.Right() - q.Left(), size, 1.0) << "whole pixels";
        EXPECT_NEAR((q.Left() + q.Right()) / 2, 960, 1.0) << "centred on the point";
    }
    // Off the screen centre by more than the icon's size: not pointed.
    list.clear();
    // With 90 degrees across the screen, a point as far aside as it is deep lands at the screen's
    // edge, 960 pixels from the centre, against an icon of 60 pixels. Its distance alone would be
    // near enough for type 0.
    TCircularMenu* aside = Point(TVector(4, 0, 4, 1));
    DrawCircularMenuIcons(list.data(), 1);
    EXPECT_FALSE(aside->flags & kCircularPointPointed);
    // A hidden node, an icon index outside the list, or an empty entry: nothing.
    canvas.Clear();
    // Each cause is undone before the next is tried, so each pass has a single reason to draw
    // nothing. The canvas is not cleared in between; a quad from one of the three passes fails the
    // check at the end.
    nodes.back()->SetVisible(0, 0);
    DrawCircularMenuIcons(list.data(), 1);
    nodes.back()->SetVisible(1, 0);
    aside->iconIndex = 1;
    DrawCircularMenuIcons(list.data(), 1);
    aside->iconIndex = 0;
    aside->aIcon[0] = nullptr;
    DrawCircularMenuIcons(list.data(), 1);
    EXPECT_TRUE(canvas.quads.empty());
}

TEST_F(CircularMenuTest, PointsReachTheListenersOnEnterLeaveAndPress)
{
    std::vector<std::string> log;
    TListener first(&log, "first", 1), second(&log, "second", 0), third(&log, "third", 0);
    for (TListener* l : {&first, &second, &third})
        EXPECT_EQ(gCircularMenuPoint.AddListener(l), 0);
    TCircularMenu* p = Point(TVector(0, 0, 3, 1));
    // The icon pass marks the point as pointed, and the update after it reads the mark and clears
    // it. The two must run in this order in each frame.
    DrawCircularMenuIcons(list.data(), 1);
    testkeys::Press("mbLeftButton");
    UpdateCircularMenus(list.data(), 1);
    // Event 2 is the press, 0 entering and 1 leaving. The first listener answers 1 and passes the
    // press on, the second answers 0 and ends it, so the third gets none. Entering reaches all
    // three whatever they answer.
    EXPECT_EQ(log, (std::vector<std::string>{"first 2", "second 2", "first 0", "second 0", "third 0"}))
        << "the press goes on until a listener consumes it";
    EXPECT_TRUE(p->flags & kCircularPointEntered);
    EXPECT_FALSE(p->flags & kCircularPointPointed);
    log.clear();
    testkeys::Release("mbLeftButton");
    UpdateCircularMenus(list.data(), 1);  // no icon pass: no longer pointed
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "second 1", "third 1"}));
    EXPECT_FALSE(p->flags & kCircularPointEntered);

    // 32 listeners at most.
    TLogCapture capture;
    // Keeps the added listeners alive while the menu point holds their pointers.
    std::vector<std::unique_ptr<TListener>> more;
    // Three are registered already and the loop adds 30, from 3 to 32, so the 33rd is refused and
    // logged once.
    for (int i = 3; i < kCircularMenuListeners + 1; ++i)
    {
        more.push_back(std::make_unique<TListener>(&log, "more", 1));
        gCircularMenuPoint.AddListener(more.back().get());
    }
    EXPECT_EQ(gCircularMenuPoint.listenerCount, kCircularMenuListeners);
    EXPECT_EQ(capture.Count("TCircularMenuPoint::AddListener(): error: 32 listeners"), 1);
}

TEST_F(CircularMenuTest, ThreeItemsUseTheFourRingAndItsFourthPlaceSelectsNothing)
{
    Open(Root({"sell", "buy", "fill"}));
    EXPECT_TRUE(Shown(form));
    EXPECT_EQ(cursor.activation, 1) << "the pointer shows";
    // (1920 - 400) / 2 = 760 across and (1200 - 400) / 2 = 400 down.
    EXPECT_EQ(form->Layout.Offset.x, 760) << "centred on the screen";
    EXPECT_EQ(form->Layout.Offset.y, 400);
    // The number of places is the item count rounded up to an even number, here 3 to 4.
    EXPECT_EQ(gUICircularMenu.positions, 4);
    EXPECT_FALSE(Shown(Ring(0)));
    EXPECT_TRUE(Shown(Ring(1)));
    EXPECT_FALSE(Shown(Ring(2)));
    EXPECT_FALSE(Shown(Ring(3)));
    // Item i at i x 90 - 180 degrees, 108 from the centre: left, top, right.
    EXPECT_FLOAT_EQ(Button(0)->Layout.Offset.x, 200 - 108 - 28);
    EXPECT_NEAR(Button(0)->Layout.Offset.y, 200 - 28, 1e-3);
    EXPECT_NEAR(Button(1)->Layout.Offset.x, 200 - 28, 1e-3);
    EXPECT_NEAR(Button(1)->Layout.Offset.y, 200 - 108 - 28, 1e-3);
    EXPECT_NEAR(Button(2)->Layout.Offset.x, 200 + 108 - 28, 1e-3);
    EXPECT_EQ(Button(0)->pUserObject, root->GetItem(0));
    EXPECT_FALSE(Shown(Button(3)));
    EXPECT_EQ(Button(3)->pUserObject, nullptr);

    PointAt(0);
    EXPECT_EQ(gUICircularMenu.selected, 0);
    EXPECT_TRUE(Button(0)->Flags & UX::kPressed);
    PointAt(90);
    EXPECT_EQ(gUICircularMenu.selected, 1);
    EXPECT_FALSE(Button(0)->Flags & UX::kPressed) << "only the selected button is highlighted";
    PointAt(180);
    EXPECT_EQ(gUICircularMenu.selected, 2);
    PointAt(270);
    EXPECT_EQ(gUICircularMenu.selected, -1) << "the empty fourth place";
    root->GetItem(1)->flags &= ~kCircularItemEnabled;
    PointAt(90);
    EXPECT_EQ(gUICircularMenu.selected, -1) << "a disabled item";
    Pointer(form->FrameRect.x + 200, form->FrameRect.y + 190);
    gUICircularMenu.OnFrame(form, nullptr);
    EXPECT_EQ(gUICircularMenu.selected, -1) << "over the centre";
}

TEST_F(CircularMenuTest, EightPlacesTurnByHalfAStepAndTextKeysLiftTheButton)
{
    TCircularMenuItem* r = Root({"sell", "buy", "fill", "empty", "store", "a", "b", "c"});
    r->GetItem(1)->textKey = TName("locaBuy");
    Open(r);
    EXPECT_EQ(gUICircularMenu.positions, 8);
    EXPECT_TRUE(Shown(Ring(3)));
    // Eight places are 45 degrees apart and turned by 22.5, so item 0 stands at -157.5 degrees
    // instead of straight left, its corner near (72.2, 130.7).
    const float a = (-180.0f + 22.5f) * 3.14159265f / 180.0f;
    EXPECT_NEAR(Button(0)->Layout.Offset.x, 200 + std::cos(a) * 108 - 28, 1e-3);
    EXPECT_NEAR(Button(0)->Layout.Offset.y, 200 + std::sin(a) * 108 - 28, 1e-3);
    // Item 1 stands at -180 + 45 + 22.5 = -112.5 degrees. Without the lift its corner would be
    // near 72.2 down; the text key makes it 62.2.
    const float b = (-135.0f + 22.5f) * 3.14159265f / 180.0f;
    EXPECT_NEAR(Button(1)->Layout.Offset.y, 200 + std::sin(b) * 108 - 28 - 10, 1e-3) << "10 up with a text key";
    // A slot hint widens the ring.
    TCircularMenuItem* few = Root({"sell"});
    // The hint counts as if there were five items and is rounded up to six places, although there
    // is a single item.
    few->slotHint = 5;
    Open(few);
    EXPECT_EQ(gUICircularMenu.positions, 6);
}

// Each button owns the sector centred on it: pointing at the button, or just inside either edge of
// its sector, selects it, and a click on the ring chooses it.
TEST_F(CircularMenuTest, EachSectorIsCentredOnItsButtonAndARingClickChoosesIt)
{
    struct TCase
    {
        std::initializer_list<const char*> items;
        int positions;
    };
    const TCase cases[] = {
        {{"sell", "buy", "fill", "empty"}, 4},
        {{"sell", "buy", "fill", "empty", "store", "a", "b", "c"}, 8},
    };
    for (const TCase& c : cases)
    {
        TCircularMenuItem* r = Root(c.items);
        Open(r);
        ASSERT_EQ(gUICircularMenu.positions, c.positions);
        // Staying keeps the same ring open after each click, so one menu serves all its buttons.
        handler.answer = kCircularStay;
        const float step = 360.0f / float(c.positions);
        for (int i = 0; i < c.positions; ++i)
        {
            // Where the button stands, seen from the centre (0 left, 90 above).
            const UX::TRect& b = Button(i)->FrameRect;
            const float bx = b.x + b.width / 2.0f - (form->FrameRect.x + 200);
            const float by = b.y + b.height / 2.0f - (form->FrameRect.y + 200);
            // The reverse of PointAt: both signs are turned so that 0 is left and 90 above. The
            // left button of four has bx = -108 and by = 0, which gives 0 degrees.
            const float at = std::atan2(-by, -bx) * 180.0f / 3.14159265f;
            // The middle of the sector and half a degree inside each edge: 44.5 degrees to either
            // side on the ring of four, 22 on the ring of eight.
            for (const float off : {0.0f, -step / 2.0f + 0.5f, step / 2.0f - 0.5f})
            {
                SCOPED_TRACE(testing::Message() << c.positions << "-ring, button " << i << ", " << off << " degrees off");
                PointAt(at + off);
                EXPECT_EQ(gUICircularMenu.selected, i);
                EXPECT_TRUE(Button(i)->Flags & UX::kPressed);
                handler.log.clear();
                // The click goes to the ring's backdrop and not to a button, so the item chosen
                // has to come from the current selection.
                Ring(c.positions / 2 - 1)->ClickEvent.Fire(Ring(c.positions / 2 - 1), nullptr);
                ASSERT_EQ(handler.log.size(), 1u);
                EXPECT_EQ(handler.log[0], std::string("select ") + r->GetItem(i)->pDesc->name.GetString());
            }
        }
    }
    // Three items on the four-ring: 10 degrees below the left button still selects it, 10 degrees
    // left of the top one selects the top one.
    Open(Root({"sell", "buy", "fill"}));
    // With four places the left button owns -45 to 45 degrees and the top one 45 to 135.
    PointAt(-10);
    EXPECT_EQ(gUICircularMenu.selected, 0);
    PointAt(80);
    EXPECT_EQ(gUICircularMenu.selected, 1);
}

TEST_F(CircularMenuTest, MissingDescriptionsAndMoreThanEightItemsAreLogged)
{
    TLogCapture log;
    TCircularMenuItem* r = Root({"sell", "nothing", "a", "b", "c", "d", "fill", "buy", "empty"});
    EXPECT_EQ(r->GetItem(1)->pDesc, nullptr);
    Open(r);
    EXPECT_EQ(log.Count("TUICircularMenu::_Setup(): error: undefined menu item desc"), 1);
    EXPECT_EQ(log.Count("TUICircularMenu::_Setup(): error: 9 menu items, the first 8 are shown"), 1);
    // The item without a description hides its button but keeps its place, so the later buttons
    // still match their item index. The ninth item gets no button.
    EXPECT_FALSE(Shown(Button(1)));
    EXPECT_TRUE(Shown(Button(7)));
    EXPECT_EQ(Button(7)->pUserObject, r->GetItem(7));
}

TEST_F(CircularMenuTest, ChoosingStaysGoesDownAFrameLaterOrUpOrCloses)
{
    TCircularMenuItem* r = Root({"sell", "buy"});
    TCircularMenuItem* sell = r->GetItem(0);
    // Three sub-items give "sell" a ring of four places against two at the root, so a change of
    // level can be seen in positions.
    sell->AddItem(TName("a"), TName());
    TCircularMenuItem* leaf = sell->AddItem(TName("b"), TName());
    sell->AddItem(TName("c"), TName());
    Open(r);

    handler.answer = kCircularStay;
    Button(0)->ClickEvent.Fire(Button(0), nullptr);
    EXPECT_EQ(gUICircularMenu.pPending, nullptr) << "code 1 stays";
    handler.answer = 0;
    Button(0)->ClickEvent.Fire(Button(0), nullptr);
    // The choice is kept as pending and carried out by the next OnFrame, so the ring is not
    // rebuilt while its button's click event is still running.
    EXPECT_EQ(gUICircularMenu.pShown, r) << "not at once";
    EXPECT_EQ(gUICircularMenu.positions, 2);
    gUICircularMenu.OnFrame(form, nullptr);
    EXPECT_EQ(gUICircularMenu.pShown, sell);
    EXPECT_EQ(gUICircularMenu.positions, 4) << "the ring is rebuilt";

    handler.answer = kCircularUp;
    // Button 0 now stands for sub-item "a", since the ring was rebuilt one level down.
    Button(0)->ClickEvent.Fire(Button(0), nullptr);
    gUICircularMenu.OnFrame(form, nullptr);
    EXPECT_EQ(gUICircularMenu.pShown, r) << "code 2 goes up";
    handler.answer = 0;
    Button(0)->ClickEvent.Fire(Button(0), nullptr);
    gUICircularMenu.OnFrame(form, nullptr);
    // "b" is sub-item 1 and so stands at the top, at 90 degrees. The handler still answers 0,
    // which leaves the mark as the reason for going up.
    leaf->SetMarked(1);
    PointAt(90);
    ASSERT_EQ(gUICircularMenu.selected, 1);
    Ring(1)->ClickEvent.Fire(Ring(1), nullptr);
    gUICircularMenu.OnFrame(form, nullptr);
    EXPECT_EQ(gUICircularMenu.pShown, r) << "a marked item goes up";

    // A disabled item does nothing; a leaf at the root closes the menu and releases the handler.
    TCircularMenuItem* buy = r->GetItem(1);
    buy->SetEnabled(0);
    EXPECT_FALSE(Button(1)->IsEffectivelyEnabled()) << "the open ring follows";
    // The click on the disabled item must not even reach the handler, so the log may not grow.
    const size_t before = handler.log.size();
    Button(1)->ClickEvent.Fire(Button(1), nullptr);
    EXPECT_EQ(handler.log.size(), before);
    buy->SetEnabled(1);
    Button(1)->ClickEvent.Fire(Button(1), nullptr);
    EXPECT_EQ(handler.log.back(), "release");
    EXPECT_EQ(gCircularMenuPoint.pRoot, nullptr);
    EXPECT_FALSE(Shown(form));
    EXPECT_EQ(cursor.activation, 0) << "the pointer hides";
}

TEST_F(CircularMenuTest, RightButtonGoesBackAndClosesAtTheRootEscHidesKeepingTheMenu)
{
    TCircularMenuItem* r = Root({"sell"});
    TCircularMenuItem* sell = r->GetItem(0);
    sell->AddItem(TName("a"), TName());
    Open(r);
    Button(0)->ClickEvent.Fire(Button(0), nullptr);
    gUICircularMenu.OnFrame(form, nullptr);
    ASSERT_EQ(gUICircularMenu.pShown, sell);

    testkeys::Press("mbRightButton");
    // No points are needed here: the same update also handles the keys of an open menu.
    UpdateCircularMenus(nullptr, 0);
    EXPECT_EQ(handler.log.back(), "back sell");
    gUICircularMenu.OnFrame(form, nullptr);
    EXPECT_EQ(gUICircularMenu.pShown, r);
    // The button is still held in the test keys, so this second update acts as another step back.
    // The menu now shows the root, which has no parent to go to, so it closes.
    UpdateCircularMenus(nullptr, 0);
    EXPECT_EQ(handler.log.back(), "release") << "at the root: closed";
    EXPECT_FALSE(Shown(form));

    testkeys::Release("mbRightButton");
    Open(r);
    testkeys::Press("Esc");
    // Esc only hides the form. The root and the handler stay set, and the handler is not released.
    UpdateCircularMenus(nullptr, 0);
    EXPECT_FALSE(Shown(form));
    EXPECT_EQ(gCircularMenuPoint.pRoot, r) << "the state stays";
    EXPECT_EQ(gCircularMenuPoint.pHandler, &handler);

    // Replacing the menu releases the handler it had.
    THandler other;
    gCircularMenuPoint.Set(nullptr, r, &other);
    EXPECT_EQ(handler.log.back(), "release");
    // The handler is a local, so the menu has to let go of it before the test returns. Its log
    // then holds exactly one release.
    gCircularMenuPoint.Clear();
    EXPECT_EQ(other.log, (std::vector<std::string>{"release"}));
}

TEST_F(CircularMenuTest, ItemsFindTheirDescriptionsAndSubItems)
{
    TCircularMenuItem* r = Root({"sell", "buy", "nothing"});
    // Starts at a value FindItem does not give here, so the checks show that it was written.
    int index = -1;
    EXPECT_EQ(r->FindItem(TName("buy"), &index), r->GetItem(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(r->FindItem(TName("fill"), &index), nullptr);
    EXPECT_EQ(index, 3) << "the count when none";
    TCircularMenuItem* item = r->GetItem(0);
    EXPECT_EQ(item->pParent, r);
    EXPECT_EQ(item->flags, kCircularItemEnabled);
    // -1 stands for no hint; the ring's size then comes from the item count.
    EXPECT_EQ(item->slotHint, -1);
    item->SetMarked(1);
    EXPECT_EQ(item->flags, kCircularItemEnabled | kCircularItemMarked);
    r->ClearItems();
    EXPECT_EQ(r->GetItemCount(), 0);

    // A loaded point with more icons than its list is refused.
    TLogCapture log;
    TCircularMenu* p = Point(TVector(0, 0, 3, 1));
    // One more than the list can hold. The check sets the count to 0 and logs once, so later loops
    // over the icons stay within the list.
    p->aIcon.count = kCircularMenuIcons + 1;
    CheckCircularMenuPoints(list.data(), int(list.size()));
    EXPECT_EQ(p->aIcon.count, 0);
    EXPECT_EQ(log.Count("TCircularMenu::CheckLoaded(): error:"), 1);
}
}  // namespace
