// Writes the seed corpus and the dictionaries of the network fuzz targets (lan, master_client,
// master_game, session, sync, terrain_sync) from the network code's own datagram and message layouts and framing:
// fuzz_seeds_network CORPUS_FOLDER DICT_FOLDER. The output is checked in; run this again when a
// format changes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "core/compression/compression.h"
#include "core/system/memory.h"
#include "network/broadcast.h"
#include "network/masterserver.h"
#include "network/store/localstore.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/gamemessages.h"

namespace
{
// Set by main before the first seed is written; Seed and StoreSeeds build their paths from it.
std::string gCorpus;
std::string gDict;

// Ends the program on failure, so a finished run means that each file was written and closed.
// Empty bytes give an empty file.
void Write(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) || fclose(f) != 0)
    {
        perror(path.c_str());
        exit(1);
    }
}

// The mkdir result is ignored because the folder exists from the second seed of a target on. Only
// this one level is made, so the corpus folder must be there already.
void Seed(const char* target, const char* name, const std::string& bytes)
{
    const std::string dir = gCorpus + "/" + target;
    mkdir(dir.c_str(), 0755);
    Write(dir + "/" + name, bytes);
}

// Copies the memory image, padding included, in the machine's byte order. T must be trivially
// copyable, and a struct with padding should be zeroed first if the output is to be the same on
// each run.
template <class T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// One datagram of the LAN target: the socket selector and the datagram, as a length-prefixed part.
std::string Part(int side, const std::string& datagram)
{
    // The selector counts in the length: a datagram of 3 bytes gives a body of 4 and a prefix of
    // 4. The prefix has 16 bits, so a body must stay below 65536 bytes.
    const std::string body = std::string(1, char(side)) + datagram;
    const uint16_t n = uint16_t(body.size());
    return Bytes(n) + body;
}

// The length is taken as given and not compared with the name, so a seed can announce 1000 for a
// name of 36 characters.
TNetworkBroadcastData Discovery(const char16_t* name, uint32_t nameLength)
{
    TNetworkBroadcastData d;
    // Clears the padding and the name units that the loop leaves alone, so the seed does not
    // depend on old stack contents.
    memset(&d, 0, sizeof(d));
    d.gameId = __LanGameId();
    // Stops at the field's end; a name that fills it gets no terminator.
    for (int i = 0; name[i] && i < kBroadcastNameUnits; ++i)
        d.name[i] = name[i];
    d.nameLength = nameLength;
    d.players = 2;
    d.maxPlayers = 8;
    d.flags = kBroadcastPasswordFlag;
    d.gameValue = 7;
    return d;
}

// A datagram as the protocol's socket frames it: sent to itself over loopback and received.
class TFramer
{
public:
    // Binding to port 0 lets the system choose a free port, so the tool does not collide with a
    // running game. The address to send to can be formed only after that, from the port the socket
    // reports.
    TFramer() : socket(New<TServerBrowserSocket>())
    {
        if (socket->Open() != 0 || socket->Bind(0) != 0)
            exit(1);
        self = TNetworkAddress{0x7F000001u, socket->localAddress.port, 0};
    }
    // The framer owns the socket it made with New in the constructor.
    ~TFramer() { Delete(socket); }
    // The send runs first, as the argument, and its result goes to Received, which then waits for
    // the same datagram.
    template <class T>
    std::string Frame(const T& payload)
    {
        return Received(socket->SendMessage(self, payload));
    }
    // A page of the server list with its entries after the fixed part.
    std::string Page(uint32_t count)
    {
        // The page is built in place in the send buffer. The last header field counts the bytes of
        // the entries beyond the first, which the fixed part already holds: 0 for one entry, two
        // entries' size for three. A count of 0 would wrap around here, so it must be at least 1.
        TServerBrowserHeader* h = socket->GetSendHeader();
        *h = {kServerBrowserMagic, kServerBrowserVersion, ServerBrowserMessageId<TMsgServerGetPageResult>(),
              uint16_t(sizeof(TMsgServerGetPageResult)), uint16_t((count - 1) * sizeof(TServerEntry))};
        TMsgServerGetPageResult* page =
            reinterpret_cast<TMsgServerGetPageResult*>(socket->sendDatagram + kServerBrowserHeaderSize);
        page->unused = 0;
        page->pageIndex = 0;
        page->entryCount = count;
        for (uint32_t i = 0; i < count; ++i)
        {
            TServerEntry& e = page->entry[i];
            // The send buffer is reused between messages, so leftovers of an earlier one are
            // cleared before the fields are set.
            memset(&e, 0, sizeof(e));
            e.key = 100 + i;
            e.first = {0x5DB8D822u + i, 43312, 0};
            e.second = {0xC0A80002u + i, 43312, 0};
            e.name[0] = u'F';
            e.name[1] = char16_t(u'0' + i);
            e.players = uint16_t(i);
            e.maxPlayers = 8;
            // The first entry is open and the later ones carry the password flag, so page-three
            // has both cases.
            e.flags = i ? uint32_t(kServerFlagPassword) : 0u;
        }
        return Received(socket->Send(self));
    }

private:
    // Takes the result of the send so that one check covers both directions. The seed is what
    // arrived, not what was put in, and so has the framing the send path gave it. The bytes are
    // copied because the next receive reuses the buffer.
    std::string Received(int sent)
    {
        if (sent != 0 || socket->Receive(1000) != 0)
            exit(1);
        return std::string(reinterpret_cast<const char*>(socket->receiveDatagram), size_t(socket->receivedLength));
    }
    TServerBrowserSocket* socket;
    TNetworkAddress self;
};

