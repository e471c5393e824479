// The editor link's thread: connecting with the token, the lists, and the exchange of the state
// block, the status and the commands. Socket operations run outside the lock: the lock is held only
// to copy the shared values in and out, so the main thread never waits on the network.
#include "farm/dynamicterrain/editor/editorlink.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "core/system/sysinfo.h"
#include "engine/render/prop.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/roads/roads.h"
#include "farm/dynamicterrain/terrainmanager.h"

namespace
{
// A count of 0 gives true. Both NaN and infinity fail the test.
bool Finite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// A NaN fails both comparisons and would come back unchanged, so __CheckEditorBlock runs its
// Finite tests before it clamps anything.
float Within(float v, float low, float high)
{
    return v < low ? low : v > high ? high : v;
}

// The compare is limited to the prefix's length, so a string shorter than the prefix is unequal
// and needs no length test of its own.
bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}
}  // namespace

// Appends to the slots without clearing them. A missing prop manager or terrain leaves its slots
// as they came, so _Connect still sends four counts, some of them zero.
void __EditorLinkLists(std::vector<std::string> lists[4])
{
    if (gPropManager)
        for (int i = 0; i < gPropManager->pools.GetCount(); ++i)
            lists[0].push_back(gPropManager->pools[i]->name.GetString());
    TDynamicTerrain* t = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    for (int k = 0; t && k < 2; ++k)
        for (int i = 0; i < t->nameList[k].GetCount(); ++i)
            lists[1 + k].push_back(t->nameList[k][i].GetString());
    gEditorRoads.ListRoads(&lists[3]);
}

// The block's layout is fixed by what travels over the socket, so the fields are copied one by
// one. maxDisplacement, roadChanged, selectedRoad and the road bytes stay behind; a settings field
// not assigned here is zero.
TEditorToolSettings TEditorStateBlock::GetToolSettings() const
{
    TEditorToolSettings s = {};
    s.mode = mode;
    s.subTool = subTool;
    s.layer = layer;
    s.offset = offset;
    s.minHeight = minHeight;
    s.maxHeight = maxHeight;
    s.noiseAmplitude = noiseAmplitude;
    s.noiseFrequency = noiseFrequency;
    memcpy(s.color, color, 3);
    s.propPool = propPool;
    s.outer = outer;
    s.inner = inner;
    s.power = power;
    s.spacing = spacing;
    s.scaleMin = scaleMin;
    s.scaleMax = scaleMax;
    s.listSelector = listSelector;
    s.kindMask = kindMask;
    s.brightnessMin = brightnessMin;
    s.brightnessMax = brightnessMax;
    memcpy(s.channelMin, channelMin, sizeof(s.channelMin));
    memcpy(s.channelMax, channelMax, sizeof(s.channelMax));
    return s;
}

// Keeps both pointers without owning them: the brush values and the lock must outlive the thread.
TEditorCommunicationThread::TEditorCommunicationThread(TEditorBrushValues* brush, TCriticalSection* lock)
    : brush(brush), lock(lock)
{
    // The block's fields have no initial values of their own, and GetBlock and CompareBrush can
    // read them before the first answer arrives.
    memset(&block, 0, sizeof(block));
}

// Joins the thread before the socket, the block and the queue it works on are destroyed.
TEditorCommunicationThread::~TEditorCommunicationThread()
{
    StopLink();
}

// The member token changes only after the file is completely written, so a failure leaves the
// previous value in place.
int TEditorCommunicationThread::WriteToken()
{
    uint32_t value = 0;
    // Zero is drawn again because _Connect takes a token of 0 to mean that there is none and
    // refuses the peer.
    while (value == 0)
        if (getrandom(&value, sizeof(value), 0) != sizeof(value))
            return 1;
    // O_NOFOLLOW makes the open fail when the file name is a symbolic link, and O_TRUNC drops the
    // token of an earlier start.
    const int fd = open(tokenFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        LogError("TEditorCommunicationThread::WriteToken", "cannot write '%s'", tokenFile.c_str());
        return 1;
    }
    char text[16];
    // Eight hexadecimal digits and a line end, so n is 9: the value 0x1A2B becomes 00001A2B.
    const int n = snprintf(text, sizeof(text), "%08X\n", value);
    // The mode given to open counts only for a file it creates. fchmod narrows a file that already
    // existed, and does so before the token goes into it.
    const bool written = fchmod(fd, 0600) == 0 && write(fd, text, size_t(n)) == n;
    close(fd);
    if (!written)
        return 1;
    token = value;
    return 0;
}

// The editor manager calls this each frame while the editor is on. A running thread makes it
// return at once, and a token that could not be written is tried again on the next call.
void TEditorCommunicationThread::StartLink()
{
    if (IsRunning())
        return;
    if (WriteToken() != 0)
        return;
    SetName("EditorCommunication");
    Start(5, 0);
}

