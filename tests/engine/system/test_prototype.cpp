// Class prototypes: the class table, prototype getters, and records whose leading
// virtual-table words and "__vfptr" members are rebuilt from prototypes on load.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cluster/clusterimage.h"
#include "engine/system/prototype.h"

namespace
{
// "TController": one virtual-table word.
class TTestController
{
public:
    ONDA_PROTOTYPE_GETTER(TTestController)
    virtual ~TTestController() {}
    // The result 27 is the class id of "TController" in the class table, so a call that returns it
    // shows that a loaded record runs this class's code.
    virtual int Kind() const { return 27; }
    // The prototype keeps this default of 5, while a loaded record keeps its own stored word. A
    // test record that stores 9 must therefore still read 9 after the virtual-table word is
    // replaced.
    int32_t value = 5;
    int32_t extra[4] = {};
};

// "TGameVehicle": three leading words, from three embedded parts.
class TTestPartA
{
public:
    virtual ~TTestPartA() {}
    virtual int Which() const = 0;
};
class TTestPartB
{
public:
    virtual ~TTestPartB() {}
    virtual int Which() const = 0;
};
class TTestNodePart
{
public:
    virtual ~TTestNodePart() {}
    virtual int NodeValue() const = 0;
    // With the virtual-table word these two fields make the part 12 bytes long. Placed at offset 8
    // of the vehicle it ends at 20, which is where fuel has to start.
    void* pNode = nullptr;
    int32_t className = 0;
};

class TTestVehicle
{
public:
    ONDA_PROTOTYPE_GETTER(TTestVehicle)
    struct TA : TLeadingPart<TTestVehicle, 0, TTestPartA>
    {
        // The result depends on the owner's fuel, so it is right only if the virtual call lands
        // here and GetOwner() also steps back from the part to the start of the record. Each part
        // adds a different number to tell the three apart.
        int Which() const override { return GetOwner()->fuel + 1; }
    };
    // The number in the template arguments is the part's byte offset in the vehicle and has to
    // agree with the member order below: 0 for a, 4 for b and 8 for node.
    struct TB : TLeadingPart<TTestVehicle, 4, TTestPartB>
    {
        int Which() const override { return GetOwner()->fuel + 2; }
    };
    struct TN : TLeadingPart<TTestVehicle, 8, TTestNodePart>
    {
        int NodeValue() const override { return GetOwner()->fuel + 3; }
    };
    TA a;
    TB b;
    TN node;
    int32_t fuel = 0;
    // The members before this one take 24 bytes: three virtual-table words, the two node fields
    // and fuel. The padding brings the record to 3460 bytes, the size the class table gives for
    // "TGameVehicle".
    uint8_t rest[3460 - 24] = {};
};
}  // namespace

// The specialization stands between two anonymous namespace blocks because it belongs to the
// namespace of the primary template. It also has to come before the first use of the class as a
// cluster class, or the primary template would be taken.
template <>
struct TRecordLeadingParts<TTestVehicle>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TTestVehicle, a), ONDA_LEADING_PART(TTestVehicle, b),
                                          ONDA_LEADING_PART(TTestVehicle, node)};
};

namespace
{
// "TGameVehicleProxy": two leading words, then plain data.
class TTestProxy
{
public:
    struct TA : TLeadingPart<TTestProxy, 0, TTestPartA>
    {
        int Which() const override { return 1; }
    };
    struct TB : TLeadingPart<TTestProxy, 4, TTestPartB>
    {
        int Which() const override { return 2; }
    };
    TA a;
    TB b;
    // The data begins at byte 8, so data[0] is the third word of the record. It shows whether a
    // load rewrites one word too many.
    uint32_t data[6] = {};
};
}  // namespace

template <>
struct TRecordLeadingParts<TTestProxy>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TTestProxy, a), ONDA_LEADING_PART(TTestProxy, b)};
};

