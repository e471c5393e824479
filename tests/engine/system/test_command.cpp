/*
 * Tests the command manager by feeding it command lines and reading the effect from variables,
 * from gEchoed or from the captured output. The commands and variables defined first register in
 * the shared gCommandManager, so values and flags set by one test are still there in the next. The
 * fixture clears just the binds and gEchoed, and captures the output for the length of a test.
 * Binds take two steps: SetBindsPending marks those that match a key, and the next UpdateManager
 * runs them. The InputBind tests need no fixture, as they work on the key texts alone.
 */
#include <algorithm>
#include <cstring>

#include "command_fixture.h"
#include "core/system/core.h"
#include "core/system/plugin.h"
#include "engine/system/inputbind.h"
#include "manager_fixture.h"

std::vector<std::string> gEchoed;
int gTestIntChanges = 0;

ONDA_COMMAND(test_echo, "echo parameters", "Prints its parameters.", 0)
{
    // Only calls with flag 0 are recorded. Entries from other calls would break the tests that
    // compare gEchoed as a whole.
    if (flag)
        return 0;
    std::string joined;
    // Parameter 0 is the first word after the command name: "test.echo a b" records "a|b", and a
    // call without parameters records an empty string.
    for (int i = 0; i < instruction->parameterCount; ++i)
        joined += (i ? "|" : "") + std::string(instruction->GetText(i));
    gEchoed.push_back(joined);
    return 0;
}

ONDA_COMMAND(test_info_fps, "frame rate", "Shows the frame rate.", 0)
{
    return 0;
}

// The body is the change handler; it counts the sets, also those that store the value already
// there.
ONDA_VARIABLE(test_int, TVariableValue::Int(0), 0, "test int")
{
    ++gTestIntChanges;
}
ONDA_VARIABLE(test_float, TVariableValue::Float(0.0f), 0, "test float") {}
ONDA_VARIABLE(test_four, TVariableValue::Float4(0, 0, 0, 1), 0, "test four") {}
ONDA_VARIABLE(test_name, TVariableValue::Name("start"), 0, "test name") {}
ONDA_VARIABLE(test_wide, TVariableValue::Int64(5), 0, "test wide") {}
ONDA_VARIABLE(test_hex, TVariableValue::Hex(0xAB), 0, "test hex") {}
ONDA_VARIABLE(test_hidden, TVariableValue::Int(3), kVariableNeverSaved, "never saved") {}
ONDA_VARIABLE(test_startup, TVariableValue::Int(0), kVariableStartup, "startup") {}
// The device variables that the command line sets (the render device defines them in the game).
ONDA_VARIABLE(device_windowed, TVariableValue::Int(0), kVariableStartup, "windowed") {}
ONDA_VARIABLE(device_detaillevel, TVariableValue::Int(2), kVariableStartup, "") {}

TVariable* TestVariable(const char* dottedName)
{
    return gCommandManager->FindVariable(TName(dottedName));
}

namespace
{
class CommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager is shared by the whole program, so binds left by another test would change
        // the counts and could run commands here.
        gCommandManager->ClearBinds();
        gEchoed.clear();
    }
    void TearDown() override { gCommandManager->ClearBinds(); }
    TOutputCapture out;
};
}  // namespace

// ---------------------------------------------------------------------------
// Registration

TEST_F(CommandTest, NamesComeFromClassNames)
{
    TCommand* fps = gCommandManager->FindCommand(TName("test.info.fps"));
    ASSERT_NE(fps, nullptr);
    EXPECT_STREQ(fps->name.GetString(), "test.info.fps");
    EXPECT_STREQ(fps->title, "frame rate");
    // The underscores of the class name become dots when it is registered, and the underscore form
    // is not kept as a second name.
    EXPECT_EQ(gCommandManager->FindCommand(TName("test_info_fps")), nullptr);
    ASSERT_NE(TestVariable("system.cpu"), nullptr);
    EXPECT_STREQ(TestVariable("system.cpu")->description.GetString(), "system cpu(s)");
    EXPECT_EQ(TestVariable("system.cpu")->flags, kVariableStartup);

    // Sorted by signed hash; the stamp counts both registries.
    for (int i = 0; i + 1 < gCommandManager->GetCommandCount(); ++i)
        EXPECT_LT(gCommandManager->commands[i].key.value, gCommandManager->commands[i + 1].key.value);
    // The stamp is the number of commands times 1000 plus the number of variables: 40 commands and
    // 25 variables would give 40025. Adding to either registry changes it.
    EXPECT_EQ(gCommandManager->GetRegistryStamp(), static_cast<uint32_t>(gCommandManager->GetCommandCount() * 1000 +
                                                                        gCommandManager->GetVariableCount()));
    // The engine's own commands are all there, the manager commands hidden.
    for (const char* name : {"manager.system.create", "manager.render.inherit", "system.directory", "user.directory",
                             "system.driver"})
        EXPECT_EQ(gCommandManager->FindCommand(TName(name))->hidden, 1) << name;
    for (const char* name : {"command.list", "variables.list", "variables.help", "environment.list", "environment.set",
                             "exec", "quit", "terminate", "set", "reset", "bind.list", "command.bind", "command.toggle",
                             "command.unbind", "help", "command.save", "manager.list", "compress", "commandline",
                             "script.rebuild", "script.save", "script.load", "script.run", "script.list",
                             "script.status"})
    {
        // Asserted, not expected, because the next line follows the pointer.
        ASSERT_NE(gCommandManager->FindCommand(TName(name)), nullptr) << name;
        EXPECT_EQ(gCommandManager->FindCommand(TName(name))->hidden, 0) << name;
    }
}

