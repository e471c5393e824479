// The chat window: the message log with its line pool, the player lines, the text box, resizing and
// the "log.add" command.

#include <algorithm>

#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/render/device.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamestatus.h"
#include "farm/gamelogic/hud/chat.ux.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

// The index is the sender number: 0 is the local "Me", 1 to 8 the other players. Colours are bytes
// in the order red, green, blue, alpha.
const TChatSenderEntry kChatSenders_[kChatSenders] = {
    {{81, 219, 253, 255}, "Me"},       {{252, 218, 84, 255}, "Player1"}, {{161, 197, 255, 255}, "Player2"},
    {{255, 82, 84, 255}, "Player3"},   {{97, 219, 46, 255}, "Player4"},  {{222, 65, 255, 255}, "Player5"},
    {{19, 237, 203, 255}, "Player6"},  {{163, 163, 163, 255}, "Player7"}, {{0, 172, 237, 255}, "Player8"},
    {{252, 218, 84, 255}, ""},
};

// A number outside the table gets the system sender's entry, so callers may pass one unchecked.
const TChatSenderEntry& GetChatSender(int sender)
{
    return kChatSenders_[sender >= 0 && sender < kChatSenders ? sender : kChatSystemSender];
}

namespace
{
TChatServices sGameServices;
// Never null: SetChatServices answers a null with the game's own services, so callers use the
// pointer without a test.
TChatServices* sServices = &sGameServices;
TChatWindow* sWindow = nullptr;

UX::TColor ColourOf(int sender)
{
    const uint8_t* c = GetChatSender(sender).colour;
    return UX::TColor{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
}

// Copies at most kChatTextLength characters and cuts the rest. The count includes the closing
// zero, so "abc" gives 4.
void AssignText(SArray<char16_t, 256, 0>& to, const char16_t* text)
{
    int n = 0;
    while (text[n] && n < kChatTextLength)
        ++n;
    to.SetCount(n + 1);
    for (int i = 0; i < n; ++i)
        to[i] = text[i];
    to[n] = 0;
}

int Length(const char16_t* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

// The order is tied to the switch in TMessageDisplay::Update, which gets the index into this
// table.
const TName kInputs[] = {TName("T"), TName("R"), TName("E"), TName("H"), TName("B"), TName("N"), TName("M")};
}  // namespace

int TChatServices::GetLocalPlayer() { return gSession->GetLocalPlayerId(); }

void TChatServices::ShowSystemPointer(int show)
{
    if (gDeviceManager)
        gDeviceManager->SetCursorVisible(show);
}

TChatServices* GetChatServices() { return sServices; }
void SetChatServices(TChatServices* services) { sServices = services ? services : &sGameServices; }

namespace UX
{
// ---------------------------------------------------------------------------
// The lines

TMessageInfo::TMessageInfo() : text(), sender(-1) { ClassName = TName("TMessageInfo"); }

void TMessageInfo::RenderContent()
{
    const float x = FrameRect.x, y = FrameRect.y;
    const char16_t* message = text.count > 0 ? text.items : u"";
    // System messages have no name line and use the full frame.
    if (sender == kChatSystemSender)
    {
        DrawText(x, y, FrameRect.width, FrameRect.height, Current, message);
        return;
    }
    char16_t name[64];
    FormatStringNW(name, 64, u"%s", __GetNameText(TName(GetChatSender(sender).name)));
    DrawText(x, y + 5.0f, FrameRect.width, 20.0f, Current, name);
    // The name takes the strip above, so the text starts 21 lower and loses that much height: a
    // frame of 50 leaves 29. MeasureMessage adds 30 to player messages for this.
    DrawText(x, y + 21.0f, FrameRect.width, FrameRect.height - 21.0f, Current, message);
}

void TMessageInfo::_CheckRecord()
{
    TControl::_CheckRecord();
    // Text and sender are filled by PlaceLines while the game runs, so stored values are dropped.
    text.Clear();
    sender = -1;
}

TPlayerInfo::TPlayerInfo()
    : frameRect{0, 0, 80.0f, 30.0f}, nameRect{0, 0, 100.0f, 50.0f}, Frame(), Status1(), Status2(), senderEntry(0),
      _reserved{}
{
    ClassName = TName("TPlayerInfo");
}

void TPlayerInfo::RenderContent()
{
    // -1 marks an unused line. ShowPlayerLine sets it on hiding, and the T and R keys look for it.
    if (senderEntry < 0)
        return;
    const float x = FrameRect.x, y = FrameRect.y;
    char16_t name[64];
    FormatStringNW(name, 64, u"%s", __GetNameText(TName(GetChatSender(senderEntry).name)));
    DrawText(x + 80.0f, y - 10.0f, nameRect.width, nameRect.height, Current, name);
    const UX::TColor white = {1, 1, 1, 1};
    // The scale comes from the width alone: a texture 200 wide drawn at 80 gets 0.4. A texture
    // width of 0 falls back to 1 rather than dividing by it.
    auto image = [&](const TImage& picture, float left, float top, float width, float height) {
        if (picture.pTexture)
            DrawRotatedImage(picture.pTexture, left, top, 0.0f, 0.0f, 0.0f, kRotatedAtCorner,
                             picture.textureWidth ? width / float(picture.textureWidth) : 1.0f, white);
    };
    image(Frame, x - 20.0f, y, frameRect.width, frameRect.height);
    image(Status1, x - 15.0f, y, 40.0f, 40.0f);
    image(Status2, x + 15.0f, y, 40.0f, 40.0f);
}

void TPlayerInfo::_CheckRecord()
{
    TControl::_CheckRecord();
    for (TImage* picture : {&Frame, &Status1, &Status2})
        _CheckReference(reinterpret_cast<void**>(&picture->pTexture), kClassTexture, "TPlayerInfo image");
    // Entries are the line's index plus one, so the highest valid one equals the number of lines;
    // -1 stands for unused.
    senderEntry = std::clamp(senderEntry, -1, int32_t(kChatPlayerLines));
}

// ---------------------------------------------------------------------------
// The message log

TMessageDisplay::TMessageDisplay()
    : lineSpacing(10.0f), contentHeight(10.0f), _reserved(0), lastSender(-2), linesInUse(0), pParentPanel(nullptr),
      aRecord()
{
    ClassName = TName("TMessageDisplay");
}

TMessageDisplay::~TMessageDisplay() { aRecord.Clear(); }

// The wrapped height at the display's current width, so results go stale when the window is
// resized. A scale of 0 counts as 1, and a font that cannot be selected gives a text height of 0.
float TMessageDisplay::MeasureMessage(const char16_t* message, int sender)
{
    TCanvas* canvas = GetCanvas();
    float height = 0.0f;
    const float scale = Current.Scale[1] != 0.0f ? Current.Scale[1] : 1.0f;
    if (canvas->SelectFont(Current.Font, Current.FontSize * scale))
        height = canvas->GetWrappedTextHeight(Current.Offset.width - 100.0f, message);
    return sender == kChatSystemSender ? height : height + 30.0f;
}

void TMessageDisplay::ScrollToEnd()
{
    if (!pParentPanel)
        return;
    // The scroller is updated first; otherwise its largest position would still belong to the
    // former content height and the newest message could stay out of view.
    pParentPanel->UpdateScroller();
    if (TVScroller* scroller = pParentPanel->pVScroller)
    {
        scroller->SetPosition(scroller->GetMaxPosition());
        scroller->UpdateThumb();
    }
}

// Adds to the last record when the same player speaks again, else opens a new one, then measures,
// scrolls and places the lines if the display is shown.
void TMessageDisplay::AddMessage(const char16_t* message, int sender)
{
    const int length = message ? Length(message) : 0;
    // Null and empty messages end here; OnSubmit counts on it when the text box is empty.
    if (length == 0)
        return;
    // -1 passes this test and is later stored as sender 0; other numbers outside the table become
    // system messages.
    if (sender < -1 || sender >= kChatSenders)
        sender = kChatSystemSender;
    float previousHeight = 0.0f;
    TMessageRecord* record = nullptr;
    // System messages are never joined. The initial lastSender of -2 matches no sender, so the
    // first message starts a record of its own.
    if (sender == lastSender && sender != kChatSystemSender && aRecord.count > 0)
    {
        TMessageRecord& last = aRecord[aRecord.count - 1];
        const int lastLength = last.text.count > 0 ? last.text.count - 1 : 0;
        // The joined text needs one more character for the line break: "hi" and "you" make 2 + 1 +
        // 3 = 6. If that is over the limit, a new record is opened.
        if (lastLength + 1 + length <= kChatTextLength)
        {
            record = &last;
            previousHeight = last.height;
            // The line break takes the place of the closing zero, which is written again behind
            // the added text.
            last.text[lastLength] = u'\n';
            last.text.SetCount(lastLength + 2);
            for (int i = 0; i < length; ++i)
                last.text[lastLength + 1 + i] = message[i];
            last.text.SetCount(lastLength + 2 + length);
            last.text[lastLength + 1 + length] = 0;
        }
    }
    if (!record)
    {
        // A full array grows to twice its capacity plus one.
        if (aRecord.count >= aRecord.capacity)
            aRecord.Reserve(aRecord.capacity * 2 + 1);
        record = &aRecord.Add();
        *record = TMessageRecord{};
        AssignText(record->text, message);
        record->sender = sender == -1 ? 0 : sender;
        // The record starts at the current end of the content and the gap below it is added at
        // once, its height only after measuring. From 10, a message 50 high sits at y 10 and moves
        // the end to 70, the same as Remeasure computes.
        record->y = contentHeight;
        record->height = 0.0f;
        contentHeight += lineSpacing;
    }
    lastSender = sender;
    // The local player's and system messages sit further left than those of the others.
    record->indent = (sender == GetChatServices()->GetLocalPlayer() || sender == kChatSystemSender) ? 10.0f : 30.0f;
    // A hidden display only stores the message; TChatWindow::Command measures everything when the
    // window opens.
    if (!IsShown())
        return;
    record->height = MeasureMessage(record->text.items, record->sender);
    // A joined record already counted with its old height, so only the growth is added: from 50 to
    // 70 adds 20.
    contentHeight += record->height - previousHeight;
    if (pParentPanel)
        pParentPanel->SetContentHeight(contentHeight);
    // Scrolling comes before placing, because PlaceLines picks the records from the scroller's
    // position.
    ScrollToEnd();
    PlaceLines();
}

// Recomputes every height and position from the top. Needed after a change of width, which moves
// the line wraps, and after messages that arrived while hidden.
void TMessageDisplay::Remeasure()
{
    float y = lineSpacing;
    for (TMessageRecord& record : aRecord)
    {
        record.height = MeasureMessage(record.text.items, record.sender);
        record.y = y;
        y += record.height + lineSpacing;
    }
    contentHeight = y;
    if (pParentPanel)
        pParentPanel->SetContentHeight(y);
}

// Shows the log through a fixed pool of child controls: each record in view takes the next
// TMessageInfo child, and those left over are hidden. The children hold copies, so this must run
// again after each scroll or change of the records.
void TMessageDisplay::PlaceLines()
{
    float top = 0.0f, bottom = 0.0f;
    if (pParentPanel && pParentPanel->pVScroller)
    {
        top = float(pParentPanel->pVScroller->position);
        bottom = top + float(pParentPanel->pVScroller->visible);
    }
    else if (pParentPanel)
        bottom = pParentPanel->Current.Offset.height;
    TControl* line = lChild.pFirst;
    int used = 0;
    auto nextLine = [&]() -> TMessageInfo* {
        // Other kinds of children are passed over, so the cast below only meets message lines.
        while (line && !line->IsClass(TName("TMessageInfo")))
            line = line->pNext;
        TControl* found = line;
        if (line)
            line = line->pNext;
        return static_cast<TMessageInfo*>(found);
    };
    for (const TMessageRecord& record : aRecord)
    {
        // Records partly in view count too: with a view from 100 to 300, one at y 60 and 50 high
        // ends at 110 and is kept, one at 310 is not.
        if (!(top <= record.y + record.height && record.y <= bottom))
            continue;
        TMessageInfo* info = nextLine();
        // With the pool used up, the remaining visible records are not drawn.
        if (!info)
            break;
        info->SetPosition(0.0f, record.y);
        info->Layout.Offset.height = record.height;
        info->Anchors.left = record.indent;
        // Left and right anchors always differ by 60: 10 goes with -50, and 30 with -30.
        info->Anchors.right = record.indent - 60.0f;
        info->Show(2);
        const bool player = record.sender != kChatSystemSender;
        info->Layout.TextFormat = player ? (info->Layout.TextFormat | 0x10u) : (info->Layout.TextFormat & ~0x10u);
        info->text = record.text;
        info->sender = record.sender;
        info->Layout.TextColor = ColourOf(record.sender);
        // RenderContent draws with Current, so the colour is put there as well as into the layout.
        info->Current.TextColor = info->Layout.TextColor;
        ++used;
    }
    while (TMessageInfo* rest = nextLine())
        rest->Hide(1);
    linesInUse = used;
}

void TMessageDisplay::Update(TMouse*, float, int)
{
    TChatWindow* window = GetChatWindow();
    if (!window || window->Display() != this)
        return;
    // While the text box has the focus the letters belong to the typed message and must not act as
    // keys here.
    if (UX::TControl* box = window->Control(TChatWindow::kTextBox); box && GetManagerState()->GetFocus() == box)
        return;
    TMenuServices* services = GetMenuServices();
    int pressed = -1;
    // At most one key counts in an update; if several went down, the first in kInputs wins.
    for (int i = 0; i < 7 && pressed < 0; ++i)
        if (services->InputWentDown(kInputs[i]))
            pressed = i;
    switch (pressed)
    {
    case 0:  // the next player line
        // Opens the first free line, while the next case closes the last used one, so the two keys
        // fill and empty the list like a stack.
        for (int i = 0; i < kChatPlayerLines; ++i)
            if (TPlayerInfo* p = window->PlayerLine(i); p && p->senderEntry < 0)
            {
                window->ShowPlayerLine(i, 1);
                break;
            }
        break;
    case 1:  // the last shown player line
        for (int i = kChatPlayerLines - 1; i >= 0; --i)
            if (TPlayerInfo* p = window->PlayerLine(i); p && p->senderEntry >= 0)
            {
                window->ShowPlayerLine(i, 0);
                break;
            }
        break;
    case 2:
        window->ShowPlayerList(0);
        break;
    case 3:
        window->ShowPlayerList(1);
        break;
    case 4:
        window->ShowInput(1);
        break;
    case 5:
        window->ShowInput(0);
        break;
    case 6:
        AddMessage(u"sadasadasdasadsadasdas", kChatSystemSender);
        break;
    default:
        break;
    }
}

void TMessageDisplay::_CheckRecord()
{
    TControl::_CheckRecord();
    _CheckReference(reinterpret_cast<void**>(&pParentPanel), kClassPanel, "pParentPanel");
    lastSender = -2;
    linesInUse = 0;
    // The records are run-time state: the stored array fields mean nothing here.
    aRecord.capacity = 0;
    aRecord.count = 0;
    aRecord.data = nullptr;
    // Written as a negation so that a NaN is replaced as well as a negative spacing.
    if (!(lineSpacing >= 0.0f))
        lineSpacing = 10.0f;
    contentHeight = 10.0f;
}

void TMessageDisplay::_Release()
{
    aRecord.Clear();
    TControl::_Release();
}

namespace
{
// Objects in one source file are constructed in the order they are written: a prototype before its
// class, the classes before the registration that adds their members, and the managers last. Keep
// that order.
TMessageInfo sInfoPrototype;
TClusterClass<TMessageInfo, "UX::TMessageInfo"> sInfoClass(&sInfoPrototype);
TPlayerInfo sPlayerPrototype;
TClusterClass<TPlayerInfo, "UX::TPlayerInfo"> sPlayerClass(&sPlayerPrototype);
TMessageDisplay sDisplayPrototype;
TClusterClass<TMessageDisplay, "UX::TMessageDisplay"> sDisplayClass(&sDisplayPrototype);
struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sInfoClass, "UX::TControl::");
        TControl::AddControlMembers(&sPlayerClass, "UX::TControl::");
        // The player line's images keep their textures through a store and a load.
        const std::pair<uint32_t, const char*> images[] = {
            {ONDA_RECORD_OFFSET(TPlayerInfo, Frame), "Frame.pTexture"},
            {ONDA_RECORD_OFFSET(TPlayerInfo, Status1), "Status1.pTexture"},
            {ONDA_RECORD_OFFSET(TPlayerInfo, Status2), "Status2.pTexture"}};
        // Each reference lies at the image's offset in the control plus the texture pointer's
        // offset in the image.
        for (const auto& [offset, name] : images)
            sPlayerClass.AddMember(kClusterMemberReference, offset + uint32_t(offsetof(TImage, pTexture)), kClassTexture,
                                   1, name);
        TControl::AddControlMembers(&sDisplayClass, "UX::TControl::");
        sDisplayClass.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TMessageDisplay, pParentPanel),
                                kClassPanel, 1, "pParentPanel");
    }
} sRegistration;
TControlManagerTemplate<TMessageInfo> sInfoManager("TMessageInfo", &sInfoClass);
TControlManagerTemplate<TPlayerInfo> sPlayerManager("TPlayerInfo", &sPlayerClass);
TControlManagerTemplate<TMessageDisplay> sDisplayManager("TMessageDisplay", &sDisplayClass);
}  // namespace