// Dictionary entries: the header's magic and version and the message ids.
template <class... T>
std::string Dictionary()
{
    // The backslashes are doubled because the dictionary file itself needs the escapes as text.
    std::string text = "\"OS\\x01\\x00\"\n";
    // Prints the id lowest byte first, as it lies in a little-endian datagram: 0x11223344 would
    // become \x44\x33\x22\x11.
    auto entry = [&text](uint32_t id) {
        char line[64];
        snprintf(line, sizeof(line), "\"\\x%02X\\x%02X\\x%02X\\x%02X\"\n", id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF,
                 id >> 24);
        text += line;
    };
    (entry(ServerBrowserMessageId<T>()), ...);
    return text;
}
// One packet of the session target: its route (to the server from a peer, or to the host's own
// client) and its bytes, as a length-prefixed part.
std::string ToServer(int peer, const std::string& packet)
{
    // Bit 0 of the route is clear for the server and the peer sits above it: peer 1 gives 2 and
    // peer 2 gives 4. ToClient sends a plain 1.
    const std::string body = std::string(1, char(peer << 1)) + packet;
    return Bytes(uint16_t(body.size())) + body;
}
std::string ToClient(const std::string& packet)
{
    const std::string body = std::string(1, '\1') + packet;
    return Bytes(uint16_t(body.size())) + body;
}

template <class T>
T Session(int id, int player)
{
    return __NewMessage<T>(id, player);
}
// Builds a message and sets one int32_t field chosen by member pointer, so a message with a single
// interesting value can be written inside a larger expression.
template <class T>
T WithValue(int id, int player, int32_t T::*field, int32_t value)
{
    T message = __NewMessage<T>(id, player);
    message.*field = value;
    return message;
}

std::string Deflated(const std::string& bytes)
{
    // Room for zlib's worst case, since short input can grow when packed. The size goes in as the
    // capacity and comes back as the packed length, to which the string is then cut.
    std::string packed(compressBound(uLong(bytes.size())), '\0');
    uint32_t size = uint32_t(packed.size());
    CompressBuffer(bytes.data(), uint32_t(bytes.size()), packed.data(), &size);
    packed.resize(size);
    return packed;
}

// A record stream of the seeded session's objects: (sync index, control player id, int state).
std::string Records(std::initializer_list<std::pair<int, int>> records)
{
    std::string stream;
    for (const auto& [index, controller] : records)
    {
        // The 4 is the byte count of the value that follows. The pair {3, 1} gives the header (3,
        // 1, 4) and the value 300, so each object's state can be told apart.
        const TSyncRecordHeader header = {uint16_t(index), uint16_t(controller), 4};
        stream += Bytes(header) + Bytes(int32_t(index * 100));
    }
    return stream;
}

