// Text values: keys and owned texts, their buffers, and their saved form.

#include <gtest/gtest.h>

#include <string>

#include "core/stream/stream.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/savecontext.h"
#include "ux/ux.text.h"

using UX::TLocalization;

namespace
{
// Checks a text value that holds either a key, resolved through the manager, or a text in a buffer
// of its own. The tests go from assigning and formatting, through buffer growth, to the saved
// bytes and back, and then cut the stream short while writing and reading. Text turns the returned
// pointers into strings, so characters are compared instead of addresses and a null pointer stays
// distinct from an empty text.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

// A memory stream that takes at most `budget` more bytes.
class TShortStream : public TMemoryStream
{
public:
    // Takes what the budget still allows and returns that count, so the caller sees a short write.
    // The budget runs across calls: with 5, writes of 1 and 2 bytes pass and a following write of
    // 12 stores only 2.
    int Write(const void* buffer, int n) override
    {
        const int taken = n < budget ? n : budget;
        budget -= taken;
        return TMemoryStream::Write(buffer, taken);
    }
    int budget = 1 << 20;
};

TEST(TextValueTest, KeysAndOwnedTexts)
{
    TLocalization value = TLocalization::FromText(u"Hello");
    EXPECT_TRUE(value.HasText());
    EXPECT_EQ(Text(value.GetText()), u"Hello");
    value.AssignId(TName("locaTextValueKey"));
    // A value holds a key or a text, so assigning the key drops the buffer.
    EXPECT_EQ(value.literal, nullptr);
    // Without such a text in the current language the manager answers the key's name.
    EXPECT_EQ(Text(value.GetText()), u"locaTextValueKey");

    TLocalization copy(value);
    EXPECT_EQ(copy.key, value.key);
    TLocalization none;
    EXPECT_FALSE(none.HasText());
    EXPECT_EQ(none.GetText(), nullptr);
    none.AssignText(u"");
    EXPECT_FALSE(none.HasText());
    // An empty text answers an empty string, while a value that was never assigned answers null;
    // HasText is false for both.
    EXPECT_EQ(Text(none.GetText()), u"");
    none.AssignText(u"x");
    none.AssignText(nullptr);  // empties the buffer it has
    EXPECT_EQ(Text(none.GetText()), u"");

    EXPECT_EQ(Text(TLocalization::FromFormat(u"%s %d", u"row", 7).GetText()), u"row 7");
    // Here %S takes a narrow string, while %s above takes a wide one. Formatting into a value that
    // had a key also clears the key.
    EXPECT_EQ(Text(value.Format(u"%S=%d", "a", 1)), u"a=1");
    EXPECT_TRUE(value.key.IsEmpty());
    char buffer[64];
    // The full result would have 104 characters. The buffer holds 63 and the terminator: "cut-"
    // and 59 zeros, so the final 5 is lost.
    EXPECT_STREQ(UX::Format64(buffer, "%s-%0100d", "cut", 5), std::string("cut-").append(59, '0').c_str());
}

TEST(TextValueTest, BuffersGrowInStepsOfSixteen)
{
    TLocalization value;
    value.AssignText(std::u16string(20, u'a').c_str());
    // 20 characters and a terminator need 21 places, rounded up to 32; 40 characters need 41 and
    // get 48.
    EXPECT_EQ(value.literal->capacity, 32);
    value.AssignText(std::u16string(40, u'b').c_str());
    EXPECT_EQ(value.literal->capacity, 48);
    value.AssignText(std::u16string(5, u'c').c_str());
    // A shorter text reuses the larger buffer, so capacity does not shrink.
    EXPECT_EQ(value.literal->capacity, 48);
    EXPECT_EQ(Text(value.GetText()), u"ccccc");
    // A damaged buffer record reads as no text.
    value.literal->capacity = 0x4001;
    EXPECT_FALSE(value.HasText());
}

TEST(TextValueTest, SavedFormAndLoading)
{
    TMemoryStream stream;
    TGameSaveContext saving(&stream, kGameSaveVersion, 1);
    TLocalization empty = TLocalization::FromText(u"");
    TLocalization key = TLocalization::FromText(u"replaced");
    key.AssignId(TName("locaSaved"));
    TLocalization longText = TLocalization::FromText(std::u16string(1500, u'z').c_str());
    TLocalization after = TLocalization::FromText(u"after");
    for (TLocalization* v : {&empty, &key, &longText, &after})
        ASSERT_EQ(v->OnSaveGame(&saving), 0);
    // The empty value is one type byte, the key adds 4 bytes, and a text adds a 2-byte count and 2
    // bytes per character. The sum is 1 + 5 + 3003 + 13 = 3022.
    EXPECT_EQ(stream.GetSize(), 1 + (1 + 4) + (1 + 2 + 3000) + (1 + 2 + 10));
    const uint8_t* bytes = stream.GetPointer();
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
    // The third value starts at offset 6, after 1 byte and 5 bytes.
    EXPECT_EQ(bytes[6], 2);

    stream.Seek(0, kSeekStart);
    TGameSaveContext loading(&stream, kGameSaveVersion, 0);
    TLocalization loaded[4];
    loaded[0].AssignId(TName("kept"));
    for (TLocalization& v : loaded)
        ASSERT_EQ(v.OnLoadGame(&loading), 0);
    EXPECT_EQ(loaded[0].key, TName("kept"));  // type 0 leaves the key
    EXPECT_EQ(loaded[0].literal, nullptr);
    EXPECT_EQ(loaded[1].key, TName("locaSaved"));
    // Loading keeps 1023 of the 1500 characters but must still step over the other 477, or the
    // next value would start in the wrong place.
    EXPECT_EQ(Text(loaded[2].GetText()), std::u16string(1023, u'z'));
    EXPECT_EQ(Text(loaded[3].GetText()), u"after");
    EXPECT_EQ(loading.GetError(), 0);
}

TEST(TextValueTest, WriteAndReadFailuresAreReported)
{
    TLogCapture log;
    TLocalization text = TLocalization::FromText(u"abcdef");
    struct TCase
    {
        int budget;
        const char* error;
    };
    // The saved text is 1 type byte, 2 count bytes and 12 character bytes. Budgets of 0, 1 and 5
    // therefore fail at the type, at the count and after one character.
    for (const TCase& c : {TCase{0, "(two)"}, TCase{1, "(size)"}, TCase{5, "(text)"}})
    {
        TShortStream stream;
        stream.budget = c.budget;
        TGameSaveContext saving(&stream, kGameSaveVersion, 1);
        EXPECT_EQ(text.OnSaveGame(&saving), 1) << c.error;
        EXPECT_TRUE(log.Contains(std::string("UX::TLocalization::OnSaveGame(): error: save context write error ") +
                                 c.error));
    }

    // Bytes cut short: the type, the key, the count, or the characters of a text.
    TMemoryStream full;
    TGameSaveContext saving(&full, kGameSaveVersion, 1);
    ASSERT_EQ(text.OnSaveGame(&saving), 0);
    // The length is passed because the saved bytes contain zeros, which would end a plain C string
    // early.
    const std::string bytes(reinterpret_cast<const char*>(full.GetPointer()), size_t(full.GetSize()));
    // Of the 15 bytes, 0 leaves no type, 2 ends inside the count, and 9 leaves three of the six
    // characters.
    for (size_t cut : {size_t(0), size_t(2), size_t(9)})
    {
        TMemoryStream stream;
        stream.Write(bytes.data(), int(cut));
        stream.Seek(0, kSeekStart);
        TGameSaveContext loading(&stream, kGameSaveVersion, 0);
        TLocalization value = TLocalization::FromText(u"old");
        EXPECT_EQ(value.OnLoadGame(&loading), 1) << cut;
        EXPECT_EQ(loading.GetError(), kSaveErrorShortRead);
        // Without a type nothing is read and the value stays; after it, no text is left.
        EXPECT_EQ(value.HasText(), cut == 0) << cut;
    }
    EXPECT_TRUE(log.Contains("UX::TLocalization::OnLoadGame(): error: load context read error (type)"));
    EXPECT_TRUE(log.Contains("load context read error (size)"));
    EXPECT_TRUE(log.Contains("load context read error (text)"));
}
}  // namespace