TClassInfo* TMessageInfo::GetClassInfo() { return &sInfoClass; }
TClassInfo* TPlayerInfo::GetClassInfo() { return &sPlayerClass; }
TClassInfo* TMessageDisplay::GetClassInfo() { return &sDisplayClass; }
}  // namespace UX

// ---------------------------------------------------------------------------
// The window

void TChatWindow::OnInitialize()
{
    if (auto* box = Control(kTextBox))
        if (box->IsClass(TName("TTextBox")))
            static_cast<UX::TTextBox*>(box)->EnterEvent.Add(this, &TChatWindow::OnSubmit);
    if (UX::TControl* handle = Control(kResizeHandle))
    {
        handle->PointerDownEvent.Add(this, &TChatWindow::OnResizeDown);
        handle->PointerUpEvent.Add(this, &TChatWindow::OnResizeUp);
        handle->UpdateEvent.Add(this, &TChatWindow::OnResizeUpdate);
    }
    if (auto* list = Control<UX::TSimpleStacker>(kPlayerList))
        list->ArrangedEvent.Add(this, &TChatWindow::OnPlayerListArranged);
    if (auto* panel = Control<UX::TPanel>(kPanel); panel && panel->pVScroller)
        panel->pVScroller->ScrollEvent.Add(this, &TChatWindow::OnPanelScroll);
}

