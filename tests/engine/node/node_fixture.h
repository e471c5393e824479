// Test world of the node tests: the manager registry opened for registration, nodes of the
// test's own, and node objects that record what they are told.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/system/manager.h"
#include "engine/system/node.h"

struct TObjectEvent
{
    char kind;  // 'v' visibility, 'u' node update
    int value;  // visibility, or the reason's name value
};

class TRecordingObject : public TNodeObject
{
public:
    explicit TRecordingObject(const char* kind = "TRecordingObject") { className = TName(kind); }
    void OnVisibilityChanged(int visible) override { events.push_back({'v', visible}); }
    void OnNodeUpdate(TName reason) override { events.push_back({'u', reason.value}); }
    int Count(char kind) const
    {
        int n = 0;
        for (const TObjectEvent& e : events)
            n += e.kind == kind;
        return n;
    }
    std::vector<TObjectEvent> events;
};

class NodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
    }
    void TearDown() override
    {
        // Objects and nodes of the test go away with it: leave nothing listed in the manager.
        gNodeManager->_ForgetDeferred();
        for (TRecordingObject* object : objects)
        {
            if (object->pNode)
                object->pNode->DeleteObject(object);
            delete object;
        }
        for (TNode* node : nodes)
            delete node;
        gManagerManager->lockState = savedLock;
    }
    TNode* MakeNode(const char* name, bool immediate = false)
    {
        TNode* node = new TNode();
        node->name = TName(name);
        if (immediate)
            node->flags &= ~kNodeDeferredUpdate;
        nodes.push_back(node);
        return node;
    }
    TRecordingObject* Attach(TNode* node)
    {
        TRecordingObject* object = new TRecordingObject();
        objects.push_back(object);
        node->AddObject(object);
        return object;
    }

    int savedLock = 0;
    std::vector<TNode*> nodes;
    std::vector<TRecordingObject*> objects;
};

inline TMatrix Translation(float x, float y, float z)
{
    TMatrix m = TMatrix::cIdentity;
    m.SetTranslation(TVector(x, y, z));
    return m;
}

inline void ExpectMatrixNear(const TMatrix& a, const TMatrix& b, float eps = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}
