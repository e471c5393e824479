// Controls of a cluster load: the record check of their run-time fields and references, and the
// check of their tree links, run before anything else sees the load.

#include <cstring>
#include <functional>
#include <new>

#include "core/cluster/cluster.h"
#include "ux/ux.controlmanager.h"
#include "ux_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Lends three check boxes, built by hand, to the cluster's own check-box item. Build() constructs
// them, a test damages them, and Load() hands them over and sets off the checks. The tests then
// read the same storage again, so the load works on these records in place and not on copies.
class LoadTest : public UXTest
{
public:
    void SetUp() override
    {
        UXTest::SetUp();
        for (int i = 0; i < gCluster->items.count; ++i)
            if (gCluster->items[i].info->classId == kClassCheckBox)
                item = &gCluster->items[i];
        ASSERT_NE(item, nullptr);
        memset(static_cast<void*>(records), 0, sizeof(records));
    }
    void TearDown() override
    {
        // The array lies inside this fixture, so the item has to let go of it before the object is
        // destroyed.
        item->SetArray(nullptr, 0);
        gCluster->RefreshTypeTable();
        UXTest::TearDown();
    }
    // Three check boxes as a load leaves them: a parent with two children, relinked.
    void Build()
    {
        for (int i = 0; i < 3; ++i)
        {
            // Constructing over the old bytes gives each case new records. No destructor runs, so
            // damaged links from the case before are not followed.
            TCheckBox* box = new (&records[i]) TCheckBox();
            box->Name = TName(i == 0 ? "Parent" : "Child");
        }
        Box(0)->AddChild(Box(1));
        Box(0)->AddChild(Box(2));
    }
    // The storage is declared as bytes, so launder is needed to reach the object built there.
    // Valid only after Build().
    TCheckBox* Box(int i) { return std::launder(reinterpret_cast<TCheckBox*>(&records[i])); }
    // Hands the records to the cluster's check-box array and tells the listeners of the load.
    void Load()
    {
        item->SetArray(records, 3);
        gCluster->RefreshTypeTable();
        // Comes last, so that the listeners find the new array and type table in place.
        gCluster->NotifyLoad();
    }

    TClusterManagerItem* item = nullptr;
    // Rows lie exactly sizeof(TCheckBox) apart, which lets the block pass as an array of three
    // records.
    alignas(4) unsigned char records[3][sizeof(TCheckBox)];
};

TEST_F(LoadTest, RunTimeFieldsAreClearedAndReferencesChecked)
{
    Build();
    TCheckBox* box = Box(1);
    // Non-null but pointing at no object: the load has to drop it without reading through it.
    void* junk = reinterpret_cast<void*>(uintptr_t(0xDEADBEE0));
    box->ClickEvent.aList[0].count = 2;
    box->ClickEvent.aList[0].items[0].object = static_cast<TEventCallback::TObjectBase*>(junk);
    box->CheckEvent.aList[1].count = 5;
    box->text.literal = static_cast<TLocalization::TLiteral*>(junk);
    box->ToolTipText.literal = static_cast<TLocalization::TLiteral*>(junk);
    // A count over the limit is cut and not reset: 12 becomes 8 with an error, while the event
    // lists above are emptied.
    box->aAction.count = 12;
    box->State = 9;
    box->TargetState = -3;
    box->notifying = 1;
    // Comes back as 1: the flag is normalised, not cleared like notifying.
    box->checked = 7;
    box->pStyle = static_cast<TTransitionStyle*>(junk);
    box->apStyle[1] = static_cast<TTransitionStyle*>(junk);
    box->BackgroundImage.pTexture = static_cast<TTexture*>(junk);
    box->Layout._Image.pTexture = static_cast<TTexture*>(junk);
    box->pToolTip = static_cast<TToolTip*>(junk);
    TLogCapture log;
    Load();
    EXPECT_FALSE(box->ClickEvent.HasHandlers());
    EXPECT_FALSE(box->CheckEvent.HasHandlers());
    EXPECT_EQ(box->text.literal, nullptr);
    EXPECT_EQ(box->ToolTipText.literal, nullptr);
    EXPECT_EQ(box->aAction.count, 8);
    EXPECT_TRUE(log.Contains("UX::TControl::_CheckRecord(): error: 'Child': 12 named actions, at most 8 are kept"));
    EXPECT_EQ(box->State, kStateNormal);
    EXPECT_EQ(box->TargetState, kStateNone);
    EXPECT_EQ(box->notifying, 0);
    EXPECT_EQ(box->checked, 1);
    EXPECT_EQ(box->pStyle, nullptr);
    EXPECT_EQ(box->apStyle[1], nullptr);
    EXPECT_EQ(box->BackgroundImage.pTexture, nullptr);
    EXPECT_EQ(box->Layout._Image.pTexture, nullptr);
    EXPECT_EQ(box->pToolTip, nullptr);
    EXPECT_TRUE(log.Contains("'Child': pStyle names no record of its class"));
    // The tree was sound and stays.
    EXPECT_EQ(Box(0)->ChildCount, 2);
    EXPECT_EQ(box->pParent, Box(0));
    // The controls work: a click toggles, the event list takes handlers.
    TEventLog checks;
    box->CheckEvent.Add(&checks, &TEventLog::Record);
    box->ExecuteAction(box, TName("$OnClick"), 0);
    EXPECT_EQ(checks.Count(), 1);
    // The handler points at the local checks, and the box outlives this test body, so it is
    // removed here.
    box->CheckEvent.Clear();
}

