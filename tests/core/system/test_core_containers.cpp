// Fixed-capacity arrays, sets, dynamic arrays, pointer arrays, strings and text splitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "core/system/format.h"
#include "core/system/memory.h"
#include "core/system/text.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sset.h"
#include "core/system/templates/sstring.h"
#include "core_test_util.h"

// Drives the containers and text helpers through small scenarios and compares counts, capacities,
// stored order and return codes with values worked out by hand or by the standard library. Cases
// that must end the process run in a death-test child, and those that match log text call
// PrepareDeathChild there first, so that the message reaches stderr. Ownership is checked from
// outside the containers: TCounted counts its live objects, and the memory statistics count
// allocations and frees. Both are shared by the whole process, so a case resets the counter or
// takes a reading before it measures. The record declared here is used only as a pointer inside a
// type name, so it needs no definition.
class TFieldRecord;

namespace
{
TEST(SArray, StringCapacity)
{
    static SString<256> s;
    // 255 characters and the terminator fill the capacity of 256 exactly; the count includes the
    // terminator.
    std::string text(255, 'q');
    s.Set(text.c_str());
    EXPECT_EQ(s.GetCount(), 256);
    EXPECT_EQ(std::string(s.GetString()), text);
    // A null pointer is stored as an empty string, so the count is 1 for the terminator alone.
    s.Set(nullptr);
    EXPECT_EQ(s.GetCount(), 1);
    EXPECT_STREQ(s.GetString(), "");
}

TEST(SArrayDeathTest, StringTooLongIsFatal)
{
    // 256 characters need 257 elements with the terminator, one more than fit. The pattern
    // includes the header's name and position, so it must follow when the reported number there
    // changes.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            static SString<256> s;
            std::string text(256, 'q');
            s.Set(text.c_str());
        },
        ::testing::ExitedWithCode(1), "sarray.h\\(88\\) : abort in SArray<char,256,0>::SetCount: count too big");
}

TEST(SArray, AppendAndZeroCount)
{
    SArray<char, 32, 0> s;
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_STREQ(s.GetString(), "");  // a zero count reads as empty
    s.Append("ab");                   // at position 0
    EXPECT_EQ(s.GetCount(), 3);
    s.Append("cd");  // at count - 1
    EXPECT_STREQ(s.GetString(), "abcd");
    EXPECT_EQ(s.GetCount(), 5);
    // Going from 5 to 3 writes the terminator at index 2, over the 'c', which leaves "ab".
    s.SetCount(3);  // the terminator goes to n - 1
    EXPECT_STREQ(s.GetString(), "ab");
}

TEST(SArray, WideStrings)
{
    SUniString<300> w;
    w.SetAnsi("\xE9t\xE9");  // bytes widened unchanged
    EXPECT_EQ(w.GetCount(), 4);
    EXPECT_EQ(w[0], u'\u00E9');
    // A length leaves out the terminator: length 2 gives count 3, with the zero at index 2.
    w.SetLength(2);
    EXPECT_EQ(w.GetCount(), 3);
    EXPECT_EQ(w[2], 0);
    // Clipped append keeps at most 255 characters; nothing is appended above 254.
    std::u16string many(250, u'x');
    // With 250 characters present, the clipped append takes only five of the ten digits and stops
    // at 255. The next clipped append adds nothing. The same call with 0 as its last argument is
    // not clipped and reaches 255 + 4 = 259, which still fits the capacity of 300.
    w.Set(many.c_str());
    w.Append(u"0123456789", 1);
    EXPECT_EQ(w.GetLength(), 255);
    w.Append(u"more", 1);
    EXPECT_EQ(w.GetLength(), 255);
    w.Append(u"more", 0);
    EXPECT_EQ(w.GetLength(), 259);
}

// Shows from outside when a container creates or destroys elements: both constructors raise the
// shared counter and the destructor lowers it. Assignment leaves it alone, because it creates no
// object.
struct TCounted
{
    static int alive;
    int value = 7;
    TCounted() { ++alive; }
    TCounted(const TCounted& o) : value(o.value) { ++alive; }
    TCounted& operator=(const TCounted&) = default;
    virtual ~TCounted() { --alive; }
};
int TCounted::alive = 0;

