// Trade items and their classes: value, amounts and fill props, the drop chain, placement on real
// physics, deletion, and the item's chunk of saved games in both animal layouts.
#include "farm/gamelogic/economy/trade_fixture.h"
#include "farm/gamelogic/economy/trade_session.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
using TradeItemTest = TradeTest;

// Tests a trade item's own figures, its body and props, and its saved chunk, mostly by writing
// fields directly and then calling one method. Taking out nearly everything, hiding and deleting
// have a shared result: the item loses its id and the trade system lets go of it. The chunk tests
// save an item, change the item or the bytes, and load again, so that a load that does nothing
// cannot pass.
TEST_F(TradeItemTest, ValueFollowsQualityAndFill)
{
    TTradeItem* sack = Make("plantproduct.grain.corn");
    ASSERT_NE(sack, nullptr);
    struct
    {
        // A full sack of quality 1 is worth 100. Quality is held within 0 to 1 and moves the value
        // between half and whole, then the fill scales it: quality 0.5 gives 75, and 2 of 4 makes
        // that 37.5; quality -1 counts as 0, so 1 of 4 gives 50 / 4 = 12.5.
        float quality, capacity, amount, value;
    } cases[] = {
        {1.0f, 4.0f, 4.0f, 100.0f}, {0.5f, 4.0f, 4.0f, 75.0f}, {0.5f, 4.0f, 2.0f, 37.5f},
        {0.0f, 4.0f, 4.0f, 50.0f},  {2.0f, 4.0f, 4.0f, 100.0f}, {-1.0f, 4.0f, 1.0f, 12.5f},
        // Without a capacity the value is the quality's alone.
        {0.5f, 0.0f, 0.0f, 75.0f},
    };
    for (const auto& c : cases)
    {
        sack->quality = c.quality;
        sack->capacity = c.capacity;
        sack->amount = c.amount;
        EXPECT_FLOAT_EQ(sack->GetValue(), c.value) << c.quality << " " << c.capacity << " " << c.amount;
    }
    // The storage's factors: the shop pays half.
    sack->capacity = sack->amount = 4.0f;
    sack->quality = 1.0f;
    EXPECT_FLOAT_EQ(sack->GetPrice(Storage("Shop")), 50.0f);
    // The shown price does not take the shop's half, and without a storage no factor applies at
    // all.
    EXPECT_FLOAT_EQ(sack->GetShownPrice(Storage("Shop")), 100.0f);
    EXPECT_FLOAT_EQ(sack->GetPrice(nullptr), 100.0f);
}

TEST_F(TradeItemTest, AmountsStayWithinTheCapacity)
{
    TTradeItem* sack = Make("plantproduct.grain.corn");
    ASSERT_NE(sack, nullptr);
    sack->amount = 3.0f;
    // The return value is what went in, not what was offered: from 3, only 1 of the 5 fits below
    // 4.
    EXPECT_FLOAT_EQ(sack->AddAmount(5.0f), 1.0f);
    EXPECT_FLOAT_EQ(sack->amount, 4.0f);
    // A negative amount is not a way to take something out: it changes nothing and returns 0.
    EXPECT_FLOAT_EQ(sack->AddAmount(-2.0f), 0.0f);
    sack->SetAmount(-1.0f);
    EXPECT_EQ(sack->amount, 0.0f);
    sack->SetAmount(9.0f);
    EXPECT_EQ(sack->amount, 4.0f);
    EXPECT_FLOAT_EQ(sack->TakeAmount(1.5f), 1.5f);
    EXPECT_FLOAT_EQ(sack->amount, 2.5f);
}

TEST_F(TradeItemTest, TakingAllButCrumbsEmptiesHidesAndFlagsTheStorage)
{
    TTradeItem* bale = Make("plantproduct.bale.grass");
    ASSERT_NE(bale, nullptr);
    TTradeStorage* list = Storage("LoadBox");
    ASSERT_EQ(list->AddChecked(bale, 0), 0);
    TProp* prop = bale->GetProp();
    ASSERT_NE(prop, nullptr);
    // The id is kept now because the item loses it when it is hidden, and the lookup below needs
    // it.
    const int id = bale->id;
    // The flag is cleared after the bale was added, so that finding it set again can only come
    // from TakeAmount.
    list->flags &= ~kStorageChanged;
    // The caller gets just the 0.995 asked for, while the small rest is dropped and the amount
    // becomes exactly 0.
    EXPECT_FLOAT_EQ(bale->TakeAmount(0.995f), 0.995f);
    EXPECT_EQ(bale->amount, 0.0f);
    EXPECT_NE(list->flags & kStorageChanged, 0u);
    // Hidden: its prop let the copy go, the item left the ids and its storage.
    EXPECT_FALSE(prop->GetNode()->IsVisible());
    EXPECT_EQ(gTradeSystem.FindItem(id), nullptr);
    EXPECT_EQ(bale->pStorage, nullptr);
    EXPECT_EQ(list->aItem.count, 0);
}