TEST_F(CommandTest, ValueTexts)
{
    // A conversion that a type does not have answers -1, such as the int of an Int64 or the float
    // of a name. Floats are cut towards zero, so -2.75 gives -2. The script text of a Float4
    // leaves out a last component of 1 and then the zeros at the end: (1, 0, 0, 1) becomes "1",
    // while (1.5, 0, 2, 1) keeps its inner zero as "1.5 0 2". The form with two numbers ends in a
    // space.
    struct Case
    {
        TVariableValue value;
        const char* text;
        int asInt;
        float asFloat;
        const char* script;
    } cases[] = {
        {TVariableValue::Int(-7), "-7", -7, -7.0f, "-7"},
        {TVariableValue::Int64(1234567890123ll), "1234567890123", -1, 1234567890123.0f, ""},
        {TVariableValue::Float(2.75f), "2.750000", 2, 2.75f, "2.750000"},
        {TVariableValue::Float(-2.75f), "-2.750000", -2, -2.75f, "-2.750000"},
        {TVariableValue::Float4(1, 2, 3, 4), "1.000000,2.000000,3.000000,4.000000", -1, -1.0f, "1 2 3 4"},
        {TVariableValue::Float4(0.5f, 0.25f, 0, 1), "0.500000,0.250000,0.000000,1.000000", -1, -1.0f, "0.5 0.25 "},
        {TVariableValue::Float4(1, 0, 0, 1), "1.000000,0.000000,0.000000,1.000000", -1, -1.0f, "1"},
        {TVariableValue::Float4(1.5f, 0, 2, 1), "1.500000,0.000000,2.000000,1.000000", -1, -1.0f, "1.5 0 2"},
        {TVariableValue::Name("abc"), "abc", 0x356598D0, -1.0f, "\"abc\""},
        {TVariableValue::Hex(0x1F), "1F", 31, -1.0f, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.value.GetText(), c.text);
        EXPECT_EQ(c.value.GetInt(), c.asInt) << c.text;
        EXPECT_FLOAT_EQ(c.value.GetFloat(), c.asFloat) << c.text;
        EXPECT_STREQ(c.value.GetScriptText(), c.script) << c.text;
    }
    TVariableValue none = {};
    // A value without a type has a null text, not an empty one, so callers must check it before
    // using it as a string.
    EXPECT_EQ(none.GetText(), nullptr);
    EXPECT_EQ(none.GetInt(), -1);
    // Large numbers are written in full, without an exponent. The digits differ from the source
    // because the nearest float to 1e14 is 100000000376832.
    EXPECT_STREQ(__Float4ScriptText(100000000000000.0f, 0, 0, 1), "100000000376832");
}

// ---------------------------------------------------------------------------
// set and reset