void TChatWindow::Command(int value)
{
    UX::TControl* form = Form();
    if (!value)
    {
        GetChatServices()->ShowSystemPointer(0);
        if (form)
            form->Hide(1);
        return;
    }
    GetChatServices()->ShowSystemPointer(1);
    if (form)
        form->Show(2);
    if (UX::TMessageDisplay* display = Display())
    {
        // Messages that came in while hidden have no height yet, so measuring comes first; then
        // the end can be found and the lines there placed.
        display->Remeasure();
        display->ScrollToEnd();
        display->PlaceLines();
    }
}

void TChatWindow::AddMessage(int sender, const char16_t* text)
{
    if (UX::TMessageDisplay* display = Display())
        display->AddMessage(text, sender);
}

void TChatWindow::AnchorMessagePanel()
{
    UX::TControl* panel = Control(kPanel);
    UX::TControl* separator = Control(kSeparator);
    // The panel begins one below the separator: a separator at 120 puts its top at 121. Call this
    // after anything that moves the separator.
    if (panel && separator)
        panel->SetAnchorTop(separator->Layout.Offset.y + 1.0f);
}

namespace
{
void ScrollDisplay(TChatWindow* window)
{
    if (UX::TMessageDisplay* display = window->Display())
    {
        display->ScrollToEnd();
        display->PlaceLines();
    }
}
}  // namespace

