#pragma once
// Recording fakes of the services the hired workers use: a terrain whose height is an analytic
// function of x/z, the achievements, administration view, land, money, log and dialogs; and a
// ribbon sink that keeps every triangle list.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/ribbon.h"
#include "farm/gamelogic/workers/workerseams.h"

class TRecordingRibbons : public TRibbonCanvas
{
public:
    TRecordingRibbons() : previous(gRibbonCanvas) { gRibbonCanvas = this; }
    ~TRecordingRibbons() override { gRibbonCanvas = previous; }
    void DrawTriangles(const TCanvasVertex* vertices, int n) override
    {
        lists.emplace_back(vertices, vertices + n);
    }
    std::vector<std::vector<TCanvasVertex>> lists;
    TRibbonCanvas* previous;
};

struct TDialogCall
{
    TName text, caption;
    int buttons, style;
    TWorkerDialogAnswer answer;
    std::u16string box;
    int limit;
};

class TRecordingServices : public TWorkerServices
{
public:
    TRecordingServices() : previous(gWorkerServices) { gWorkerServices = this; }
    ~TRecordingServices() override { gWorkerServices = previous; }

    int GetHeightAt(const TVector& p, float* height) override
    {
        if (!terrain)
            return 0;
        *height = ground(p.x, p.z);
        return 1;
    }
    void AwardAchievement(const char* name) override { awards.push_back(name); }
    float GetCounter(const char* name) override { return counters[name]; }
    void SetCounter(const char* name, float value) override { counters[name] = value; }
    int AdminIsActive() override { return adminActive; }
    int AdminIsWorkerPanelActive() override { return workerPanel; }
    void AdminSetTargetMode(int on) override { calls.push_back("target " + std::to_string(on)); }
    void AdminShowTargetHints(int on) override { calls.push_back("hints " + std::to_string(on)); }
    void AdminRefreshLists() override { calls.push_back("lists"); }
    void AdminRefreshPanel() override { calls.push_back("panel"); }
    void AdminShowWorkerPanel(TAIAgent* agent) override { selected = agent; calls.push_back("worker panel"); }
    void AdminShowFieldPanel(TAIField* field) override { panelField = field; calls.push_back("field panel"); }
    TAIField* AdminPanelField() override { return panelField; }
    void AdminClearPanel() override { panelField = nullptr; calls.push_back("clear panel"); }
    void AdminShowWindow(int show) override { calls.push_back("window " + std::to_string(show)); }
    TAIAgent* AdminSelectedWorker() override { return selected; }
    int AdminCursorPoint(TVector* point) override
    {
        *point = cursor;
        return 1;
    }
    int AdminInputs() override { return inputs; }
    int IsOnOwnedLand(const TVector& position) override { return owned; }
    float GetMoney() override { return money; }
    void SpendMoney(float amount, TName reason, TName item) override
    {
        money -= amount;
        spent.push_back(amount);
    }
    void LogMessage(TName key, TName second) override { messages.push_back(key); }
    void ShowDialog(TName text, TName caption, int buttons, int style, TWorkerDialogAnswer answer, const char16_t* box,
                    int limit) override
    {
        dialogs.push_back({text, caption, buttons, style, answer, box ? std::u16string(box) : std::u16string(), limit});
    }
    void InvalidateShadows() override { calls.push_back("shadows"); }

    bool terrain = true;
    std::function<float(float, float)> ground = [](float, float) { return 0.0f; };
    std::vector<std::string> awards;
    std::map<std::string, float> counters;
    std::vector<std::string> calls;
    std::vector<TName> messages;
    std::vector<TDialogCall> dialogs;
    std::vector<float> spent;
    int adminActive = 1, workerPanel = 1, owned = 1, inputs = 0;
    float money = 10000.0f;
    TVector cursor{0, 0, 0, 1};
    TAIAgent* selected = nullptr;
    TAIField* panelField = nullptr;
    TWorkerServices* previous;
};

// A field from corners (x, z) on flat ground.
inline void SetCorners(TAIField& field, std::initializer_list<std::pair<float, float>> corners)
{
    field.aPoint.count = 0;
    for (const auto& c : corners)
        field.aPoint.Add(TVector(c.first, 0.0f, c.second, 1.0f));
}

#include <cstring>

#include "engine/system/node.h"

// Level nodes of a test: a node tree whose curve nodes carry their polyline as user data (type,
// length, point count, then 16-byte points).
class TTestNodes
{
public:
    ~TTestNodes()
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        {
            (*it)->DetachFromParent();
            delete *it;
        }
    }
    TNode* Node(const char* name, TNode* parent = nullptr)
    {
        TNode* n = new TNode();
        n->name = TName(name);
        if (parent)
            parent->AttachChild(n, 1);
        nodes.push_back(n);
        return n;
    }
    TNode* Curve(const char* name, TNode* parent, std::initializer_list<TVector> points)
    {
        TNode* n = Node(name, parent);
        std::vector<uint8_t> bytes(12 + 16 * points.size() + 16, 0);
        const int32_t count = int32_t(points.size());
        std::memcpy(&bytes[8], &count, 4);
        std::memcpy(&bytes[12], points.begin(), 16 * points.size());
        for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
        {
            TUserData record;
            std::memcpy(&record, &bytes[at], 16);
            n->userData.Add(record);
        }
        n->hasUserData = 1;
        return n;
    }
    std::vector<TNode*> nodes;
};
