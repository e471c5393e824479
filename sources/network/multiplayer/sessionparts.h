#pragma once
// What the session's message sources share: the classes of the objects a session synchronises, the
// session, and the fixed part of a received message.

#include <cstring>

#include "core/system/namemanager.h"
#include "network/multiplayer/multiplayer.h"
#include "network/networkmanager.h"

inline const TName kVehicleClass("TGameVehicle");
inline const TName kImplementClass("TGameVehicleExtension");
inline const TName kPlayerClass("TFPPlayer");

inline TMultiPlayerManager* Session()
{
    return gMultiPlayerManager;
}

// The fixed part of a received message (its length checked by the multiplayer manager).
template <class T>
T Received(const TNetworkMessage* message)
{
    T copy;
    std::memcpy(static_cast<void*>(&copy), message->data, sizeof(T));
    return copy;
}