namespace
{
// "TShaderParameter" objects embedded in "TShader" records ("__vfptr" members).
class TTestParameter
{
public:
    ONDA_PROTOTYPE_GETTER(TTestParameter)
    virtual ~TTestParameter() {}
    virtual int Slot() const { return 33; }
    // Five values after the virtual-table word give 24 bytes, the distance between the two
    // parameters of a shader. The fixture relies on it for the second "__vfptr" member.
    int32_t values[5] = {};
};

class TTestShader
{
public:
    virtual ~TTestShader() {}
    virtual int Kind() const { return 35; }
    int32_t id = 0;
    TTestParameter parameters[2];
    // Before the padding lie the virtual-table word, id and two parameters of 24 bytes, 4 + 4 + 48
    // = 56 bytes. The whole record is 964 bytes.
    uint8_t rest[964 - 56] = {};
};

// Static prototype form: constructed before the registration that uses it.
TTestShader gShaderPrototype;

// A prototype whose construction and destruction are observed.
int gProbeConstructions = 0;
// Used by a single test, which needs to see the state before the first GetPrototype() call. A use
// of this class elsewhere in the same process could break that test.
class TTestProbe
{
public:
    ONDA_PROTOTYPE_GETTER(TTestProbe)
    TTestProbe() { ++gProbeConstructions; }
    virtual ~TTestProbe()
    {
        // The death test matches its pattern against the child's standard error, so the message
        // has to go there and not to standard output.
        fprintf(stderr, "probe prototype destroyed\n");
        fflush(stderr);
    }
};

// Adds nothing to the base class; the fixture needs a manager whose arrays hold the records of the
// registered classes.
class TTestOwner : public TClusterManager
{
};

// The compile-time proofs, repeated here where a failure would show.
static_assert(TClusterClass<TTestController, "TController">::kEntry.id == 27);
// The three leading words sit at 0, 4 and 8. These offsets hold only with 4-byte pointers, so a
// build with wider ones stops here.
static_assert(ONDA_RECORD_OFFSET(TTestVehicle, node) == 8 && ONDA_RECORD_OFFSET(TTestVehicle, fuel) == 20);
static_assert(ONDA_RECORD_OFFSET(TTestShader, parameters) == 8 && sizeof(TTestParameter) == 24);

// A fresh root cluster with the four test classes registered from the class table.
class PrototypeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made first and deleted last, so the root cluster exists for as long as the class infos
        // and the owner do.
        root = New<TScopedRootCluster>();
        cluster = root->cluster;
        controllerInfo = New<TClusterClass<TTestController, "TController">>(TTestController::GetPrototype());
        vehicleInfo = New<TClusterClass<TTestVehicle, "TGameVehicle">>(TTestVehicle::GetPrototype());
        // This prototype is a member of the fixture instead of coming from a getter. It stays
        // valid for proxyInfo because TearDown() deletes the info before the fixture itself is
        // destroyed.
        proxyInfo = New<TClusterClass<TTestProxy, "TGameVehicleProxy">>(&proxyPrototype);
        parameterInfo = New<TClusterClass<TTestParameter, "TShaderParameter">>(TTestParameter::GetPrototype());
        shaderInfo = New<TClusterClass<TTestShader, "TShader">>(&gShaderPrototype);
        // Each entry marks one embedded virtual-table word and names class id 33, whose prototype
        // supplies the value. The first lies at byte 8 and the second 24 bytes further at 32,
        // which are words 2 and 8 of the record.
        shaderInfo->AddMember(kClusterMemberVfptr, ONDA_RECORD_OFFSET(TTestShader, parameters), 33, 1, "__vfptr");
        shaderInfo->AddMember(kClusterMemberVfptr, ONDA_RECORD_OFFSET(TTestShader, parameters) + 24, 33, 1, "__vfptr");
        owner = New<TTestOwner>();
        // The parameter class is registered but gets no array here, because its objects occur only
        // inside shader records.
        for (TClassInfo* info : {(TClassInfo*)controllerInfo, (TClassInfo*)vehicleInfo, (TClassInfo*)proxyInfo,
                                 (TClassInfo*)shaderInfo})
            owner->AddDynArray(info);
        cluster->BuildTypeTable();
    }
    void TearDown() override
    {
        cluster->FreeArrays();
        Delete(owner);
        Delete(controllerInfo);
        Delete(vehicleInfo);
        Delete(proxyInfo);
        Delete(parameterInfo);
        Delete(shaderInfo);
        Delete(root);
    }

    // Cluster data with one record of the class, given as 32-bit words.
    uint8_t* LoadOne(int classId, const std::vector<uint32_t>& words)
    {
        // The image is a member because the returned record lies inside its buffer. The next
        // LoadOne() call replaces the image, so a pointer from an earlier call must not be used
        // after it.
        image = ByteImage();
        image.Header(0, 1, 0).U32(1).U32(uint32_t(classId));
        for (uint32_t w : words)
            image.U32(w);
        image.U32(0);
        image.FixPayload();
        uint8_t* data = image.Aligned();
        cluster->Load(data, uint32_t(image.Size()), 0);
        // The record starts after the header and the two words written behind it, 28 bytes in. It
        // is read in place, so the caller sees the words as the load has changed them.
        return data + 28;
    }

    static uint32_t Word(const void* object, int index)
    {
        // Copying with memcpy reads a virtual-table word as a plain number without treating the
        // object as an array of integers. Index 1 reads bytes 4 to 7.
        uint32_t v;
        memcpy(&v, static_cast<const char*>(object) + 4 * index, 4);
        return v;
    }

    TScopedRootCluster* root = nullptr;
    TCluster* cluster = nullptr;
    TTestProxy proxyPrototype;
    TClassInfo* controllerInfo = nullptr;
    TClassInfo* vehicleInfo = nullptr;
    TClassInfo* proxyInfo = nullptr;
    TClassInfo* parameterInfo = nullptr;
    TClassInfo* shaderInfo = nullptr;
    TTestOwner* owner = nullptr;
    ByteImage image;
};
}  // namespace