TEST_F(CommandTest, SetParsesByTheVariableType)
{
    TVariable* i = TestVariable("test.int");
    TVariable* f = TestVariable("test.float");
    TVariable* v = TestVariable("test.four");
    TVariable* n = TestVariable("test.name");
    TVariable* w = TestVariable("test.wide");
    // The counter is global and other tests raise it too, so only the difference can be checked.
    const int changes = gTestIntChanges;

    gCommandManager->ExecuteLine("set test.int 0x1F");
    EXPECT_EQ(i->value.GetInt(), 31);
    // A character that is no hex digit does not stop the parse: the 1 after the z still counts,
    // and the result is 1. A bare "0x" gives 0.
    gCommandManager->ExecuteLine("set test.int 0xz1");
    EXPECT_EQ(i->value.GetInt(), 1);
    gCommandManager->ExecuteLine("set test.int 0x");
    EXPECT_EQ(i->value.GetInt(), 0);
    // A decimal number, in contrast, ends at the first character that does not belong to it.
    gCommandManager->ExecuteLine("set test.int -12abc");
    EXPECT_EQ(i->value.GetInt(), -12);
    gCommandManager->ExecuteLine("set test.int -12abc");
    // Five lines set test.int, and the last repeats the value of the one before. The handler runs
    // for that one as well, so it must not take a call as proof of a new value.
    EXPECT_EQ(gTestIntChanges, changes + 5);
    EXPECT_TRUE(i->flags & kVariableModified);

    gCommandManager->ExecuteLine("set test.float 0.5");
    EXPECT_EQ(f->value.type, kValueFloat);
    EXPECT_FLOAT_EQ(f->value.GetFloat(), 0.5f);
    // Components that are not given become 0. That includes the fourth, which was registered as 1.
    gCommandManager->ExecuteLine("set test.four 1.5 -2");
    EXPECT_FLOAT_EQ(v->value.area.f4[0], 1.5f);
    EXPECT_FLOAT_EQ(v->value.area.f4[1], -2.0f);
    EXPECT_FLOAT_EQ(v->value.area.f4[2], 0.0f);
    EXPECT_FLOAT_EQ(v->value.area.f4[3], 0.0f);
    gCommandManager->ExecuteLine("set test.name \"two words\"");
    EXPECT_STREQ(n->value.GetText(), "two words");
    gCommandManager->ExecuteLine("set test.wide 9");
    // A 64-bit variable is left alone by "set", and silently: the value stays 5, it is not marked
    // as modified and no error is printed.
    EXPECT_EQ(w->value.area.i64, 5);
    EXPECT_FALSE(w->flags & kVariableModified);
    EXPECT_TRUE(out.errors.empty());

    gCommandManager->ExecuteLine("set nope.var 1");
    gCommandManager->ExecuteLine("set test.int");
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: 'nope.var': undeclared variable",
                                                     "^Ierror: command does not take 1 parameters (at least 2 expected)"}));
}

TEST_F(CommandTest, ResetKeepsTheValueButDropsTheModifiedFlag)
{
    TVariable* i = TestVariable("test.int");
    gCommandManager->ExecuteLine("set test.int 44");
    gCommandManager->ExecuteLine("reset test.int");
    // Only the flag is dropped. The value stays 44 and does not go back to the registered 0.
    EXPECT_EQ(i->value.GetInt(), 44);
    EXPECT_FALSE(i->flags & kVariableModified);
    gCommandManager->ExecuteLine("reset other.var");
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: 'other.var': undeclared variable"}));
}

TEST_F(CommandTest, DeferredVariableReportsAMissingNameOnce)
{
    TLogCapture log;
    // The name is given in its class form, and the message below shows that it is looked up with
    // dots.
    TDeferredVariable missing("test_not_registered");
    EXPECT_EQ(missing.GetValue().type, kValueNone);
    EXPECT_EQ(missing.GetValue().GetInt(), -1);
    missing.SetInt(3);
    // Two GetValue calls and one SetInt go to the missing variable, and one message comes out. The
    // uses themselves do no harm: the value reads as untyped, and SetInt has nothing to write to.
    EXPECT_EQ(log.Count("TDeferredVariable::_Initialize(): error: unable to find variable 'test.not.registered'"), 1);

    TDeferredVariable found("test_float");
    found.SetFloat(1.25f);
    EXPECT_FLOAT_EQ(TestVariable("test.float")->value.GetFloat(), 1.25f);
}

// ---------------------------------------------------------------------------
// Binds

