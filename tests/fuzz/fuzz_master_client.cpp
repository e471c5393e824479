// Master-server datagrams as the browser client's socket receives them, routed through the client
// side's handler table: the page count, pages of the server list, hole-punch answers, the games'
// hole punches and pongs. The handlers read what the browser client reads.
#include <cstdlib>

#include "core/system/memory.h"
#include "fuzz.h"
#include "network/masterserver.h"

namespace
{
class TClientSide : public TServerBrowserMessageHandler<TClientSide, TServerBrowserSocket>
{
public:
    TClientSide()
    {
        RegisterHandler<&TClientSide::OnPageCount>();
        RegisterHandler<&TClientSide::OnPage>();
        RegisterHandler<&TClientSide::OnHolePunchResult>();
        RegisterHandler<&TClientSide::OnHolePunch>();
        RegisterHandler<&TClientSide::OnPong>();
    }
    int OnPageCount(const TMsgServerGetPageCountResult* m, TServerBrowserSocket*)
    {
        sum += m->listId + m->pageCount;
        return 0;
    }
    int OnPage(const TMsgServerGetPageResult* m, TServerBrowserSocket* socket)
    {
        const int n = m->CountEntries(socket->GetReceivedPayloadSize());
        for (int i = 0; i < n; ++i)
        {
            const TServerEntry& e = m->entry[i];
            sum += e.key + e.first.address + e.second.port + e.players + e.maxPlayers + e.flags;
            for (char16_t c : e.name)
                sum += c;
        }
        return 0;
    }
    int OnHolePunchResult(const TMsgServerRequestHolePunchResult* m, TServerBrowserSocket*)
    {
        sum += m->serverKey + m->result;
        return 0;
    }
    int OnHolePunch(const TMsgGameHolePunch* m, TServerBrowserSocket*)
    {
        sum += m->gameKey;
        return 0;
    }
    int OnPong(const TMsgGamePong* m, TServerBrowserSocket* socket)
    {
        sum += uint32_t(m->sendTime) + m->serverKey + socket->peerAddress.address;
        return 0;
    }
    uint32_t sum = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TClientSide* owner = new TClientSide();
    static TServerBrowserSocket* socket = New<TServerBrowserSocket>();
    socket->Attach(-1, data, int(size), TNetworkAddress{0x7F000001u, 43111, 0});
    const int result = owner->Dispatch(socket);
    if (result < 0 || result > 2)
        abort();
    socket->ClearReceivedHeader();
    return 0;
}