// The game messages of the seeded session: player 1's requests to the server (its objects 1, 3, 4,
// 7; the host's 0, 2, 6; nobody's 5), and what the host's own client receives.
void GameSeeds()
{
    TServerBuyMachine buy = Session<TServerBuyMachine>(kServerBuyMachine, 1);
    memset(buy.shopItem, 7, sizeof(buy.shopItem));
    // The reference number is moved into the high byte, so 1 becomes 0x0100 and the low byte stays
    // 0.
    auto coupling = [](int id, int player, int op, int a, int b, int refA, int refB) {
        TCouplingMessage m = Session<TCouplingMessage>(id, player);
        m.operation = op;
        m.syncIndexA = a;
        m.syncIndexB = b;
        m.referenceA = uint16_t(refA << 8);
        m.referenceB = uint16_t(refB << 8);
        return Bytes(m);
    };
    TServerMachineAction action = Session<TServerMachineAction>(kServerMachineAction, 1);
    action.syncIndex = 3;
    action.action = 1;
    auto event = [](int id, int player, int type, int index, int value) {
        TEventMessage m = Session<TEventMessage>(id, player);
        m.type = type;
        m.index = index;
        m.value = value;
        return Bytes(m);
    };
    // The route's peer and the player in the message agree throughout: peer 1 asks for player 1,
    // and the one coupling of the host comes over peer 0. An index of -1 stands where a message
    // has no second object or no object at all.
    Seed("session", "machines",
         ToServer(1, Bytes(buy)) + ToServer(1, coupling(kServerMachineCoupling, 1, kCouplingHookConnect, 3, 5, 1, 0)) +
             ToServer(1, coupling(kServerMachineCoupling, 1, kCouplingAttachInPlace, 3, 4, 0, 1)) +
             ToServer(1, coupling(kServerMachineCoupling, 1, kCouplingUncoupleAll, 3, -1, 0, 0)) +
             ToServer(0, coupling(kServerMachineCoupling, 0, kCouplingHookCoupled, 2, 5, 0, 0)) +
             ToServer(1, Bytes(action)) + ToServer(1, event(kServerMessage, 1, kMessageDoor, 1, 1)) +
             ToServer(1, event(kServerMessage, 1, kMessageHydraulics, 3, 0)) +
             ToServer(1, event(kServerMessage, 1, kMessageNextDay, -1, -1)));
    TServerKeyInfo keys = Session<TServerKeyInfo>(kServerKeyInfo, 1);
    keys.syncIndex = 3;
    keys.blockCount = 2;
    keys.blocks[0].word[0] = 0x49;
    keys.blocks[1].word[1] = 0x8001;
    // A copy with one block counted. The second block is still filled and travels too, because
    // Bytes writes the whole struct.
    TServerKeyInfo body = keys;
    body.syncIndex = 7;
    body.blockCount = 1;
    Seed("session", "keys", ToServer(1, Bytes(keys)) + ToServer(1, Bytes(body)));

    // Made for player 0 but sent below over peer 1's route, as is the item message; the item names
    // player 1 in its senderId.
    TServerTradeSync trade = Session<TServerTradeSync>(kServerTradeSync, 0);
    trade.SetStorage(1, 0xFFFF);
    trade.amount = -3;
    TServerTradeItemSync item = Session<TServerTradeItemSync>(kServerTradeItemSync, 0);
    TMatrix world;
    world.SetIdentity();
    item.SetMatrix(world);
    item.itemId = 1;
    item.senderId = 1;
    TServerHoldSync hold = Session<TServerHoldSync>(kServerHoldSync, 1);
    hold.itemId = 2;
    hold.operation = kHoldCarry1;
    hold.world = world;
    // Keeps the item id and matrix of the carried item, and changes the player to the host and the
    // operation to creation, for the route to the host's client.
    TServerHoldSync create = hold;
    create.playerId = 0;
    create.operation = kHoldCreate;
    TServerPlayerPos position = Session<TServerPlayerPos>(kServerPlayerPos, 1);
    position.world = world;
    // The second hold message sets just its operation; the other fields stay as __NewMessage made
    // them.
    Seed("session", "economy",
         ToServer(1, Bytes(trade)) + ToServer(1, Bytes(item)) + ToServer(1, Bytes(hold)) +
             ToServer(1, Bytes(WithValue<TServerHoldSync>(kServerHoldSync, 1, &TServerHoldSync::operation, 3))) +
             ToServer(1, Bytes(position)) + ToClient(Bytes(create)));

    TClientBuyMachine bought = Session<TClientBuyMachine>(kClientBuyMachine, 1);
    TClientTradeSync traded = Session<TClientTradeSync>(kClientTradeSync, 0);
    traded.SetStorage(2, 1);
    traded.amount = 5;
    TClientTradeItemSync moved = Session<TClientTradeItemSync>(kClientTradeItemSync, 0);
    moved.SetMatrix(world);
    moved.itemId = 2;
    Seed("session", "client-game",
         ToClient(Bytes(bought)) + ToClient(coupling(kClientMachineCoupling, 0, kCouplingHydraulicsCoupled, 2, 4, 0, 0)) +
             ToClient(coupling(kClientMachineCoupling, 0, kCouplingShaftDisconnected, 4, 0, 1, 0)) +
             ToClient(event(kClientMessage, 1, kMessageDoor, 2, 0)) +
             ToClient(event(kClientMessage, 1, kMessageHydraulics, 2, 1)) + ToClient(Bytes(traded)) +
             ToClient(Bytes(moved)));

    // Sync messages: whole ones as they travel, and parts the sync target makes well-formed.
    auto sync = [](int id, int player, const std::string& stream) {
        // Builds the message around a record stream. The record count is fixed at 3, so a stream
        // passed here must have exactly three records, or be empty for a message that ends after
        // the fixed header.
        TSyncRecordsHead head;
        // Clears the lengths and padding, which Session does not set because it fills just the
        // inner message.
        memset(static_cast<void*>(&head), 0, sizeof(head));
        head.head = Session<TSyncMessage>(id, player);
        head.head.size = kSyncHeaderSize;
        head.head.recordCount = stream.empty() ? 0 : 3;
        head.head.playerObject = 7;
        if (stream.empty())
            return Bytes(head).substr(0, kSyncHeaderSize);
        const std::string packed = Deflated(stream);
        // Both lengths travel: the one after unpacking and the one of the packed bytes that follow
        // the head.
        head.length = int32_t(stream.size());
        head.packedLength = int32_t(packed.size());
        return Bytes(head) + packed;
    };
    // Objects 1 and 3 are player 1's own, while 0 is the host's, so the stream mixes records for
    // its own objects with one for another's.
    const std::string fromPlayer = Records({{1, 1}, {0, 1}, {3, 1}});
    const std::string fromHost = Records({{0, 0}, {2, 0}, {5, 0xFFFF}});
    Seed("session", "sync", ToServer(1, sync(kServerSync, 1, fromPlayer)) + ToClient(sync(kClientSync, 0, fromHost)));
    Seed("sync", "whole", ToServer(1, sync(kServerSync, 1, fromPlayer)) + ToServer(1, sync(kServerSync, 1, "")) +
                             ToClient(sync(kClientSync, 0, fromHost)));
    // Builds the part without the multiplayer header and with the stream unpacked. Bit 3 of the
    // route marks such a part: to the server from peer 1 gives 2 | 8 = 10, to the client 1 | 8 =
    // 9.
    auto made = [](int route, const std::string& stream) {
        std::string fixed(size_t(kSyncHeaderSize) - size_t(kMultiPlayerHeaderSize), '\0');
        const int32_t count = 3;
        const int32_t object = 7;
        // Count and player object are put at byte offsets 0 and 20 after the multiplayer header;
        // the fields between stay zero. If the fixed sync header changes, these offsets must
        // follow.
        memcpy(fixed.data(), &count, 4);
        memcpy(fixed.data() + 20, &object, 4);
        const std::string body = std::string(1, char(route | 8)) + fixed + stream;
        return Bytes(uint16_t(body.size())) + body;
    };
    // The last part has two records although the count says 3, and its index 9 lies outside the
    // session's objects 0 to 7.
    Seed("sync", "made", made(1 << 1, fromPlayer) + made(1, fromHost) + made(1, Records({{9, 0}, {1, 0}})));

    // Terrain: a batch of pages 0 and 3 in chunks of 32 bytes, and one whole chunk as it travels.
    std::string pages;
    // Each page is its 4-byte index and 60 equal letters, 'a' for page 0 and 'd' for page 3, which
    // makes 64 bytes a page and 128 for both.
    for (uint32_t index : {0u, 3u})
        pages += Bytes(index) + std::string(60, char('a' + index));
    // The explicit length of 3 takes the leading bytes by count instead of up to a terminator.
    // With the pages the part is 131 bytes long.
    const std::string batched = std::string("\x01\x01\x02", 3) + pages;
    Seed("terrain_sync", "batch", Bytes(uint16_t(batched.size())) + batched);
    const std::string packed = Deflated(pages);
    // The unpacked length, 128, and the packed length go in front of the packed pages, so the
    // batch is 8 bytes longer than the packed data.
    const int32_t lengths[2] = {int32_t(pages.size()), int32_t(packed.size())};
    const std::string batch = std::string(reinterpret_cast<const char*>(lengths), 8) + packed;
    TClientTerrainSync chunk = Session<TClientTerrainSync>(kClientTerrainSync, 2);
    // The size covers the chunk's header alone. Total and length are equal because this single
    // chunk holds the whole batch.
    chunk.size = kTerrainChunkHeaderSize;
    chunk.sent = chunk.pages = 2;
    chunk.total = chunk.length = int32_t(batch.size());
    // The leading zero is added by count, since the literal "\0" would give an empty string.
    // Unlike the batch seed, this one has no length prefix.
    Seed("terrain_sync", "chunk", std::string(1, '\0') + Bytes(chunk) + batch);
}