TEST(InputBind, ParseAndPrint)
{
    // The modifiers print in the fixed order shift, ctrl, alt, whatever order they were typed in.
    // Names are matched without regard to case and print in their own spelling. A modifier word
    // alone is a key, so "SHIFT" gives key 42 and no modifier. "Num+" ends in the separator
    // character, which must stay part of the name. Mouse names have keys from 1000 and set
    // kInputMouse as well.
    struct Case
    {
        const char* text;
        uint32_t modifiers;
        int key;
        const char* printed;
    } cases[] = {
        {"F5", 0, 63, "F5"},
        {"ctrl+shift+F5", kInputShift | kInputCtrl, 63, "shift+ctrl+F5"},
        {"alt+ctrl+a", kInputAlt | kInputCtrl, 30, "ctrl+alt+a"},
        {"SHIFT", 0, 42, "Shift"},
        {"\\", 0, 43, "\\"},
        {"pageup", 0, 143, "PageUp"},
        {"shift+LeftMouseButton", kInputShift | kInputMouse, 1000, "shift+LeftMouseButton"},
        {"mousescrolldown", kInputMouse, 1004, "MouseScrollDown"},
        {"Num+", 0, 78, "Num+"},
        {"ctrl+Num+", kInputCtrl, 78, "ctrl+Num+"},
        {"ctrl+alt+F5", kInputAlt | kInputCtrl, 63, "ctrl+alt+F5"},
        {"shift+MouseScrollUp", kInputShift | kInputMouse, 1003, "shift+MouseScrollUp"},
    };
    for (const Case& c : cases)
    {
        TInputBind bind;
        EXPECT_EQ(bind.Parse(c.text), 0) << c.text;
        EXPECT_EQ(bind.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(bind.key, c.key) << c.text;
        EXPECT_EQ(bind.extra, 0u);
        EXPECT_STREQ(bind.ToString(), c.printed);
    }
    EXPECT_STREQ(__GetKeyName(1), "Esc");
    EXPECT_STREQ(__GetKeyName(28), "Enter");
    EXPECT_STREQ(__GetKeyName(150), "Down");
    // A key without a name gives an empty string and not null. The round trip below relies on this
    // when it reads the first character.
    EXPECT_STREQ(__GetKeyName(174), "");
    EXPECT_STREQ(__GetKeyName(175), "");

    TOutputCapture out;
    TInputBind bad;
    EXPECT_EQ(bad.Parse("ctrl+nokey"), 1);
    // After a failed parse the key is 0, which the round trip below leaves out of its range of
    // keys.
    EXPECT_EQ(bad.key, 0);
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: 'ctrl+nokey': undeclared buffered input"}));

    // An empty key name is refused, also after modifiers.
    for (const char* text : {"", "ctrl+", "shift+alt+", "+"})
    {
        // Each text has to bring its own single error, so the messages of the one before must go.
        out.Clear();
        EXPECT_EQ(bad.Parse(text), 1) << text;
        EXPECT_EQ(out.errors.size(), 1u) << text;
    }
}

TEST(InputBind, EveryKeyNameRoundTrips)
{
    const uint32_t modifierSets[] = {0, kInputShift, kInputCtrl | kInputAlt, kInputShift | kInputCtrl | kInputAlt};
    // The lambda returns nothing because ASSERT_EQ leaves its function with a plain return. A
    // failure ends that one round trip, and the loops go on.
    auto roundTrip = [](uint32_t modifiers, int key, const char* name) {
        TInputBind bind{modifiers, key, 0};
        const std::string printed = bind.ToString();
        TInputBind parsed;
        ASSERT_EQ(parsed.Parse(printed.c_str()), 0) << printed;
        // The first index of a name wins ("Shift" at 42 and 54): the name, not the index, comes back.
        EXPECT_STREQ(parsed.ToString(), printed.c_str());
        // Only the modifier bits are compared. Parsing a mouse name sets kInputMouse even when the
        // printed bind did not have it.
        EXPECT_EQ(parsed.modifiers & kInputModifierMask, modifiers & kInputModifierMask) << printed;
        // The text has to end with the key name, as "shift+ctrl+F5" ends with "F5". The size is
        // checked first because the subtraction would wrap around for a shorter text.
        EXPECT_TRUE(printed.size() >= strlen(name) && printed.compare(printed.size() - strlen(name), std::string::npos, name) == 0)
            << printed;
    };
    for (uint32_t modifiers : modifierSets)
    {
        // Keys without a name are left out: their text would end in an empty name, which Parse
        // refuses.
        for (int key = 1; key < kInputKeyNames; ++key)
            if (*__GetKeyName(key))
                roundTrip(modifiers, key, __GetKeyName(key));
        for (int k = 0; k < kInputMouseNames; ++k)
        {
            roundTrip(modifiers | kInputMouse, kInputMouseBase + k, __GetMouseKeyName(k));
            // A mouse descriptor prints by its index also without the 0x40 bit.
            roundTrip(modifiers, kInputMouseBase + k, __GetMouseKeyName(k));
        }
    }
}

TEST_F(CommandTest, BindsRunTheirCommandsInTurn)
{
    // One bind holds three commands, and each press runs the next one. The fourth press starts
    // again at the first, hence 1, 2, 3, 1.
    gCommandManager->ExecuteLine("command.bind ctrl+k \"test.echo 1\" \"test.echo 2\" \"test.echo 3\"");
    ASSERT_EQ(gCommandManager->GetBindCount(), 1);
    for (int press = 0; press < 4; ++press)
    {
        // This only marks the bind for key 37, which is k. The command runs inside UpdateManager,
        // and that update also clears the mark; otherwise the second update would run another
        // command.
        gCommandManager->SetBindsPending(kInputCtrl, 37);
        gCommandManager->SetBindsPending(0, 37);      // other modifiers: not this bind
        gCommandManager->UpdateManager(0.05f);
        gCommandManager->UpdateManager(0.05f);        // nothing pending
    }
    EXPECT_EQ(gEchoed, (std::vector<std::string>{"1", "2", "3", "1"}));
}

TEST_F(CommandTest, TogglesFlipBetweenZeroAndOne)
{
    TVariable* i = TestVariable("test.int");
    // Any value other than zero counts as on: the first toggle takes 5 to 0 and the second takes 0
    // to 1, so the 5 does not come back.
    gCommandManager->ExecuteLine("set test.int 5");
    gCommandManager->ExecuteLine("command.toggle t test.int");
    gCommandManager->ExecuteLine("command.toggle u no.such.var");
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: 'no.such.var': undeclared variable"}));
    // The toggle of the unknown variable is refused when it is bound, not when its key is pressed,
    // so just the bind on t exists.
    ASSERT_EQ(gCommandManager->GetBindCount(), 1);
    gCommandManager->SetBindsPending(0, 20);
    gCommandManager->UpdateManager(0.0f);
    EXPECT_EQ(i->value.GetInt(), 0);
    gCommandManager->SetBindsPending(0, 20);
    gCommandManager->UpdateManager(0.0f);
    EXPECT_EQ(i->value.GetInt(), 1);
}

TEST_F(CommandTest, UnbindByKeyTextOrAll)
{
    gCommandManager->ExecuteLine("command.bind ctrl+a \"test.echo a\"");
    gCommandManager->ExecuteLine("command.bind b \"test.echo b\"");
    gCommandManager->ExecuteLine("command.toggle ctrl+a test.int");
    // The key text is compared without regard to case, and both binds on ctrl+a go, the command
    // and the toggle. One of the three is left.
    gCommandManager->ExecuteLine("command.unbind CTRL+A");
    ASSERT_EQ(gCommandManager->GetBindCount(), 1);
    EXPECT_STREQ(gCommandManager->GetBind(0).key.ToString(), "b");
    gCommandManager->ExecuteLine("command.toggle c test.int");
    // The word "all" takes the place of a key text and removes the remaining binds on b and c.
    gCommandManager->ExecuteLine("command.unbind all");
    EXPECT_EQ(gCommandManager->GetBindCount(), 0);
}

TEST_F(CommandTest, BindTextsBeyondTheirLimitsAreRefused)
{
    std::string longText(64, 'x');
    // A text of 64 characters is refused as a whole, not cut: no bind appears and one error is
    // printed.
    EXPECT_EQ(gCommandManager->AddBind("a", longText.c_str()), 1);
    EXPECT_EQ(gCommandManager->GetBindCount(), 0);
    EXPECT_EQ(out.errors.size(), 1u);
    ASSERT_EQ(gCommandManager->AddBind("a", "test.echo 0"), 0);
    TCommandBind& bind = gCommandManager->GetBind(0);
    // Starts at 1 because AddBind has already stored the first command. The calls return 0 until
    // the bind holds kCommandBindCommands of them; the next returns 1 and leaves the count as it
    // is.
    for (int i = 1; i < kCommandBindCommands; ++i)
        EXPECT_EQ(bind.AddCommand("test.echo"), 0);
    EXPECT_EQ(bind.AddCommand("test.echo"), 1);
    EXPECT_EQ(bind.count, kCommandBindCommands);
}

// ---------------------------------------------------------------------------
// Listings

TEST_F(CommandTest, ListingLines)
{
    gCommandManager->ExecuteLine("command.list test.info");
    EXPECT_EQ(out.lines, (std::vector<std::string>{"   test.info.fps|200^kframe rate"}));

    out.Clear();
    // Semicolons separate commands on one line. The states are set here on purpose, since earlier
    // tests may have left other values and flags. The reset takes the modified flag of
    // test.startup away again, so its line gets "k".
    gCommandManager->ExecuteLine("set test.float 0.5; set test.hidden 3; set test.startup 0; reset test.startup");
    gCommandManager->ExecuteLine("variables.list test.");
    // The expected lines are built from the registry in its own order, because the values depend
    // on which tests ran before. The fixed lines further down check the format independently of
    // this loop.
    std::vector<std::string> expected;
    for (int i = 0; i < gCommandManager->GetVariableCount(); ++i)
    {
        TVariable* v = gCommandManager->GetVariable(i);
        // The filter matches anywhere in the name. The letter after "^" is "l" for never saved,
        // "F" for modified and "k" for the rest; never saved comes first, so test.hidden shows "l"
        // although it was set.
        if (strstr(v->name.GetString(), "test."))
            expected.push_back(std::string("   ") + v->name.GetString() + "|320^" +
                               (v->flags & kVariableNeverSaved ? "l" : (v->flags & kVariableModified ? "F" : "k")) +
                               v->value.GetScriptText());
    }
    EXPECT_EQ(out.lines, expected);
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "   test.float|320^F0.500000"), out.lines.end());
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "   test.hidden|320^l3"), out.lines.end());
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "   test.startup|320^k0"), out.lines.end());
    // An Int64 has an empty script text, so its line ends after the letter.
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "   test.wide|320^k"), out.lines.end());

    out.Clear();
    gCommandManager->ExecuteLine("variables.help system.cpu");
    // The columns are those of variables.list, but with the description in place of the value.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"   system.cpu|320^ksystem cpu(s)"}));

    out.Clear();
    gCommandManager->ExecuteLine("help set");
    gCommandManager->ExecuteLine("help nothing.here");
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Set variable value."}));
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: 'nothing.here': undeclared command"}));

    out.Clear();
    gCommandManager->ExecuteLine("manager.list");
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "   Command|200"), out.lines.end());
    EXPECT_NE(std::find(out.lines.begin(), out.lines.end(), "   Automat|200"), out.lines.end());
    gCommandManager->ExecuteLine("manager.list extra");
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: command does not take 1 parameter (0 expected)"}));
}

