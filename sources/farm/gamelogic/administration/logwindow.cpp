#include "farm/gamelogic/chaining.h"
#include "farm/gamelogic/administration/logwindow.h"

#include "core/system/log.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/menus/uimain.h"

namespace
{
constexpr float kLineLife = 10.0f;
constexpr float kGlideSpeed = 20.0f;
constexpr float kLineHeight = 16.0f;
constexpr float kBasePosition = 284.0f;
constexpr float kEdge = 20.0f;
constexpr float kAdminBottom = 50.0f;

enum
{
    kPendingNone = 0,
    kPendingKey = 1,
    kPendingText = 2,
};

struct TLockHold
{
    explicit TLockHold(TCriticalSection& s) : section(s) { section.Enter(); }
    ~TLockHold() { section.Leave(); }
    TCriticalSection& section;
};


TLogWindowControls sDefaultControls;

}  // namespace

TLogWindow gLogWindow;
TLogWindowControls* TLogWindow::pControls = &sDefaultControls;

void TLogWindowControls::PlaceLine(int, float, float) { __LogUnavailable("TLogWindowControls", "the log window layout binding"); }
void TLogWindowControls::ShowLine(int, int) { __LogUnavailable("TLogWindowControls", "the log window layout binding"); }
void TLogWindowControls::SetLineKey(int, TName) { __LogUnavailable("TLogWindowControls", "the log window layout binding"); }
void TLogWindowControls::SetLineText(int, const char16_t*) { __LogUnavailable("TLogWindowControls", "the log window layout binding"); }
void TLogWindowControls::AnchorFrame(int, float, float) { __LogUnavailable("TLogWindowControls", "the log window layout binding"); }
int TLogWindowControls::LeftCornerCovered()
{
    return IsMenuScreenShown() || gGamePlay->IsUpgradeRoomActive() ? 1 : 0;
}
int TLogWindowControls::AdministrationActive() { return AdminSystem.IsActive() ? 1 : 0; }

TLogWindow::TLogWindow()
    : freeCount(kLogLines), freeIds{}, lineCount(0), lines{}, pendingKind{}, pendingKey{}, pendingText{},
      pendingShow{}, lineHeight(kLineHeight), basePosition(kBasePosition), anchorRight(-1), anchorBottom(0.0f)
{
    for (int i = 0; i < kLogLines; ++i)
        freeIds[i] = i;
}

int TLogWindow::_Start(int kind, TName key, const char16_t* text)
{
    TLockHold hold(lock);
    if (freeCount <= 0 || lineCount >= kLogLiveLines)
        return -1;
    const int id = freeIds[0];
    if (id < 0 || id >= kLogLines)
    {
        LogWarning("TLogWindow::_AddLog", "log id mismatch (id %d)", id);
        return -1;
    }
    --freeCount;
    freeIds[0] = freeIds[freeCount];
    for (int i = 0; i < lineCount; ++i)
        lines[i].target -= lineHeight;
    lines[lineCount++] = TLine{basePosition, basePosition, kLineLife, id};
    pendingShow[id] = 1;
    pendingKind[id] = kind;
    pendingKey[id] = key;
    int n = 0;
    if (text)
        for (; n < kLogTextLength - 1 && text[n]; ++n)
            pendingText[id][n] = text[n];
    pendingText[id][n] = 0;
    return id;
}

int TLogWindow::_AddLog(float) { return _Start(kPendingNone, TName(), nullptr); }

int TLogWindow::AddLogKey(TName key) { return _Start(kPendingKey, key, nullptr); }

int TLogWindow::AddLog(const char16_t* text) { return _Start(kPendingText, TName(), text ? text : u""); }

int TLogWindow::GetLiveCount()
{
    TLockHold hold(lock);
    return lineCount;
}

void TLogWindow::Update(float t)
{
    TLockHold hold(lock);
    TLogWindowControls* controls = pControls;
    for (int i = 0; i < lineCount;)
    {
        TLine& line = lines[i];
        const int id = line.id;
        if (pendingShow[id])
        {
            pendingShow[id] = 0;
            if (pendingKind[id] == kPendingKey)
                controls->SetLineKey(id, pendingKey[id]);
            else if (pendingKind[id] == kPendingText)
                controls->SetLineText(id, pendingText[id]);
            controls->PlaceLine(id, 0.0f, line.y);
            controls->ShowLine(id, 1);
        }
        if (line.target < line.y)
        {
            line.y -= kGlideSpeed * t;
            if (line.y < line.target)
                line.y = line.target;
            controls->PlaceLine(id, 0.0f, line.y);
        }
        else if (line.target > line.y)
        {
            line.y += kGlideSpeed * t;
            if (line.y > line.target)
                line.y = line.target;
            controls->PlaceLine(id, 0.0f, line.y);
        }
        line.timeLeft -= t;
        if (line.timeLeft > 0.0f)
        {
            ++i;
            continue;
        }
        for (int k = i; k + 1 < lineCount; ++k)
            lines[k] = lines[k + 1];
        --lineCount;
        freeIds[freeCount++] = id;
        pendingKind[id] = kPendingNone;
        controls->ShowLine(id, 0);
        for (int k = 0; k < i; ++k)
            lines[k].target += lineHeight;
    }
}

void TLogWindow::UpdatePlacement()
{
    TLogWindowControls* controls = pControls;
    int right = 0;
    float bottom = controls->AdministrationActive() ? kAdminBottom : kEdge;
    if (controls->LeftCornerCovered())
    {
        right = 1;
        bottom = kEdge;
    }
    if (right == anchorRight && bottom == anchorBottom)
        return;
    anchorRight = right;
    anchorBottom = bottom;
    controls->AnchorFrame(right, kEdge, bottom);
}