TEST(PrototypeTable, RowsAreConsistent)
{
    EXPECT_EQ(kClusterClassCount, 199);
    int previous = 0, multiWord = 0;
    for (const TClusterClassEntry& entry : kClusterClasses)
    {
        SCOPED_TRACE(entry.name);
        // Rows with id -1 have no number of their own and may repeat, so they skip the order
        // check. The other ids must rise strictly, which also rules out duplicates.
        if (entry.id != -1)
        {
            EXPECT_GT(entry.id, previous);
            EXPECT_LT(entry.id, 1024);
            previous = entry.id;
        }
        EXPECT_EQ(entry.size % 4, 0);
        EXPECT_GE(entry.words, 0);
        EXPECT_LE(entry.words, 3);
        // Comparing addresses makes sure that the lookup finds this very row. If two rows shared a
        // name, one of them would fail here.
        EXPECT_EQ(FindClusterClass(entry.name), &entry);
        multiWord += entry.words > 1;
    }
    EXPECT_EQ(multiWord, 9);
    struct
    {
        const char* name;
        int id, size, words;
    } rows[] = {{"TNodeObject", 16, 12, 1},     {"TNode", 18, 224, 0},           {"TGameVehicle", 137, 3460, 3},
                {"TCropCluster", 146, 396, 2},  {"TDynamicTerrain", 152, 811948, 1}, {"UX::TSimpleToolTip", 249, 48, 1},
                {"UX::TControl", -1, 1320, 1}, {"TUIMain", -1, 155856, 0}};
    for (const auto& row : rows)
    {
        const TClusterClassEntry* entry = FindClusterClass(row.name);
        ASSERT_NE(entry, nullptr) << row.name;
        EXPECT_EQ(entry->id, row.id);
        EXPECT_EQ(entry->size, row.size);
        EXPECT_EQ(entry->words, row.words);
    }
    EXPECT_EQ(FindClusterClass(48)->name, std::string("TCamera"));
    EXPECT_EQ(FindClusterClass(22), nullptr);
    // Some rows carry -1 as their id, yet a lookup by -1 must not return one of them.
    EXPECT_EQ(FindClusterClass(-1), nullptr);
    EXPECT_EQ(FindClusterClass("TNothing"), nullptr);
}

TEST(PrototypeGetter, BuildsOnceAndIsDestroyedAtExit)
{
    // Has to run before the first GetPrototype() call, since that call builds the object.
    EXPECT_FALSE(TPrototypeHolder<TTestProbe>::IsBuilt());
    TTestProbe* first = TTestProbe::GetPrototype();
    EXPECT_EQ(TTestProbe::GetPrototype(), first);
    EXPECT_EQ(gProbeConstructions, 1);
    EXPECT_TRUE(TPrototypeHolder<TTestProbe>::IsBuilt());
    // In this style the child starts the program anew and runs the test from its beginning, so it
    // builds and destroys a prototype of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TTestProbe::GetPrototype();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "probe prototype destroyed");
}

TEST_F(PrototypeTest, ClassInfosComeFromTheTable)
{
    EXPECT_STREQ(vehicleInfo->name, "TGameVehicle");
    EXPECT_EQ(vehicleInfo->classId, 137);
    EXPECT_EQ(vehicleInfo->recordSize, 3460);
    EXPECT_EQ(vehicleInfo->wordCount, 3);
    EXPECT_EQ(vehicleInfo->GetPrototype(), TTestVehicle::GetPrototype());
    EXPECT_EQ(controllerInfo->wordCount, 1);
    EXPECT_EQ(cluster->GetClassInfo(35), shaderInfo);
    // Prototype defaults are those of the constructor.
    EXPECT_EQ(TTestController::GetPrototype()->value, 5);
}