// The thread is joined before the socket is shut down, so the two never use it at the same time.
// Clearing connected makes a later start connect and greet afresh.
void TEditorCommunicationThread::StopLink()
{
    if (IsRunning())
        TerminateAndWait();
    if (socket.IsOpen())
        socket.Shutdown(1024);
    connected = false;
}

// A stop request is noticed between turns and inside _Pause, so joining may have to wait for a
// socket call to return or time out.
int TEditorCommunicationThread::OnThread()
{
    while (!IsTerminated())
        Turn();
    return 0;
}

void TEditorCommunicationThread::_Pause(float seconds)
{
    // Long pauses are cut into steps so that a stop request is answered soon.
    float left = seconds * pauseFactor;
    // With a factor of 1, a pause of 0.5 seconds becomes steps of at most 0.1 seconds; a factor of
    // 0 skips the sleep entirely.
    while (left > 0.0f && !IsTerminated())
    {
        const float step = left < 0.1f ? left : 0.1f;
        __Sleep(step);
        left -= step;
    }
}

// With connected cleared, the next Turn goes through _Connect again, which also sends the four
// lists anew.
void TEditorCommunicationThread::_Disconnect()
{
    connected = false;
    socket.Shutdown(1024);
}

// The wire form is one length byte and then the characters, without a NUL. Both sends use the
// narrowed n, so the byte always matches the number of characters that follow.
bool TEditorCommunicationThread::_SendText(const char* text, int length)
{
    const uint8_t n = uint8_t(length);
    return socket.Send(kEditorLinkTimeout, &n, 1) == 0 && socket.Send(kEditorLinkTimeout, text, n) == 0;
}

// The order matters to the peer: it sends its greeting first, then gets the four lists, and only
// then do the exchanges begin.
bool TEditorCommunicationThread::_Connect()
{
    const int result = socket.Connect(1000, host.c_str(), port);
    if (result != 0)
    {
        if (result == 1)
            socket.Shutdown(1024);
        // Without this pause a tool that is not running would be tried again in a tight loop, as
        // Turn returns directly after a failed connection.
        _Pause(1.0f);
        return false;
    }
    uint32_t greeting = 0;
    // The four bytes are compared as they lie in memory. The test for 0 keeps a greeting of zero
    // from matching when no token has been written.
    if (socket.Receive(kEditorLinkTimeout, &greeting, 4, 0) != 0 || token == 0 || greeting != token)
    {
        LogWarning("TEditorCommunicationThread::Connect", "the peer is not the editor tool");
        _Pause(0.5f);
        return false;
    }
    std::vector<std::string> lists[4];
    __EditorLinkLists(lists);
    for (const std::vector<std::string>& list : lists)
    {
        // Each list is a 32-bit count followed by that many names, so an empty list is just a
        // count of zero.
        const int32_t count = int32_t(list.size());
        socket.Send(kEditorLinkTimeout, &count, 4);
        for (const std::string& name : list)
            _SendText(name.data(), int(name.size() & 0xFF));
    }
    connected = true;
    {
        // The main thread fetches and clears this flag in TakeNewConnection, hence the lock.
        TCriticalSectionLock guard(lock);
        newConnection = 1;
    }
    return true;
}

// Bytes come through the callback, so the parser does not depend on a socket. After a return of 1
// the answer may be partly filled and must not be used.
int __ReadEditorAnswer(TEditorLinkRead read, void* user, TEditorAnswer* answer)
{
    uint32_t reply = 0, size = 0;
    // The sizes must agree exactly, because the block is later read straight into the structure.
    if (!read(user, &reply, 4) || !read(user, &size, 4) || reply != kEditorLinkReply || size != kEditorLinkBlockSize)
        return 1;
    uint8_t count = 0;
    if (!read(user, &count, 1))
        return 1;
    answer->commands.clear();
    for (int i = 0; i < count; ++i)
    {
        uint8_t length = 0;
        // The length is a single byte, at most 255, so it always fits this buffer.
        char line[256];
        if (!read(user, &length, 1) || !read(user, line, length))
            return 1;
        // A NUL ends the text.
        const size_t n = strnlen(line, length);
        // The bytes of a dropped command have already been read, so the next one still starts at
        // the right place. A length of 127 passes, 128 does not.
        if (n > size_t(kEditorLinkMaxCommandLength))
            LogWarning("TEditorCommunicationThread::Exchange", "editor command dropped (%d characters)", int(n));
        else
            answer->commands.emplace_back(line, n);
    }
    if (!read(user, &answer->block, kEditorLinkBlockSize))
        return 1;
    // A refused block is no read error: the result stays 0, the connection is kept and the
    // commands still count.
    answer->valid = __CheckEditorBlock(&answer->block);
    return 0;
}

