// The showroom's test world: the machine test world with the UX toolkit's recording canvas, the
// showroom's nodes, the level's shop items each with a machine in a prop data pool of its model
// (the showroom's two props take those pools and show their machines), the engine's camera manager
// with the game's camera, a 1920 x 1200 screen, the input manager's buffered keys, mouse buttons and
// actions held by test keys, the player on foot, and a farm to buy onto: the machinery system's
// machine props (each model's pool holds a second copy with a machine of its own) and a farm spawn
// node.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/input/held_key.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/command.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/machinery/machine_fixture.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/showroom/roomview.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "ux/controls/ux.control.form.h"
#include "ux/ux_fixture.h"

namespace showroomtest
{
class ShowRoomTest : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        if (recordUX)
            ux.SetUp();
        room = TShowRoom();
        TShowRoom::sPitch = -15.0f;
        TShowRoom::sSearch.Clear();
        TShowRoom::sShownVehicle = nullptr;
        TShowRoom::sShownExtension = nullptr;
        TShowRoom::sEntryInRange = 0;
        // The counters purchases and the upgrade room count: the stages of one achievement.
        auto* counted = reinterpret_cast<TAchievement*>(g->aAchievement.Add());
        memset(static_cast<void*>(counted), 0, sizeof(TAchievement));
        counted->name = TName("locaShopping");
        for (const char* counter :
             {"vehicle.buy", "extension.buy", "general.paintvehicle", "vehicle.upgrade", "vehicle.wash"})
            counted->aStage[counted->stageCount++].counter = TName(counter);
        gAchievementSystem.Initialize();
        gAchievementSystem.RegisterCounters();  // beside the machines' counters the test world holds
        // The game's camera is the current and the render camera, looking along +z from the origin.
        __SetCameraDeviceSize(1920, 1200);
        Node("GameCamera", nullptr, 0, 0, 0)->AddObject(&gameCamera);
        gameCamera.SetFieldOfView(-1.0f, 45.0f, 0.5f, 1000.0f);
        savedCamera = gCameraManager->GetCamera();
        savedRenderCamera = gCameraManager->GetRenderCamera();
        gCameraManager->SetCamera(&gameCamera);
        gCameraManager->SetRenderCamera(&gameCamera);
        gameCamera.UpdateProjection(1920, 1200);  // its view, as the frame's render step computes it
        gameCamera.Update();
        TDeferredVariable screen("device.size");
        savedScreen = screen.GetValue();
        screen.GetVariable()->_Set(TVariableValue::Float4(1920.0f, 1200.0f, 0.0f, 0.0f));
        for (const char* button : {"mbLeftButton", "mbRightButton"})
            Release(button);
    }
    void TearDown() override
    {
        while (RoomIsBufferedInput())
            RoomSetBufferedInput(0);
        for (auto& [name, key] : heldActions)
        {
            key->Hold(false);
            key->ClearReleased();
            if (TInputAction* action = gInputManager->FindAction(TName(name.c_str())))
                action->pPrimary = nullptr;
        }
        heldActions.clear();
        for (const char* button : {"mbLeftButton", "mbRightButton"})
            Release(button);
        room.pWindow = nullptr;
        farmProps.clear();
        farmProxies.clear();
        TShowRoom::sShownVehicle = nullptr;
        TShowRoom::sShownExtension = nullptr;
        g->pPlayer = nullptr;
        g->aFPPlayer.DeleteAndFree();
        gCameraManager->SetCamera(savedCamera);
        gCameraManager->SetRenderCamera(savedRenderCamera);
        TDeferredVariable("device.size").GetVariable()->_Set(savedScreen);
        DetachSceneObjects();
        gPropManager->pools.DeleteAndFree();
        gPropManager->copies.DeleteAndFree();
        g->aAchievement.DeleteAndFree();
        UX::TForm::SetActiveForm(nullptr);
        ux.owned.clear();
        if (recordUX)
            ux.TearDown();
        MachineTest::TearDown();
    }
    // Takes the cameras and props off their nodes (before anything deletes the nodes).
    void DetachSceneObjects()
    {
        for (TNodeObject* o : {static_cast<TNodeObject*>(&gameCamera), static_cast<TNodeObject*>(&roomCamera),
                               static_cast<TNodeObject*>(&vehicleProp), static_cast<TNodeObject*>(&extensionProp)})
            if (o->pNode)
                o->pNode->DeleteObject(o);
    }
    // The showroom's nodes: the room, the camera 5 m behind its pivot, the stand with two children,
    // the lights and the sun, the props' nodes and the entry point 20 m ahead with its icon.
    void Scene()
    {
        Node("ShowRoom1", nullptr, 0, 0, 0);
        TNode* pivot = Node("CameraPivot", nullptr, 0, 1, 0);
        cameraNode = Node("CameraShowRoom", pivot, 0, 0, -5);
        cameraNode->AddObject(&roomCamera);
        stand = Node("ShowRoomMachineryPosition", nullptr, 100, 0, 0);
        standChildren[0] = Node("Old1", stand, 0, 0, 0);
        standChildren[1] = Node("Old2", stand, 0, 0, 0);
        Node("ShowRoomUpgradePosition", nullptr, 110, 0, 0);
        TNode* lights = Node("ShowRoomLights", nullptr, 0, 0, 0);
        lamps[0] = Node("Lamp1", lights, 0, 3, 0);
        lamps[1] = Node("Lamp2", lights, 0, 3, 0);
        sun = Node("directionalLight1", nullptr, 0, 100, 0);
        // The props make their copy as they are shown; their proxies take the copy's machine.
        for (TProp* prop : {&vehicleProp, &extensionProp})
        {
            Node(prop == &vehicleProp ? "PropVehicle" : "PropExtension", nullptr, 0, 0, 0)->AddObject(prop);
            prop->pNode->SetVisible(0, 0);
            prop->flags |= kPropInstantNow;
        }
        vehicleProp.pProxy = &vehicleProxy;
        extensionProp.pProxy = &extensionProxy;
        room.pShowPropVeh = &vehicleProp;
        room.pShowPropExt = &extensionProp;
        room.pEntryPoint = Node("ShowRoomEntry", nullptr, 0, 0, 20);
        room.pEntryIcon = ux.Texture("ShowRoomIcon", 48, 48);
        room.Initialize();
    }
    // A level item offered in the showroom (flags bit 2) with its machine: a copy of its model's pool.
    TMachineShopItem* Item(const char* name, const char* category, const char* brand, uint32_t flags = kShopItemInShowroom,
                           const char* filter = "")
    {
        TMachineShopItem item;
        item.name = TName(name);
        item.model = TName((std::string(name) + "Model").c_str());
        item.category = TName(category);
        item.brand = TName(brand);
        item.filter = TName(filter);
        item.flags = flags;
        item.price = 50000;
        auto* stored = reinterpret_cast<TMachineShopItem*>(g->aMachineShopItem.Add());
        memcpy(static_cast<void*>(stored), &item, sizeof(item));
        const float x = float(g->aMachineShopItem.count) * 10;
        TNode* root = nullptr;
        if (item.IsVehicle())
        {
            TGameVehicle* v = Vehicle(x, 50, name);
            v->pVehicle = nullptr;  // no drive model to steer on the stand unless a test gives one
            root = v->GetNode();
        }
        else
            root = Implement(x, 50)->GetNode();
        gPropManager->CreatePropData(gPropManager->CreatePool(item.model), root);
        return stored;
    }
    TGameVehicle* MachineOf(const char* name)
    {
        for (int i = 0; i < g->aGameVehicle.count; ++i)
            if (TGameVehicle* v = TGameVehicle::From(g->aGameVehicle[i]); v->GetNode()->GetName() == TName(name))
                return v;
        return nullptr;
    }
    // An implement behind a machine's new connector (a tractor's or an implement's).
    template <class Machine>
    TGameVehicleExtension* Behind(Machine* front, float z = -10)
    {
        TGameVehicleExtension* e = Implement(0, z);
        TVehicleConnector* c = NewConnector();
        front->aVehicleConnector.Add(c);
        e->aExtensionAttachment.Add(NewAttachment(e));
        Couple(c, e->aExtensionAttachment[0]);
        return e;
    }
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> out;
        for (TMachineShopItem* item : room.list)
            out.push_back(item->name.GetString());
        return out;
    }
    std::string OnShow() const
    {
        TMachineShopItem* item = room.GetCurrentItem();
        return item ? item->name.GetString() : "";
    }

    // ---- input ----
    // Typed text: each character a key of code 16 (a letter), no modifiers.
    static void Type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            Key(16, char16_t(*c), 0);
    }
    static void Key(int code, char16_t character, uint32_t modifiers)
    {
        gInputManager->OnKeyEvent(TInputKeyEvent{modifiers, code, uint32_t(character)});
    }
    static void Hold(const char* input) { RegisteredKey(input)->Hold(true); }
    static void Release(const char* input)
    {
        TTestKey* key = RegisteredKey(input);
        key->Hold(false);
        key->ClearReleased();
    }
    // An input action held at a value (0 lets go), bound to a key of its own.
    void HoldAction(const char* name, float value)
    {
        auto& key = heldActions[name];
        if (!key)
            key = std::make_unique<TTestKey>();
        key->Hold(value != 0.0f);
        key->value = value;
        TInputAction* action = gInputManager->FindAction(TName(name));
        if (!action)
            action = gInputManager->CreateAction(TName(name), 0);
        action->pPrimary = key.get();
    }
    // The player on foot standing at the point.
    void PlayerAt(const TVector& at)
    {
        if (g->aFPPlayer.count == 0)
        {
            auto* player = new (g->aFPPlayer.Add()) TFPPlayer();
            TNode* body = Node("PlayerBody", nullptr, 0, 0, 0);
            player->pBody = Body(body, kGeometryCapsule, 0.3f, 1.8f, 0, 80);
        }
        TFPPlayer* player = reinterpret_cast<TFPPlayer*>(g->aFPPlayer[0]);
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(at);
        player->pBody->pNode->SetWorldMatrix(m, TName());
        g->pPlayer = g->aFPPlayer[0];
    }
    // The farm: `slots` machine props (vehicles below 32), one farm spawn node, and a second copy of
    // every item's model with a machine of its own.
    void Farm(int slots = 33)
    {
        TNode* root = Node("$machineryrootnode", nullptr, 0, 0, 0);
        for (int i = 0; i < slots; ++i)
        {
            farmProps.push_back(std::make_unique<TProp>());
            TProp* prop = farmProps.back().get();
            Node("MachineProp", root, 0, 0, 0)->AddObject(prop);
            prop->pNode->SetVisible(0, 0);
            prop->flags |= kPropInstantNow;
            if (i < kMachineryVehicleSlots)
                farmProxies.push_back(std::make_unique<TGameVehicleProxy>());
            else
                farmProxies.push_back(std::make_unique<TGameVehicleExtensionProxy>());
            prop->pProxy = dynamic_cast<TPropProxy*>(farmProxies.back().get());
        }
        Node("Spawn", Node("FarmNodes", nullptr, 0, 0, 0), 200, 0, 0);
        for (int i = 0; i < g->aMachineShopItem.count; ++i)
        {
            auto* item = reinterpret_cast<TMachineShopItem*>(g->aMachineShopItem[i]);
            TNode* copy = item->IsVehicle() ? Vehicle(-50, 50, "Bought")->GetNode() : Implement(-50, 50)->GetNode();
            gPropManager->CreatePropData(gPropManager->FindPropDataPool(item->model), copy);
        }
        MachinerySystem.Initialize();
    }
    static float Counter(const char* name) { return gAchievementSystem.GetCounter(TName(name)); }
    // The money once the pending small amounts are booked: the rooms' debits wait there first.
    float Booked() const { return g->status.money + g->status.smallCredit; }
    // The images the canvas drew since the last call.
    std::vector<uxtest::TQuad> Icons()
    {
        std::vector<uxtest::TQuad> icons = ux.canvas.quads;
        ux.canvas.quads.clear();
        return icons;
    }

    // Drawing and the controls' states go to the UX world's recording canvas and state; the tests
    // of the loaded layouts keep the game's own.
    bool recordUX = true;
    uxtest::TUXWorld ux;
    TShowRoom room;
    TCamera roomCamera, gameCamera;
    TCamera* savedCamera = nullptr;
    TCamera* savedRenderCamera = nullptr;
    TVariableValue savedScreen;
    TProp vehicleProp, extensionProp;
    TGameVehicleProxy vehicleProxy;
    TGameVehicleExtensionProxy extensionProxy;
    TNode* cameraNode = nullptr;
    TNode* stand = nullptr;
    TNode* standChildren[2] = {};
    TNode* lamps[2] = {};
    TNode* sun = nullptr;
    std::map<std::string, std::unique_ptr<TTestKey>> heldActions;
    std::vector<std::unique_ptr<TProp>> farmProps;
    std::vector<std::unique_ptr<TSyncObject>> farmProxies;
};
}  // namespace showroomtest
