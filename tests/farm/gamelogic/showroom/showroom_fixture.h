// The showroom's test world: the machine test world with the showroom's nodes, recording showroom
// services (camera, cursor, buffered keys, inputs, projection, icons, texts) and a recording window,
// props whose pools are the level's shop items' models, and shop items in the level.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "farm/gamelogic/machinery/machine_fixture.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/showroom/showroom.h"

namespace showroomtest
{
class TRecordingServices : public TShowRoomServices
{
public:
    TNodeObject* GetCamera() override { return camera; }
    void SetCamera(TNodeObject* c) override { camera = c; }
    void SetCursor(int on) override { calls.push_back(on ? "cursor 1" : "cursor 0"); }
    int IsBufferedInput() override { return buffered; }
    void SetBufferedInput(int on) override { buffered = on; }
    int NextKey(TShowRoomKey* key) override
    {
        if (keys.empty())
            return 0;
        *key = keys.front();
        keys.erase(keys.begin());
        return 1;
    }
    float ActionValue(TName action) override { return actions.count(action.GetString()) ? actions[action.GetString()] : 0.0f; }
    int InputHeld(TName input) override { return held.count(input.GetString()) ? 1 : 0; }
    int InputWentDown(TName input) override { return down.count(input.GetString()) ? 1 : 0; }
    int GetPlayerPosition(TVector* position) override
    {
        *position = player;
        return hasPlayer;
    }
    // Looking down +z from the origin: 10 pixels per metre sideways around the screen centre.
    void Project(const TVector& world, float* x, float* y, float* depth) override
    {
        *x = 960.0f + world.x * 10.0f;
        *y = 600.0f - world.y * 10.0f;
        *depth = world.z > 0.0f ? 0.5f : 2.0f;
    }
    void GetScreenSize(float* width, float* height) override
    {
        *width = 1920;
        *height = 1200;
    }
    void DrawIcon(TTexture*, float x0, float y0, float x1, float y1, float alpha) override
    {
        icons.push_back({x0, y0, x1, y1, alpha});
    }
    const char16_t* Localize(TName key) override
    {
        auto it = texts.find(key.GetString());
        return it == texts.end() ? u"" : it->second.c_str();
    }
    void InvalidateShadows() override { ++shadowInvalidations; }
    int DriveActionDown(TGameVehicle*, int index) override { return steering == index; }
    void SteerDriveModel(TGameVehicle*, float rate, float) override { steered.push_back(rate); }
    TGameVehicle* GetDrivenTractor() override { return driven; }
    int ActionPressed(TName action) override { return down.count(action.GetString()) ? 1 : 0; }
    int ActionDown(TName action) override { return held.count(action.GetString()) ? 1 : 0; }

    // Types a text: each character a key of code 16 (a letter), no modifiers.
    void Type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            keys.push_back({16, char16_t(*c), 0});
    }

    struct TIcon
    {
        float x0, y0, x1, y1, alpha;
    };
    TNodeObject* camera = nullptr;
    int buffered = 0;
    std::vector<std::string> calls;
    std::vector<TShowRoomKey> keys;
    std::map<std::string, float> actions;
    std::map<std::string, int> held, down;
    TVector player = TVector(0, 0, 0, 1);
    int hasPlayer = 1;
    std::vector<TIcon> icons;
    std::map<std::string, std::u16string> texts;
    int shadowInvalidations = 0;
    int steering = -1;
    std::vector<float> steered;
    TGameVehicle* driven = nullptr;
};

class TRecordingWindow : public TShowRoomWindowSeam
{
public:
    void SetMachineName(TName key) override { names.push_back(key.GetString()); }
    void SetPager(int position, int length) override { pager = std::to_string(position) + "/" + std::to_string(length); }
    void Refresh() override { ++refreshes; }
    void Show(int on) override { shown = on; }
    void BuildFilterPanel(const TShowRoomFilter* values, int count) override { filters.assign(values, values + count); }
    std::vector<std::string> names;
    std::string pager;
    int refreshes = 0;
    int shown = -1;
    std::vector<TShowRoomFilter> filters;
};

