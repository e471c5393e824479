#include "gameui.h"

#include "farm/gamelogic/hud/chat.ux.h"
#include "farm/gamelogic/hud/machineaction.ux.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "farm/gamelogic/status/status.ux.h"
#include "ux/ux.controlmanager.h"

namespace
{
template <class T>
UX::TControl* Add(const char* className)
{
    auto* manager = static_cast<UX::TControlManagerTemplate<T>*>(UX::TControlManager::Find(TName(className)));
    return manager ? manager->controls.Add() : nullptr;
}

struct TGameKind
{
    const char* kind;
    const char* className;
    UX::TControl* (*create)(const char* className);
};

const TGameKind kGameKinds[] = {
    {"ux_simplestacker", "TSimpleStacker", &Add<UX::TSimpleStacker>},
    {"ux_storageinfo", "TStorageInfo", &Add<UX::TStorageInfo>},
    {"ux_storagebutton", "TStorageButton", &Add<UX::TStorageButton>},
    {"ux_machineactions", "TMachineActions", &Add<UX::TMachineActions>},
    {"ux_machinebutton", "TMachineButton", &Add<UX::TMachineButton>},
    {"ux_messagedisplay", "TMessageDisplay", &Add<UX::TMessageDisplay>},
    {"ux_messageinfo", "TMessageInfo", &Add<UX::TMessageInfo>},
    {"ux_playerinfo", "TPlayerInfo", &Add<UX::TPlayerInfo>},
};

const TGameKind* KindOf(const std::string& kind)
{
    for (const TGameKind& k : kGameKinds)
        if (kind == k.kind)
            return &k;
    return nullptr;
}
}  // namespace

const char* GameUIClassName(const std::string& kind)
{
    const TGameKind* k = KindOf(kind);
    return k ? k->className : nullptr;
}

UX::TControl* CreateGameUIControl(const std::string& kind)
{
    const TGameKind* k = KindOf(kind);
    return k ? k->create(k->className) : nullptr;
}