TEST_F(CommandTest, BindListLines)
{
    gCommandManager->ExecuteLine("set test.int 1");
    gCommandManager->ExecuteLine("command.toggle shift+t test.int");
    gCommandManager->ExecuteLine("command.bind F1 \"test.echo one\"");
    gCommandManager->ExecuteLine("command.bind F2 \"test.echo a\" \"test.echo b\"");
    gCommandManager->ExecuteLine("bind.list");
    // A toggle shows its variable with the current value in brackets. A bind with one command fits
    // on its own line; with several, the key stands alone and the commands follow with their
    // index.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"   ^Fshift+t|150^.test.int (1)", "   ^FF1|150^Dtest.echo one",
                                                    "   ^FF2", "      [0] ^Dtest.echo a", "      [1] ^Dtest.echo b"}));
    out.Clear();
    gCommandManager->ExecuteLine("bind.list one");
    // The filter "one" is found in the command text here, not in the key name.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"   ^FF1|150^Dtest.echo one"}));
}

// ---------------------------------------------------------------------------
// Environment and output

TEST_F(CommandTest, EnvironmentEntriesAndExpansion)
{
    EXPECT_STREQ(gCommandManager->GetEnvironment(TName("version")), "2.0.1");
    // The result tells what happened: 1 for a new entry, 0 for the same value again and 2 for a
    // changed value.
    EXPECT_EQ(gCommandManager->SetEnvironment("test.place", "field"), 1);
    EXPECT_EQ(gCommandManager->SetEnvironment("test.place", "field"), 0);
    EXPECT_EQ(gCommandManager->SetEnvironment("test.place", "barn"), 2);

    gCommandManager->Print("v$(version) in $(test.place) $(unknown)");
    // A name without an entry stays in the text as it was written.
    EXPECT_EQ(out.lines.back(), "v2.0.1 in barn $(unknown)");
    // The value contains its own name. Expansion does not go over inserted text again, so the
    // inner name is printed as it is; a repeated pass would never come to an end.
    gCommandManager->ExecuteLine("environment.set test.self \"<$(test.self)>\"");
    gCommandManager->Print("$(test.self)");
    EXPECT_EQ(out.lines.back(), "<$(test.self)>");

    // A value that is a text id of the current language expands to its translation.
    gCommandManager->textTranslator = [](TName id) -> const char16_t* {
        return id == TName::FromText("barn") ? u"Scheune" : nullptr;
    };
    gCommandManager->Print("$(test.place)");
    char16_t wide[64];
    gCommandManager->ExpandEnvironmentW(u"in $(test.place)!", wide, 64);
    // The manager is shared, so the translator must be taken out again before other tests print.
    // The listing below then shows the stored "barn".
    gCommandManager->textTranslator = nullptr;
    EXPECT_EQ(out.lines.back(), "Scheune");
    EXPECT_EQ(std::u16string(wide), u"in Scheune!");

    out.Clear();
    gCommandManager->ExecuteLine("environment.list barn");
    // The filter also looks at the value, since the name test.place does not contain "barn".
    EXPECT_EQ(out.lines, (std::vector<std::string>{"   test.place|200^kbarn"}));

    // Results are cut at their buffers.
    gCommandManager->SetEnvironment("test.long", std::string(100, 'L').c_str());
    std::string many;
    // 20 times 100 characters make 2000, more than either result can hold. Both are cut and still
    // end with a terminator, at 127 and 1023 characters.
    for (int i = 0; i < 20; ++i)
        many += "$(test.long)";
    char small[kCommandEnvironmentValue];
    gCommandManager->ExpandEnvironmentTo(many.c_str(), small);
    EXPECT_EQ(strlen(small), 127u);
    EXPECT_EQ(strlen(gCommandManager->ExpandEnvironment(many.c_str())), 1023u);
    gCommandManager->ExpandEnvironmentW(u"$(version)$(version)", wide, 16);
    // The input itself is cut to the 16 places first, 15 characters and the terminator, which
    // leaves "$(version)$(ver". Only the first name is still complete and becomes 2.0.1.
    EXPECT_EQ(std::u16string(wide), u"2.0.1$(ver");
}

