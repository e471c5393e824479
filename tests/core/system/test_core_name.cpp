// Names: the hash, registration in the name manager, and the name sections of cluster data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/memory.h"
#include "core/system/namemanager.h"
#include "core_test_util.h"

namespace
{
// Values computed by hand from the reflected CRC-32 table with the arithmetic shift.
TEST(Name, HashValues)
{
    // The second argument 0 computes the hash without registering the text. The stored value is
    // signed, hence the cast before comparing with an unsigned constant.
    EXPECT_EQ(static_cast<uint32_t>(TName("abc", 0).value), 0x356598D0u);
    EXPECT_EQ(static_cast<uint32_t>(TName("a", 0).value), 0x3AB551CEu);
    // Empty and null text both hash to 0, the value of a default TName.
    EXPECT_EQ(TName("", 0).value, 0);
    EXPECT_EQ(TName(nullptr, 0).value, 0);
    // The arithmetic shift differs from the logical one only in the top byte.
    EXPECT_EQ(static_cast<uint32_t>(NameHash("abc")), 0x356598D0u);
    // Also proves that the hash can be computed at compile time; making NameHash depend on
    // run-time data would break the build here.
    static_assert(static_cast<uint32_t>(NameHash("abc")) == 0x356598D0u);
    static_assert(TName::FromText("a").value == 0x3AB551CE);
    EXPECT_EQ(Crc32("abc", 3, 0), 0x356598D0u);
    // Case is kept.
    EXPECT_NE(TName("ABC", 0), TName("abc", 0));
}

TEST(Name, OrderedAsSignedIntegers)
{
    // Read as unsigned, -5 would be 0xFFFFFFFB and sort after 7. The sorted name table relies on
    // the signed order.
    TName negative = TName::FromValue(-5);
    TName positive = TName::FromValue(7);
    EXPECT_LT(negative, positive);
    EXPECT_TRUE(TName() == TName::FromValue(0));
}

// A manager of its own for each test; the global one stays registered under cluster id 1.
class NameManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager = New<TNameManager>(); }
    void TearDown() override
    {
        // The global manager takes its cluster id again after the test's own manager is gone.
        Delete(manager);
        if (gNameManager)
            gNameManager->SetClusterId(TNameManager::kClusterId);
    }
    TNameManager* manager = nullptr;
};

TEST_F(NameManagerTest, FreshManagerIsEmpty)
{
    EXPECT_EQ(manager->GetCount(), 0);
    // An empty pool already holds one character, so texts are added from offset 1.
    EXPECT_EQ(manager->GetPoolCount(), 1);
    EXPECT_EQ(manager->FindString(0), nullptr);
    EXPECT_EQ(manager->GetSectionCount(), 3);
    // Eight bytes per entry, plus the pool, plus 16 fixed bytes: 8 at the head of section 0, 4 at
    // the head of section 1 and the 4 of section 2.
    EXPECT_EQ(manager->GetSectionsSize(), 8 * 0 + 1 + 16);
}

TEST_F(NameManagerTest, FirstTextWinsAndPoolUsedOnce)
{
    manager->AddName(NameHash("tractor"), "tractor");
    int pool = manager->GetPoolCount();
    // Seven letters and a terminator on top of the initial character.
    EXPECT_EQ(pool, 1 + 8);
    manager->AddName(NameHash("tractor"), "tractor");
    EXPECT_EQ(manager->GetCount(), 1);
    EXPECT_EQ(manager->GetPoolCount(), pool);
    // A different text under a hash already present is ignored.
    manager->AddName(NameHash("tractor"), "plough");
    EXPECT_STREQ(manager->FindString(NameHash("tractor")), "tractor");
    EXPECT_EQ(manager->GetPoolCount(), pool);
}

