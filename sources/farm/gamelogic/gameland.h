#pragma once
// Land plots (class 188): the level's land divided into plots that the player owns, buys, sells and
// renames, with their prices, border posts and outlines; ownership gates worker fields, buildings,
// doors and ground work elsewhere through the ownership queries of TGameLandSystem. Also the
// initial fields (class 189), level objects the hired-worker system turns into fields.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/math/geometry.h"
#include "core/math/vector.h"
#include "engine/render/renderscene.h"
#include "ux/ux.text.h"

enum
{
    kGameLandClassId = 188,
    kInitialFieldClassId = 189,
    kGameLandOutlinePoints = 1024,

    kLandOwnedAtStart = 0x1,
    kLandSellable = 0x2,
    kLandOwned = 0x400,

    kLandRenamePrice = 1500,
};

// The outline record the level data attaches as user data to the first child of a plot's node: a
// point count in the first 16-byte record, then the points (x and z are read).
struct TLandOutlineData
{
    int32_t count;
    uint32_t reserved[3];
    TVector points[1];
};

class TGameLand : public TRenderObject
{
public:
    TGameLand();
    static TClassInfo* GetClassInfo();

    // Draws the border posts at the outline points (three times larger in the administration view).
    void RenderWithShader(TShader* shader) override;
    int Render() override;
    const TBoundingBox& GetBoundingBox() override;

    // Inside the polygon of the outline record of the node's first child (x and z).
    bool IsInside(const TVector& position) const;
    bool IsOwned() const { return (Flags & kLandOwned) != 0; }
    // The outline points in use (the stored count clamped to the record).
    int OutlineCount() const
    {
        return outlineCount < 0 ? 0 : outlineCount > int(kGameLandOutlinePoints) ? int(kGameLandOutlinePoints) : outlineCount;
    }
    bool CanBuy() const;
    bool CanSell() const;
    // 0 bought / sold; 1 refused (nothing changes).
    int Buy();
    int Sell();
    // 0 renamed for 1500; 1 refused: another plot has that name (compared without case), too
    // little money, or the payment failed (nothing changes).
    int Rename(const char16_t* name);

    // The border posts at the outline points, in the pass drawn with the shader.
    void _DrawPosts(TShader* shader);

public:
    UX::TLocalization Name;
    uint32_t Flags;
    float Price;
    float SellPrice;
    float Area;
    TVector ViewPoint;
    int32_t outlineCount;
    TVector aOutline[kGameLandOutlinePoints];
    uint8_t authored[1076];
};

ONDA_STORED_LAYOUT(TGameLand, 17532, Name, 28, Flags, 36, Price, 40, SellPrice, 44, Area, 48, ViewPoint, 52,
                   outlineCount, 68, aOutline, 72);

// An initial field (class 189): a node whose first child carries the outline, the field's name, and
// how far the field is worked at the start: the works 0 .. workCount - 1 done, the crop sown with the
// sow value (plant age) from work 2 on.
class TInitialField : public TNodeObject
{
public:
    TInitialField();
    static TClassInfo* GetClassInfo();

public:
    UX::TLocalization Name;
    TName crop;
    int32_t sowValue;
    int32_t workCount;
};

ONDA_STORED_LAYOUT(TInitialField, 32, Name, 12, crop, 20, sowValue, 24, workCount, 28);

class TGameLandSystem
{
public:
    int GetGameLandCount();
    TGameLand* GetGameLand(int index);
    // Inside an owned plot (plots in array order, the first hit wins).
    bool IsOnOwnedLand(const TVector& position);
    // A new game: owned now = owned at start.
    void ResetOwnership();
    void ClearOwnership();
    // Awards the level's achievement for owning every plot, once.
    void CheckAllLandsOwned();
    // The plot borders while the administration view is active.
    void DrawOutlines();
    // The owned texts of the plots' names freed (the level's records go away).
    void ReleaseLevel();
};

extern TGameLandSystem GameLandSystem;