TEST_F(TradeItemTest, FillPropsShowTheQuarter)
{
    TTradeItem* sack = Make("plantproduct.grain.corn");
    ASSERT_NE(sack, nullptr);
    // Gives one digit for each fill prop in order, with 1 for visible; a missing prop counts as 0.
    auto shown = [&]() {
        std::string out;
        for (TProp* p : sack->aShowProp)
            out += p && p->GetNode()->IsVisible() ? "1" : "0";
        return out;
    };
    struct
    {
        float capacity, amount;
        // The place of the 1 is the number of whole quarters: 2.5 of 4 is 2.5 quarters, so index
        // 2, and 0.9 of 4 stays at index 0. A capacity of 0 shows the first prop, and 9 of 4 stops
        // at the last.
        const char* props;
    } cases[] = {{4.0f, 4.0f, "00001"}, {4.0f, 2.5f, "00100"}, {4.0f, 0.9f, "10000"}, {0.0f, 3.0f, "10000"},
                 {4.0f, 9.0f, "00001"}};
    for (const auto& c : cases)
    {
        sack->capacity = c.capacity;
        sack->amount = c.amount;
        sack->UpdateFillProps();
        EXPECT_EQ(shown(), c.props) << c.capacity << " " << c.amount;
    }
}

TEST_F(TradeItemTest, TheOwningPropSetsTheAmountWhenShown)
{
    TTradeItem* sack = Make("plantproduct.grain.corn");
    ASSERT_NE(sack, nullptr);
    TProp* prop = sack->GetProp();
    // Prop values are 32-bit words, so the float's bits are copied unchanged instead of being
    // converted to an integer.
    auto value = [&](float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        prop->SetValue(kPropKeyAmount.GetValue(), bits);
    };
    sack->capacity = 5.5f;
    value(7.0f);
    sack->OnVisibilityChanged(1);
    // 7 comes down to 5 and not 5.5: the limit is the whole part of the capacity. A negative value
    // below ends at 0.
    EXPECT_EQ(sack->amount, 5.0f);
    value(-2.0f);
    sack->OnVisibilityChanged(1);
    EXPECT_EQ(sack->amount, 0.0f);
    value(2.0f);
    sack->OnVisibilityChanged(1);
    EXPECT_EQ(sack->amount, 2.0f);
}

TEST_F(TradeItemTest, DropChainsEndAtTheirLastClass)
{
    TTradeItemClass* a = Class("chain.a");
    ASSERT_NE(a, nullptr);
    // The argument chooses between two chains from the same class, and a class with no further
    // drop class returns itself.
    EXPECT_EQ(a->GetDropClass(0), Class("chain.c"));
    EXPECT_EQ(a->GetDropClass(1), Class("chain.big"));
    EXPECT_EQ(Class("chain.c")->GetDropClass(0), Class("chain.c"));
    // A loop in bad level data ends.
    Class("chain.c")->pDropClass = a;
    // The chain now leads from its end back to its start. The call has to return, but which class
    // of the loop it stops at is left open.
    TTradeItemClass* end = a->GetDropClass(0);
    EXPECT_TRUE(end == a || end == Class("chain.b") || end == Class("chain.c"));
    EXPECT_TRUE(Class("plantproduct.grain.corn")->IsA(Class("plantproduct")));
    EXPECT_FALSE(Class("plantproduct")->IsA(Class("plantproduct.grain.corn")));
}

