// The registered cluster classes: class id, name, record size in bytes and the number of
// leading virtual-table words copied from the prototype (id -1: metadata only, no place in the
// type table). The class id is the number stored in the block table of cluster data, so this
// table is part of the data format.
#pragma once

#include <cstdint>

// Holds a compile-time table of record classes and looks entries up by name or by id. Both kinds
// of lookup are linear scans that produce an index, and the pointer forms turn that index into an
// entry address or null. TClusterClass searches by name during compilation and checks the record's
// size and leading words against the entry it finds, so a mismatch stops the build. The data is
// constant, so lookups need no setup and can run before any static initialiser.
struct TClusterClassEntry
{
    // Signed, so that -1 can mark an entry without an id; four entries share that value, which
    // makes it useless as a search key.
    int16_t id;
    // The exact, case-sensitive search key, including any "UX::" prefix; "TLabel" does not find
    // "UX::TLabel".
    const char* name;
    // Must equal sizeof of the record type, which TClusterClass asserts. It needs 32 bits:
    // TDynamicTerrain alone takes 811948 bytes.
    int32_t size;
    // With 0, TClusterClass passes on a null prototype; with any other count it aborts if the
    // prototype is null. A count of 3, as for TGameVehicle, covers the words at offsets 0, 4 and
    // 8.
    int16_t words;
};