TEST_F(NameManagerTest, TableStaysSortedBySignedHash)
{
    const char* texts[] = {"abc", "a", "barn", "silo", "field", "cow", "x", "harvester"};
    for (const char* t : texts)
        manager->AddName(NameHash(t), t);
    const auto& table = manager->GetTable();
    ASSERT_EQ(table.GetCount(), 8);
    // The strict comparison rules out duplicate hashes as well as wrong order.
    for (int i = 1; i < table.GetCount(); ++i)
        EXPECT_LT(table[i - 1].key.value, table[i].key.value);
    // Looked up after all insertions, so an entry displaced by a later one would show.
    for (const char* t : texts)
        EXPECT_STREQ(manager->FindString(NameHash(t)), t);
}

TEST(Name, GlobalGetString)
{
    // Without a second argument the constructor registers the text, which GetString needs to find
    // it again.
    TName name("GlobalGetStringName");
    EXPECT_STREQ(name.GetString(), "GlobalGetStringName");
    // An unknown name gives an empty string here, whereas FindString on a manager gives null.
    EXPECT_STREQ(TName("NeverRegisteredName", 0).GetString(), "");
    EXPECT_STREQ(TName().GetString(), "");
    EXPECT_STREQ(TName("NameManager", 0).GetString(), "NameManager");
}

// Copies a section out as cluster data would carry it.
std::vector<char> Section(TNameManager* m, int index)
{
    void* data = nullptr;
    int size = 0;
    EXPECT_EQ(m->GetSection(index, &data, &size), 0);
    const char* p = static_cast<const char*>(data);
    // Returns a copy, so the bytes stay valid after the manager that produced them is deleted.
    return std::vector<char>(p, p + size);
}

TEST_F(NameManagerTest, SectionsSaveRebaseReload)
{
    const char* texts[] = {"TNode", "TResourceLink", "system.log", "a", "abc"};
    for (const char* t : texts)
        manager->AddName(NameHash(t), t);
    EXPECT_EQ(manager->GetSectionsSize(), 8 * 5 + manager->GetPoolCount() + 16);
    std::vector<char> s0 = Section(manager, 0), s1 = Section(manager, 1), s2 = Section(manager, 2);
    // A 4-byte flag, a 4-byte count and 8 bytes per entry: 48 bytes for five names.
    ASSERT_EQ(s0.size(), 8u + 8u * 5u);
    // A 4-byte count followed by the pool. The five texts with their terminators take 37
    // characters, 38 with the initial one, so the section has 42 bytes.
    ASSERT_EQ(s1.size(), 4u + static_cast<size_t>(manager->GetPoolCount()));
    ASSERT_EQ(s2.size(), 4u);
    int32_t flag, count;
    memcpy(&flag, s0.data(), 4);
    memcpy(&count, s0.data() + 4, 4);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(count, 5);
    // Section 2 carries the low 32 bits of the pool's address at the time of saving. Entries hold
    // text addresses from that same pool, so a loader needs this base to turn them into offsets in
    // its own pool.
    uint32_t base;
    memcpy(&base, s2.data(), 4);
    EXPECT_EQ(base, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&manager->pool.items[0])));
    void* unknown;
    int unknownSize;
    // Valid indexes are 0 to 2; others return 1, as SetSection does below.
    EXPECT_EQ(manager->GetSection(3, &unknown, &unknownSize), 1);

    // A second manager, its pool elsewhere, with names of its own and a static name added after the save.
    TNameManager* other = New<TNameManager>();
    other->AddName(NameHash("padding text to move the pool offsets"), "padding text to move the pool offsets");
    other->AddName(NameHash("StaticAfterSave"), "StaticAfterSave");
    // Marks the name as static, which is what lets it outlive the load, unlike the padding text.
    other->AddStaticName(TName::FromText("StaticAfterSave"));
    // The table and the pool must arrive before the base, which completes the load; a base on its
    // own is refused with 2.
    EXPECT_EQ(other->SetSection(0, s0.data(), static_cast<int>(s0.size())), 0);
    EXPECT_EQ(other->SetSection(1, s1.data(), static_cast<int>(s1.size())), 0);
    EXPECT_EQ(other->SetSection(2, s2.data(), static_cast<int>(s2.size())), 0);
    EXPECT_EQ(other->SetSection(7, s2.data(), 4), 1);
    for (const char* t : texts)
    {
        const char* found = other->FindString(NameHash(t));
        ASSERT_NE(found, nullptr) << t;
        EXPECT_STREQ(found, t);
        // Matching text alone would not show where the pointer leads. The range check proves that
        // the entry was moved into this manager's pool and does not keep the saved address.
        EXPECT_GE(found, &other->pool.items[0]);
        EXPECT_LT(found, &other->pool.items[0] + other->GetPoolCount());
    }
    EXPECT_STREQ(other->FindString(NameHash("StaticAfterSave")), "StaticAfterSave");
    // The loaded table replaced the old one wholesale.
    EXPECT_EQ(other->FindString(NameHash("padding text to move the pool offsets")), nullptr);
    // Five loaded names plus the static one.
    EXPECT_EQ(other->GetCount(), 6);
    Delete(other);
}

