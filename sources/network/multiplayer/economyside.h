#pragma once
// The session's way to the farm economy: the trade system's items, carrying and storages as its
// messages deliver them (items the server created, a player's carrying, storages' changes), and the
// farm's doors.

#include "network/multiplayer/farmmethods.h"

class TEconomyMessageSide : public TMultiPlayerEconomyMethods
{
public:
    TSyncObject* GetTradeSystem() override;
    void CreateItem(TName itemClass, const TMatrix& world, int value, int itemId) override;
    int PlaceItem(int itemId, const TMatrix& world) override;
    // The slot's player is set with each operation.
    int Carry(int playerId, int operation, int itemId, int flag) override;
    void CarryRelease(int playerId) override;
    // Storage i is the one whose network index is 0xFFFF0000 | i; its sub-storages its children.
    int GetStorageCount() override;
    int GetSubStorageCount(int storage) override;
    void StorageRemove(int storage, int subStorage, int units) override;
    void StorageAdd(int storage, int subStorage, int units, TName item) override;
    int GetDoorCount() override;
    void RequestDoorOpen(int door) override;
    void RequestDoorClose(int door) override;
};

// The economy's side of the session the program installs.
TEconomyMessageSide& __GetEconomyMessageSide();
