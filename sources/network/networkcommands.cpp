// The network console commands: host, stop, kick, join, leave and search games without the menus.
#include <cstring>

#include "core/system/log.h"
#include "core/system/templates/sstring.h"
#include "engine/system/command.h"
#include "network/broadcast.h"
#include "network/networkmanager.h"
#include "network/session.h"
#include "network/settings.h"

// Turns console commands into calls on the installed session service and prints the outcome. Every
// command returns at once when flag is set, and all but the LAN search then obtain the service
// through Session(), which reports the reason itself when it gives null. The LAN search talks to
// the network manager's broadcast directly, and its answers come back through a listener object
// that prints them.
TNetworkSession* gNetworkSession = nullptr;

namespace
{

// The session service when networking runs and a service is installed; else prints why not.
TNetworkSession* Session()
{
    // Tested before the service, so that a player without networking is told that rather than that
    // a service is missing.
    if (!gNetworkManager || !gNetworkManager->IsAvailable())
    {
        gCommandManager->PrintError("networking is not available");
        return nullptr;
    }
    if (!gNetworkSession)
    {
        LogError("Session", "no multiplayer session service is installed");
        gCommandManager->PrintError("no multiplayer session service");
        return nullptr;
    }
    return gNetworkSession;
}

// Prints every game that answers a LAN query of the console.
class TBroadcast2Msg : public TNetworkBroadcastClientMethods
{
public:
    void OnServerFound(const char* address, const TNetworkAddress& sender, const TNetworkBroadcastData* answer) override
    {
        gCommandManager->Print("network server found: %s:%d (%s)", address, int(sender.port), address);
        // With a nameLength of 0 the name units are not read and an empty name is printed.
        gCommandManager->Print("   name '%S'", answer->nameLength ? answer->name : u"");
        gCommandManager->Print("   players %d/%d", answer->players, answer->maxPlayers);
    }
} sBroadcast2Msg;
}  // namespace

ONDA_COMMAND(network_create, "", "", 0)
{
    if (flag)
        return 0;
    TNetworkSession* session = Session();
    if (!session)
        return 0;
    SUniString<32> name;
    // Without a parameter the server still gets a name, since GetText(0) is read only when one was
    // given.
    name.SetAnsi(instruction->parameterCount > 0 ? instruction->GetText(0) : "Unnamed Server");
    session->CreateServer(name, 8, 0, nullptr, nullptr);
    return 0;
}

ONDA_COMMAND(network_destroy, "", "", 0)
{
    if (flag)
        return 0;
    if (TNetworkSession* session = Session())
        session->StopServer();
    return 0;
}

ONDA_COMMAND(network_kick, "", "", 0)
{
    if (flag)
        return 0;
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 0;
    TNetworkSession* session = Session();
    if (!session)
        return 0;
    const char* name = instruction->GetText(0);
    switch (session->KickPlayerByName(name))
    {
    case 0:
        gCommandManager->Print("player '%s' kicked", name);
        break;
    case 1:
        gCommandManager->PrintError("command can be used only on network server");
        break;
    case 2:
        gCommandManager->Print("client0 cannot be kicked");
        break;
    // Both codes give the same message; a code not listed here prints nothing.
    case 3:
    case 5:
        gCommandManager->Print("'%s': undefined player", name);
        break;
    default:
        break;
    }
    return 0;
}

ONDA_COMMAND(network_join, "", "", 0)
{
    if (flag)
        return 0;
    TNetworkSession* session = Session();
    if (!session)
        return 0;
    // Only a single parameter is taken as the host; any other count joins this machine.
    const char* host = instruction->parameterCount == 1 ? instruction->GetText(0) : "localhost";
    if (session->JoinServer(host, __GetPortSetting(&gGamePortServer), __GetPortSetting(&gGamePortClient), nullptr) != 0)
        gCommandManager->PrintError("unable to join '%s'", host);
    return 0;
}

ONDA_COMMAND(network_disconnect, "", "", 0)
{
    if (flag)
        return 0;
    if (TNetworkSession* session = Session())
        session->Disconnect(false);
    return 0;
}

ONDA_COMMAND(network_findlanserver, "", "", 0)
{
    if (flag)
        return 0;
    // Session() is not used here because a search needs no session service; without one the query
    // just carries no name.
    if (!gNetworkManager || !gNetworkManager->IsAvailable())
    {
        gCommandManager->PrintError("networking is not available");
        return 0;
    }
    TNetworkBroadcast& broadcast = gNetworkManager->broadcast;
    // The listener has static storage, so the pointer stays valid after the command returns.
    broadcast.clientListener = &sBroadcast2Msg;
    TNetworkBroadcastData query;
    // Zeroing leaves nameLength at 0 when there is no name, and supplies the terminator that the
    // copy loop below does not write.
    memset(&query, 0, sizeof(query));
    query.gameId = __LanGameId();
    const char16_t* name = gNetworkSession ? gNetworkSession->GetServerName() : nullptr;
    if (name && *name)
    {
        uint32_t units = 0;
        // The last unit is kept free for the terminator, so a longer name is cut.
        while (units + 1 < kBroadcastNameUnits && name[units])
        {
            query.name[units] = name[units];
            ++units;
        }
        // The length counts the terminator: a name of 5 units is sent with nameLength 6.
        query.nameLength = units + 1;
    }
    broadcast.Broadcast(__GetPortSetting(&gBroadcastPortServer), __GetPortSetting(&gBroadcastPortClient), &query);
    return 0;
}
