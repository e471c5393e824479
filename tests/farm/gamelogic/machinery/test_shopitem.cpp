// Machine shop items: the stored record, its defaults and copies, what a vehicle takes of it, and
// records from saves or messages with an option count that no record can hold.
#include <cstring>

#include "machine_fixture.h"

// Copies a default-constructed item into raw bytes and reads it back by offset, so the test pins
// the layout as well as the values. Moving a field fails here even if its default stays the same.
TEST(ShopItem, DefaultsAreTheConstructedRecord)
{
    TMachineShopItem item;
    uint8_t bytes[kShopItemSize];
    memcpy(bytes, &item, sizeof(bytes));
    // Copying four bytes out avoids reading the byte array through a pointer of another type,
    // which C++ does not allow.
    auto i32 = [&](int at) {
        int32_t v;
        memcpy(&v, bytes + at, 4);
        return v;
    };
    auto f32 = [&](int at) {
        float v;
        memcpy(&v, bytes + at, 4);
        return v;
    };
    EXPECT_EQ(i32(24), 10);
    EXPECT_EQ(f32(44), 20.0f);
    EXPECT_EQ(f32(48), 15.0f);
    EXPECT_EQ(f32(52), 15.0f);
    EXPECT_EQ(f32(60), 100.0f);
    EXPECT_EQ(f32(64), 100.0f);
    EXPECT_EQ(f32(68), 1.5f);
    EXPECT_EQ(i32(76), 0);
    EXPECT_EQ(i32(372), 1);
    // Together with the offsets checked above, this list covers every four-byte word from 0 to 391
    // outside the option block.
    for (int at : {0, 4, 8, 12, 16, 20, 28, 32, 36, 40, 56, 72, 368, 376, 380, 384, 388})
        EXPECT_EQ(i32(at), 0) << "offset " << at;
    // The option block is 288 bytes, 36 for each of the eight options. ASSERT stops at the first
    // byte that is not zero instead of reporting up to 288 failures.
    for (int at = 80; at < 368; ++at)
        ASSERT_EQ(bytes[at], 0) << "option byte " << at;
    EXPECT_TRUE(item.IsVehicle()) << "an empty category is a vehicle";
    item.category = TName("locaExtension");
    EXPECT_FALSE(item.IsVehicle());
}

TEST(ShopItem, ACopyTakesAllEightOptions)
{
    TMachineShopItem item;
    // The count says one option while all eight are filled, so a copy that stopped at optionCount
    // would fail the comparison below.
    item.optionCount = 1;
    for (int i = 0; i < kShopItemOptions; ++i)
    {
        item.options[i].name.SetValue(100 + i);
        item.options[i].price = float(i);
        // Each option gets its own bit pattern, for example 0x08101820 for the last one, so
        // swapped or repeated options show up.
        item.options[i].colors[2] = 0x01020304u * uint32_t(i + 1);
    }
    item.unnamed388 = 7;
    TMachineShopItem copy;
    copy = item;
    EXPECT_EQ(memcmp(&copy, &item, kShopItemSize), 0);
    EXPECT_EQ(copy.options[7].name.GetValue(), 107);
}

TEST(ShopItem, AnOptionCountOutsideZeroToEightIsRefused)
{
    TLogCapture log;
    // The values just below and just above the valid range, and one far beyond it.
    for (int count : {-1, 9, 1000})
    {
        TMachineShopItem stored;
        stored.optionCount = count;
        // A marker: if Take copied anything before checking the count, the price of item would
        // become 5 instead of staying 0.
        stored.price = 5.0f;
        TMachineShopItem item;
        // Take returns 1 for a refusal and 0 for success. The text passed in becomes the prefix of
        // the logged error.
        EXPECT_EQ(item.Take(&stored, kShopItemSize, "TMachinerySystem::OnLoadGame"), 1) << count;
        EXPECT_EQ(item.price, 0.0f) << "the refused record changes nothing";
    }
    EXPECT_EQ(log.Count("TMachinerySystem::OnLoadGame(): error: invalid machine shop item option count 9"), 1);
    TMachineShopItem stored;
    // Eight is the largest count still accepted, since it fills the option block exactly.
    stored.optionCount = 8;
    stored.unnamed376 = 2.5f;
    TMachineShopItem item;
    EXPECT_EQ(item.Take(&stored, kShopItemSize, "ServerBuyMachine"), 0);
    EXPECT_EQ(item.unnamed376, 2.5f) << "every field of the read record replaces the default";
    // The same valid record is refused when its stated size is one byte short.
    EXPECT_EQ(item.Take(&stored, kShopItemSize - 1, "ServerBuyMachine"), 1);
}

class ShopItemVehicle : public MachineTest
{
};

TEST_F(ShopItemVehicle, ADefaultItemGivesTheDefaultSpeedsAndPower)
{
    TGameVehicle* v = Vehicle(0, 0);
    // Starts away from the default, so the 100 expected below must come from the item.
    v->Power = 5.0f;
    v->SetShopItem(TMachineShopItem());
    EXPECT_FLOAT_EQ(v->MaxSpeedRoad, 30.0f);
    EXPECT_FLOAT_EQ(v->MaxSpeedField, 16.5f);
    EXPECT_FLOAT_EQ(v->MaxSpeedReverse, 15.0f);
    EXPECT_FLOAT_EQ(v->Power, 100.0f);
}