// Initialisers are positional, so they follow the member order id, name, size, words. Ids have
// gaps, so an id is not an index: "TNode" has id 18 but index 2. The searches do not depend on the
// order of the entries, but they return the first match, so a repeated name or id would hide the
// later entry. When a record's layout changes, its size here must change with it, or the class's
// registration no longer compiles.
inline constexpr TClusterClassEntry kClusterClasses[] = {
    {16, "TNodeObject", 12, 1},
    {17, "TNodeLink", 4, 0},
    {18, "TNode", 224, 0},
    {19, "TUserData", 16, 0},
    {20, "TResourceLink", 8, 0},
    {21, "TResource", 68, 0},
    {23, "TInputAction", 28, 0},
    {24, "TInputActionGroup", 2056, 0},
    {25, "TInputCursor", 132, 0},
    {26, "TInputObject", 48, 0},
    {27, "TController", 24, 1},
    {29, "TPropData", 236, 1},
    {30, "TPropDataPool", 4200, 0},
    {31, "TPropProxy", 8, 0},
    {32, "TProp", 108, 1},
    {33, "TShaderParameter", 24, 1},
    {34, "TDxShaderProgramData", 48, 0},
    {35, "TShader", 964, 1},
    {36, "TTexture", 1660, 1},
    {37, "TTextureAnimation", 100, 1},
    {38, "TTextureFont", 100, 1},
    {39, "TMaterial", 164, 1},
    {40, "TMeshSurface", 24, 0},
    {41, "TMeshDataInstancing", 196, 1},
    {42, "TMeshData", 980, 1},
    {43, "TMesh", 372, 1},
    {44, "TImposterData", 380, 0},
    {45, "TImposter", 168, 1},
    {46, "TViewport", 100, 1},
    {47, "TViewportSet", 40, 0},
    {48, "TCamera", 308, 1},
    {49, "TLightSet", 32, 0},
    {50, "TLight", 268, 1},
    {51, "TSkeletonData", 8232, 1},
    {52, "TSkeletonMeshData", 320, 0},
    {53, "TSkeleton", 2896, 1},
    {54, "TSkeletonPose", 4144, 1},
    {55, "TAnimationData", 516, 1},
    {56, "TAnimation", 172, 0},
    {57, "TRenderObject", 28, 0},
    {58, "TRenderQueue", 20, 0},
    {59, "TRenderScene", 108, 0},
    {64, "TCollisionMeshData", 96, 1},
    {65, "TCollisionMesh", 60, 1},
    {66, "TTriggerGeometry", 92, 1},
    {67, "TTriggerGeometryLink", 4, 0},
    {68, "TTriggerActor", 40, 1},
    {69, "TSoundGroup", 128, 1},
    {70, "TSoundDataLibrary", 68, 1},
    {71, "TSoundData", 88, 1},
    {72, "TSoundParameter", 8, 1},
    {73, "TSound", 156, 1},
    {75, "TSoundGeometry", 16, 1},
    {76, "TSoundReverb", 28, 1},
    {77, "TEnvironment", 84, 1},
    {78, "TDynamicsMaterial", 64, 1},
    {79, "TDynamicsGeometry", 424, 1},
    {80, "TDynamicsBody", 540, 1},
    {81, "TDynamicsPropProxy", 2204, 1},
    {82, "TDynamicsJoint", 796, 1},
    {83, "TAutomatState", 20, 0},
    {84, "TAutomat", 144, 0},
    {85, "TParticleEmitterData", 788, 1},
    {86, "TParticleEmitterAnimation", 6388, 1},
    {87, "TParticleEmitter", 156, 1},
    {88, "TParticleGlobalArea", 68, 1},
    {89, "TParticleSystem", 252, 1},
    {90, "TParticleNodeSystem", 164, 1},
    {91, "TDecalData", 1624, 0},
    {92, "TDecal", 16, 0},
    {93, "TTrackDecal", 596, 1},
    {94, "TStaticDecalPool", 84, 1},
    {97, "TAtmosphere", 9148, 1},
    {98, "TAtmosphereChange", 172, 0},
    {100, "TDamageActor", 140, 1},
    {101, "TGameMaterial", 52, 0},
    {104, "TEffectArea", 260, 1},
    {105, "TEffectSettings", 244, 0},
    {106, "TUIIcon", 260, 0},
    {108, "TUIIntro", 168, 0},
    {111, "TGameSound", 212, 1},
    {116, "TVehicle", 18924, 1},
    {117, "TLensFlare", 104, 1},
    {118, "TWeatherOcclusionBox", 28, 1},
    {119, "TMotionBlurObject", 124, 1},
    {121, "TUITextStyle", 52, 0},
    {122, "TVegetationArea", 128, 1},
    {123, "TVegetationCluster", 240, 2},
    {124, "TVegetationClusterProxy", 36, 1},
    {125, "TPropDataRender", 556, 0},
    {126, "TSkyElement", 152, 0},
    {127, "TSkyElementTemplate", 8, 0},
    {128, "TAtmosphereVertexPool", 108, 1},
    {129, "TGameSoundNode", 20, 1},
    {136, "TOrbitCamera", 536, 1},
    {137, "TGameVehicle", 3460, 3},
    {138, "TGameVehicleProxy", 32, 2},
    {139, "TGameVehicleExtension", 4064, 2},
    {140, "TGameVehicleExtensionProxy", 28, 2},
    {141, "TVehicle2Wheel", 64, 0},
    {142, "TVehicle2", 1664, 1},
    {143, "TFPPlayer", 216, 2},
    {144, "TGameVehicleSound", 92, 0},
    {145, "TGameForageAction", 120, 1},
    {146, "TCropCluster", 396, 2},
    {147, "TCropClusterProxy", 36, 1},
    {148, "TVehicleConnector", 2596, 1},
    {149, "TExtensionAttachment", 2656, 2},
    {150, "THook", 64, 1},
    {151, "THookHitch", 60, 1},
    {152, "TDynamicTerrain", 811948, 1},
    {153, "TDynamicTerrainCollision", 1168, 1},
    {154, "TDynamicTerrainTool", 168, 1},
    {155, "TMachineAction", 376, 1},
    {156, "TMachineActionTerrainScanner", 44, 1},
    {157, "UX::TSimpleStacker", 5460, 1},
    {158, "UX::TMachineButton", 1396, 1},
    {159, "UX::TMachineActions", 1396, 1},
    {160, "TTradeItemClass", 104, 0},
    {161, "TTradeItem", 168, 1},
    {162, "TTradeItemProxy", 16, 1},
    {163, "TTradeStorage", 2896, 1},
    {164, "TTradeStorageProxy", 16, 1},
    {165, "TTradeStoragePipe", 68, 1},
    {166, "TShowRoom", 5668, 1},
    {167, "TAnimalControl", 1080, 1},
    {168, "TAnimalArea", 92, 1},
    {169, "TTradeSettings", 132, 0},
    {170, "UX::TExtendedTrackBar", 1336, 1},
    {171, "TMachineShopItem", 392, 0},
    {172, "UX::TFilterMachineButton", 1356, 1},
    {173, "UX::TMachineFilters", 1460, 1},
    {174, "UX::TColorRadioButton", 1356, 1},
    {175, "UX::TMachineShopUpgrade", 1404, 1},
    {176, "UX::TShowRoomMachineLabel", 1328, 1},
    {177, "TGameDoors", 72, 1},
    {178, "UX::TStorageButton", 2096, 1},
    {179, "UX::TStorageInfo", 1336, 1},
    {180, "UX::TShowRoomRadioButton", 1368, 1},
    {181, "UX::TUpgradeCheckBox", 1336, 1},
    {182, "UX::TExtendedCheckBox", 1328, 1},
    {183, "UX::TExtendedSelector", 1328, 1},
    {184, "UX::TExtendedTextBox", 1328, 1},
    {185, "UX::TExtendedKeyInput", 1332, 1},
    {186, "UX::TVideo", 1400, 1},
    {187, "TAchievement", 1144, 0},
    {188, "TGameLand", 17532, 1},
    {189, "TInitialField", 32, 1},
    {190, "TForkLifterControl", 108, 2},
    {191, "TCreateMachinery", 404, 1},
    {193, "TGameSettings", 25416, 0},
    {194, "TDayTimeNode", 40, 0},
    {195, "UX::TMessageInfo", 1840, 1},
    {196, "UX::TPlayerInfo", 1472, 1},
    {197, "UX::TMessageDisplay", 1356, 1},
    {198, "TTutorialStage", 308, 1},
    {199, "TTutorial", 280, 0},
    {200, "UX::TUpgradeRoomCheckBox", 1340, 1},
    {201, "UX::TUpgradeRoomColorButton", 1356, 1},
    {202, "UX::TTabButtons", 1916, 1},
    {203, "UX::TAchievementButton", 1404, 1},
    {204, "TTradeItemCreate", 16, 1},
    {205, "TGarden", 84, 1},
    {206, "TGardenBed", 92, 1},
    {207, "TGardenCrop", 60, 1},
    {208, "TPlaceableObject", 168, 1},
    {209, "UX::TBuildingRadioButton", 1336, 1},
    {210, "UX::TBuildingItem", 1328, 1},
    {211, "TCircularMenuItemDesc", 184, 0},
    {212, "TCircularMenu", 132, 1},
    {213, "TMaintenanceObject", 80, 1},
    {214, "TTradeStorageWholesale", 144, 1},
    {215, "UX::TExtendedLabel", 1328, 1},
    {216, "UX::TDateControl", 1336, 1},
    {227, "UX::TLayer", 1600, 1},
    {228, "UX::TTransitionStyle", 1060, 0},
    {229, "UX::TImage", 36, 0},
    {230, "UX::TButton", 1328, 1},
    {231, "UX::TCheckBox", 1364, 1},
    {232, "UX::TComboBox", 4872, 1},
    {233, "UX::TForm", 1352, 1},
    {234, "UX::TGridView", 2028, 1},
    {235, "UX::TLabel", 1328, 1},
    {236, "UX::TPictureBox", 1320, 1},
    {237, "UX::TSelector", 4444, 1},
    {238, "UX::TSlider", 1384, 1},
    {239, "UX::TTextBox", 1688, 1},
    {240, "UX::TTrackBar", 1372, 1},
    {241, "UX::TVScroller", 1416, 1},
    {242, "UX::TRadioButton", 1368, 1},
    {243, "UX::TTab", 1364, 1},
    {244, "UX::TTabControl", 1620, 1},
    {245, "UX::TStacker", 10644, 1},
    {246, "UX::TPanel", 1344, 1},
    {249, "UX::TSimpleToolTip", 48, 1},
    {-1, "TForageSettings", 568, 0},
    {-1, "TGrassSettings", 576, 0},
    {-1, "TUIMain", 155856, 0},
    {-1, "UX::TControl", 1320, 1},
};