void TChatWindow::ShowInput(int show)
{
    UX::TControl* box = Control(kTextBox);
    UX::TControl* panel = Control(kPanel);
    if (show)
    {
        if (box)
        {
            box->Show(2);
            box->SetFocus();
        }
        // Lifts the panel's lower edge by 30 while the text box is open; hiding the box sets it
        // back to 0.
        if (panel)
            panel->SetAnchorBottom(-30.0f);
    }
    else
    {
        if (box)
            box->Hide(1);
        if (panel)
            panel->SetAnchorBottom(0.0f);
    }
    ScrollDisplay(this);
}

void TChatWindow::ShowPlayerList(int show)
{
    auto* list = Control<UX::TSimpleStacker>(kPlayerList);
    if (show)
    {
        if (list)
        {
            list->Show(2);
            list->Arrange(1);
        }
    }
    else
    {
        if (list)
            list->Hide(1);
        // With the list gone the separator goes to the top, so the message panel takes over the
        // space. This must come before AnchorMessagePanel reads its position.
        if (UX::TControl* separator = Control(kSeparator))
            separator->SetPosition(0.0f, 0.0f);
    }
    AnchorMessagePanel();
    ScrollDisplay(this);
}

void TChatWindow::ShowPlayerLine(int index, int show)
{
    // A line outside the eight does nothing.
    UX::TPlayerInfo* line = index >= 0 && index < kChatPlayerLines ? PlayerLine(index) : nullptr;
    if (!line)
        return;
    if (show)
    {
        line->senderEntry = index + 1;
        line->Show(2);
    }
    else
    {
        line->senderEntry = -1;
        line->Hide(1);
    }
    if (auto* list = Control<UX::TSimpleStacker>(kPlayerList))
        list->Arrange(1);
    AnchorMessagePanel();
    ScrollDisplay(this);
}

