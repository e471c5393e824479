// For tests that start the game in a forked child.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// In the child: enters the data root and points the user, cache, runtime and temporary folders below root.
// Ends the child with code 200 when the data root cannot be entered.
inline void EnterProgramFolders(const std::string& data, const std::string& root)
{
    if (chdir(data.c_str()) != 0)
        _exit(200);
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    // The temporary folder too: the game writes its saves there first, and games of tests running
    // side by side would otherwise share one file.
    setenv("TMPDIR", root.c_str(), 1);
}

// The environment of a run without a display: headless, silent sound, and the first start's settings
// question answered no.
inline void SetHeadlessEnvironment()
{
    setenv("ONDA_HEADLESS", "1", 1);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("ONDA_MESSAGEBOX_ANSWER", "no", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// Puts a manager (registered by name in the running program) first in the normal system's update list
// of the data root's start script, before the input manager: it then sees every frame before the game
// does, and what it sends through the window's messages is read in the next frame. False when the
// script has no such list.
inline bool InsertFirstUpdateManager(const std::string& data, const char* manager)
{
    const std::string system = data + "/system/system.ocom";
    std::string text;
    {
        std::ifstream in(system);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string input = "manager.update.add Input\n";
    const std::string anchor = "manager.system.activate \"Normal\"\n\n" + input;
    const size_t at = text.find(anchor);
    if (at == std::string::npos)
        return false;
    text.insert(at + anchor.size() - input.size(), "manager.update.add " + std::string(manager) + "\n");
    std::ofstream(system, std::ios::binary | std::ios::trunc) << text;
    return true;
}

// Appends lines to the data root's device script (the screen size, the detail level).
inline void AppendDeviceScript(const std::string& data, const std::string& lines)
{
    std::ofstream(data + "/system/device.ocom", std::ios::binary | std::ios::app) << lines;
}

// The lowest detail, for runs that do not test the picture's detail: the program runs emulated here, and
// the default detail's frames take several times as long. With small frames where the size is not
// tested either.
inline constexpr char kLowestDetailSetting[] = "set device.detaillevel 0\n";
inline const std::string kSmallFramesSettings = std::string("set device.size 320 240\n") + kLowestDetailSetting;
// For runs that check the game's state, not its picture: every frame runs as always but the picture is
// neither drawn nor presented (with the small frames' settings above, which the game's state sees).
inline const std::string kNoPictureSettings = kSmallFramesSettings + "set device.run.draw 0\n";

// Whether a program of the name is found on the PATH.
inline bool ProgramOnPath(const char* name)
{
    return system(("command -v '" + std::string(name) + "' >/dev/null 2>&1").c_str()) == 0;
}

// Pointer moves, clicks and keys sent through the X server of DISPLAY as a person's (XTEST, by xdotool):
// the arguments of one xdotool command, "mousemove 10 20", "click 1", "key Escape". False when it failed.
inline bool SendThroughX(const std::string& arguments)
{
    return system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

#if defined(ONDA_TEST_SOURCE_DIR) && defined(ONDA_TEST_BINARY_DIR)
#include <functional>
#include <sys/wait.h>

// The game program of the build.
inline std::string ProgramPath()
{
    return std::string(ONDA_TEST_BINARY_DIR) + "/sources/farm/furrowdale/furrowdale";
}

// Makes a folder /tmp/<prefix>-XXXXXX whose data root <root>/data holds the checkout's system scripts and
// the repositories and movies of the content build; returns root, empty when a step fails.
inline std::string MakeProgramDataRoot(const std::string& prefix)
{
    std::string root = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(root.data()))
        return "";
    const std::string binary = ONDA_TEST_BINARY_DIR;
    const std::string data = root + "/data";
    // The repositories and the terrain files the content build writes beside them.
    const std::string copy = "mkdir -p '" + data + "' && cp -r '" + ONDA_TEST_SOURCE_DIR + "/data/system' '" + data +
                             "/' && cp '" + binary + "/data/'*.data '" + binary + "/data/'*.terrain '" + data +
                             "/' && cp -r '" + binary + "/data/data' '" + binary + "/data/movies' '" + data + "/'";
    return system(copy.c_str()) == 0 ? root : "";
}

// The log the program writes below root's user folder.
inline std::string ProgramLogPath(const std::string& root)
{
    return root + "/home/My Games/Furrowdale 2013/system.log";
}

// Waits for the child: its exit code, or -1 when it did not exit normally.
inline int WaitForProgram(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the program headless in the data root of root, the first start's settings question answered no;
// frames is the frame count (null: no limit), and setup runs in the child just before the program starts.
// Returns the child's process id.
inline pid_t StartHeadlessProgram(const std::string& root, const char* frames, const std::function<void()>& setup = {})
{
    const std::string program = ProgramPath();
    const pid_t child = fork();
    if (child == 0)
    {
        EnterProgramFolders(root + "/data", root);
        if (frames)
            setenv("ONDA_RUN_FRAMES", frames, 1);
        else
            unsetenv("ONDA_RUN_FRAMES");
        SetHeadlessEnvironment();
        setenv("LP_NUM_THREADS", "2", 0);
        if (setup)
            setup();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(201);
    }
    return child;
}

// Runs the program headless for a number of frames (see StartHeadlessProgram). Returns the exit code.
inline int RunHeadlessProgram(const std::string& root, const char* frames, const std::function<void()>& setup = {})
{
    return WaitForProgram(StartHeadlessProgram(root, frames, setup));
}
#endif
