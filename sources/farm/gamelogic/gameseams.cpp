/*
 * Supplies the default objects behind the game core's service interfaces and the table the core
 * calls them through. Each slot of gGameSeams starts on a static default object; a system replaces
 * that pointer to take over, and Reset puts the defaults back. Most defaults bodied here reach the
 * engine through its global managers and fall back to null, 0 or no action while a manager does
 * not exist. The remaining helpers track which objects are chained into a slot and limit repeated
 * log lines.
 */
#include "farm/gamelogic/gameseams.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "farm/gamelogic/coreservices.h"

#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/render/device.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "engine/system/resource.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
// The device manager's part of the crash path, once one exists.
class TEngineDeviceSeam : public TDeviceSeam
{
public:
    void ReleaseCursor() override
    {
        if (!gDeviceManager)
            return;
        gDeviceManager->SetCursorClip(0);
        gDeviceManager->SetCursorVisible(1);
    }
    void SystemCrash() override
    {
        if (gDeviceManager)
            gDeviceManager->__SystemCrash();
    }
};

TPerformanceMonitorSeam sMonitor;
TMultiPlayerSeam sMultiPlayer;
TStoreSeam sStore;
TEngineDeviceSeam sDevice;
TDynamicsSeam sDynamics;
TMachinerySeam sMachinery;
TFieldsSeam sFields;
TEconomySeam sEconomy;
TMenusSeam sMenus;
TRenderFeaturesSeam sRender;
TInputSeam sInput;
TGameFlowSeam sFlow;
TClockSeam sClock;
TCoreProgressSeam sProgress;
TLogWindowSeam sLogWindow;
}  // namespace

// The initialiser is positional, so its order must match the member order of TGameSeams.
constexpr TGameSeams kDefaultSeams = {&sMonitor, &sMultiPlayer, &sStore,    &sDevice, &sDynamics,
                                      &sMachinery, &sFields,   &sEconomy,  &sMenus,  &sRender,
                                      &sInput,   &sFlow,       &sClock,    &sProgress, &sLogWindow};

// Constant-initialised: valid for every static initialiser.
constinit TGameSeams gGameSeams = kDefaultSeams;

namespace
{
TSaveGameSeam sSaveGame;
}
// This pointer stands outside TGameSeams, so Reset leaves it as it is.
constinit TSaveGameSeam* gSaveGameSeam = &sSaveGame;

void TGameSeams::Reset()
{
    *this = kDefaultSeams;
}

const char* TMenusSeam::GetMoneyText(int amount)
{
    // The buffer is shared by all calls: the next call overwrites the text an earlier one
    // returned.
    static char text[32];
    char digits[16];
    // Negating as unsigned keeps the lowest int valid, whose positive value does not fit an int.
    unsigned value = amount < 0 ? 0u - unsigned(amount) : unsigned(amount);
    int n = 0;
    do
    {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    int k = 0;
    if (amount < 0)
        text[k++] = '-';
    // The digits were stored lowest first, so they are read backwards; i counts the digits still
    // to come, and a comma follows when that is a multiple of three. -1234567 gives "-1,234,567".
    for (int i = n - 1; i >= 0; --i)
    {
        text[k++] = digits[i];
        if (i > 0 && i % 3 == 0)
            text[k++] = ',';
    }
    text[k] = 0;
    return text;
}

void TDeviceSeam::MarkResource(TResource* resource)
{
    if (resource)
        resource->Load();
}

int TDynamicsSeam::FindConnectionHelper(int n, void** body, void** joint)
{
    if (!gNodeManager || n < 0)
        return 0;
    char name[48];
    snprintf(name, sizeof(name), "ExtensionConnectionHelper%d", n);
    TNode* helper = gNodeManager->FindNode(TName(name));
    auto* prop = helper ? static_cast<TProp*>(helper->FindObject(TName("TProp"))) : nullptr;
    if (!prop)
        return 0;
    // Activation comes before the child lookup, so the prop stays activated even when a child is
    // missing and the result is 0; body and joint are then left unwritten.
    prop->Activate(1);
    TNode* bodyNode = helper->FindChild(TName("ConnectionDraggingBody"));
    TNode* jointNode = helper->FindChild(TName("ConSphericalJoint"));
    TNodeObject* b = bodyNode ? bodyNode->FindObject(TName("TDynamicsBody")) : nullptr;
    TNodeObject* j = jointNode ? jointNode->FindObject(TName("TDynamicsJoint")) : nullptr;
    if (!b || !j)
        return 0;
    *body = b;
    *joint = j;
    return 1;
}

void TInputSeam::AddFocus(TGameLogicManager* manager, int level)
{
    if (gInputManager)
        gInputManager->RegisterInputFocus(manager, level);
}

void* TInputSeam::FindAction(TName name)
{
    return gInputManager ? gInputManager->FindAction(name) : nullptr;
}

void* TInputSeam::CreateAction(TName name)
{
    return gInputManager ? gInputManager->CreateAction(name, 0) : nullptr;
}

void* TInputSeam::FindInput(TName name)
{
    return gInputManager ? gInputManager->FindInput(name) : nullptr;
}

bool __SeamInChain(void* slot, void* head, void* own, TSeamPrevious previous)
{
    // Every object ever chained into a slot, with the way to its previous link.
    static std::map<void*, std::vector<std::pair<void*, TSeamPrevious>>> links;
    // Keyed by the slot's address, so each slot has its own record of links.
    std::vector<std::pair<void*, TSeamPrevious>>& known = links[slot];
    auto find = [&](void* link) -> TSeamPrevious {
        for (const auto& [object, before] : known)
            if (object == link)
                return before;
        return nullptr;
    };
    // The walk ends at the first object that was never chained here (the slot's default).
    void* link = head;
    // With B installed over A over the default, asking for A starts at B, steps to A and answers
    // true. The step limit ends the walk should the links ever form a ring.
    for (int steps = 0; link && steps < 1024; ++steps)
    {
        if (link == own)
            return true;
        const TSeamPrevious before = find(link);
        if (!before)
            break;
        link = before(link);
    }
    // An object chained again after a reset is already recorded. Its entry stays valid because it
    // holds a function that reads the current previous link, not a stored copy.
    if (!find(own))
        known.emplace_back(own, previous);
    return false;
}

void __LogUnavailable(const char* owner, const char* what)
{
    static std::atomic<const char*> said[64];
    static std::atomic<int> count{0};
    const int n = count.load() < 64 ? count.load() : 64;
    // Compares addresses, not text, so the caller's string must stay alive.
    for (int i = 0; i < n; ++i)
        if (said[i].load() == what)
            return;
    // The count can pass 64, hence the clamp above; texts beyond the table are not remembered and
    // are logged at every call.
    const int slot = count.fetch_add(1);
    if (slot < 64)
        said[slot].store(what);
    LogError(owner, "%s is not part of this program", what);
}
