// The multiplayer settings: master server, game ports and LAN discovery.
#include "network/settings.h"

// Defines the multiplayer console variables with their defaults and reads them as plain ports and
// address texts. Changing a variable starts no action here, as the bodies are empty. A caller
// passes a deferred variable to one of the two reading functions, which ask it for its value on
// each call and keep no copy.
ONDA_VARIABLE(multiplayer_master_address, TVariableValue::Name(""), 0,
              "Domain name or IP address of the master server.")
{
}
ONDA_VARIABLE(multiplayer_master_port_client, TVariableValue::Int(43111), 0, "Master server client port.") {}
ONDA_VARIABLE(multiplayer_master_port_game, TVariableValue::Int(43211), 0, "Master server game server port.") {}
ONDA_VARIABLE(multiplayer_master_alive_interval, TVariableValue::Int(30), 0,
              "Interval in seconds between keep alive packets.")
{
}
ONDA_VARIABLE(multiplayer_game_port_client, TVariableValue::Int(43311), 0, "UDP port for game client data packets.") {}
ONDA_VARIABLE(multiplayer_game_port_server, TVariableValue::Int(43312), 0, "UDP port for game server data packets.") {}
ONDA_VARIABLE(multiplayer_broadcast_port_client, TVariableValue::Int(43321), 0,
              "Source UDP port number for LAN game server discovery.")
{
}
ONDA_VARIABLE(multiplayer_broadcast_port_server, TVariableValue::Int(43322), 0,
              "Destination UDP port number for LAN game server discovery.")
{
}
ONDA_VARIABLE(multiplayer_broadcast_address, TVariableValue::Name("255.255.255.255"), 0,
              "Destination IP address for LAN game server discovery.")
{
}

// The texts must match the variables' dotted names, which the definitions above spell with
// underscores.
TDeferredVariable gGamePortServer("multiplayer.game.port.server");
TDeferredVariable gGamePortClient("multiplayer.game.port.client");
TDeferredVariable gBroadcastPortServer("multiplayer.broadcast.port.server");
TDeferredVariable gBroadcastPortClient("multiplayer.broadcast.port.client");

uint16_t __GetPortSetting(TDeferredVariable* variable)
{
    // The cast keeps the low 16 bits without a report: 43312 passes unchanged, 65537 becomes 1 and
    // -1 becomes 65535.
    return uint16_t(variable->GetValue().GetInt());
}

const char* __GetAddressSetting(TDeferredVariable* variable)
{
    const char* text = variable->GetValue().GetText();
    // Null becomes an empty text, so callers may use the result without a check.
    return text ? text : "";
}