TEST(SArray, ConstructsAndDestroysWithFlag)
{
    // Static records in other cases stay alive after their test, so the counter is set to zero
    // rather than assumed to be zero.
    TCounted::alive = 0;
    {
        SArray<TCounted, 8, 1> a;
        // With 1 as the third template argument, raising the count constructs elements and
        // lowering it destroys them: 5 are made, 3 go when the count drops to 2, and the last 2 go
        // with the array.
        a.SetCount(5);
        EXPECT_EQ(TCounted::alive, 5);
        a.SetCount(2);
        EXPECT_EQ(TCounted::alive, 2);
    }
    EXPECT_EQ(TCounted::alive, 0);
}

TEST(SSet, ResultCodes)
{
    SSet<TMapKey<int, int>, 16, int, 0> set;
    EXPECT_EQ(set._FindInsert(5), -1);  // empty
    // Inserted out of order on purpose; the keys must come out as 10, 20, 30.
    EXPECT_EQ(set.Insert({30, 3}), 0);
    EXPECT_EQ(set.Insert({10, 1}), 0);
    EXPECT_EQ(set.Insert({20, 2}), 0);
    ASSERT_EQ(set.GetCount(), 3);
    EXPECT_EQ(set[0].key, 10);
    EXPECT_EQ(set[1].key, 20);
    EXPECT_EQ(set[2].key, 30);
    // A duplicate key is reported with 1 and changes nothing: the entry keeps its value 2, not 99.
    EXPECT_EQ(set.Insert({20, 99}), 1);
    EXPECT_EQ(set.GetCount(), 3);
    EXPECT_EQ(set[1].value, 2);
    // A missing key that belongs at position p gives -(p + 10), so 25, which belongs at index 2
    // before 30, gives -12, and 5 gives -10. A key past the last one gives -1, the same as in an
    // empty set.
    EXPECT_EQ(set._FindInsert(25), -12);
    EXPECT_EQ(set._FindInsert(5), -10);
    EXPECT_EQ(set._FindInsert(40), -1);
    EXPECT_EQ(set.Find(20), 1);
    // Find reports a missing key as plain -1, without the place where it would go.
    EXPECT_EQ(set.Find(25), -1);
    EXPECT_EQ(set.flag, 0);
}

TEST(SSet, KeysCompareSigned32And64Unsigned)
{
    // The order depends on the width of the key, not on its declared sign: 32-bit keys compare as
    // signed and 64-bit keys as unsigned. Each set therefore uses a key type that disagrees with
    // its comparison.
    SSet<TMapKey<uint32_t, int>, 8, uint32_t, 0> u;
    u.Insert({0x80000000u, 1});
    u.Insert({1u, 2});
    EXPECT_EQ(u[0].key, 0x80000000u);  // negative as a signed 32-bit value
    SSet<TMapKey<int64_t, int>, 8, int64_t, 0> w;
    w.Insert({-1, 1});
    w.Insert({1, 2});
    EXPECT_EQ(w[0].key, 1);  // -1 is the largest unsigned 64-bit value
}

// The float-midpoint bisection finds every present key and the right place of every missing one.
TEST(SSet, SearchAgreesWithSortedOrder)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; ++round)
    {
        static SSet<TMapKey<TName, int>, 600, TName, 0> set;
        // The set is static and keeps its entries from the round before.
        set.Clear();
        std::vector<int32_t> keys;
        // Between 1 and 500 keys, so the capacity of 600 is never exceeded.
        int n = 1 + static_cast<int>(random() % 500);
        while (static_cast<int>(keys.size()) < n)
        {
            int32_t k = static_cast<int32_t>(random());
            // Repeated random keys are skipped, since Insert would return 1 for them and the count
            // would fall short of n.
            if (std::find(keys.begin(), keys.end(), k) == keys.end())
            {
                keys.push_back(k);
                EXPECT_EQ(set.Insert({TName::FromValue(k), 0}), 0);
            }
        }
        std::sort(keys.begin(), keys.end());
        ASSERT_EQ(set.GetCount(), n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(set[i].key.value, keys[i]);
            ASSERT_EQ(set.Find(TName::FromValue(keys[i])), i);
        }
        for (int probe = 0; probe < 50; ++probe)
        {
            int32_t k = static_cast<int32_t>(random());
            if (std::binary_search(keys.begin(), keys.end(), k))
                continue;
            // The standard search gives p, the index of the first larger key. With p = 3 the set
            // must answer -13, and with p = n it must answer -1.
            int p = static_cast<int>(std::lower_bound(keys.begin(), keys.end(), k) - keys.begin());
            int expected = p == n ? -1 : -(p + 10);
            ASSERT_EQ(set._FindInsert(TName::FromValue(k)), expected);
        }
    }
}

