// Placed buildings: the placeable object class, taking a building's prop, the saved buildings with the
// objects nested in them, and the console command that starts a placement.
#include "farm/gamelogic/placeables/placeables.h"

#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "engine/render/prop.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
// Takes building props from the placement world, saves and loads the placed buildings with the
// gardens, storages and maintenance objects in their node trees, and gathers the level's
// categories and names. TPlaceableObjectSystem writes a count and then one chunk per building;
// TPlacedObject fills each chunk with prop name, world matrix and nested objects. Loading reads
// the same order and obtains the prop through Assign before the nested objects can be read into
// it. Save and load must therefore change together. A console command starts a placement by name.
const TName kPlaceableClassName("TPlaceableObject");
const TName kGardenClassName("TGarden");
const TName kStorageClassName("TTradeStorage");
const TName kMaintenanceClassName("TMaintenanceObject");
const TName kPlacedMarker("TPlacedObject");

// The garden crops of the level: a bed saves its crop as an index into them.
TGardenCrop* const* GardenCrops(int* count)
{
    *count = gGameLogicManager ? gGameLogicManager->aGardenCrop.GetCount() : 0;
    // The pointer is null whenever the count is 0, so the pair has to be used together.
    return *count ? reinterpret_cast<TGardenCrop* const*>(gGameLogicManager->aGardenCrop.GetData()) : nullptr;
}

// Whatever is neither a storage nor a maintenance object is cast to a garden. This holds because
// SaveClass lets only the three classes of Nestable through; a new nestable class needs its own
// branch here and in LoadObject.
int SaveObject(TNodeObject* object, TGameSaveContext* context)
{
    const TName name = object->GetClassName();
    if (name == kStorageClassName)
        return static_cast<TTradeStorage*>(object)->OnSaveGame(context);
    if (name == kMaintenanceClassName)
        return static_cast<TMaintenanceObject*>(object)->OnSaveGame(context);
    int count = 0;
    TGardenCrop* const* crops = GardenCrops(&count);
    return static_cast<TGarden*>(object)->OnSaveGame(context, crops, count);
}

int LoadObject(TNodeObject* object, TGameSaveContext* context)
{
    const TName name = object->GetClassName();
    if (name == kStorageClassName)
        return static_cast<TTradeStorage*>(object)->OnLoadGame(context);
    if (name == kMaintenanceClassName)
        return static_cast<TMaintenanceObject*>(object)->OnLoadGame(context);
    // A garden gets the crop list again because its saved crop index has meaning only against that
    // list. A changed order of crops would make old indices point to other crops.
    int count = 0;
    TGardenCrop* const* crops = GardenCrops(&count);
    return static_cast<TGarden*>(object)->OnLoadGame(context, crops, count);
}

// What is left of the innermost open chunk (of the stream outside chunks).
int64_t BytesLeft(TGameSaveContext* context)
{
    TStream* stream = context->GetStream();
    const int64_t position = stream->GetPosition();
    if (context->depth > 0)
    {
        const TGameSaveChunk& chunk = context->chunks[context->depth - 1];
        // A chunk with start 100 and size 50, read up to position 120, has 30 bytes left. The
        // 64-bit sum keeps a large stored size from overflowing.
        return int64_t(chunk.start) + int64_t(chunk.size) - position;
    }
    return int64_t(stream->GetSize()) - position;
}

bool Nestable(TName className)
{
    return className == kGardenClassName || className == kStorageClassName || className == kMaintenanceClassName;
}

// The first placeable object in the node tree, depth first.
TPlaceableObject* FindPlaceable(TNode* node)
{
    if (!node)
        return nullptr;
    // An object on the node itself wins over those below it, and earlier children win over later
    // ones.
    if (TNodeObject* object = node->FindObject(kPlaceableClassName))
        return static_cast<TPlaceableObject*>(object);
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (TPlaceableObject* found = FindPlaceable(node->GetChild(i)))
            return found;
    return nullptr;
}

struct TPlaceableClass
{
    // Registers the class during static initialisation. Constructing a TPlaceableObject reads
    // kPlaceableClassName, so that name has to be defined above this object.
    TPlaceableClass()
    {
        TClassInfo* info =
            __DefineGameRecordClass<kClassPlaceableObject, TPlaceableObject>(TPrototypeHolder<TPlaceableObject>::Get());
        info->AddMember(kClusterMemberReference, 4, 18, 1, "TNodeObject::pNode");
    }
} sPlaceableClass;
}  // namespace

