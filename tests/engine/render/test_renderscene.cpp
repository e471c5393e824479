/*
 * Exercises render queues and scenes without a graphics device: linking and unlinking objects, the
 * draw order, filtering, and the defines a queue lends to a shader. Stub objects and a stub
 * listener append a string to sSceneEvents for each draw or queue notification, and the tests
 * compare that list with the expected sequence. Objects join a queue through SetRenderQueue, then
 * drawing starts from TRenderQueue::Render, _DrawObjects or the manager's RenderScene. The event
 * list and gRenderSceneManager outlive a single test, so SetUp clears the first and TearDown drops
 * the listeners of the second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../node/node_fixture.h"
#include "engine/render/renderscene.h"
#include "engine/render/shader.h"

namespace {

// What was drawn: "draw <tag> [defines]" per object, the defines the shader held at that draw.
std::vector<std::string> sSceneEvents;

// A shader whose defines are the engine's own; it draws nothing (no device here).
class TSceneShader : public TShader
{
public:
    void Begin(TRenderObject*, const TVertexFormat*, TMaterial*) override {}
    void End() override {}
};

// The shader's defines as "name=value", sorted by name.
std::string DefineList(TShader* shader)
{
    // Several tests draw with a null shader; the empty text then leaves the brackets off the
    // event.
    if (!shader)
        return "";
    std::vector<std::string> names;
    for (int i = 0; i < shader->defines.GetCount(); ++i)
        names.push_back(std::string(shader->defines[i].key.GetString()) + "=" + shader->defines[i].value.GetString());
    // Sorting keeps the expected strings independent of the order in which the shader stores its
    // defines.
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& d : names)
        text += (text.empty() ? "" : ",") + d;
    return text;
}

class TSceneObject : public TRenderObject
{
public:
    TSceneObject(const char* tag, float x = 0) : tag(tag), world(TMatrix::cIdentity)
    {
        world.m[3][0] = x;
        // The box stays the same whatever x is; only the world matrix moves the object.
        box.Set(TVector(-0.1f, -0.1f, 0.1f, 1), TVector(0.1f, 0.1f, 0.2f, 1));
    }
    const TMatrix& GetWorldMatrix() override { return world; }
    void RenderWithShader(TShader* shader) override
    {
        // Read during the draw, because the queue's defines are gone from the shader once Render
        // returns.
        std::string d = DefineList(shader);
        sSceneEvents.push_back("draw " + tag + (d.empty() ? "" : " [" + d + "]"));
    }
    const TBoundingBox& GetBoundingBox() override { return box; }
    std::string tag;
    TMatrix world;
    TBoundingBox box;
};

class TSceneListener : public TRenderSceneMethods
{
public:
    void OnRenderQueueBegin(TRenderQueue* q) override { sSceneEvents.push_back(std::string("begin ") + q->name.GetString()); }
    void OnRenderQueueEnd(TRenderQueue* q) override { sSceneEvents.push_back(std::string("end ") + q->name.GetString()); }
};

int AcceptAll(TRenderObject*, const TMatrix&, void*)
{
    return 1;
}

class RenderSceneTest : public NodeTest
{
protected:
    void SetUp() override
    {
        NodeTest::SetUp();
        sSceneEvents.clear();
    }
    void TearDown() override
    {
        // The listener is a local of the test body and is already destroyed here, so the manager
        // must not keep its pointer for the next test.
        gRenderSceneManager->methodCount = 0;
        NodeTest::TearDown();
    }
    // The flags passed replace the default, so a queue made with kRenderQueueSorted alone is not
    // flagged as in the scene. Objects point back at their queue, so link them only to the
    // returned queue at its final address.
    static TRenderQueue MakeQueue(const char* name, uint32_t flags = kRenderQueueInScene)
    {
        TRenderQueue q{};
        q.name = TName(name);
        q.flags = flags;
        return q;
    }
    // Walks the forward links only, so pPrev and pLast need checks of their own. The cast requires
    // each linked object to be a TSceneObject.
    static std::vector<std::string> Order(const TRenderQueue& q)
    {
        std::vector<std::string> tags;
        for (TRenderObject* o = q.lObject.pFirst; o; o = o->pNext)
            tags.push_back(static_cast<TSceneObject*>(o)->tag);
        return tags;
    }
};

TEST_F(RenderSceneTest, QueueListsLinkRemoveAndDrawInLinkOrder)
{
    TRenderQueue q = MakeQueue("Opaque");
    TSceneObject a("A"), b("B"), c("C");
    for (TSceneObject* o : {&a, &b, &c})
        o->SetRenderQueue(&q);
    EXPECT_EQ(Order(q), (std::vector<std::string>{"A", "B", "C"}));
    TRenderQueue::Render(nullptr, &q);
    EXPECT_EQ(sSceneEvents, (std::vector<std::string>{"draw A", "draw B", "draw C"}));

    b._RemoveFromRenderQueue();
    EXPECT_EQ(Order(q), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(a.pNext, &c);
    EXPECT_EQ(c.pPrev, &a);
    // Removal unlinks the object but leaves its queue assignment in place.
    EXPECT_EQ(b.pRenderQueue, &q);

    TRenderQueue single = MakeQueue("Single");
    TSceneObject only("only");
    only.SetRenderQueue(&single);
    // The object is already linked by SetRenderQueue; linking again must not add it twice.
    only.__LinkToQueue();
    EXPECT_EQ(Order(single), (std::vector<std::string>{"only"}));
    EXPECT_EQ(single.lObject.pFirst, &only);
    EXPECT_EQ(single.lObject.pLast, &only);
    only._RemoveFromRenderQueue();
    EXPECT_EQ(single.lObject.pFirst, nullptr);
    EXPECT_EQ(single.lObject.pLast, nullptr);
}

TEST_F(RenderSceneTest, ObjectsOnHiddenNodesJoinTheirQueueWhenShown)
{
    TRenderQueue q = MakeQueue("Opaque");
    TNode* node = MakeNode("n");
    node->SetVisible(0, 1);
    TSceneObject o("O");
    node->AddObject(&o);
    // The hidden node keeps the object out of the list, but the assignment is remembered for when
    // the node is shown.
    o.SetRenderQueue(&q);
    EXPECT_EQ(q.lObject.pFirst, nullptr);
    node->SetVisible(1, 1);
    EXPECT_EQ(Order(q), (std::vector<std::string>{"O"}));
    node->SetVisible(0, 1);
    EXPECT_EQ(q.lObject.pFirst, nullptr);
    // The object is a local, so it leaves the node before going out of scope.
    node->DeleteObject(&o);
}

TEST_F(RenderSceneTest, SortedQueueDrawsTheFirst2048AcceptedNearestFirst)
{
    TRenderQueue q = MakeQueue("Sorted", kRenderQueueSorted);
    std::vector<TSceneObject*> objects;
    // Distances 3000, 2999, ... 1 in list order: only the first 2048 in the list are drawn (keys 3000..953).
    for (int i = 0; i < 3000; ++i)
    {
        objects.push_back(new TSceneObject(std::to_string(3000 - i).c_str(), float(3000 - i)));
        objects.back()->SetRenderQueue(&q);
    }
    // Called directly with a filter that accepts everything, since Render would drop objects this
    // far out along X.
    TRenderQueue::_DrawObjects(&q, nullptr, &AcceptAll, nullptr);
    ASSERT_EQ(sSceneEvents.size(), 2048u);
    // The cut comes before the sort: list index 2047 holds 3000 - 2047 = 953, while the nearer 952
    // to 1 are left out.
    EXPECT_EQ(sSceneEvents.front(), "draw 953");
    EXPECT_EQ(sSceneEvents.back(), "draw 3000");
    // Skips the five characters of "draw " to compare the distances as numbers; as text, "1000"
    // would sort before "953".
    for (size_t i = 1; i < sSceneEvents.size(); ++i)
        EXPECT_LT(std::stoi(sSceneEvents[i - 1].substr(5)), std::stoi(sSceneEvents[i].substr(5)));
    for (TSceneObject* o : objects)
        delete o;
}

TEST_F(RenderSceneTest, FeatherBlendIsDrawnTwiceWithItsDefines)
{
    TRenderQueue q = MakeQueue("Feather blend", kRenderQueueDefine | kRenderQueueNotify);
    // Only a name is given; the shader receives it with the value 1.
    q.define = TName("DQueue");
    TSceneObject a("A");
    a.SetRenderQueue(&q);
    TSceneListener listener;
    gRenderSceneManager->AddMethod(&listener);
    TSceneShader shader;
    // The value 2 tells the shader's own define apart from those the queue adds with 1.
    shader.SetDefine(TName("DKept"), TName("2"));
    TRenderQueue::Render(&shader, &q);
    EXPECT_EQ(sSceneEvents, (std::vector<std::string>{
                                "begin Feather blend", "draw A [DKept=2,DQueue=1]", "end Feather blend",
                                "begin Feather blend", "draw A [DAlphaBlend=1,DFeatherBlend=1,DKept=2,DQueue=1]",
                                "end Feather blend"}));
    // The queue's defines are gone again; the shader's own stays.
    EXPECT_EQ(DefineList(&shader), "DKept=2");
    // The key is a separate string, each define closed by a bar, and must return to its earlier
    // state too.
    EXPECT_EQ(shader.GetDefinesKey(), TName("DKept=2|"));
}

TEST_F(RenderSceneTest, SceneDrawsItsFlaggedQueuesInOrder)
{
    TRenderQueue first = MakeQueue("First"), skipped = MakeQueue("Overlay", 0), last = MakeQueue("Last");
    TSceneObject a("A"), b("B"), c("C");
    // Objects are assigned in a different order from the scene's array, so drawing C before A
    // shows that the array decides.
    a.SetRenderQueue(&last);
    b.SetRenderQueue(&skipped);
    c.SetRenderQueue(&first);
    TRenderScene scene{};
    scene.queueCount = 3;
    scene.aRenderQueue[0] = &first;
    scene.aRenderQueue[1] = &skipped;
    scene.aRenderQueue[2] = &last;
    gRenderSceneManager->RenderScene(nullptr, &scene);
    EXPECT_EQ(sSceneEvents, (std::vector<std::string>{"draw C", "draw A"}));

    sSceneEvents.clear();
    TRenderQueue* overlay = TRenderScene::FindRenderQueue(&scene, TName("Overlay"));
    ASSERT_EQ(overlay, &skipped);
    // The lookup and a direct Render both work on a queue without the in-scene flag; only
    // RenderScene passes over it.
    TRenderQueue::Render(nullptr, overlay);
    EXPECT_EQ(sSceneEvents, (std::vector<std::string>{"draw B"}));
    EXPECT_EQ(TRenderScene::FindRenderQueue(&scene, TName("Missing")), nullptr);
}

TEST_F(RenderSceneTest, FrustumFilterSkipsObjectsOutsideTheView)
{
    TRenderQueue q = MakeQueue("Opaque");
    // At x = 50 the second box spans 49.9 to 50.1, outside the view, while the first stays around
    // the axis.
    TSceneObject inside("in"), outside("out", 50.0f);
    inside.SetRenderQueue(&q);
    outside.SetRenderQueue(&q);
    TRenderQueue::Render(nullptr, &q);
    EXPECT_EQ(sSceneEvents, (std::vector<std::string>{"draw in"}));
}

}  // namespace