TEST_F(PrototypeTest, ClassWithLeadingWordsNeedsItsPrototype)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using TControllerClass = TClusterClass<TTestController, "TController">;
    // "TController" has one leading word in the table, and a null prototype leaves nothing to
    // rebuild it from, so the constructor ends the process.
    EXPECT_DEATH({ TControllerClass info(nullptr); }, "'TController': class without prototype");
}

TEST_F(PrototypeTest, GarbageVirtualTableWordGivesTheClassOperations)
{
    auto* record = reinterpret_cast<TTestController*>(LoadOne(27, {0x01010101, 9, 1, 2, 3, 4}));
    // The stored 0x01010101 must be gone, replaced by the prototype's word. The virtual call on
    // the next line would jump through the garbage otherwise.
    EXPECT_EQ(Word(record, 0), Word(TTestController::GetPrototype(), 0));
    EXPECT_EQ(record->Kind(), 27);
    EXPECT_EQ(record->value, 9);
    EXPECT_EQ(record->extra[3], 4);
}

TEST_F(PrototypeTest, ThreeLeadingWordsComeFromThePrototype)
{
    // A full record is 3460 / 4 = 865 words. Word 5 is byte 20, the offset of fuel.
    std::vector<uint32_t> words(3460 / 4, 0);
    words[0] = 0x11111111;
    words[1] = 0xCDCDCDCD;
    words[2] = 0x33333333;
    words[5] = 10;  // fuel
    auto* vehicle = reinterpret_cast<TTestVehicle*>(LoadOne(137, words));
    const TTestVehicle* prototype = TTestVehicle::GetPrototype();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Word(vehicle, k), Word(prototype, k)) << k;
    // With fuel at 10 the parts answer 10 + 1, 10 + 2 and 10 + 3.
    EXPECT_EQ(vehicle->a.Which(), 11);
    EXPECT_EQ(vehicle->b.Which(), 12);
    EXPECT_EQ(vehicle->node.NodeValue(), 13);
    // Calls on the named members may be bound at compile time. Going through a pointer to the base
    // makes the call use the rebuilt word at offset 8.
    EXPECT_EQ(static_cast<TTestNodePart*>(&vehicle->node)->NodeValue(), 13);
}

TEST_F(PrototypeTest, TwoLeadingWordsLeaveTheThirdAsStored)
{
    auto* proxy = reinterpret_cast<TTestProxy*>(LoadOne(138, {1, 2, 0x12345678, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Word(proxy, 0), Word(&proxyPrototype, 0));
    EXPECT_EQ(Word(proxy, 1), Word(&proxyPrototype, 1));
    EXPECT_EQ(proxy->data[0], 0x12345678u);
    EXPECT_EQ(proxy->a.Which() + proxy->b.Which(), 3);
}

TEST_F(PrototypeTest, EmbeddedObjectsGetTheirClassPrototypeWord)
{
    std::vector<uint32_t> words(964 / 4, 0);
    words[0] = 0x0BADF00D;
    words[1] = 77;
    words[2] = 0xFFFFFFFE;  // parameter 0 "__vfptr"
    // Word 3 is the first value of parameter 0, right behind its "__vfptr" word. It must survive
    // the load unchanged.
    words[3] = 5;
    words[8] = 0xFFFFFFFE;  // parameter 1 "__vfptr"
    auto* shader = reinterpret_cast<TTestShader*>(LoadOne(35, words));
    EXPECT_EQ(shader->Kind(), 35);
    EXPECT_EQ(shader->id, 77);
    EXPECT_EQ(Word(&shader->parameters[0], 0), Word(TTestParameter::GetPrototype(), 0));
    EXPECT_EQ(shader->parameters[0].Slot(), 33);
    EXPECT_EQ(shader->parameters[1].Slot(), 33);
    EXPECT_EQ(shader->parameters[0].values[0], 5);

    // Saved again, the embedded words are stored as 0xFFFFFFFE and the leading word as it is.
    uint32_t stored[964 / 4];
    cluster->SaveObjects(stored, shaderInfo, shader, 1);
    EXPECT_EQ(stored[2], 0xFFFFFFFEu);
    EXPECT_EQ(stored[8], 0xFFFFFFFEu);
    EXPECT_EQ(stored[0], Word(&gShaderPrototype, 0));
}