TEST_F(ShopItemVehicle, OptionsApplyInOrder)
{
    TGameVehicle* v = Vehicle(0, 0);
    TMachineAction* frontLoader = NewAction("FrontLoader");
    TMachineAction* beacon = NewAction("Beacon");
    TMachineAction* spare = NewAction("Spare");
    v->aMachineAction.count = 3;
    v->aMachineAction[0] = frontLoader;
    v->aMachineAction[1] = beacon;
    v->aMachineAction[2] = spare;
    // A grey that neither colour option produces; 0.5 is exact in a float, so the unchanged check
    // can compare for equality.
    v->VehicleColor[0] = TColor(0.5f, 0.5f, 0.5f, 1);

    TMachineShopItem item;
    EXPECT_EQ(item.optionCount, 0);
    v->SetShopItem(item);
    EXPECT_EQ(v->VehicleColor[0].r, 0.5f) << "no options: the machine keeps its colours";

    item.optionCount = 4;
    // Colours are packed with red in the lowest byte and alpha in the highest: 0x8000FF00 gives
    // red 0, green 255, blue 0 and alpha 128, and 0x11223344 gives red 0x44 and alpha 0x11.
    item.options[0] = {TName("Red"), kShopOptionColor, {0xFF0000FFu, 0, 0, 0}, TName(), 0, 1};
    item.options[1] = {TName("Green"), kShopOptionColor, {0x8000FF00u, 0x11223344u, 0, 0xFFFFFFFFu}, TName(), 0, 1};
    item.options[2] = {TName("Loader"), kShopOptionUpgrade, {}, TName("FrontLoader"), 500, 1};
    item.options[3] = {TName("Light"), kShopOptionUpgrade, {}, TName("Beacon"), 50, 0};
    // No option names this action, so its return to off can only come from the reset. The reset
    // must run before the options, or it would wipe out the requests they make on the other two
    // actions.
    spare->State = sOn;
    v->SetShopItem(item);
    EXPECT_EQ(v->VehicleColor[0].r, 0.0f) << "of two selected colours the later wins";
    EXPECT_EQ(v->VehicleColor[0].g, 1.0f);
    EXPECT_NEAR(v->VehicleColor[0].a, 128.0f / 255.0f, 1e-6);
    EXPECT_NEAR(v->VehicleColor[1].r, 0x44 / 255.0f, 1e-6);
    EXPECT_NEAR(v->VehicleColor[1].a, 0x11 / 255.0f, 1e-6);
    EXPECT_EQ(v->AppearanceFrames, 5);
    EXPECT_TRUE(frontLoader->flags & kActionOptionEnabled);
    EXPECT_EQ(frontLoader->State, sWaitingForOn) << "switched on";
    EXPECT_EQ(frontLoader->waitkey, 2) << "as a request of mode 2";
    EXPECT_FALSE(beacon->flags & kActionOptionEnabled);
    EXPECT_EQ(beacon->State, sWaitingForOff) << "an unselected upgrade switches its action off";
    EXPECT_EQ(spare->State, sOff) << "every shop item resets the actions first";
}

TEST_F(ShopItemVehicle, HydraulicsStrengthGoesToEveryConnector)
{
    TGameVehicle* v = Vehicle(0, 0);
    v->aVehicleConnector.count = 2;
    v->aVehicleConnector[0] = NewConnector(v);
    v->aVehicleConnector[1] = NewConnector(v);
    // Only the first connector gets a strength of its own, to show that an item whose strength is
    // 0 does not overwrite it.
    v->aVehicleConnector[0]->SetHydraulicsStrength(2.0f);
    TMachineShopItem item;
    v->SetShopItem(item);
    EXPECT_EQ(v->aVehicleConnector[0]->hydraulicsStrength, 2.0f) << "0 keeps the connectors' own";
    item.hydraulicsStrength = 3.5f;
    v->SetShopItem(item);
    EXPECT_EQ(v->aVehicleConnector[0]->hydraulicsStrength, 3.5f);
    EXPECT_EQ(v->aVehicleConnector[1]->hydraulicsStrength, 3.5f);
    // An implement gives it to its first attachment's hydraulics.
    TGameVehicleExtension* e = Implement(0, -5);
    e->aExtensionAttachment.Add(NewAttachment(e));
    e->SetShopItem(item);
    EXPECT_EQ(e->aExtensionAttachment[0]->hydraulicsStrength, 3.5f);
}

TEST_F(ShopItemVehicle, TheLevelsItemsAreFoundByName)
{
    for (const char* name : {"Tractor", "Plough", "Tractor"})
    {
        TMachineShopItem item;
        item.name = TName(name);
        // The price records the position in the list, read before Add raises the count: 0 and 2
        // for the two tractors, 1 for the plough. The price found thus tells which duplicate was
        // returned.
        item.price = float(g->aMachineShopItem.count);
        memcpy(g->aMachineShopItem.Add(), &item, sizeof(item));
    }
    ASSERT_NE(FindShopItem(TName("Tractor")), nullptr);
    EXPECT_EQ(FindShopItem(TName("Tractor"))->price, 0.0f) << "the first one";
    EXPECT_EQ(FindShopItem(TName("Plough"))->price, 1.0f);
    // A name that is not in the list gives null, so callers must check the result before using it.
    EXPECT_EQ(FindShopItem(TName("Harvester")), nullptr);
}
