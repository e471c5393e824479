/*
 * Turns a text list into a column of scenario buttons and starts the scenario whose button is
 * pressed. Each show reads the list again: frm_OnShow has ParseScenarioList fill gScenarios, then
 * gives button i the entry i and writes i into its UserData. The press and draw handlers find
 * their scenario through that number, so the buttons and gScenarios must change together.
 * StartRequest keeps the file name in a member, since the question and the fade of
 * TUIGameStartMenu can come before _Start uses it. OnInitialize must run before the first show, as
 * it collects the pictures.
 */
#include "farm/gamelogic/flowmenus/scenariomenu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/text.h"
#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/flowmenus/menutexts.h"
#include "farm/gamelogic/flowmenus/newgamemenu.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.draw.h"

TScenarioList gScenarios;

namespace
{
constexpr const char* kMethod = "TUIScenarioMenu::frm_OnShow";
constexpr uint32_t kLookAsSelected = 0x1000;
// Scenario buttons, reference units: as wide as the panel less its margins, 6 apart.
constexpr float kButtonWidth = 1280.0f - 150.0f;
constexpr float kButtonHeight = 130.0f;
constexpr float kButtonLeft = 10.0f;
constexpr float kFirstTop = 6.0f;
// Tops are 136 apart: the first button stands at 6, the third at 6 + 2 * 136 = 278.
constexpr float kButtonStep = kButtonHeight + 6.0f;
// A button's texts: the name after its caption and a gap on the caption's line, the description
// below, both from the left text margin.
constexpr float kTextLeft = 55.0f;
constexpr float kNameGap = 20.0f;
constexpr float kNameTop = 43.0f;
constexpr float kDescriptionTop = 75.0f;

struct TMapGroup
{
    const char* map;
    const char* group;
};
// The map names a list line may use, matched exactly, each with the text key that becomes the
// button's caption.
constexpr TMapGroup kMapGroups[] = {
    {"tuscany", "locaGroupTuscany"},
    {"alpine", "locaGroupAlpine"},
    {"us", "locaGroupUS"},
    {"us2", "locaGroupUS2"},
};

// The decimal number at the start of a token (after blanks and a sign), 0 without one.
int32_t LeadingNumber(std::string_view token)
{
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+'))
        negative = token[i++] == '-';
    // The value is held at INT32_MAX after each digit, so a long row of digits cannot overflow the
    // 64-bit sum. "-12x" gives -12; a token without digits gives 0, which is the first picture.
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (token[i] - '0'), INT32_MAX);
    return int32_t(negative ? -value : value);
}

// A UTF-8 text as owned text of at most `limit` characters.
UX::TLocalization Text(std::string_view utf8, int limit)
{
    // limit may be at most kScenarioDescriptionLength, the buffer's size less its end mark. The
    // input is cut at 4 bytes per character, the longest UTF-8 form, here 4 * 1023 = 4092 bytes.
    char16_t buffer[kScenarioDescriptionLength + 1];
    const int length = std::min<int>(int(utf8.size()), 4 * kScenarioDescriptionLength);
    __Utf8ToUtf16(buffer, limit + 1, utf8.data(), length);
    buffer[limit] = 0;
    return UX::TLocalization::FromText(buffer);
}

bool BadId(std::string_view id)
{
    // The last test keeps the path StartRequest builds within its buffer: the fixed parts take 18
    // characters, so an id may have at most 127 - 18 = 109.
    return id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
           id.find("..") != std::string_view::npos ||
           id.size() + strlen("scenario/.scenario") > size_t(kScenarioFileNameLength);
}

