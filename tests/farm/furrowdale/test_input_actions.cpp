// The keys the program gives its input actions: the startup script binds them, and they stay bound
// once a level has loaded (the game creates the actions the level does not declare, and the input
// manager keeps the bound ones nobody creates again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "program_child.h"
#include "test_text_file.h"

TEST(ProgramInputActions, EveryDefaultKeyIsBoundAfterTheFarmLoads)
{
    const std::string root = MakeProgramDataRoot("onda-actions");
    ASSERT_FALSE(root.empty());
    AppendDeviceScript(root + "/data", kNoPictureSettings);
    // Every shipped key of the startup script, as the settings save writes its bind back.
    std::vector<std::string> defaults;
    std::istringstream script(ReadText(root + "/data/system/defaultactions.ocom"));
    const std::string shipped = "action.default ";
    for (std::string line; std::getline(script, line);)
        if (line.rfind(shipped, 0) == 0)
            defaults.push_back("action.bind " + line.substr(shipped.size()) + "\n");
    // The camera, chat and icon actions, and both keys of the moving ones, are among them.
    for (const char* line : {"action.bind \"zoomin\" mbWheelUp\n", "action.bind \"zoomout\" mbWheelDown\n",
                             "action.bind \"camerarotate\" mbRightButton\n", "action.bind \"ChatToggle\" Enter\n",
                             "action.bind \"ToggleIcons\" I\n", "action.bind \"moveleft\" A Left\n",
                             "action.bind \"moveright\" D Right\n", "action.bind \"moveup\" W Up\n",
                             "action.bind \"movedown\" S Down\n", "action.bind \"StorageInfo\" Tab\n"})
        EXPECT_NE(std::find(defaults.begin(), defaults.end(), line), defaults.end()) << line;

    // The binds in force when the main loop ends are saved to the user's copy of the actions script.
    ASSERT_EQ(system(("sed -i 's/^device.run$/device.run\\ncommand.save/' '" + root + "/data/system/system.ocom'").c_str()),
              0);
    EXPECT_EQ(RunHeadlessProgram(root, "3", [] { setenv("ONDA_RUN_LEVEL", "farm.data", 1); }), 0);

    const std::string log = ReadText(ProgramLogPath(root));
    EXPECT_NE(log.find("farm.terrain"), std::string::npos) << "the farm loaded\n" << log;
    const std::string saved = ReadText(root + "/home/My Games/Furrowdale 2013/system/actions.ocom");
    for (const std::string& line : defaults)
        EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
    EXPECT_EQ(log.find("undeclared"), std::string::npos) << "every key name is an input\n" << log;
    system(("rm -rf '" + root + "'").c_str());
}