// All tests for finite values come before the first change, so a refused block is left as it
// arrived. The integers, the colour and the road bytes are not examined.
bool __CheckEditorBlock(TEditorStateBlock* b)
{
    const float* floats[] = {&b->offset, &b->minHeight, &b->maxHeight, &b->outer, &b->inner, &b->power, &b->spacing,
                             &b->maxDisplacement, &b->noiseAmplitude, &b->noiseFrequency, &b->scaleMin, &b->scaleMax,
                             &b->brightnessMin, &b->brightnessMax};
    for (const float* f : floats)
        if (!Finite(f, 1))
            return false;
    if (!Finite(b->channelMin, 3) || !Finite(b->channelMax, 3))
        return false;
    // An outer size of 0 becomes 0.01 and one of 5000 becomes 1000; power and displacement may be
    // 0 but not negative.
    b->outer = Within(b->outer, 0.01f, 1000.0f);
    b->inner = Within(b->inner, 0.01f, 1000.0f);
    b->spacing = Within(b->spacing, 0.01f, 1000.0f);
    b->power = Within(b->power, 0.0f, 100.0f);
    b->maxDisplacement = Within(b->maxDisplacement, 0.0f, 100.0f);
    return true;
}

// A turn either sends the block or sends the status and reads an answer, never both. False makes
// Turn drop the connection.
bool TEditorCommunicationThread::_Exchange()
{
    TEditorStateBlock out;
    bool sendBlock = false;
    std::string text;
    float sentProgress = 0.0f;
    {
        TCriticalSectionLock guard(lock);
        if (localChange)
        {
            // The flag is cleared under the same lock as the copy, so a change made after the lock
            // is released sets it again and goes out in a later turn.
            localChange = 0;
            block.inner = brush->inner;
            block.outer = brush->outer;
            block.power = brush->power;
            block.spacing = brush->spacing;
            block.maxDisplacement = brush->maxDisplacement;
            out = block;
            sendBlock = true;
        }
        text = status;
        sentProgress = progress;
    }
    if (sendBlock)
    {
        const uint8_t one = 1;
        socket.Send(kEditorLinkTimeout, &one, 1);
        socket.Send(kEditorLinkTimeout, &out, kEditorLinkBlockSize);
        // No answer is read after sending the block, so commands and settings from the tool arrive
        // in a turn that sends the status.
        return true;
    }
    const uint8_t two = 2;
    if (socket.Send(kEditorLinkTimeout, &two, 1) != 0)
        return false;
    _SendText(text.data(), int(text.size()));
    socket.Send(kEditorLinkTimeout, &sentProgress, 4);
    _Pause(0.1f);

    TEditorAnswer answer;
    // The lambda captures nothing so that it converts to the plain function pointer
    // TEditorLinkRead; the socket travels through user instead.
    const auto read = [](void* user, void* out, int length) {
        return static_cast<TSocket*>(user)->Receive(kEditorLinkTimeout, out, length, 0) == 0;
    };
    if (__ReadEditorAnswer(read, &socket, &answer) != 0)
        return false;
    Receive(answer);
    const uint8_t one = 1;
    socket.Send(kEditorLinkTimeout, &one, 1);
    return true;
}

void TEditorCommunicationThread::Receive(TEditorAnswer& answer)
{
    if (!answer.valid)
        LogWarning("TEditorCommunicationThread::Exchange", "a block with values that are not numbers is refused");
    TCriticalSectionLock guard(lock);
    for (std::string& line : answer.commands)
    {
        // When the main thread does not empty the queue, the oldest 32 commands stay and newer
        // ones are dropped.
        if (queue.size() >= size_t(kEditorLinkMaxCommands))
            LogWarning("TEditorCommunicationThread::Exchange", "editor command '%s' dropped: the queue is full",
                       line.c_str());
        else
            queue.push_back(line);
    }
    if (!answer.valid)
        return;
    // If the old block says 1 and the new one 0 before TakeRoadChanged was called, a plain copy
    // would lose the change.
    const int32_t pending = block.roadChanged;
    block = answer.block;
    if (pending)
        block.roadChanged = pending;
    // The main thread reads these floats without the lock, so each store must be indivisible.
    // Relaxed order promises nothing between them: a reader may see the new outer size with the
    // old inner one.
    std::atomic_ref<float>(brush->outer).store(block.outer, std::memory_order_relaxed);
    std::atomic_ref<float>(brush->inner).store(block.inner, std::memory_order_relaxed);
    std::atomic_ref<float>(brush->power).store(block.power, std::memory_order_relaxed);
    std::atomic_ref<float>(brush->spacing).store(block.spacing, std::memory_order_relaxed);
    std::atomic_ref<float>(brush->maxDisplacement).store(block.maxDisplacement, std::memory_order_relaxed);
}