TEST_F(CommandTest, ErrorLinesAreCutAndSilentDuringTheBindPass)
{
    std::string text(600, 'e');
    gCommandManager->PrintError("%s", text.c_str());
    ASSERT_EQ(out.errors.size(), 1u);
    // The limit covers the whole line: the prefix "^Ierror: " takes 9 of the 255 characters, so
    // 246 of the 600 remain.
    EXPECT_EQ(out.errors[0].size(), 255u);
    EXPECT_EQ(out.errors[0].rfind("^Ierror: eee", 0), 0u);
    // Switches off the errors only; Print still gets through. It has to be switched on again,
    // because the setting belongs to the shared manager.
    gCommandManager->SetMessagesEnabled(0);
    gCommandManager->PrintError("hidden");
    gCommandManager->Print("shown");
    gCommandManager->SetMessagesEnabled(1);
    EXPECT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"shown"}));
}

// ---------------------------------------------------------------------------
// Completion

TEST_F(CommandTest, Completion)
{
    TCompletionList candidates, descriptions;
    gCommandManager->Complete("set test.fl", &candidates, &descriptions);
    ASSERT_EQ(candidates.GetCount(), 1);
    EXPECT_STREQ(candidates[0].GetString(), "set test.float ");
    // Sets the flags that the description letters depend on. Before this line they would depend on
    // the tests that ran earlier, so the first completion checks no description.
    gCommandManager->ExecuteLine("set test.float 0.5; set test.hidden 3");
    gCommandManager->Complete("set test.fl", &candidates, &descriptions);
    EXPECT_STREQ(descriptions[0].GetString(), "^A0.500000");
    gCommandManager->Complete("set test.hid", &candidates, &descriptions);
    // Never saved wins over modified here too: test.hidden was just set and still shows "l".
    EXPECT_STREQ(descriptions[0].GetString(), "^l3");
    gCommandManager->Complete("set sys", &candidates, &descriptions);
    ASSERT_EQ(candidates.GetCount(), 1);
    EXPECT_STREQ(candidates[0].GetString(), "set system.cpu ");

    // Hidden commands are never offered; candidates are sorted with their descriptions.
    gCommandManager->Complete("manager", &candidates, &descriptions);
    ASSERT_EQ(candidates.GetCount(), 1);
    EXPECT_STREQ(candidates[0].GetString(), "manager.list ");
    EXPECT_STREQ(descriptions[0].GetString(), "list managers");
    gCommandManager->Complete("comma", &candidates, &descriptions);
    std::vector<std::string> names;
    for (int i = 0; i < candidates.GetCount(); ++i)
        names.push_back(candidates[i].GetString());
    // Sorted by character code: the dot comes before the letter l, so "commandline" follows all
    // the "command." names.
    EXPECT_EQ(names, (std::vector<std::string>{"command.bind ", "command.list ", "command.save ", "command.toggle ",
                                                "command.unbind ", "commandline "}));
    // Descriptions must move together with their candidates when sorting, so that an index means
    // the same command in both lists.
    EXPECT_STREQ(descriptions[1].GetString(), "list commands");

    gCommandManager->Complete("command.toggle a test.in", &candidates, &descriptions);
    EXPECT_STREQ(candidates[0].GetString(), "command.toggle a test.int ");
    // The first parameter is the key, so a variable name typed in its place is not completed.
    gCommandManager->Complete("command.toggle test.in", &candidates, &descriptions);
    EXPECT_EQ(candidates.GetCount(), 0);
    gCommandManager->Complete("help comma", &candidates, &descriptions);
    EXPECT_STREQ(candidates[0].GetString(), "help  command.bind");
    gCommandManager->Complete("help quit", &candidates, &descriptions);
    EXPECT_EQ(candidates.GetCount(), 0);
    gCommandManager->ExecuteLine("command.bind F3 \"test.echo x\"");
    gCommandManager->Complete("command.unbind ", &candidates, &descriptions);
    // The bound keys are offered first and then the word "all". A bind's description is its
    // command in quotes, with a space after it.
    ASSERT_EQ(candidates.GetCount(), 2);
    EXPECT_STREQ(candidates[0].GetString(), "command.unbind F3 ");
    EXPECT_STREQ(descriptions[0].GetString(), "\"test.echo x\" ");
    EXPECT_STREQ(candidates[1].GetString(), "command.unbind all ");
    EXPECT_STREQ(descriptions[1].GetString(), "delete all binds");
    gCommandManager->Complete("", &candidates, &descriptions);
    // An empty line offers nothing, and the two candidates of the call before are gone.
    EXPECT_EQ(candidates.GetCount(), 0);
}