// One line: 1 when it gave a scenario.
int ParseLine(std::string_view line, int n, const char* language, TScenario* out)
{
    // Empty tokens count, which keeps id, map and picture at places 0, 1 and 2 even when one is
    // blank; what follows the sixteenth token is dropped.
    std::string_view tokens[kScenarioTokens];
    int count = 0;
    size_t start = 0;
    while (count < kScenarioTokens)
    {
        const size_t bar = line.find('|', start);
        tokens[count++] = line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    if (count < 4)
    {
        LogError(kMethod, "'invalid number of tokens': in line %d", n);
        return 0;
    }
    const std::string map(tokens[1]);
    const char* group = nullptr;
    for (const TMapGroup& g : kMapGroups)
        if (map == g.map)
            group = g.group;
    if (!group)
    {
        LogError(kMethod, "'%s': unknow map in line %d", map.c_str(), n);
        return 0;
    }
    const std::string id(tokens[0]);
    if (BadId(tokens[0]))
    {
        LogError(kMethod, "'%s': not a scenario file name in line %d", id.c_str(), n);
        return 0;
    }
    std::string_view name, defaultName, description, defaultDescription;
    bool hasName = false, hasDefaultName = false, hasDescription = false, inDescription = false;
    const std::string_view current(language ? language : "");
    // Entries up to "$desc" are names, those after it descriptions. From the sample line in the
    // header the language "de" takes the description Beschreibung, while "fr", which has no entry,
    // takes Description from "en".
    for (int t = 3; t < count; ++t)
    {
        if (tokens[t] == "$desc")
        {
            inDescription = true;
            continue;
        }
        const size_t colon = tokens[t].find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view entryLanguage = tokens[t].substr(0, colon);
        std::string_view text = tokens[t].substr(colon + 1);
        // A second colon ends the text: "en:Farm: North" gives Farm.
        text = text.substr(0, text.find(':'));
        if (!inDescription)
        {
            if (entryLanguage == "en")
            {
                defaultName = text;
                hasDefaultName = true;
            }
            if (entryLanguage == current)
            {
                name = text;
                hasName = true;
            }
            continue;
        }
        if (entryLanguage == "en")
            defaultDescription = text;
        if (entryLanguage == current)
        {
            description = text;
            hasDescription = true;
            // The names are all read by now, and the English description is no longer needed.
            break;
        }
    }
    if (!hasName && !hasDefaultName)
    {
        LogError(kMethod, "'no default name': in line %d", n);
        return 0;
    }
    // out is written only after the last check, so a refused line leaves the slot as it was for
    // the next line to fill. A missing description is no error and gives an empty text.
    out->id = TName(id.c_str());
    out->group = TName(group);
    out->name = Text(hasName ? name : defaultName, kScenarioNameLength);
    out->description = Text(hasDescription ? description : defaultDescription, kScenarioDescriptionLength);
    out->picture = LeadingNumber(tokens[2]);
    return 1;
}
}  // namespace

int ParseScenarioList(const char* data, size_t size, const char* language, TScenarioList* list)
{
    list->Clear();
    std::string_view text(data ? data : "", data ? size : 0);
    // The three bytes are the UTF-8 signature; left in, they would become part of the first id.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t start = 0;
    for (int n = 1; n <= kScenarioLines; ++n)
    {
        const size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The line goes into the next free slot and the count grows only when it is accepted, so
        // the scenarios lie without gaps while n still counts lines for the log.
        if (list->count < kScenarioButtons && ParseLine(line, n, language, &list->aScenario[list->count]))
            ++list->count;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return list->count;
}

// ---------------------------------------------------------------------------
// The menu

TUIScenarioMenu::TUIScenarioMenu()
    : TUIGameStartMenu<53>("TUIScenarioMenu"), fileName(), pictureCount(0), aPicture()
{
}

void TUIScenarioMenu::OnInitialize()
{
    for (int i = 0; i < kScenarioButtons; ++i)
        if (UX::TControl* button = Control(kFirstScenario + i))
        {
            BindMenuButton(button, this, &TUIScenarioMenu::OnScenario);
            button->RenderEndEvent.Add(this, &TUIScenarioMenu::OnScenarioDraw);
        }
    BindMenuButton(Control(kBack), this, &TUIScenarioMenu::OnBack);
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIScenarioMenu::OnShown);
    // The pictures are the background images of the buttons, up to the first without one; a
    // button's hover and focus looks draw as its selected look.
    pictureCount = 0;
    // The images are saved now because frm_OnShow puts other pictures on these buttons. The list's
    // picture number is an index into aPicture.
    for (int i = 0; i < kScenarioButtons; ++i)
    {
        UX::TControl* button = Control(kFirstScenario + i);
        if (!button || !button->BackgroundImage.pTexture)
            break;
        if (UX::TTransitionStyle* style = button->GetStyle())
        {
            style->aTransition[1].Flags |= kLookAsSelected;
            style->aTransition[4].Flags |= kLookAsSelected;
        }
        aPicture[pictureCount++] = button->BackgroundImage;
    }
}