// Counts the entries with id -1 too, so it is the bound for indices and not the number of ids. It
// is an int to match the signed indices, where -1 means not found.
inline constexpr int kClusterClassCount = int(sizeof(kClusterClasses) / sizeof(kClusterClasses[0]));

// Written as a plain loop so that it can run in constant expressions, where strcmp is not
// guaranteed to be usable. Both arguments must be non-null and null-terminated.
constexpr bool __ClusterClassNameEquals(const char* a, const char* b)
{
    // Testing only a for its end is enough: if b ends first, its terminator differs from the
    // current character of a and the loop stops, so neither string is read past its end.
    while (*a && *a == *b)
        ++a, ++b;
    // Equal only if both strings stopped at their terminators. "TMesh" against "TMeshData" stops
    // with the terminator against 'D', so a prefix does not match.
    return *a == *b;
}

// The index of a class name in the table, or -1.
constexpr int FindClusterClassIndex(const char* name)
{
    // Compares whole names from index 0 upwards; "TNode" fails against "TNodeObject" and
    // "TNodeLink" and returns 2.
    for (int i = 0; i < kClusterClassCount; ++i)
        if (__ClusterClassNameEquals(kClusterClasses[i].name, name))
            return i;
    // TClusterClass asserts that the index is not negative, so registering a class under a name
    // absent from the table fails to compile.
    return -1;
}

// The table entry of a class name, or null.
constexpr const TClusterClassEntry* FindClusterClass(const char* name)
{
    // The argument's type picks the overload, here the search by name.
    const int index = FindClusterClassIndex(name);
    // Index 0 is a valid entry, hence the test for >= 0. The pointer refers to the static table,
    // so it stays valid and must not be freed.
    return index >= 0 ? &kClusterClasses[index] : nullptr;
}

// The table index of a class id (not -1), or -1.
constexpr int FindClusterClassIndex(int id)
{
    // Without the test for -1, a search for that id would return "TForageSettings", the first
    // entry that carries it. The stored id is widened to int before the comparison, so 65552 does
    // not wrap round to match 16.
    for (int i = 0; i < kClusterClassCount; ++i)
        if (kClusterClasses[i].id == id && id != -1)
            return i;
    // Reached for -1 and for ids in the gaps, such as 22.
    return -1;
}

// The table entry of a class id (not -1), or null.
constexpr const TClusterClassEntry* FindClusterClass(int id)
{
    const int index = FindClusterClassIndex(id);
    // An id read from data may have no entry, so callers must check for null before using the
    // result.
    return index >= 0 ? &kClusterClasses[index] : nullptr;
}