TEST(SSet, FindOrAdd)
{
    SSet<TMapKey<TName, float>, 6, TName, 1> set;
    // The result refers to the stored value, so the assignment lands in the set and the second
    // call reads 2.0 back. A key added by the call starts at 0.
    set.FindOrAdd(TName::FromText("wind")) = 2.0f;
    EXPECT_EQ(set.FindOrAdd(TName::FromText("wind")), 2.0f);
    EXPECT_EQ(set.FindOrAdd(TName::FromText("rain")), 0.0f);
    EXPECT_EQ(set.GetCount(), 2);
    EXPECT_EQ(set.flag, 0);
}

using TSmallSet = SSet<TMapKey<TName, float>, 6, TName, 1>;
TEST(SSetDeathTest, OverflowIsFatal)
{
    // Keys 1 to 6 fill the set; the seventh is the one that ends the process.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            TSmallSet set;
            for (int i = 0; i < 7; ++i)
                set.FindOrAdd(TName::FromValue(i + 1));
        },
        ::testing::ExitedWithCode(1),
        "sset.h\\(238\\) : abort in SSet<class TMapKey<class TName,float>,6,class TName,1>::_SetCount: count too big");
}

// The instance names that the fatal messages of the containers carry.
TEST(Containers, MethodNamesOfFatalMessages)
{
    // The expected spelling is fixed: char16_t appears as wchar_t, class types carry "class " in
    // front, and a pointer has a space before its star.
    EXPECT_STREQ((SArray<char, 90112, 0>::GetMethodName("SetCount")), "SArray<char,90112,0>::SetCount");
    EXPECT_STREQ((SArray<char16_t, 64, 0>::GetMethodName("SetCount")), "SArray<wchar_t,64,0>::SetCount");
    EXPECT_STREQ((SArray<unsigned char, 1024, 1>::GetMethodName("SetCount")), "SArray<unsigned char,1024,1>::SetCount");
    EXPECT_STREQ((SArray<TName, 16, 0>::GetMethodName("SetCount")), "SArray<class TName,16,0>::SetCount");
    EXPECT_STREQ((TSmallSet::GetMethodName("_SetCount")), "SSet<class TMapKey<class TName,float>,6,class TName,1>::_SetCount");
    EXPECT_STREQ((SSet<TMapKey<TName, TFieldRecord*>, 128, TName, 0>::GetMethodName("_SetCount")),
                 "SSet<class TMapKey<class TName,class TFieldRecord *>,128,class TName,0>::_SetCount");
}

TEST(DArray, GrowthRule)
{
    DArray<int> a;
    std::vector<int> capacities;
    for (int i = 0; i < 8; ++i)
    {
        // Notes the capacity just before an Add that finds the array full.
        if (a.count == a.capacity)
            capacities.push_back(a.capacity);
        a.Add(i);
    }
    // Adding to a full array of capacity 0, 1, 3 gives 1, 3, 7.
    EXPECT_EQ(capacities, (std::vector<int>{0, 1, 3, 7}));
    // The eighth Add finds 7 of 7 used and grows to 2 * 7 + 1 = 15.
    EXPECT_EQ(a.capacity, 15);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a[i], i);
}

TEST(DArray, ResizeExactly)
{
    DArray<int> a;
    for (int i = 0; i < 5; ++i)
        a.Add(i);
    // The capacity becomes exactly what was asked for, and the count is cut from 5 to 3 with it.
    a._Resize(3);
    EXPECT_EQ(a.capacity, 3);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a[2], 2);
    a._Resize(0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
    // New storage obtained this way has every byte set to 0xCD, so an int in it reads 0xCDCDCDCD.
    a._ResizeFill(4, 1);
    EXPECT_EQ(static_cast<unsigned>(a[3]), 0xCDCDCDCDu);
}

TEST(DArray, StorageThatCannotBeHadLeavesTheArrayAsItWas)
{
    // 0x20000001 eight-byte elements do not fit a 32-bit size: nothing may be allocated short.
    DArray<int64_t> a;
    a.Add(7);
    // 0x20000001 * 8 is 0x100000008, which cut to 32 bits would be 8 bytes, room for a single
    // element. Such a request must be refused with capacity, count and contents unchanged.
    for (int n : {0x20000001, 0x7FFFFFFF})
    {
        a._Resize(n);
        EXPECT_EQ(a.capacity, 1) << n;
        ASSERT_EQ(a.count, 1) << n;
        EXPECT_EQ(a[0], 7) << n;
    }
}

