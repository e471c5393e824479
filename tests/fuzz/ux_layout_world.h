#pragma once
// The world of the UX layout fuzz target and of its seeds: the transition styles' array (the UX
// manager's), the check-box control manager's array, and two textures. Stored records are relinked by the cluster loader's rules (Relink, the inverse of
// TCluster::SaveObjects) and installed in the arrays as a load leaves them.
#include <cstring>

#include "core/cluster/cluster.h"
#include "core/system/templates/marray.h"
#include "directx/render/dxtexture.h"
#include "ux/ux.checkbox.h"

class TUXLayoutWorld : public TClusterManager
{
public:
    static TUXLayoutWorld& Get()
    {
        static TUXLayoutWorld* world = nullptr;
        if (!world)
        {
            world = new TUXLayoutWorld();
            for (int i = 0; i < 2; ++i)
            {
                world->textures[i] = gDxTextureManager->textures.Add();
                world->textures[i]->width = world->textures[i]->height = 16 << i;
            }
            gCluster->BuildTypeTable();
            gCluster->RefreshTypeTable();
        }
        return *world;
    }

    // The stored words of count records of the class become addresses among the styles and check
    // boxes given and the two textures; false when a word names nothing (the loader refuses such data).
    bool Relink(TClassInfo* info, char* records, int count, char* styleRecords, int styleCount, char* boxRecords,
                int boxCount)
    {
        const uint32_t size = uint32_t(info->recordSize);
        const uint32_t* prototype = static_cast<const uint32_t*>(info->GetPrototype());
        const uint32_t textureSize = uint32_t(sizeof(TDxTexture));
        for (int k = 0; k < count; ++k)
        {
            char* record = records + uint32_t(k) * size;
            for (int w = 0; prototype && w < info->GetWordCount(); ++w)
                reinterpret_cast<uint32_t*>(record)[w] = prototype[w];
            for (int m = 0; m < info->GetMemberCount(); ++m)
            {
                const TClusterMember& member = info->GetMember(m);
                uint32_t* word = reinterpret_cast<uint32_t*>(record + member.offset);
                for (uint32_t j = 0; j < member.count; ++j)
                {
                    const uint32_t v = word[j];
                    uintptr_t address = 0;
                    if (v == kClusterNull || member.target == UX::kClassGameSound)
                        address = 0;  // null, or a class without an array: null
                    else if (member.target == UX::kClassTransitionStyle)
                    {
                        if (v >= uint32_t(styleCount) * 1060u || v % 1060u)
                            return false;
                        address = reinterpret_cast<uintptr_t>(styleRecords + v);
                    }
                    else if (member.target == UX::kClassTexture)
                    {
                        if (v >= 2 * textureSize || v % textureSize)
                            return false;
                        address = reinterpret_cast<uintptr_t>(textures[v / textureSize]);
                    }
                    else
                    {
                        const uint32_t target = v >> 24, offset = (v & 0xFFFFFF) << 2;
                        if (target == UX::kClassCheckBox && offset < uint32_t(boxCount) * sizeof(UX::TCheckBox))
                            address = reinterpret_cast<uintptr_t>(boxRecords + offset);
                        else if (target == UX::kClassTransitionStyle && offset < uint32_t(styleCount) * 1060u)
                            address = reinterpret_cast<uintptr_t>(styleRecords + offset);
                        else if (target == UX::kClassTexture && offset < 2 * textureSize)
                            address = reinterpret_cast<uintptr_t>(textures[offset / textureSize]) + offset % textureSize;
                        else
                            return false;
                    }
                    word[j] = uint32_t(address);
                }
            }
        }
        return true;
    }

    // The records become the arrays' contents as a load leaves them (null and 0 empty them).
    void Install(void* styleRecords, int styleCount, void* boxRecords, int boxCount)
    {
        for (int i = 0; i < gCluster->items.count; ++i)
        {
            TClusterManagerItem& item = gCluster->items[i];
            if (item.info->classId == UX::kClassTransitionStyle)
                item.SetArray(styleRecords, styleCount);
            else if (item.info->classId == UX::kClassCheckBox)
                item.SetArray(boxRecords, boxCount);
        }
        gCluster->RefreshTypeTable();
    }

    TTexture* textures[2] = {};
};
