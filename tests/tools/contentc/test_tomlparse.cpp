// The checks ahead of the TOML parser: control characters and table headers without a key are
// refused at their place; brackets, quotes and comments inside values, strings and comments are not
// taken for headers.
#include <gtest/gtest.h>

#include <string>

#include "tools/contentc/tomlparse.h"

namespace
{
// One document the parser must refuse, with the place and wording its error must carry. Lines and
// columns count from 1, so the comma in "a = ," stands at column 5.
struct TRefused
{
    const char* text;
    int line, column;
    const char* reason;
};

TEST(TomlChecks, RefuseWhatTheParserAssumesAbsentAtItsPlace)
{
    // Each place is that of the first character that cannot stand there. When nothing follows the
    // equals sign that character is the line's end: "a =" has its sign at column 3 and is refused
    // at column 4. A comment in place of a value is refused at its '#'.
    const TRefused cases[] = {
        {"a = 1\n[\x01texts]\n", 2, 2, "control characters are not allowed in a TOML document"},
        {"a = \"x\x7f\"\n", 1, 7, "control characters are not allowed in a TOML document"},
        {"[# The farm's messages\n[texts]\n", 1, 2, "a table header's key is missing"},
        {"a = 1\n  [[ ,x]]\n", 2, 6, "a table header's key is missing"},
        {"a = ,\n", 1, 5, "a value is missing"},
        {"a =\n", 1, 4, "a value is missing"},
        {"a = # none\n", 1, 5, "a value is missing"},
        {"a = [1, }]\n", 1, 9, "a value is missing"},
        {"a = [\n  1,\n  ,2]\n", 3, 3, "a value is missing"},
        {"\xce\x9c = 1\n", 1, 1, "characters beyond ASCII are allowed only in strings and comments"},
    };
    for (const TRefused& c : cases)
    {
        SCOPED_TRACE(c.text);
        try
        {
            // The next line is reached only when nothing was thrown. It records the failure
            // without ending the test, so the remaining cases still run.
            ParseToml(c.text, "m.toml");
            ADD_FAILURE() << "accepted";
        }
        catch (const toml::parse_error& error)
        {
            EXPECT_EQ(std::string(error.description()), c.reason);
            EXPECT_EQ(int(error.source().begin.line), c.line);
            EXPECT_EQ(int(error.source().begin.column), c.column);
            EXPECT_EQ(*error.source().path, "m.toml");
        }
    }
}

TEST(TomlChecks, BracketsInsideValuesStringsAndCommentsAreNoHeaders)
{
    // In the triple-quoted text the backslash escapes the first of three quotes, and the two left
    // over cannot close the string. It runs on to the next three quotes.
    const toml::table root = ParseToml("points = [\n  [0.0, 1.0],\n  [ # the second point\n    -1.0, 2.0],\n]\n"
                                       "empty = []\nnames = { first = \"\u00e9\", second = [1, 2,] } # \u00e9\n"
                                       "text = \"\"\"\n[#not a header\n\\\"\"\" still text\"\"\"\n"
                                       "literal = '''\n[# nor this'''\n"
                                       "# [# a comment\n"
                                       "[ \"quoted key\" ]\n"
                                       "[[list]]\n",
                                       "m.toml");
    EXPECT_EQ(root["points"].as_array()->size(), 2u);
    // TOML drops a newline directly after the opening quotes, so the text begins with the bracket.
    EXPECT_EQ(root["text"].value_or(std::string()), "[#not a header\n\"\"\" still text");
    EXPECT_TRUE(root["quoted key"].is_table());
    EXPECT_TRUE(root["list"].is_array_of_tables());
    // The trailing comma adds no third element.
    EXPECT_EQ(root["names"]["second"].as_array()->size(), 2u);
}
}  // namespace