// A failed connection has already paused inside _Connect. A failed exchange returns without
// pausing, so the next turn reconnects at once.
void TEditorCommunicationThread::Turn()
{
    if (!connected || !socket.IsOpen())
        if (!_Connect())
            return;
    if (!_Exchange())
    {
        _Disconnect();
        return;
    }
    _Pause(0.5f);
}

// Appends in the order of arrival and returns the number added, not the size of out. The caller
// can run the commands after the lock is released.
int TEditorCommunicationThread::TakeCommands(std::vector<std::string>* out)
{
    TCriticalSectionLock guard(lock);
    out->insert(out->end(), queue.begin(), queue.end());
    const int n = int(queue.size());
    queue.clear();
    return n;
}

void TEditorCommunicationThread::SetStatus(const char* text, float value)
{
    TCriticalSectionLock guard(lock);
    // A null text becomes empty. The cut to 127 characters also keeps the length within the one
    // byte that _SendText sends.
    status.assign(text ? text : "", 0, 127);
    progress = value;
}

void TEditorCommunicationThread::SelectRoad(const uint8_t settings[kEditorRoadSettingsSize])
{
    TCriticalSectionLock guard(lock);
    memcpy(block.road, settings, kEditorRoadSettingsSize);
    block.roadChanged = 0;
    localChange = 1;
}

int TEditorCommunicationThread::TakeRoadChanged()
{
    // Reading and clearing under one lock means that a change Receive stores in between cannot be
    // wiped unseen.
    TCriticalSectionLock guard(lock);
    const int changed = block.roadChanged;
    block.roadChanged = 0;
    return changed;
}

bool TEditorCommunicationThread::TakeNewConnection()
{
    TCriticalSectionLock guard(lock);
    const bool made = newConnection != 0;
    newConnection = 0;
    return made;
}

void TEditorCommunicationThread::CompareBrush()
{
    localChange = brush->inner != block.inner || brush->outer != block.outer || brush->power != block.power ||
                  brush->spacing != block.spacing || brush->maxDisplacement != block.maxDisplacement;
}

// Returns a copy, so the caller works on one consistent block without holding the lock.
TEditorStateBlock TEditorCommunicationThread::GetBlock()
{
    TCriticalSectionLock guard(lock);
    return block;
}

std::string TEditorCommunicationThread::GetStatus()
{
    TCriticalSectionLock guard(lock);
    return status;
}

namespace
{
// What the command manager's tokenizer made of one command line.
struct TEditorLineTokens
{
    std::vector<std::string> tokens;
    int statementEnds = 0;
    bool quoted = false;
};

void CollectEditorLineToken(void* context, const char* text, int quoted)
{
    TEditorLineTokens* line = static_cast<TEditorLineTokens*>(context);
    line->tokens.emplace_back(text);
    // Once set the flag stays set, so a single quoted token marks the whole line.
    line->quoted = line->quoted || quoted != 0;
}

void CountEditorLineEnd(void* context)
{
    ++static_cast<TEditorLineTokens*>(context)->statementEnds;
}

// Letters, digits, '_', '-', '+' and '.', never two dots in a row: a file name inside the data
// folder or a number, never a path.
bool IsPlainName(const std::string& token)
{
    if (token.empty() || token.find("..") != std::string::npos)
        return false;
    // The cast is needed because isalnum is undefined for a negative char, which bytes above 127
    // can be.
    for (char c : token)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '+' && c != '.')
            return false;
    return true;
}
}  // namespace

bool TEditorCommunicationThread::IsAllowedCommand(const std::string& line)
{
    // A line the tokenizer would cut could read differently from what the filter saw.
    if (line.size() > size_t(kEditorLinkMaxCommandLength) || line.find('\0') != std::string::npos)
        return false;
    TEditorLineTokens parsed;
    // The tokenizer stops at a NUL; as one was refused above, it sees the entire line.
    __TokenizeCommandText(line.c_str(), CollectEditorLineToken, CountEditorLineEnd, &parsed);
    if (parsed.tokens.empty() || parsed.statementEnds != 0 || parsed.quoted)
        return false;
    const std::string& command = parsed.tokens[0];
    if (!StartsWith(command, "editor_") && !StartsWith(command, "editor.") && !StartsWith(command, "dynamic_terrain_") &&
        !StartsWith(command, "dynamic.terrain."))
        return false;
    // The command's own name is tested too. "editor_tool 3" passes, while "editor_tool ../x" fails
    // for its two dots and its slash.
    for (const std::string& token : parsed.tokens)
        if (!IsPlainName(token))
            return false;
    return true;
}