void SessionSeeds()
{
    // Player 2 of the seeded session (nonce zero) passes its handshake for the password "hay".
    TServerClientInfoProof info;
    // Clears the whole struct, so the unused part of the name and any padding are the same on each
    // run.
    memset(static_cast<void*>(&info), 0, sizeof(info));
    info.info = Session<TServerClientInfo>(kServerClientInfo, 2);
    // Counts the proof as well as the plain client info in front of it.
    info.info.size = sizeof(info);
    info.info.name.Set(u"Fuzzer");
    info.info.version = kProtocolVersion;
    // The proof is made from the password, this nonce and the player id. It matches only while the
    // target's session uses the same three, so a change on either side needs the seeds written
    // again.
    const uint8_t nonce[kProofNonceSize] = {};
    __MakePasswordProof(u"hay", nonce, 2, info.proof);
    TServerChat chat = Session<TServerChat>(kServerChat, 2);
    chat.text.Set(u"hello");
    // The same chat is sent before and after the handshake, so the session gets it from player 2
    // in both states.
    Seed("session", "handshake", ToServer(2, Bytes(chat)) + ToServer(2, Bytes(info)) + ToServer(2, Bytes(chat)));
    // Cut after the client info, so the proof is left out while the size field still counts it.
    Seed("session", "old-handshake", ToServer(2, Bytes(info).substr(0, sizeof(TServerClientInfo))));

    Seed("session", "states",
         ToServer(1, Bytes(WithValue<TServerStateChange>(kServerStateChange, 1, &TServerStateChange::newState, 5))) +
             ToServer(1,
                      Bytes(WithValue<TServerStateChange>(kServerStateChange, 1, &TServerStateChange::newState, 7))));
    // Object 2 is taken, then 0 is released, which this seed never took, and last 2 is released.
    Seed("session", "control",
         ToServer(1, Bytes(WithValue<TServerControlActivate>(kServerControlActivate, 1,
                                                             &TServerControlActivate::syncIndex, 2))) +
             ToServer(1, Bytes(WithValue<TServerControlDeactivate>(kServerControlDeactivate, 1,
                                                                   &TServerControlDeactivate::syncIndex, 0))) +
             ToServer(1, Bytes(WithValue<TServerControlDeactivate>(kServerControlDeactivate, 1,
                                                                   &TServerControlDeactivate::syncIndex, 2))));
    Seed("session", "full-sync", ToServer(1, Bytes(Session<TServerFullSync>(kServerFullSync, 1))));
    // Reuses the greeting of the handshake seed; only the player changes, to match the route of
    // peer 1.
    chat.playerId = 1;
    Seed("session", "leave",
         ToServer(1, Bytes(chat)) +
             ToServer(1, Bytes(WithValue<TServerDisconnect>(kServerDisconnect, 1, &TServerDisconnect::reason, 2))) +
             ToServer(0, Bytes(WithValue<TServerDisconnect>(kServerDisconnect, 0, &TServerDisconnect::reason, 2))));

    // What the host's own client receives from its server.
    TClientConnect connect = Session<TClientConnect>(kClientConnect, 0);
    connect.newPlayerId = 3;
    connect.repository.Set("farm.data");
    TClientStartGame start = Session<TClientStartGame>(kClientStartGame, 3);
    start.level.Set("farm.data");
    TClientPlayerNew added = Session<TClientPlayerNew>(kClientPlayerNew, 4);
    added.name.Set(u"New");
    TClientChat said = Session<TClientChat>(kClientChat, 1);
    said.text.Set(u"hi");
    // The order makes pairs: player 4 is added before being deleted, and object 3 is activated
    // before it is released. The disconnect comes last, so the other messages arrive while the
    // client is connected.
    Seed("session", "client",
         ToClient(Bytes(connect)) + ToClient(Bytes(start)) +
             ToClient(Bytes(WithValue<TClientStateChange>(kClientStateChange, 1, &TClientStateChange::newState, 5))) +
             ToClient(Bytes(added)) + ToClient(Bytes(Session<TClientPlayerDelete>(kClientPlayerDelete, 4))) +
             ToClient(Bytes(WithValue<TClientControlActivate>(kClientControlActivate, 1,
                                                             &TClientControlActivate::syncIndex, 3))) +
             ToClient(Bytes(WithValue<TClientControlDeactivate>(kClientControlDeactivate, 1,
                                                               &TClientControlDeactivate::syncIndex, 3))) +
             ToClient(Bytes(said)) +
             ToClient(Bytes(WithValue<TClientDisconnect>(kClientDisconnect, 0, &TClientDisconnect::reason, 3))));

    const std::string game(300, 'g');
    std::string packed(compressBound(uLong(game.size())), '\0');
    uint32_t size = uint32_t(packed.size());
    CompressBuffer(game.data(), uint32_t(game.size()), packed.data(), &size);
    packed.resize(size);
    // The second argument, elsewhere the player, is here the unpacked length of the game data,
    // 300; the packed bytes follow the message.
    TClientFullSync full = Session<TClientFullSync>(kClientFullSync, int32_t(game.size()));
    full.size = 0;
    full.states[0] = full.states[1] = 6;
    full.names[0].Set(u"Host");
    full.names[1].Set(u"Anonymous");
    Seed("session", "client-full-sync", ToClient(Bytes(full) + packed));
    GameSeeds();

    std::string dict;
    // The ids are written as two bytes with the low one first and the high one fixed at zero, so
    // an id must stay below 256.
    for (int id : {kClientConnect, kClientDisconnect, kClientStartGame, kClientStateChange, kClientPlayerNew,
                   kClientPlayerDelete, kClientControlActivate, kClientControlDenied, kClientControlDeactivate,
                   kClientBuyMachine, kClientMachineCoupling, kClientMessage, kClientFullSync, kClientSync,
                   kClientChat, kClientTerrainSync, kClientTradeSync, kClientTradeItemSync, kServerStateChange,
                   kServerClientInfo, kServerControlActivate, kServerControlDeactivate, kServerDisconnect,
                   kServerBuyMachine, kServerMachineCoupling, kServerMachineAction, kServerMessage, kServerFullSync,
                   kServerSync, kServerChat, kServerKeyInfo, kServerTradeSync, kServerTradeItemSync, kServerHoldSync,
                   kServerPlayerPos})
    {
        char line[32];
        snprintf(line, sizeof(line), "\"\\x%02X\\x00\"\n", id);
        dict += line;
    }
    // Both targets read the same kinds of session message and so get the same words.
    Write(gDict + "/session.dict", dict);
    Write(gDict + "/sync.dict", dict);
}

