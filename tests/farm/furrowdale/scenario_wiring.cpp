// The program's manager lists, seen from the managers themselves while a new game runs on the demo
// farm: every registered manager was initialised and begun and is finalized at the end, every manager
// whose class has a frame update of its own was updated in the farm's frames, every manager whose class
// draws was rendered, every link from a lower library up to its system is installed, and the log holds
// no error line once the farm has run its first 30 frames. The UI event manager, one of them, has its
// variables and found the actions the startup script binds for it.
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/system/link.h"
#include "core/system/log.h"
#include "engine/input/input.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/ui/uimanager.h"
#include "scenario_fixture.h"

namespace
{
// The code a manager's class runs for the frame's update and render (GCC's extraction of the function
// a bound member function pointer calls), to tell a class's own from the manager base's, which only
// removes the manager from the list.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
using TUpdateCode = void (*)(TManager*, float);
using TRenderCode = void (*)(TManager*);
TUpdateCode UpdateCode(TManager* manager)
{
    return (TUpdateCode)(manager->*&TManager::UpdateManager);
}
TRenderCode RenderCode(TManager* manager)
{
    return (TRenderCode)(manager->*&TManager::RenderManager);
}
#pragma GCC diagnostic pop

// Managers whose own update or render is left out of the lists, and why.
const std::map<std::string, const char*> kNotUpdated = {
    {"GameSound", "its update does nothing"},
    {"Collision", "its update does nothing"},
    {"Controller", "its update does nothing"},
    {"Debug", "its update does nothing"},
    {"OrbitCamera", "the machine being driven updates its current camera; a list entry would do it twice"},
};
const std::map<std::string, const char*> kNotRendered = {
    {"SoundPlayer", "its render does nothing"},
    {"Canvas", "its render only flushes the canvas's batch, which the particle manager's entry does"},
    {"Sound", "its render only flushes the canvas's batch, which the particle manager's entry does"},
};

// The test's own manager, put first in the update list by the fixture.
const char kProbe[] = "ScenarioProbe";

int CountIn(const TManagerList& list, TManager* manager)
{
    int n = 0;
    for (int i = 0; i < list.count; ++i)
        n += list.entry[i].manager == manager;
    return n;
}

// The error lines the main log receives while it is listened to.
class TErrorLines : public TLogListener
{
public:
    void OnLogMessage(int, const char* message) override
    {
        if (std::strstr(message, "(): error: "))
        {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(message);
        }
    }
    std::mutex lock;
    std::vector<std::string> lines;
} sErrorLines;

struct TCounts
{
    int updates, renders;
};
std::map<TManager*, TCounts> sAtArrival;
TLogListener* sPreviousListener = nullptr;
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, EveryManagerRunsInTheListsOfItsWorkAndTheFarmLogsNoError)
{
    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Do("the farm has arrived", [] {
        for (int i = 0; i < gManagerManager->GetManagerCount(); ++i)
        {
            TManager* m = gManagerManager->GetManager(i);
            sAtArrival[m] = {m->updateCount, m->renderCount};
        }
    });
    s.Wait(30);
    s.Do("the log is listened to", [] {
        sPreviousListener = gLog->GetListener();
        gLog->SetListener(&sErrorLines);
    });
    s.Wait(60);
    s.Do("every manager ran in its lists", [] {
        gLog->SetListener(sPreviousListener);
        TManagerSystem* normal = gManagerManager->__FindSystem(TName("Normal"));
        ASSERT_NE(normal, nullptr);
        ASSERT_EQ(gManagerManager->GetActiveSystem(), normal);
        EXPECT_EQ(gManagerManager->GetLockState(), kManagerInitialized);
        TManager base;
        for (int i = 0; i < gManagerManager->GetManagerCount(); ++i)
        {
            TManager* m = gManagerManager->GetManager(i);
            const std::string name = m->name.GetString();
            if (name == kProbe)
                continue;
            SCOPED_TRACE(name);
            // Begun through the same list; the finalize list ends and finalizes it.
            EXPECT_GE(CountIn(normal->list[kManagerListInitialize], m), 1) << "not initialised";
            EXPECT_GE(CountIn(normal->list[kManagerListFinalize], m), 1) << "not finalized";
            const TCounts before = sAtArrival[m];
            if (UpdateCode(m) != UpdateCode(&base) && !kNotUpdated.count(name))
            {
                EXPECT_EQ(CountIn(normal->list[kManagerListUpdate], m), 1) << "not in the update list";
                EXPECT_GT(m->updateCount, before.updates) << "not updated in the farm's frames";
            }
            if (RenderCode(m) != RenderCode(&base) && !kNotRendered.count(name))
            {
                EXPECT_GE(CountIn(normal->list[kManagerListRender], m), 1) << "not in the render list";
                EXPECT_GT(m->renderCount, before.renders) << "not rendered in the farm's frames";
            }
        }
        for (int i = 0; i < TLinkBase::Count(); ++i)
            EXPECT_TRUE(TLinkBase::At(i)->IsInstalled()) << "link not installed: " << TLinkBase::At(i)->Name();
        std::lock_guard<std::mutex> hold(sErrorLines.lock);
        for (const std::string& line : sErrorLines.lines)
            ADD_FAILURE() << "logged after the farm's first 30 frames: " << line;
    });
    s.Do("the UI event manager has its variables and its bound actions", [] {
        for (const char* name : {"ui.show", "ui.repeat.delay", "ui.timer.speed"})
            EXPECT_NE(gCommandManager->FindVariable(TName(name)), nullptr) << name;
        struct TBind
        {
            const char* action;
            const char* key;
        };
        const TBind binds[kUIActionReferences] = {
            {"menuup", "Up"},         {"menudown", "Down"},       {"menuleft", "Left"},    {"menuright", "Right"},
            {"menuselect", "Enter"},  {"menuselect2", "Space"},   {"menuback", "Esc"},     {"tabnext", "PgDn"},
            {"tabprev", "PgUp"},      {"nextcontrol", "Tab"},     {"helptoggle", "F1"},    {"pause", "Pause"},
            {"scrollup", "mbWheelUp"}, {"scrolldown", "mbWheelDown"}};
        for (int i = 0; i < kUIActionReferences; ++i)
        {
            SCOPED_TRACE(binds[i].action);
            TInputAction* action = gUIManager->aAction[i];
            ASSERT_NE(action, nullptr) << "not found at the farm's load";
            EXPECT_EQ(action, gInputManager->FindAction(TName(binds[i].action))) << "not the input manager's";
            ASSERT_NE(action->pPrimary, nullptr);
            EXPECT_STREQ(action->pPrimary->GetName()->GetString(), binds[i].key);
        }
    });
    Play(s);
}
