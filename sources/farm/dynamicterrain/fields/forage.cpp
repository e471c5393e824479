// The forage unit: the forage action's prototype and field table, the forage settings' field table,
// the unit's shaders, the node class names and the forage system.
#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"

namespace
{
// Builds the class infos of the forage action and the forage settings while the program's statics
// are constructed, so the getters below only hand out finished objects. The numbers given to
// AddMember are byte offsets into the stored records and have to agree with the layouts asserted
// in the header.
struct TForageClasses
{
    TForageClasses()
        : settings("TForageSettings", -1, kForageSettingsBytes, nullptr, 0)
    {
        action = __DefineGameRecordClass<kClassGameForageAction, TGameForageAction>(TGameForageAction::GetPrototype());
        action->AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        // Four consecutive references starting at byte 20 fill bytes 20 to 35, so pOutputClass
        // follows at 36.
        action->AddMember(kClusterMemberReference, 20, kClassTradeItemClass, 4, "aClass");
        action->AddMember(kClusterMemberReference, 36, kClassTradeItemClass, 1, "pOutputClass");
        action->AddMember(kClusterMemberReference, 60, kClassTradeStorage, 1, "pStorage");
        action->AddMember(kClusterMemberReference, 72, kClassExtensionAttachment, 1, "pAttachment");
        action->AddMember(kClusterMemberReference, 76, kClassMachineAction, 2, "aMachineAction");
        settings.AddMember(kClusterMemberReference, 8, 29, 1, "pPropData");
        // The render part starts at byte 12 of the settings, so its own first field is 12 here and
        // its mesh array, 12 bytes further in, is 24.
        settings.AddMember(kClusterMemberReference, 12, kClassNode, 1, "TPropDataRender::pRoot");
        settings.AddMember(kClusterMemberReference, 24, kClassMesh, 8, "TPropDataRender::aMesh");
    }
    TClassInfo* action;
    TClassInfo settings;
} sForageClasses;

// The comma expression runs the registration during static initialisation; the integer only gives
// the call a place to run.
int sNodeClassNames = (__RegisterNodeClassNames(), 0);

TForageSystem sForageSystem;
}  // namespace

TForageSystem* gForageSystem = &sForageSystem;

TClassInfo* __GetForageActionClass()
{
    return sForageClasses.action;
}

TClassInfo* __GetForageSettingsClass()
{
    return &sForageClasses.settings;
}

// With these defaults an action accepts no class and writes nothing into the ground, because
// groundValue has to be 0 or more for that.
TGameForageAction::TGameForageAction()
    : mode(kForageClearAway), classCount(0), aClass(), pOutputClass(nullptr), radius(1.0f), amountFactor(1.0f),
      scatter(0.0f), rakeOffset(1.0f), workStep(1.0f), pStorage(nullptr), grassMeasuring(0), groundValue(-1),
      pAttachment(nullptr), aMachineAction(), lastWork(), mownAmount(0.0f), groundWriting(0), listed(0),
      grassQuery(nullptr), word116(-1)
{
    className = TName();
}

TForageSystem::TForageSystem() : line{"Line", nullptr}, paintGrass{"ShaderMeshPaintGrass", nullptr}
{
    // Render object i draws cluster i for the whole run, so a reused cluster index needs no new
    // pairing.
    for (int32_t i = 0; i < kForageMaxClusters; ++i)
    {
        objects[i].index = i;
        objects[i].typeName = TName("TForageCluster");
    }
}

void TForageSystem::ClusterCreated(int32_t cluster)
{
    static const TName normal("Normal");
    // Without a "Normal" queue the cluster still exists and keeps its heaps, but it is not drawn.
    if (TRenderQueue* queue = __FindSceneQueue(normal))
        objects[cluster].SetRenderQueue(queue);
}

void TForageSystem::ClustersCleared()
{
    // clusterCount also covers the indices of removed clusters, whose objects may still sit in the
    // queue. It must therefore still hold its old value when this runs.
    for (int32_t i = 0; i < clusterCount; ++i)
    {
        objects[i]._RemoveFromRenderQueue();
        objects[i].pRenderQueue = nullptr;
    }
}

void TForageClusterObject::RenderWithShader(TShader* shader)
{
    gForageSystem->RenderCluster(index, shader, pRenderQueue);
}

const TBoundingBox& TForageClusterObject::GetBoundingBox()
{
    return gForageSystem->clusters[index].box;
}

// The heaps are drawn with the forage settings' prop.
void __DrawForageHeap(const TMatrix& world, const TVector& colour, TShader* shader, const TRenderQueue* queue)
{
    TForageSettings* settings =
        gGameLogicManager ? reinterpret_cast<TForageSettings*>(gGameLogicManager->forageSettings) : nullptr;
    // Without the game logic or its settings section the heap is skipped.
    if (settings)
        settings->render.RenderKey(world, shader, queue, colour);
}