// ---------------------------------------------------------------------------
// Command line

TEST_F(CommandTest, CommandLineSetsItsVariables)
{
    TVariable* windowed = TestVariable("device.windowed");
    TVariable* detail = TestVariable("device.detaillevel");
    TVariable* sound = TestVariable("sound.enabled");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->flags & kVariableNeverSaved, kVariableNeverSaved);
    // Clears the modified flag that earlier tests may have left, so that the check below proves
    // the work of this command line.
    windowed->flags = detail->flags = kVariableStartup;

    // The first word is the program and is skipped without an error. Names are matched exactly:
    // quotes count as part of the name, and "Windowed" is not "windowed". The number in "-2x" ends
    // at the x. The variable sound.enabled is written with an underscore here.
    char line[] = "furrowdale windowed=0 detaillevel bogus=3 \"windowed\"=1 sound_enabled=-2x Windowed";
    // The result is 0 although three words are refused; they show up as error lines only, and the
    // valid words around them still take effect.
    EXPECT_EQ(__ApplyCommandLine(line), 0);
    EXPECT_EQ(windowed->value.GetInt(), 0);
    EXPECT_TRUE(windowed->flags & kVariableModified);
    // The name stands without "=", and this variable then gets 5, not its registered 2. A bare
    // "windowed" gives 1 further down, so the value belongs to the parameter.
    EXPECT_EQ(detail->value.GetInt(), 5);
    EXPECT_EQ(sound->value.GetInt(), -2);
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: 'bogus': undeclared command line parameter",
                                                     "^Ierror: '\"windowed\"': undeclared command line parameter",
                                                     "^Ierror: 'Windowed': undeclared command line parameter"}));
    char alone[] = "furrowdale windowed";
    __ApplyCommandLine(alone);
    EXPECT_EQ(windowed->value.GetInt(), 1);

    char text[1024];
    int length = __GetCommandLine(text, sizeof(text));
    EXPECT_GT(length, 0);
    // This is the command line of the running process, so the test program has to carry this name.
    EXPECT_NE(strstr(text, "test_engine_system"), nullptr);
    char tiny[8];
    // The text is cut to the buffer: 8 bytes hold 7 characters and the terminator, and the result
    // is the cut length.
    EXPECT_EQ(__GetCommandLine(tiny, sizeof(tiny)), 7);
}

// ---------------------------------------------------------------------------
// Drivers

namespace
{
class TTestDriverBase : public TPlugin
{
};
class TTestDriver : public TTestDriverBase
{
};
}  // namespace
ONDA_REGISTER_PLUGIN(TTestDriver, TTestDriverBase);

TEST_F(CommandTest, SystemDriverCreatesThePluginByName)
{
    // In this style the death test starts the program again for the child process instead of only
    // forking, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Cleared first, so that the pointer found afterwards must have been set by this command.
    gPluginTTestDriverTTestDriverBase.instance.pluginData = nullptr;
    gCommandManager->ExecuteLine("system.driver TTestDriverBase TTestDriver");
    EXPECT_EQ(gPluginTTestDriverTTestDriverBase.instance.pluginData, &gPluginTTestDriverTTestDriverBase);
    // The command takes the base class first and then the plugin. An unknown plugin ends the
    // process with this message instead of printing a command error, so it can only be checked in
    // a child process.
    EXPECT_DEATH(gCommandManager->ExecuteLine("system.driver TTestDriverBase TNoDriver"),
                 "plugin 'TNoDriver'::'TTestDriverBase' not found");
}