// Loaded sections are checked before anything is copied.
TEST_F(NameManagerTest, SetSectionRefusesBrokenData)
{
    // Serves as the witness: after every refused load this name must still be found.
    manager->AddName(NameHash("kept"), "kept");
    TNameManager* source = New<TNameManager>();
    source->AddName(NameHash("alpha"), "alpha");
    source->AddName(NameHash("beta"), "beta");
    std::vector<char> s0 = Section(source, 0), s1 = Section(source, 1), s2 = Section(source, 2);
    uint32_t base;
    memcpy(&base, s2.data(), 4);
    Delete(source);
    // The source manager was deleted in mid-test, so the id is set again here without waiting for
    // TearDown.
    if (gNameManager)
        gNameManager->SetClusterId(TNameManager::kClusterId);

    auto expectKept = [&] {
        EXPECT_STREQ(manager->FindString(NameHash("kept")), "kept");
        EXPECT_EQ(manager->FindString(NameHash("alpha")), nullptr);
    };
    struct TCase
    {
        const char* what;
        // Says which section the broken data replaces, 0 or 1; the other sections stay good, so
        // each case has one fault.
        int section;
        std::vector<char> data;
    };
    std::vector<TCase> cases;
    {
        std::vector<char> d = s0;
        // One above the limit, written over the count at bytes 4 to 7.
        int32_t huge = TNameManager::kMainEntries + 1;
        memcpy(d.data() + 4, &huge, 4);
        cases.push_back({"count above the table", 0, d});
    }
    {
        std::vector<char> d = s0;
        // Removes one 8-byte entry, 24 bytes down to 16, while the count still says 2.
        d.resize(d.size() - 8);
        cases.push_back({"size not matching the count", 0, d});
    }
    {
        std::vector<char> d = s1;
        int32_t huge = TNameManager::kMainPool + 1;
        memcpy(d.data(), &huge, 4);
        cases.push_back({"pool above its capacity", 1, d});
    }
    {
        std::vector<char> d = s1;
        // The section has 16 bytes, 4 for the count and 12 of pool. Writing 16 as the count claims
        // 4 characters more than follow.
        int32_t more = static_cast<int32_t>(d.size());  // count larger than the bytes given
        memcpy(d.data(), &more, 4);
        cases.push_back({"pool count beyond the data", 1, d});
    }
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<char> a = s0, b = s1, d = s2;
        if (c.section == 0)
            a = c.data;
        else
            b = c.data;
        // All three sections are sent even if an early one fails. The test asks only that at least
        // one call refuses, not which.
        int r0 = manager->SetSection(0, a.data(), static_cast<int>(a.size()));
        int r1 = manager->SetSection(1, b.data(), static_cast<int>(b.size()));
        int r2 = manager->SetSection(2, d.data(), static_cast<int>(d.size()));
        EXPECT_NE(r0 | r1 | r2, 0);
        expectKept();
    }
    // Entries pointing outside the pool, or at a text whose terminator is missing.
    {
        std::vector<char> a = s0;
        uint32_t outside = base + 100000;
        // Skips the 8-byte header and the first entry's 4-byte hash to reach its text address.
        memcpy(a.data() + 8 + 4, &outside, 4);
        // The table is accepted at this point, because an address can be judged only against the
        // base; the refusal therefore comes from section 2.
        EXPECT_EQ(manager->SetSection(0, a.data(), static_cast<int>(a.size())), 0);
        EXPECT_EQ(manager->SetSection(1, s1.data(), static_cast<int>(s1.size())), 0);
        EXPECT_NE(manager->SetSection(2, s2.data(), 4), 0);
        expectKept();
    }
    {
        std::vector<char> b = s1;
        // Overwrites the zeros before the last byte, and the line after the loop takes the last
        // one, leaving no terminator in the pool. Section 1 is then refused, and section 2 after
        // it for want of a pool.
        for (size_t i = 4; i < b.size(); ++i)
            if (b[i] == 0 && i + 1 < b.size())
                b[i] = 'z';
        b.back() = 'z';
        EXPECT_EQ(manager->SetSection(0, s0.data(), static_cast<int>(s0.size())), 0);
        EXPECT_NE(manager->SetSection(1, b.data(), static_cast<int>(b.size())), 0);
        EXPECT_NE(manager->SetSection(2, s2.data(), 4), 0);
        expectKept();
    }
    // The base without the table and pool: refused with result 2 and a logged error.
    TCaptureLogListener capture;
    TLogListener* saved = gLog->GetListener();
    gLog->SetListener(&capture);
    // The attempts above left no accepted table and pool waiting, so this base has nothing to
    // apply to.
    EXPECT_EQ(manager->SetSection(2, s2.data(), 4), 2);
    gLog->SetListener(saved);
    EXPECT_EQ(capture.messages,
              std::vector<std::string>{"TNameManager::SetSection(): error: refused name section 2: table or pool missing or refused"});
    expectKept();
}