TPlaceableObject::TPlaceableObject()
    : basePrice(0.0f), flags(0), PropName(), category(), listed(0), footprint(), box(), authored()
{
    className = kPlaceableClassName;
    // Both corners lie at the origin, so the box starts with no extent.
    box.Set(TVector(0, 0, 0, 1), TVector(0, 0, 0, 1));
}

// ---------------------------------------------------------------------------
// TPlacedObject

int TPlacedObject::Assign(TName propname, const TMatrix& matrix)
{
    const char* name = propname.GetString();
    // From here on the prop is on loan: each failing path below has to give it back before
    // returning.
    TProp* prop = TPlacementWorld::TakeProp(propname);
    if (!prop)
    {
        LogError("TPlacedObject::Assign", "%s: unable to allocate prop", name);
        return 1;
    }
    // A prop without a node skips this and then fails the search below, since FindPlaceable
    // returns null for a null node.
    if (prop->pNode)
        prop->pNode->SetWorldMatrix(matrix, TName());
    TPlaceableObject* object = FindPlaceable(prop->pNode);
    if (!object)
    {
        LogError("TPlacedObject::Assign", "%s: unable to find placable object on prop", name);
        TPlacementWorld::GiveBackProp(prop);
        return 1;
    }
    // The name saved later comes from the placeable object, not from the prop. Were the two to
    // differ, a load would ask for another prop than the one placed here.
    if (object->PropName != propname)
    {
        LogError("TPlacedObject::Assign", "%s: placeable object is different than requested (object '%s')", name,
                 object->GetName().GetString());
        TPlacementWorld::GiveBackProp(prop);
        return 1;
    }
    // A building's copy without its own footprint takes the size of the pool's box.
    if (object->footprint[0] == 0.0f && object->footprint[2] == 0.0f && prop->pPropDataPool)
    {
        // Only width and depth decide whether the footprint counts as unset, but all three values
        // are then replaced, the height included.
        const TVector size = prop->pPropDataPool->box.GetSize();
        object->footprint[0] = size.x;
        object->footprint[1] = size.y;
        object->footprint[2] = size.z;
    }
    // The members are set only after every check has passed, so a failed Assign leaves them as
    // they were. A prop already held is overwritten, not given back; call Release first when
    // reusing the object.
    pProp = prop;
    pPlaceableObject = object;
    return 0;
}

void TPlacedObject::Release()
{
    if (pProp)
        TPlacementWorld::GiveBackProp(pProp);
    // Clearing both pointers makes a second Release do nothing, and keeps the object found on the
    // returned prop from being used.
    pProp = nullptr;
    pPlaceableObject = nullptr;
}

int TPlacedObject::OnSaveGame(TGameSaveContext* context)
{
    // Both pointers must be set before saving; the load path keeps to this by appending only
    // buildings that have a prop. The name goes out as its number, which OnLoadGame turns back
    // with TName::FromValue.
    if (context->WriteInt(pPlaceableObject->PropName.GetValue()))
    {
        LogError("TPlacedObject::OnSaveGame", "save context write error (pPlaceableObject->PropName)");
        return 1;
    }
    TNode* node = pProp->pNode;
    // A prop without a node still writes a matrix, because the reader expects one after each name.
    if (context->WriteMatrix(node ? node->GetWorldMatrix() : TMatrix::cIdentity))
    {
        LogError("TPlacedObject::OnSaveGame", "save context write error (mtx)");
        return 1;
    }
    // The objects inside do not change the result.
    SaveClass(context, node, kGardenClassName);
    // The order garden, storage, maintenance is part of the save format; OnLoadGame asks for the
    // classes in the same order.
    SaveClass(context, node, kStorageClassName);
    SaveClass(context, node, kMaintenanceClassName);
    return 0;
}

int TPlacedObject::OnLoadGame(TGameSaveContext* context)
{
    int32_t propname = 0;
    TMatrix matrix;
    if (context->ReadInt(&propname))
    {
        LogError("TPlacedObject::OnLoadGame", "load context read error (propname)");
        return 1;
    }
    if (context->ReadMatrix(&matrix))
    {
        LogError("TPlacedObject::OnLoadGame", "load context read error (mtx)");
        return 1;
    }
    // One NaN or infinity would pass straight into the node's world matrix, so the matrix is
    // tested before any prop is taken.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(matrix.m[r][c]))
            {
                LogError("TPlacedObject::OnLoadGame", "non-finite matrix refused");
                return 1;
            }
    if (Assign(TName::FromValue(propname), matrix))
        return 1;
    TNode* node = pProp->pNode;
    // The results are ignored, as in saving: a building keeps its place even when the contents of
    // a nested object fail to load.
    LoadClass(context, node, kGardenClassName);
    LoadClass(context, node, kStorageClassName);
    LoadClass(context, node, kMaintenanceClassName);
    return 0;
}

