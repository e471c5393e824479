// The process-wide server browser and the helpers its two sides share.
#include "network/serverbrowser.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/system/log.h"
#include "engine/system/command.h"
#include "network/settings.h"

namespace
{
// Supplies what the hosting and searching sides of the browser share: a replaceable clock, a
// throttle for repeated warnings, address texts and the two master-server settings. Warn takes its
// time through the clock pointer, so a substituted clock drives the throttle too. The single
// browser object is built on first use.
TDeferredVariable sMasterAddress("multiplayer.master.address");
TDeferredVariable sAliveInterval("multiplayer.master.alive.interval");
}  // namespace

double __ServerBrowserRealSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

TServerBrowserClock gServerBrowserClock = __ServerBrowserRealSeconds;

void TWarningThrottle::Warn(const char* method, const char* format, ...)
{
    const double now = __ServerBrowserSeconds();
    TClock* clock = nullptr;
    // Formats are matched by pointer, not by content, and the pointer is kept; pass string
    // literals.
    for (int i = 0; i < count; ++i)
        if (clocks[i].text == format)
            clock = &clocks[i];
    if (clock && !(now - clock->written > 30.0))
        return;
    if (!clock)
    {
        // With 16 texts known, a further one is dropped, while the known ones go on being written.
        if (count == int(sizeof(clocks) / sizeof(clocks[0])))
            return;
        clock = &clocks[count++];
        clock->text = format;
    }
    clock->written = now;
    va_list args;
    va_start(args, format);
    VLogLevel(kLogLevelMessage, method, "", format, args);
    va_end(args);
}

TAddressText::TAddressText(const TNetworkAddress& a)
{
    snprintf(text, sizeof(text), "%d.%d.%d.%d:%d", int(a.address >> 24), int((a.address >> 16) & 0xFF),
             int((a.address >> 8) & 0xFF), int(a.address & 0xFF), int(a.port));
}

int __GetAliveInterval()
{
    const TVariableValue& value = sAliveInterval.GetValue();
    int seconds = 15;
    if (value.type == TVariableValue::Int(0).type || value.type == TVariableValue::Hex(0).type)
        seconds = value.GetInt();
    else if (value.type == TVariableValue::Float(0).type)
        seconds = int(value.GetFloat());
    return seconds < 15 ? 15 : seconds > 150 ? 150 : seconds;
}

const char* __GetMasterAddress()
{
    return __GetAddressSetting(&sMasterAddress);
}

TServerBrowser::~TServerBrowser()
{
    // The worker ends first, so none of its steps can run while the socket closes and the list is
    // emptied.
    client.TerminateAndWait();
    socket.Close();
    lan.Clear();
}

TServerBrowser* GetServerBrowser()
{
    static TServerBrowser browser;
    return &browser;
}