// Streams register their paths on loading threads too: concurrent registrations all arrive whole.
TEST(Name, ConcurrentRegistration)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i)
            {
                std::string text = "ConcurrentName." + std::to_string(t) + "." + std::to_string(i);
                // The object is discarded at once; its constructor does the registering that the
                // threads compete over.
                TName(text.c_str());
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 300; ++i)
        {
            std::string text = "ConcurrentName." + std::to_string(t) + "." + std::to_string(i);
            // The argument 0 keeps the lookup from registering the name itself, so one lost by the
            // threads would come back as an empty string.
            ASSERT_STREQ(TName(text.c_str(), 0).GetString(), text.c_str());
        }
    // Checks the order of the whole global table, since insertions from several threads must still
    // leave it sorted and free of duplicates.
    const auto& table = gNameManager->GetTable();
    for (int i = 1; i < table.GetCount(); ++i)
        ASSERT_LT(table[i - 1].key.value, table[i].key.value);
}

TEST(NameDeathTest, MainPoolOverflowIsFatal)
{
    // The statement runs in a child process, so the fatal exit ends only that child. The parent
    // then matches its exit code and error output; (.|\n)* lets the pattern span several lines.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            TNameManager* m = New<TNameManager>();
            static char text[60001];
            memset(text, 'n', 60000);
            for (int i = 0; i < 20; ++i)
            {
                // A new first letter gives each round a new hash; a repeated text would take no
                // pool space. Each text needs 60001 characters, so 16 of them and the initial
                // character fill 960017 of 1000000, and the 17th overflows before the loop ends.
                text[0] = static_cast<char>('A' + i);
                m->AddName(NameHash(text), text);
            }
        },
        ::testing::ExitedWithCode(1),
        "abort in SArray<char,1000000,0>::SetCount: count too big(.|\n)*Terminal error: 'count too big'");
}
}  // namespace
