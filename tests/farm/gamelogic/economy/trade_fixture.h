#pragma once
// The trade tests' world: the trade level (trade_level.h), built once per test program and loaded
// afresh by each test, with the real animals, tutorial, machines and forage actions behind the trade
// system's links and the game's message dialog showing its warnings (queued: the menu screen is
// up).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/system/platform_test_util.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trade_level.h"
#include "farm/gamelogic/economy/trade_links.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/menus/messagedialog.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/savecontext.h"
#include "farm/gamelogic/tutorial/tutorial.h"

// ---------------------------------------------------------------------------
// The fixture

class TradeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        suiteFolder = new TScratchFolder();
        std::string error;
        ASSERT_EQ(BuildTradeLevel(suiteFolder->path, &levelPath, &error), 0) << error;
    }
    static void TearDownTestSuite()
    {
        delete suiteFolder;
        suiteFolder = nullptr;
    }

    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        links = std::make_unique<TTradeLinks>();
        savedMenuScreen = gUIMain.menuScreen;
        gUIMain.menuScreen = 1;
        ASSERT_EQ(LoadTradeLevel(levelPath), 0);
        dynamics = gNxDynamicsManager;
        game = gGameLogicManager;
        game->status.money = 1000000.0f;
        game->status.gametime = 600.0f;
        game->pPlayer = game->aFPPlayer.count ? game->aFPPlayer[0] : nullptr;
        game->pVehicle = nullptr;
    }
    void TearDown() override
    {
        ReleaseTradeLevel();
        gUIMain.messageDialog.ClearQueue();
        if (gUIMain.messageDialog.IsOpen())
            gUIMain.messageDialog.OnCancel(nullptr, nullptr);
        gUIMain.menuScreen = savedMenuScreen;
        links.reset();
        gManagerManager->lockState = savedLock;
    }

    // The game's message dialogs waiting to show: "text caption type" each.
    static std::vector<std::string> Dialogs()
    {
        std::vector<std::string> texts;
        const TUIMessageDialog& dialog = gUIMain.messageDialog;
        for (int i = 0; i < dialog.GetQueueCount(); ++i)
        {
            const TDialogMessage& m = dialog.GetQueued(i);
            texts.push_back(std::string(m.text.key.GetString() ? m.text.key.GetString() : "") + " " +
                            (m.caption.key.GetString() ? m.caption.key.GetString() : "") + " " + std::to_string(m.type));
        }
        return texts;
    }

    // ---- the level ----
    TNode* Node(const char* name) { return gNodeManager->FindNode(TName(name)); }
    TTradeStorage* Storage(const char* name)
    {
        TNode* node = Node(name);
        return node ? static_cast<TTradeStorage*>(node->FindObject(TName("TTradeStorage"))) : nullptr;
    }
    TTradeItemClass* Class(const char* name) { return gTradeSystem.FindClass(TName(name)); }
    // An achievement counter of the level.
    float Counter(const char* name) { return gAchievementSystem.GetCounter(TName(name)); }
    static TMatrix At(const TVector& p)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(p);
        return m;
    }
    // A new item of the class at a point, not stored.
    TTradeItem* Make(const char* className, const TVector& at = TVector(0, 50, 0, 1), int owned = 1)
    {
        return gTradeSystem.CreateItem(TName(className), At(at), 1, owned, -1);
    }
    int LiveItems() const { return gTradeSystem.aItem.GetCount(); }
    // An object's nested chunk of a saved game, written and read back at a stream version.
    template <class T>
    static std::vector<uint8_t> SaveChunk(T* object, int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext context(&stream, version, 1);
        EXPECT_EQ(context.RecurseSave(object), 0);
        return std::vector<uint8_t>(stream.data.data, stream.data.data + stream.data.count);
    }
    // A chunk written by hand: marker, size, payload.
    static std::vector<uint8_t> Chunk(TName marker, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> out(8);
        const int32_t value = marker.GetValue(), size = int32_t(payload.size() + 4);
        memcpy(&out[0], &value, 4);
        memcpy(&out[4], &size, 4);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    template <class T>
    static void Put(std::vector<uint8_t>* out, const T& value)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        out->insert(out->end(), p, p + sizeof(T));
    }
    template <class T>
    static int LoadChunk(T* object, std::vector<uint8_t> bytes, int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.OpenBuffer(bytes.data(), int(bytes.size()));
        TGameSaveContext context(&stream, version, 0);
        const int r = context.RecurseLoad(object);
        stream.data.Attach(nullptr, 0);
        return r == 0 && context.GetError() == 0 ? 0 : 1;
    }

    static inline TScratchFolder* suiteFolder = nullptr;
    static inline std::string levelPath;
    int savedLock = 0;
    TNxDynamicsManager* dynamics = nullptr;
    TGameLogicManager* game = nullptr;
    TGameLinks gameLinks;
    std::unique_ptr<TTradeLinks> links;
    decltype(gUIMain.menuScreen) savedMenuScreen{};
};