// Values files of the store client, written by the store itself.
void StoreSeeds()
{
    // Scratch files for the store, placed beside the target folders and removed at the end so that
    // they do not become part of the corpus.
    const std::string definition = gCorpus + "/store-definition.txt";
    const std::string values = gCorpus + "/store-values.txt";
    // Must be on disk before Open, which is given its path. The names are the ones set on the
    // store below.
    Write(definition, "stat harvested\nstat distance\nachievement first_harvest\n");
    TLocalStore store;
    if (!store.Open(definition, values))
        exit(1);
    store.SetStat("harvested", 12.0f);
    store.SetStat("distance", 1234.5f);
    store.SetAchievement("first_harvest");
    if (!store.StoreStats())
        exit(1);
    // The values are read back from the file that StoreStats wrote, so the seed has the store's
    // own format and nothing here needs to know it.
    std::string bytes;
    if (FILE* f = fopen(values.c_str(), "rb"))
    {
        char buffer[512];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.append(buffer, got);
        fclose(f);
    }
    Seed("store", "values", bytes);
    Seed("store", "definition", "stat harvested\nstat distance\nachievement first_harvest\n");
    remove(definition.c_str());
    remove(values.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: fuzz_seeds_network CORPUS_FOLDER DICT_FOLDER\n");
        return 1;
    }
    // Both paths must be set before the first Seed or Write, and both folders must exist, as
    // neither is made here.
    gCorpus = argv[1];
    gDict = argv[2];

    // LAN discovery: a query for the listen socket, answers for the search socket, odd sizes.
    const std::string query = Bytes(Discovery(u"", 0));
    // The length 5 is the four letters of the name and its terminator.
    const std::string answer = Bytes(Discovery(u"Farm", 5));
    Seed("lan", "query", Part(0, query));
    Seed("lan", "answer", Part(1, answer));
    // The query is cut to at most 83 bytes and the first answer is one byte too long; the proper
    // answer after them shows whether the target still takes good input.
    Seed("lan", "odd-sizes", Part(0, query.substr(0, 83)) + Part(1, answer + "!") + Part(1, answer));
    Seed("lan", "long-name", Part(1, Bytes(Discovery(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1000))));
    // The lambda is called on the spot and gives the game id as escapes, lowest byte first, which
    // become the file's single quoted entry.
    Write(gDict + "/lan.dict", "\"" + [] {
        char id[32];
        const uint32_t v = __LanGameId();
        snprintf(id, sizeof(id), "\\x%02X\\x%02X\\x%02X\\x%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
        return std::string(id);
    }() + "\"\n");

    // One socket frames the messages of both master targets. Each call receives its own datagram
    // before the next is sent, so they cannot get mixed up.
    TFramer framer;
    // What the browser client receives.
    Seed("master_client", "page-count", framer.Frame(TMsgServerGetPageCountResult{7, 2}));
    Seed("master_client", "page-one", framer.Page(1));
    Seed("master_client", "page-three", framer.Page(3));
    Seed("master_client", "hole-punch-result", framer.Frame(TMsgServerRequestHolePunchResult{100, 0}));
    Seed("master_client", "hole-punch", framer.Frame(TMsgGameHolePunch{100}));
    Seed("master_client", "pong", framer.Frame(TMsgGamePong{100, 0, 123456789}));
    // The list repeats the message types seeded above, including the page result that Page builds
    // by hand.
    Write(gDict + "/master_client.dict",
          Dictionary<TMsgServerGetPageCountResult, TMsgServerGetPageResult, TMsgServerRequestHolePunchResult,
                     TMsgGameHolePunch, TMsgGamePong>());

    // What the hosting game's filter takes from its transport socket.
    Seed("master_game", "create-result", framer.Frame(TMsgServerCreateResult{0, 100, 55, {0x5DB8D822u, 43312, 0}}));
    Seed("master_game", "destroy-result", framer.Frame(TMsgServerDestroyResult{0}));
    Seed("master_game", "alive-result", framer.Frame(TMsgServerAliveResult{1}));
    Seed("master_game", "begin-hole-punch",
         framer.Frame(TMsgServerBeginHolePunch{{0x5DB8D823u, 43311, 0}, {0xC0A80003u, 43311, 0}}));
    Seed("master_game", "ping", framer.Frame(TMsgClientPing{100, 0, 987654321}));
    Write(gDict + "/master_game.dict",
          Dictionary<TMsgServerCreateResult, TMsgServerDestroyResult, TMsgServerAliveResult, TMsgServerBeginHolePunch,
                     TMsgClientPing>());

    // Also writes the sync and terrain_sync seeds, through GameSeeds, and the dictionaries of
    // session and sync.
    SessionSeeds();
    StoreSeeds();
    return 0;
}