// The count and capacity are set by hand with no storage behind them, so Add sees a full array at
// once. The growth rule then asks for 2 * 0x3FFFFFFF + 1 = 0x7FFFFFFF elements.
TEST(DArrayDeathTest, GrowthWithoutMemoryIsAFatalError)
{
    // A full array whose next capacity cannot be had ends with a fatal error, not a write past it.
    EXPECT_DEATH(
        {
            DArray<int64_t> a;
            a.capacity = 0x3FFFFFFF;
            a.count = a.capacity;
            a.Add(1);
        },
        "out of memory");
}

TEST(DArray, ForeignStorageGrowsIntoOwnedAndIsNeverFreed)
{
    TMemoryStatistics before = MemoryGetStatistics();
    {
        int foreign[4] = {1, 2, 3, 4};
        DArray<int> a;
        a.Attach(foreign, 4);
        // A capacity of -1 marks storage that the array uses but does not own.
        EXPECT_EQ(a.capacity, -1);
        // Growing copies the four foreign values into a block of the array's own before the fifth
        // is added, so later writes no longer reach the foreign block.
        a.Add(5);
        EXPECT_GE(a.capacity, 5);
        EXPECT_NE(a.data, foreign);
        EXPECT_EQ(a[0], 1);
        EXPECT_EQ(a[4], 5);
        a[0] = 100;
        EXPECT_EQ(foreign[0], 1);  // the foreign block is untouched
        DArray<int> b;
        b.Attach(foreign, 4);
        b.Clear();  // only forgotten
        EXPECT_EQ(foreign[3], 4);
    }
    // Read after the inner scope, when both arrays are destroyed. Allocations and frees must have
    // risen equally, which shows that the array's own block was released and the foreign one was
    // not counted as freed.
    TMemoryStatistics after = MemoryGetStatistics();
    EXPECT_EQ(after.allocCount - before.allocCount, after.freeCount - before.freeCount);
    EXPECT_EQ(after.bytes, before.bytes);
}

TEST(DArray, Strings)
{
    DArray<char> s;
    EXPECT_STREQ(s.GetString(), "");
    s.SetString("silo");
    EXPECT_EQ(s.count, 5);
    EXPECT_EQ(s.capacity, 5);
    s.SetString("ab");  // never shrunk
    EXPECT_EQ(s.capacity, 5);
    EXPECT_EQ(s.count, 3);
    EXPECT_STREQ(s.GetString(), "ab");
    s.SetString(nullptr);
    EXPECT_EQ(s.count, 1);
    EXPECT_STREQ(s.GetString(), "");
    // Length 9 needs 10 elements; the capacity grows to exactly that, with the terminator at index
    // 9.
    s.SetStringLength(9);
    EXPECT_EQ(s.count, 10);
    EXPECT_EQ(s.capacity, 10);
    EXPECT_EQ(s[9], 0);
}

TEST(MArray, OwnedFromIndex)
{
    TCounted::alive = 0;
    MArray<TCounted, 1, 1024> a;
    EXPECT_EQ(a.ownedFrom, -1);
    a.SetCount(3);
    // The array grew from empty, so it owns everything from index 0 on.
    EXPECT_EQ(a.ownedFrom, 0);
    EXPECT_EQ(a.capacity, 3);
    EXPECT_EQ(TCounted::alive, 3);
    a.SetCount(1);
    EXPECT_EQ(TCounted::alive, 1);
    EXPECT_EQ(a.capacity, 1);
    a.DeleteAndFree();
    EXPECT_EQ(TCounted::alive, 0);
    EXPECT_EQ(a.ownedFrom, -1);
    EXPECT_EQ(a.items, nullptr);
}

TEST(MArray, ForeignElementsAreNeverFreed)
{
    TCounted::alive = 0;
    static TCounted loaded[2];  // foreign records (a loaded block)
    int baseline = TCounted::alive;
    {
        MArray<TCounted, 1, 1024> a;
        // Builds an array of foreign elements by hand: _Resize only provides the pointer slots,
        // and setting the count directly creates no elements.
        a._Resize(2);
        a.count = 2;
        a.At(0) = &loaded[0];
        a.At(1) = &loaded[1];
        a.SetCount(4);  // the first growth records the owned-from index
        EXPECT_EQ(a.ownedFrom, 2);
        EXPECT_EQ(TCounted::alive, baseline + 2);
        EXPECT_EQ(a[0], &loaded[0]);
    }
    // Only the two elements made by SetCount, at indices 2 and 3, went with the array; the two
    // loaded ones remain.
    EXPECT_EQ(TCounted::alive, baseline);
}