// The props of the showroom: a model's pool exists when a machine was made for it; taking it shows
// the prop's node and makes that machine the prop's.
class TPropLevel : public TMachineryLevelSeam
{
public:
    int TakePropData(TProp* prop, TName model) override
    {
        auto it = machines.find(model.GetString());
        if (it == machines.end())
            return 2;
        shown[prop] = it->second;
        prop->pNode->SetVisible(1, 0);
        return 0;
    }
    void ReleaseProp(TProp* prop) override
    {
        ++released;
        prop->pNode->SetVisible(0, 0);
    }
    TGameVehicle* PropVehicle(TProp* prop) override { return static_cast<TGameVehicle*>(shown[prop]); }
    TGameVehicleExtension* PropExtension(TProp* prop) override
    {
        return static_cast<TGameVehicleExtension*>(shown[prop]);
    }
    std::map<std::string, void*> machines;
    std::map<TProp*, void*> shown;
    int released = 0;
};

class ShowRoomTest : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        savedLevel = gMachineryLevelSeam;
        gMachineryLevelSeam = &level;
        SetShowRoomServices(&services);
        room = TShowRoom();
        room.pWindow = &window;
        TShowRoom::sPitch = -15.0f;
        TShowRoom::sSearch.Clear();
        TShowRoom::sShownVehicle = nullptr;
        TShowRoom::sShownExtension = nullptr;
        services.camera = &gameCamera;
    }
    void TearDown() override
    {
        SetShowRoomServices(nullptr);
        gMachineryLevelSeam = savedLevel;
        TShowRoom::sShownVehicle = nullptr;
        TShowRoom::sShownExtension = nullptr;
        MachineTest::TearDown();
    }
    // The showroom's nodes: the room, the camera 5 m behind its pivot, the stand with two children,
    // the lights and the sun, the props' nodes and the entry point 20 m ahead.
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
        vehicleProp.pNode = Node("PropVehicle", nullptr, 0, 0, 0);
        extensionProp.pNode = Node("PropExtension", nullptr, 0, 0, 0);
        vehicleProp.pNode->SetVisible(0, 0);
        extensionProp.pNode->SetVisible(0, 0);
        room.pShowPropVeh = &vehicleProp;
        room.pShowPropExt = &extensionProp;
        room.pEntryPoint = Node("ShowRoomEntry", nullptr, 0, 0, 20);
        room.Initialize();
    }
    // A level item offered in the showroom (flags bit 2), with a machine of its model on the props.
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
        if (item.IsVehicle())
            level.machines[item.model.GetString()] = Vehicle(float(g->aMachineShopItem.count) * 10, 50, name);
        else
            level.machines[item.model.GetString()] = Implement(float(g->aMachineShopItem.count) * 10, 50);
        const std::string text(name);
        services.texts[(std::string("loca") + name).c_str()] = std::u16string(text.begin(), text.end());
        return stored;
    }
    // An implement behind a machine's new connector (a tractor's or an implement's).
    template <class Machine>
    TGameVehicleExtension* Behind(Machine* front, float z = -10)
    {
        TGameVehicleExtension* e = Implement(0, z);
        TVehicleConnector* c = coupling.NewConnector();
        front->aVehicleConnector.Add(c);
        e->aExtensionAttachment.count = 1;
        e->aExtensionAttachment[0] = coupling.NewAttachment(e);
        coupling.Couple(c, e->aExtensionAttachment[0], nullptr);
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

    TRecordingServices services;
    TRecordingWindow window;
    TPropLevel level;
    TMachineryLevelSeam* savedLevel = nullptr;
    TShowRoom room;
    TCamera roomCamera, gameCamera;
    TProp vehicleProp, extensionProp;
    TNode* cameraNode = nullptr;
    TNode* stand = nullptr;
    TNode* standChildren[2] = {};
    TNode* lamps[2] = {};
    TNode* sun = nullptr;
};
}  // namespace showroomtest