int TChatWindow::OnPlayerListArranged(UX::TControl*, void*)
{
    AnchorMessagePanel();
    // The smallest window height follows the list: a list 150 high allows no less than 350 when
    // resizing.
    if (auto* list = Control(kPlayerList))
        minimumHeight = list->Layout.Offset.height + 200.0f;
    return 0;
}

int TChatWindow::OnSubmit(UX::TControl* sender, void*)
{
    auto* box = static_cast<UX::TTextBox*>(Control(kTextBox));
    if (!box)
        return 0;
    // AddMessage copies the text, so the box's buffer can be emptied right after it. A count of 1
    // there is just the closing zero.
    AddMessage(GetChatServices()->GetLocalPlayer(), box->GetLength() ? box->GetText() : u"");
    box->textCount = 1;
    box->aText[0] = 0;
    box->ResetCaret();
    return 0;
}

int TChatWindow::OnResizeDown(UX::TControl*, void*)
{
    dragging = 1;
    // The resize works with differences, so the starting pointer position has to be taken here.
    GetMenuServices()->GetPointer(&dragX, &dragY);
    return 0;
}

int TChatWindow::OnResizeUp(UX::TControl*, void*)
{
    dragging = 0;
    return 0;
}

int TChatWindow::OnResizeUpdate(UX::TControl*, void*)
{
    UX::TControl* form = Form();
    if (!dragging || !form)
        return 0;
    float x = 0.0f, y = 0.0f;
    GetMenuServices()->GetPointer(&x, &y);
    // The pointer is limited rather than the size: with the form at 100 and a minimum width of
    // 300, a pointer at 350 counts as 400.
    x = std::max(x, form->Layout.Offset.x + minimumWidth);
    y = std::max(y, form->Layout.Offset.y + minimumHeight);
    form->Layout.Offset.width += x - dragX;
    form->Layout.Offset.height += y - dragY;
    form->UpdateLayout(1);
    if (UX::TControl* handle = Control(kResizeHandle))
        handle->SetPosition(form->Layout.Offset.width - 17.0f, form->Layout.Offset.height - 17.0f);
    if (UX::TMessageDisplay* display = Display())
    {
        // A new width wraps the texts differently, so heights are measured before the scroller and
        // the lines use them.
        display->Remeasure();
        if (display->pParentPanel)
            display->pParentPanel->UpdateScroller();
        display->PlaceLines();
    }
    // The limited position is kept, not the raw one, so the edge stays put until a pointer that
    // went too far comes back past the minimum.
    dragX = x;
    dragY = y;
    return 0;
}

