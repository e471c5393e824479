// The keys the program gives its input actions: the startup script binds them, and they stay bound
// once a level has loaded (the game creates the actions the level does not declare).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program_child.h"
#include "test_text_file.h"

TEST(ProgramInputActions, TheHudWindowsKeysAreBoundAfterTheFarmLoads)
{
    const std::string root = MakeProgramDataRoot("onda-actions");
    ASSERT_FALSE(root.empty());
    // The binds in force when the main loop ends are saved to the user's copy of the actions script.
    ASSERT_EQ(system(("sed -i 's/^device.run$/device.run\\ncommand.save/' '" + root + "/data/system/system.ocom'").c_str()),
              0);
    EXPECT_EQ(RunHeadlessProgram(root, "3", [] { setenv("ONDA_RUN_LEVEL", "farm.data", 1); }), 0);

    const std::string log = ReadText(ProgramLogPath(root));
    EXPECT_NE(log.find("farm.terrain"), std::string::npos) << "the farm loaded\n" << log;
    const std::string saved = ReadText(root + "/home/My Games/Furrowdale 2013/system/actions.ocom");
    EXPECT_NE(saved.find("action.bind \"StorageInfo\" Tab\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("action.bind \"MachineActionInfo\" X\n"), std::string::npos) << saved;
    // The game's other actions keep their keys too.
    for (const char* line : {"action.bind \"ExitVehicle\" E\n", "action.bind \"Administration\" M\n",
                             "action.bind \"EnterRoom\" U\n", "action.bind \"moveleft\" A",
                             "action.bind \"rotateleft\" MouseLeft\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
    EXPECT_EQ(log.find("undeclared"), std::string::npos) << "every key name is an input\n" << log;
    system(("rm -rf '" + root + "'").c_str());
}