void TUIScenarioMenu::frm_OnShow()
{
    std::string data;
    if (ReadDataFile("scenario/scenarios.info", &data) != 0)
    {
        // A list that cannot be read empties gScenarios, so no scenario of an earlier show can
        // still be started, and the menu is left.
        LogError(kMethod, "'scenarios.info': file not found");
        gScenarios.Clear();
        Leave();
        return;
    }
    ParseScenarioList(data.data(), data.size(), CurrentLanguageName(), &gScenarios);
    float y = kFirstTop;
    for (int i = 0; i < gScenarios.count; ++i)
    {
        const TScenario& scenario = gScenarios.aScenario[i];
        UX::TControl* button = Control(kFirstScenario + i);
        if (!button)
            continue;
        SetControlKey(button, scenario.group);
        // A picture number outside the saved range leaves the image the button has at the moment.
        if (scenario.picture >= 0 && scenario.picture < pictureCount)
            button->BackgroundImage = aPicture[scenario.picture];
        button->SetSize(kButtonWidth, kButtonHeight);
        button->SetPosition(kButtonLeft, y);
        button->UserData = i;
        button->Show(0);
        // y moves on only for a button that exists, so a missing control leaves no hole in the
        // column.
        y += kButtonStep;
    }
    for (int i = gScenarios.count; i < kScenarioButtons; ++i)
        if (UX::TControl* button = Control(kFirstScenario + i))
            button->Hide(0);
    if (auto* panel = dynamic_cast<UX::TPanel*>(Control(kPanel)))
    {
        panel->SetContentHeight(std::max(0.0f, y - kButtonHeight));
        panel->UpdateScroller();
    }
}

void TUIScenarioMenu::StartRequest(int index)
{
    if (index < 0 || index >= gScenarios.count)
        return;
    // The id "harvest" gives "scenario/harvest.scenario"; BadId has made sure that the whole path
    // fits.
    char path[kScenarioFileNameLength + 1];
    FormatStringN(path, int(sizeof(path)), "scenario/%s.scenario", gScenarios.aScenario[index].id.GetString());
    fileName = TName(path);
    AskThenStart();
}

void TUIScenarioMenu::_Start()
{
    HideMenus();
    gGameLogicManager->LoadGame(fileName);
    HideMenuScreen();
    // StartGame may have faded the screen out, so the fader uncovers it at the end, after the load
    // call and once the menu screen is gone.
    if (UX::TFader* fader = gUXManager ? gUXManager->GetFader() : nullptr)
        fader->Start(UX::kFaderUncovering);
}

int TUIScenarioMenu::OnScenario(UX::TControl* sender, void*)
{
    if (sender)
        StartRequest(sender->UserData);
    return 0;
}

int TUIScenarioMenu::OnScenarioDraw(UX::TControl* sender, void*)
{
    if (!sender || sender->UserData < 0 || sender->UserData >= gScenarios.count)
        return 0;
    UX::TTransitionStyle* style = sender->GetStyle();
    if (!style)
        return 0;
    const TScenario& scenario = gScenarios.aScenario[sender->UserData];
    const UX::TRect& frame = sender->FrameRect;
    const float sx = sender->Layout.Scale[0], sy = sender->Layout.Scale[1];
    const UX::TTransition& nameStyle = style->aTransition[0];
    const UX::TTransition& descriptionStyle = style->aTransition[3];
    // The name follows the caption (the map group) on its line; the description starts below both.
    float caption = 0.0f;
    if (auto* button = dynamic_cast<UX::TButton*>(sender))
        caption = UX::GetLocalizedTextWidth(nameStyle, button->text);
    // Offsets in layout units; the caption's width is measured on the screen already.
    auto draw = [&](float dx, float pixels, float dy, const UX::TTransition& attributes, const UX::TLocalization& text) {
        // With the frame at x 100, a scale of 0.5 and a caption 80 pixels wide, the name starts at
        // 100 + 75 * 0.5 + 80 = 217.5. The rectangle reaches to the frame's right and lower edges;
        // a start beyond them draws nothing.
        const float x = frame.x + dx * sx + pixels, y = frame.y + dy * sy;
        const float width = frame.x + frame.width - x, height = frame.y + frame.height - y;
        if (width > 0.0f && height > 0.0f)
            UX::DrawLocalizedText(UX::TRect{x, y, width, height}, attributes, text);
    };
    draw(kTextLeft + kNameGap, caption, kNameTop, nameStyle, scenario.name);
    draw(kTextLeft, 0.0f, kDescriptionTop, descriptionStyle, scenario.description);
    return 0;
}

int TUIScenarioMenu::OnBack(UX::TControl*, void*)
{
    Leave();
    return 0;
}

int TUIScenarioMenu::OnShown(UX::TControl*, void*)
{
    frm_OnShow();
    return 0;
}