int TChatWindow::OnPanelScroll(UX::TControl*, void*)
{
    // Only places the lines; going to the end here would undo the scrolling that raised the event.
    if (UX::TMessageDisplay* display = Display())
        display->PlaceLines();
    return 0;
}

// May be null. The functions below then do nothing, so game code can call them without a chat
// window.
void SetChatWindow(TChatWindow* window) { sWindow = window; }
TChatWindow* GetChatWindow() { return sWindow; }

void AddChatMessage(int sender, const char16_t* text)
{
    if (sWindow)
        sWindow->AddMessage(sender, text);
}

void ShowChatInput(int show)
{
    if (sWindow)
        sWindow->ShowInput(show);
}

void ShowChatPlayerList(int show)
{
    if (sWindow)
        sWindow->ShowPlayerList(show);
}

void ShowChatPlayerLine(int index, int show)
{
    if (sWindow)
        sWindow->ShowPlayerLine(index, show);
}

ONDA_COMMAND_CLASS(log_add)
ONDA_COMMAND_END(log_add, "", "", 0)

int TCommandlog_add::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag)
        return 0;
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 1;
    // A nonzero parameter opens the window and 0 closes it; without a window the command still
    // succeeds.
    if (sWindow)
        sWindow->Command(instruction->GetInt(0));
    return 0;
}