// ---------------------------------------------------------------------------
// Nested objects

int SaveClass(TGameSaveContext* context, TNode* node, TName className)
{
    // A null node or a class outside Nestable counts as success with nothing written.
    if (!node || !Nestable(className))
        return 0;
    // Writes the node's own object first and then goes down into the children in index order,
    // which fixes the order of the chunks. The lambda captures nothing, so the object travels
    // through the void pointer and is cast back inside.
    if (TNodeObject* object = node->FindObject(className))
        if (context->_RecurseSave(className, object, [](void* o, TGameSaveContext* c) {
                return SaveObject(static_cast<TNodeObject*>(o), c);
            }))
        {
            LogError("SaveClass", "recursive save context write error (obj)");
            return 1;
        }
    // The first failure in a subtree stops the whole walk.
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (SaveClass(context, node->GetChild(i), className))
            return 1;
    return 0;
}

int LoadClass(TGameSaveContext* context, TNode* node, TName className)
{
    if (!node || !Nestable(className))
        return 0;
    // Must visit nodes in the same order as SaveClass. The walk records no node name or index, so
    // saved objects are matched to nodes only by class and order; a prop whose tree has changed
    // can receive them on other nodes.
    if (TNodeObject* object = node->FindObject(className))
        if (context->_RecurseLoad(className, object, [](void* o, TGameSaveContext* c) {
                return LoadObject(static_cast<TNodeObject*>(o), c);
            }))
        {
            LogError("LoadClass", "recursive load context read error (obj)");
            return 1;
        }
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (LoadClass(context, node->GetChild(i), className))
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// The system's list and its chunk

TPlaceableObjectSystem gPlaceableObjectSystem;

TPlaceableObjectSystem::TPlaceableObjectSystem() {}

TPlaceableObjectSystem::~TPlaceableObjectSystem()
{
    // Only the lists are emptied here. Props of placed buildings go back through the system's own
    // Clear().
    aPlacedObject.Clear();
    categories.Clear();
    names.Clear();
}

void TPlaceableObjectSystem::_Append(const TPlacedObject& placed)
{
    // The list grows to twice its capacity and one more.
    if (aPlacedObject.count >= aPlacedObject.capacity)
        aPlacedObject.Reserve(aPlacedObject.capacity * 2 + 1);
    aPlacedObject.Add(placed);
}

int TPlaceableObjectSystem::OnSaveGame(TGameSaveContext* context)
{
    // The count comes first so that OnLoadGame knows how many chunks to expect.
    if (context->WriteInt(aPlacedObject.count))
    {
        LogError("TPlaceableObjectSystem::OnSaveGame", "save context write error (n)");
        return 1;
    }
    for (int a = 0; a < aPlacedObject.count; ++a)
        if (context->_RecurseSave(kPlacedMarker, &aPlacedObject[a], [](void* o, TGameSaveContext* c) {
                return static_cast<TPlacedObject*>(o)->OnSaveGame(c);
            }))
        {
            LogError("TPlaceableObjectSystem::OnSaveGame", "recursive save context write error (&aPlacedObject[a])");
            return 1;
        }
    return 0;
}

int TPlaceableObjectSystem::OnLoadGame(TGameSaveContext* context)
{
    int32_t n = 0;
    if (context->ReadInt(&n))
    {
        LogError("TPlaceableObjectSystem::OnLoadGame", "load context read error (n)");
        return 1;
    }
    // Each building takes at least a chunk header and its name and matrix.
    const int64_t left = BytesLeft(context);
    // The 76 bytes are 8 for the header, 4 for the name and 64 for a matrix of sixteen floats, so
    // ten buildings need at least 760. Multiplying in 64 bits keeps a huge count from wrapping
    // round to a small one that would pass.
    if (n < 0 || int64_t(n) * 76 > left)
    {
        LogError("TPlaceableObjectSystem::OnLoadGame", "count %d does not fit the %lld bytes left", n,
                 static_cast<long long>(left));
        return 1;
    }
    for (int a = 0; a < n; ++a)
    {
        // The building's chunk must end inside what is left.
        TStream* stream = context->GetStream();
        const int32_t at = stream->GetPosition();
        int32_t header[2] = {0, 0};
        const int read = stream->Read(header, 8);
        // The header is only looked at in advance; seeking back lets _RecurseLoad read the chunk
        // from its beginning.
        stream->Seek(at, kSeekStart);
        // The second header word is taken as the size of everything after the first word, itself
        // included, hence the minimum of 4 and the 4 added. A size of 72 needs 76 bytes left,
        // which matches the smallest building above.
        if (read != 8 || header[1] < 4 || int64_t(header[1]) + 4 > BytesLeft(context))
        {
            LogError("TPlaceableObjectSystem::OnLoadGame", "chunk %d of %d does not fit the bytes left", a, n);
            return 1;
        }
        TPlacedObject po;
        if (context->_RecurseLoad(kPlacedMarker, &po, [](void* o, TGameSaveContext* c) {
                return static_cast<TPlacedObject*>(o)->OnLoadGame(c);
            }))
        {
            LogError("TPlaceableObjectSystem::OnLoadGame", "recursive load context read error (po)");
            // Gives back a prop that Assign may already have taken. Buildings appended in earlier
            // rounds stay in the list.
            po.Release();
            return 1;
        }
        // A building whose prop could not be had is skipped.
        if (po.pProp)
            _Append(po);
    }
    return 0;
}

void TPlaceableObjectSystem::Clear()
{
    // An unfinished placement is ended before the placed props go back.
    CancelPlacement();
    for (TPlacedObject& placed : aPlacedObject)
        placed.Release();
    // Setting the count alone keeps the allocated capacity for the next buildings.
    aPlacedObject.count = 0;
}

int TPlaceableObjectSystem::GetObjectCount() const
{
    // Without a game logic manager the count is 0, which keeps loops over the objects from
    // reaching GetObject.
    return gGameLogicManager ? gGameLogicManager->aPlaceableObject.GetCount() : 0;
}

TPlaceableObject* TPlaceableObjectSystem::GetObject(int index) const
{
    // The index must lie between 0 and GetObjectCount() - 1; the manager is used here without a
    // test.
    return reinterpret_cast<TPlaceableObject*>(gGameLogicManager->aPlaceableObject[index]);
}

TPlaceableObject* TPlaceableObjectSystem::FindTemplate(TName name) const
{
    for (int i = 0; i < GetObjectCount(); ++i)
    {
        TPlaceableObject* object = GetObject(i);
        // A template is recognised by its hidden node, so visible buildings with the same node
        // name are passed over. The first match wins.
        if (object->pNode && !object->pNode->IsVisible() && object->pNode->GetName() == name)
            return object;
    }
    return nullptr;
}

void TPlaceableObjectSystem::OnClusterLoad()
{
    // Both lists are rebuilt from nothing and keep the order of first appearance: objects of
    // categories A, B, A give A, B. The buildings window numbers its category buttons by this
    // order.
    categories.count = 0;
    names.count = 0;
    for (int i = 0; i < GetObjectCount(); ++i)
    {
        const TPlaceableObject* object = GetObject(i);
        bool known = false;
        for (const TName& c : categories)
            known = known || c == object->category;
        if (!known)
            categories.Add(object->category);
        known = false;
        const TName name = object->GetName();
        for (const TName& n : names)
            known = known || n == name;
        if (!known)
            names.Add(name);
    }
}

// ---------------------------------------------------------------------------
// Console command

ONDA_COMMAND_CLASS(placeableobject_create)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    if (completeCount != 1)
        return;
    for (const TName& name : gPlaceableObjectSystem.names)
        if (strstr(name.GetString(), word ? word : ""))
        {
            // The candidate repeats the prefix and ends in a space, ready to stand as the whole
            // input line; the description is the bare name.
            __AddCompletion(candidates, "%s%s ", prefix, name.GetString());
            __AddCompletion(descriptions, "%s", name.GetString());
        }
}
ONDA_COMMAND_END(placeableobject_create, "create placeable object", "Create new placeable object.", 0)

int TCommandplaceableobject_create::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag)
        return 0;
    // The parameter check has to come before GetText(0) reads the first one. Execute returns 0 on
    // every path, so its result does not tell whether a placement began.
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 0;
    gPlaceableObjectSystem.StartPlacement(TName(instruction->GetText(0)));
    return 0;
}