TEST_F(LoadTest, BrokenTreeLinksAreDropped)
{
    struct TCase
    {
        const char* what;
        std::function<void(LoadTest*)> damage;
        const char* error;
    };
    const TCase cases[] = {
        {"a child names another parent", [](LoadTest* t) { t->Box(2)->pParent = t->Box(1); },
         "its child list does not match"},
        {"a wrong child count", [](LoadTest* t) { t->Box(0)->ChildCount = 3; }, "its child list does not match"},
        {"a link into the middle of a record",
         [](LoadTest* t) { t->Box(1)->pNext = reinterpret_cast<TControl*>(t->records[2] + 8); },
         "a tree link names no loaded control"},
        {"a parent that does not list its child",
         [](LoadTest* t) {
             // Removing first leaves the parent with a consistent list of one child; only the
             // child's own pParent then shows the damage.
             t->Box(0)->RemoveChild(t->Box(2));
             t->Box(2)->pParent = t->Box(0);
         },
         "its parent does not list it"},
        {"parents in a cycle",
         [](LoadTest* t) {
             // The first two list each other as their only child: consistent lists, parents going round.
             TControl* a = t->Box(0);
             TControl* b = t->Box(1);
             TControl* c = t->Box(2);
             a->lChild.pFirst = a->lChild.pLast = b;
             b->lChild.pFirst = b->lChild.pLast = a;
             a->ChildCount = b->ChildCount = 1;
             a->pParent = b;
             b->pParent = a;
             a->pNext = a->pPrev = b->pNext = b->pPrev = nullptr;
             // The third box was the last child of the first. Its links are cleared too, or they
             // would be a second fault beside the cycle.
             c->pParent = c->pNext = c->pPrev = nullptr;
         },
         "its parents form a cycle"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        Build();
        c.damage(this);
        TLogCapture log;
        Load();
        EXPECT_TRUE(log.Contains(c.error));
        EXPECT_TRUE(log.Contains("the tree links of the 3 loaded controls are dropped"));
        // One bad link costs the whole load its tree: boxes that the damage never touched lose
        // their links as well.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(Box(i)->pParent, nullptr);
            EXPECT_EQ(Box(i)->lChild.pFirst, nullptr);
            EXPECT_EQ(Box(i)->pNext, nullptr);
            EXPECT_EQ(Box(i)->ChildCount, 0);
        }
        // The next Build() writes over these records, so the cluster must not hold them by then.
        item->SetArray(nullptr, 0);
    }
}
}  // namespace
