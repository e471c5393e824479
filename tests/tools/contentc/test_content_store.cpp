// The store definition of a manifest: written beside the repository as store/definition.txt and
// read by the store client; bad names are refused.
#include <sys/stat.h>

#include "content_fixture.h"
#include "network/store/localstore.h"

// A manifest's store entries are compiled into store/definition.txt beside the repository, and the
// store client opens that file to answer for them. The second test checks names that the compiler
// must refuse.
TEST_F(ContentTest, StoreEntriesWriteTheDefinitionTheStoreClientReads)
{
    Write("m.toml", "[repository]\nid = 48\n"
                    "[[store_stat]]\nname = \"harvested\"\n"
                    "[[store_achievement]]\nname = \"first_harvest\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    TLocalStore store;
    ASSERT_TRUE(store.Open(Path("store/definition.txt"), Path("values.txt")));
    // Both variables start at values the test does not expect, so the checks below show that the
    // getters wrote to them.
    float value = -1.0f;
    bool unlocked = true;
    EXPECT_TRUE(store.GetStat("harvested", &value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(store.GetAchievement("first_harvest", &unlocked));
    EXPECT_FALSE(unlocked);
    // Stats and achievements are separate kinds: an achievement's name must not be found as a
    // stat.
    EXPECT_FALSE(store.GetStat("first_harvest", &value));
    struct stat info;
    // stat fails for a file that does not exist, so a result other than 0 means that no ".new"
    // file was left beside the definition.
    EXPECT_NE(stat(Path("store/definition.txt.new").c_str(), &info), 0);
}

TEST_F(ContentTest, BadStoreEntriesAreRefused)
{
    struct Case
    {
        const char* text;
        const char* reason;
    } cases[] = {
        {"[[store_stat]]\nname = \"two words\"\n",
         "store_stat 'two words': names are letters, digits, '_', '-' and '.', at most 255 bytes"},
        {"[[store_achievement]]\nname = \"a\"\n[[store_achievement]]\nname = \"a\"\n",
         "store_achievement: 'a' is named twice"},
    };
    for (const Case& c : cases)
        ExpectRefused(std::string("[repository]\nid = 49\n") + c.text, c.reason);
}