using TCountedArray = MArray<TCounted, 1, 1024>;
TEST(MArrayDeathTest, ShrinkingForeignIsFatal)
{
    // Growing from 2 to 3 sets the owned-from index to 2. Shrinking to 1 would then have to drop
    // index 1, which is foreign. The pattern leaves room before TCounted for the name of its
    // unnamed namespace.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            static TCounted loaded[2];
            TCountedArray a;
            a._Resize(2);
            a.count = 2;
            a.At(0) = &loaded[0];
            a.At(1) = &loaded[1];
            a.SetCount(3);
            a.SetCount(1);
        },
        ::testing::ExitedWithCode(1),
        "marray.h\\(159\\) : abort in MArray<class [^,]*TCounted,1,1024>::SetCount: unable to shrink foreign array");
}

TEST(Format, TempBuffersInTurn)
{
    // Eight buffers are used in turn, so the ninth call writes over the first result. A returned
    // pointer is good only until eight more calls are made.
    const char* first = __FormatTemp("%d", 1);
    for (int i = 2; i <= 8; ++i)
        EXPECT_NE(__FormatTemp("%d", i), first);
    EXPECT_EQ(__FormatTemp("%d", 9), first);
    EXPECT_STREQ(first, "9");
}

TEST(Text, SplitString)
{
    char text[] = "a \"b c\" d";
    char* tokens[8];
    ASSERT_EQ(__SplitString(text, ' ', tokens, 8, 1), 3);
    EXPECT_STREQ(tokens[0], "a");
    EXPECT_STREQ(tokens[1], "\"b c\"");
    EXPECT_STREQ(tokens[2], "d");
    char text2[] = "a \"b c\" d";
    // With 0 as the last argument quotes do not hold spaces together, so "b c" counts as two
    // tokens and the total is 4 instead of 3.
    EXPECT_EQ(__SplitString(text2, ' ', tokens, 8, 0), 4);
    char text3[] = "x,y,z";
    // The limit of 2 drops the rest of the text: the second token is "y", not "y,z".
    EXPECT_EQ(__SplitString(text3, ',', tokens, 2, 0), 2);
    EXPECT_STREQ(tokens[1], "y");
}

TEST(Text, ParseCommandLine)
{
    // Static so that the lambda can use it without a capture. It outlives the test, hence the
    // clear.
    static std::vector<std::string> seen;
    seen.clear();
    char text[] = "windowed detaillevel=3 \"name=a b\"";
    auto handler = [](int index, const char* name, const char* value) -> int {
        seen.push_back(std::to_string(index) + ":" + name + "=" + (value ? value : "<none>"));
        return 0;
    };
    EXPECT_EQ(__ParseCommandLine(text, handler), 0);
    // Quotes keep the space inside one argument but are not removed: the third is split at its
    // equals sign into the name "name with its opening quote and the value a b with its closing
    // quote.
    EXPECT_EQ(seen, (std::vector<std::string>{"0:windowed=<none>", "1:detaillevel=3", "2:\"name=a b\""}));
    char text2[] = "a b c";
    auto refuse = [](int index, const char*, const char*) -> int { return index == 1; };
    EXPECT_EQ(__ParseCommandLine(text2, refuse), 1);
}

TEST(Text, CaseFoldingLatin1)
{
    EXPECT_EQ(__StrICmp("Tractor", "tRACTOR"), 0);
    EXPECT_EQ(__StrICmp("\xC4pfel", "\xE4PFEL"), 0);  // Ä / ä
    // These two codes differ by 0x20 just as letter pairs do, so folding by a plain offset would
    // wrongly make them equal.
    EXPECT_NE(__StrICmp("\xD7", "\xF7"), 0);          // × and ÷ are no pair
    EXPECT_LT(__StrICmp("abc", "abd"), 0);
    // Only the first five characters count, so the differing A and B are not reached.
    EXPECT_EQ(__StrNICmp("FieldA", "fieldB", 5), 0);
    EXPECT_EQ(__ToLower('\x8A'), '\x9A');  // Š / š
    EXPECT_EQ(__StrICmpW(u"\u00C4RGER", u"\u00E4rger"), 0);
}
}  // namespace