TEST_F(TradeItemTest, PlacingMovesTheBodyOnThePhysics)
{
    TTradeItem* bale = Make("plantproduct.bale.grass", TVector(5, 2, 5, 1));
    ASSERT_NE(bale, nullptr);
    ASSERT_NE(bale->pBody, nullptr);
    EXPECT_NEAR(bale->pBody->pNode->GetWorldMatrix().m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(bale->pBody->pNode->GetWorldMatrix().m[3][1], 2.0f, 1e-4f);
    EXPECT_TRUE(bale->pBody->IsDynamic());
    // On a multiplayer client the body stays kinematic.
    {
        // The client session lasts until the closing brace, so the later Place calls run outside
        // it.
        TTradeSessionScope client(TTradeSessionScope::kClient);
        bale->Place(At(TVector(7, 2, 5, 1)));
        EXPECT_FALSE(bale->pBody->IsDynamic());
        EXPECT_NEAR(bale->pBody->pNode->GetWorldMatrix().m[3][0], 7.0f, 1e-4f);
    }
    // A matrix that is not a number leaves it where it is.
    TMatrix bad = At(TVector(1, 1, 1, 1));
    // One bad element is enough to refuse the whole matrix, so x stays at the 7 set by the
    // client's placement.
    bad.m[3][0] = std::numeric_limits<float>::quiet_NaN();
    bale->Place(bad);
    EXPECT_NEAR(bale->pBody->pNode->GetWorldMatrix().m[3][0], 7.0f, 1e-4f);
    // Falls onto the ground once simulated.
    bale->Place(At(TVector(7, 2, 5, 1)));
    // Sixty steps make one second. The bale can only fall because the Place before it, outside the
    // client session, made the body dynamic again.
    for (int i = 0; i < 60; ++i)
    {
        dynamics->ThreadUpdateManager(1.0f / 60);
        dynamics->UpdateManager(1.0f / 60);
    }
    EXPECT_LT(bale->pBody->pNode->GetWorldMatrix().m[3][1], 1.0f);
}

TEST_F(TradeItemTest, DeletedOrHiddenItemsLeaveThePendingListAndTheSlots)
{
    TTradeItem* a = Make("plantproduct.bale.grass");
    TTradeItem* b = Make("plantproduct.bale.grass");
    ASSERT_TRUE(a && b);
    gTradeSystem.AddPending(kPendingDropped, a);
    gTradeSystem.AddPending(kPendingDropped, b);
    gTradeSystem.GetSlot(0).carried = a;
    gTradeSystem.GetSlot(1).lookedAt = b;
    // One item is deleted and the other only hidden, and both have to leave the list, the slots
    // and the ids.
    a->Delete(1);
    b->SetShown(0);
    EXPECT_EQ(gTradeSystem.aPendingItem.count, 0);
    EXPECT_EQ(gTradeSystem.GetSlot(0).carried, nullptr);
    EXPECT_EQ(gTradeSystem.GetSlot(1).lookedAt, nullptr);
    EXPECT_EQ(a->id, -1);
    EXPECT_EQ(b->id, -1);
}

// The item's chunk: saved and read back whole, and an animal in both layouts.
class ItemChunkTest : public TradeTest
{
protected:
    std::vector<uint8_t> Save(TTradeItem* item) { return SaveChunk(item); }
    int Load(TTradeItem* item, std::vector<uint8_t> bytes, int version) { return LoadChunk(item, bytes, version); }
    // Hides the fixture's Chunk and fills in the item's marker, so that a test supplies the
    // payload only.
    static std::vector<uint8_t> Chunk(const std::vector<uint8_t>& payload)
    {
        return TradeTest::Chunk(TTradeItem::sSaveMarker, payload);
    }
};

TEST_F(ItemChunkTest, AnItemReadsBackWhatItWrote)
{
    TTradeItem* sack = Make("plantproduct.grain.corn", TVector(3, 1, 4, 1));
    ASSERT_NE(sack, nullptr);
    sack->amount = 2.5f;
    sack->quality = 0.7f;
    sack->ownedbyplayer = 1;
    sack->price = 80.0f;
    sack->TradeLogicParam = {3, 0.25f, 1.5f};
    const std::vector<uint8_t> bytes = Save(sack);
    // 8 bytes of header, four 4-byte fields, 12 for the trade logic values and 64 for the matrix:
    // 100 in all.
    EXPECT_EQ(bytes.size(), 8u + 4 * 4 + 12 + 64);
    sack->amount = 1.0f;
    sack->quality = 1.0f;
    sack->price = 0.0f;
    sack->Place(At(TVector(9, 1, 9, 1)));
    ASSERT_EQ(Load(sack, bytes, kGameSaveVersion), 0);
    EXPECT_EQ(sack->amount, 2.5f);
    EXPECT_EQ(sack->quality, 0.7f);
    EXPECT_EQ(sack->price, 80.0f);
    EXPECT_EQ(sack->TradeLogicParam.hourcounter, 3);
    EXPECT_EQ(sack->TradeLogicParam.produce, 1.5f);
    EXPECT_NEAR(sack->pBody->pNode->GetWorldMatrix().m[3][0], 3.0f, 1e-4f);
    // A loaded item stays where it was saved: its body comes back without being dynamic.
    EXPECT_FALSE(sack->pBody->IsDynamic());
    // A saved amount beyond the capacity is brought into it; one that is not a number is refused.
    std::vector<uint8_t> big = bytes;
    const float five = 5.0f, nan = std::numeric_limits<float>::quiet_NaN();
    // The amount is the first field after the 8-byte header, so offset 8 replaces it alone.
    memcpy(&big[8], &five, 4);
    ASSERT_EQ(Load(sack, big, kGameSaveVersion), 0);
    EXPECT_EQ(sack->amount, 4.0f);
    memcpy(&big[8], &nan, 4);
    TLogCapture log;
    EXPECT_NE(Load(sack, big, kGameSaveVersion), 0);
    EXPECT_TRUE(log.Contains("'amount' is not a number: refused"));
    // The refused load leaves the 4 from the load before it.
    EXPECT_EQ(sack->amount, 4.0f);
}

TEST_F(ItemChunkTest, AnimalsReadBothLayouts)
{
    TTradeItem* cow = Make("animal.domestic.big.cow.black");
    ASSERT_NE(cow, nullptr);
    TAnimalControl* animal = cow->pAnimalControl;
    ASSERT_NE(animal, nullptr);
    // Sets values that differ from those expected after a load, so each one checked must really
    // have been written by it.
    auto forget = [&] {
        animal->NewPos = TVector(0, 0, 0, 1);
        animal->currstate = kAnimalStateNone;
        animal->Attribute = 0xFFFF;
    };
    animal->NewPos = TVector(1, 2, 3, 1);
    animal->currstate = kAnimalStateLink;
    animal->Attribute = 0x40;
    // Version 14: NewPos and the state, the attribute word cleared.
    const std::vector<uint8_t> bytes = Save(cow);
    // An animal adds 16 bytes for NewPos and 4 for its state. The attribute word is not among
    // them, which is why the saved 0x40 comes back as 0.
    EXPECT_EQ(bytes.size(), 8u + 4 * 4 + 12 + 64 + 16 + 4);
    forget();
    ASSERT_EQ(Load(cow, bytes, 14), 0);
    EXPECT_EQ(animal->NewPos.z, 3.0f);
    EXPECT_EQ(animal->currstate, kAnimalStateLink);
    EXPECT_EQ(animal->Attribute, 0u);
    // Version 9: the older controller record, NewPos and the attribute word kept.
    std::vector<uint8_t> payload;
    for (float f : {1.0f, 0.9f})
        Put(&payload, f);
    Put(&payload, int32_t(1));
    Put(&payload, TTradeLogicParam{2, 0.5f, 0.0f});
    Put(&payload, 1000.0f);
    Put(&payload, At(TVector(4, 0, 4, 1)));
    Put(&payload, At(TVector(0, 0, 0, 1)));  // World
    for (int i = 0; i < 3; ++i)
        Put(&payload, int32_t(7));  // time, state, state
    Put(&payload, TVector(6, 0, 7, 1));  // NewPos
    // These zeros fill the rest of the older record, so that the attribute word is found at its
    // place at the very end.
    for (int i = 0; i < 7; ++i)
        Put(&payload, int32_t(0));
    payload.insert(payload.end(), 128, uint8_t(0));
    Put(&payload, int32_t(0x800));
    forget();
    // Version 9 must not take over the state words, written as 7 above, so a known state is set
    // here and has to survive the load.
    animal->currstate = kAnimalIdle;
    ASSERT_EQ(Load(cow, Chunk(payload), 9), 0);
    EXPECT_EQ(animal->NewPos.x, 6.0f);
    EXPECT_EQ(animal->NewPos.z, 7.0f);
    EXPECT_EQ(animal->Attribute, 0x800u);
    EXPECT_EQ(animal->currstate, kAnimalIdle);
    EXPECT_EQ(cow->quality, 0.9f);
    // Cut short: the read fails and says which field.
    TLogCapture log;
    // Two bytes less leave half of the last 4-byte field, so the error must name the attribute and
    // no earlier field.
    payload.resize(payload.size() - 2);
    EXPECT_NE(Load(cow, Chunk(payload), 9), 0);
    EXPECT_TRUE(log.Contains("load context read error (pAnimalControl->Attribute)"));
}
}  // namespace
