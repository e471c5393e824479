// Automats and their states in cluster data: registered from the cluster class table, saved and
// loaded like the records of every other class.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "engine/system/automat.h"
#include "engine/system/prototypetable.h"
#include "engine/system/scriptservice.h"

namespace
{
// Has no parameters and returns 0; the number of runs is what tells the test which states were
// updated.
class TCountingScript : public TScriptFunction
{
public:
    TName GetName() override { return TName("counting"); }
    TName GetTypeName() override { return TName("function"); }
    TName GetReturnType() override { return TName("void"); }
    int IsThreadFunction() override { return 0; }
    int GetParameterCount() override { return 0; }
    TVariableValue* GetParameter(int) override { return nullptr; }
    int Run(TVariableValue*) override { return ++runs, 0; }
    int runs = 0;
};

// The records of a class in saved cluster data (null when it holds none).
uint8_t* FindBlock(uint8_t* data, int classId)
{
    // The number of blocks is at byte 12. From byte 20 there are 8 bytes for each block, its
    // record count and class id, and the records follow in the same order. With 2 blocks the first
    // record is at 20 + 16 = 36.
    uint32_t blocks;
    memcpy(&blocks, data + 12, 4);
    uint32_t pos = 20 + 8 * blocks;
    for (uint32_t i = 0; i < blocks; ++i)
    {
        uint32_t count, id;
        memcpy(&count, data + 20 + 8 * i, 4);
        memcpy(&id, data + 24 + 8 * i, 4);
        if (int(id) == classId)
            return data + pos;
        // Skips the records of another class. The size comes from the class info, so each class in
        // the data must be known to gCluster.
        pos += count * uint32_t(gCluster->GetClassInfo(int(id))->GetRecordSize());
    }
    return nullptr;
}
}  // namespace

TEST(Automat, ClassesComeFromTheClusterClassTable)
{
    gCluster->BuildTypeTable();
    for (int id : {int(kClassAutomatState), int(kClassAutomat)})
    {
        const TClusterClassEntry* entry = FindClusterClass(id);
        ASSERT_NE(entry, nullptr);
        TClassInfo* info = gCluster->GetClassInfo(id);
        ASSERT_NE(info, nullptr) << id;
        EXPECT_STREQ(info->GetName(), entry->name);
        EXPECT_EQ(info->GetRecordSize(), entry->size);
        EXPECT_EQ(info->GetWordCount(), entry->words);
        // One manager holds the arrays of both classes, states as well as automats.
        EXPECT_EQ(gCluster->GetArrayManager(id), gAutomatManager);
    }
}

TEST(Automat, AutomatsSurviveSaveAndLoadThroughClusterData)
{
    gCluster->BuildTypeTable();
    TAutomatManager* manager = gAutomatManager;
    manager->states.SetCount(3);
    manager->automats.SetCount(2);
    // The records are zeroed so that the links not set below are null; the checks of aState[2] and
    // of a[1]->running rely on it.
    for (int i = 0; i < 3; ++i)
        memset(static_cast<void*>(manager->states[i]), 0, sizeof(TAutomatState));
    for (int i = 0; i < 2; ++i)
        memset(static_cast<void*>(manager->automats[i]), 0, sizeof(TAutomat));
    TAutomat* a0 = manager->automats[0];
    TAutomat* a1 = manager->automats[1];
    manager->states[0]->pAutomat = a0;
    manager->states[1]->pAutomat = a0;
    manager->states[2]->pAutomat = a1;
    // A recognisable plain number, to see that ordinary fields pass through unchanged beside the
    // converted pointers.
    manager->states[2]->header = 0x5EED;
    a0->aState[0] = manager->states[0];
    a0->aState[1] = manager->states[1];
    a0->pActiveState = manager->states[1];
    a0->running = 1;
    a1->aState[0] = manager->states[2];
    a1->pActiveState = manager->states[2];

    TMemoryStream stream;
    TClusterManager* managers[] = {manager};
    gCluster->Save(&stream, managers, 1);
    // Words instead of bytes keep the data aligned for records used in place. The size is rounded
    // up: 101 bytes would take 26 words.
    std::vector<uint32_t> words((stream.GetSize() + 3) / 4);
    memcpy(words.data(), stream.GetPointer(0), size_t(stream.GetSize()));
    uint8_t* data = reinterpret_cast<uint8_t*>(words.data());
    // A stored reference to a script function: no array of them exists, so it loads as null.
    uint8_t* states = FindBlock(data, kClassAutomatState);
    ASSERT_NE(states, nullptr);
    const uint32_t firstFunction = 0;
    // Byte 16 of the first state is the reference that is checked as pScriptOnUpdate after
    // loading.
    memcpy(states + 16, &firstFunction, 4);

    // The loaded arrays point into this buffer, so words must stay alive and unmoved until
    // FreeArrays.
    gCluster->Load(data, uint32_t(stream.GetSize()), kClusterLoadKeep | kClusterLoadNoNotice);
    ASSERT_EQ(manager->states.GetCount(), 3);
    ASSERT_EQ(manager->automats.GetCount(), 2);
    // The records are fetched again, because the pointers from before the load do not refer to the
    // loaded ones.
    TAutomatState* s[3] = {manager->states[0], manager->states[1], manager->states[2]};
    TAutomat* a[2] = {manager->automats[0], manager->automats[1]};
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s[0]), states);  // a view into the data
    EXPECT_EQ(s[0]->pAutomat, a[0]);
    EXPECT_EQ(s[1]->pAutomat, a[0]);
    EXPECT_EQ(s[2]->pAutomat, a[1]);
    EXPECT_EQ(s[2]->header, 0x5EEDu);
    EXPECT_EQ(s[0]->pScriptOnUpdate, nullptr);
    EXPECT_EQ(a[0]->aState[0], s[0]);
    EXPECT_EQ(a[0]->aState[1], s[1]);
    EXPECT_EQ(a[0]->aState[2], nullptr);
    EXPECT_EQ(a[0]->pActiveState, s[1]);
    EXPECT_EQ(a[0]->running, 1);
    EXPECT_EQ(a[1]->aState[0], s[2]);
    EXPECT_EQ(a[1]->pActiveState, s[2]);
    EXPECT_EQ(a[1]->running, 0);

    // The loaded automats run: only the running one's active state.
    TCountingScript script;
    // Both states are active in their automats, but only a[0] is running. A count of 2 would mean
    // that the stopped one was updated too.
    s[1]->pScriptOnUpdate = &script;
    s[2]->pScriptOnUpdate = &script;
    manager->UpdateManager(0.05f);
    EXPECT_EQ(script.runs, 1);

    // The manager outlives the test, so it must let go of the records before words and script are
    // destroyed.
    gCluster->FreeArrays();
    EXPECT_EQ(manager->automats.GetCount(), 0);
}
