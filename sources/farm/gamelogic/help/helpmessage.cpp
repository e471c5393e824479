/*
 * Keeps the level's help points, draws a spinning marker above each one still to show, and opens
 * the help window on a point in reach. FindNearby publishes an index through the atomic `nearby`;
 * Update takes it up, fills the window and remembers the point in `shown`, and once nothing is in
 * reach sets its `done` flag, which ends both its marker and its search. Points come from the
 * settings record or from a text file, and saves hold just the names of done points, so the points
 * must be in place before OnLoadGame runs. The console commands at the end act on the same object.
 */
#include "farm/gamelogic/help/helpmessage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/stream/stream.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/system/command.h"
#include "engine/system/resourcemanager.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/ground.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpwindow.h"
#include "farm/gamelogic/savecontext.h"
#include "ogame/vegetation/instances.h"

namespace
{
constexpr float kReach = 5.0f;
constexpr float kEditorRayLength = 100.0f;
constexpr float kBoundsExtent = 1000.0f;
constexpr float kWindowX = -5.0f;
constexpr float kWindowY = 50.0f;
constexpr float kWindowMargin = 100.0f;
// The window's height is the text height plus the margin, but at least this: a text of 10 gives
// 110 and is raised to 120, a text of 50 gives 150.
constexpr float kWindowMinHeight = 120.0f;
constexpr int kMaxFields = 5;
const TName kNormalQueue("Normal");

// The editor's access code: a constant of the build, not a setting anyone could change.
const uint32_t kEditorCodeHash = uint32_t(NameHash("tarq7zu#"));


// Asks the scenes in order and stops at the first that has the queue; null without a scene manager
// or when no scene has it.
TRenderQueue* FindNormalQueue()
{
    TRenderQueue* queue = nullptr;
    for (int s = 0; gRenderSceneManager && s < gRenderSceneManager->GetSceneCount() && !queue; ++s)
        queue = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(s), kNormalQueue);
    return queue;
}

// The terrain's height under a point (0 off the terrain).
float TerrainHeight(float x, float z)
{
    // A missing terrain and a point off it both give 0, so points loaded before the terrain exists
    // all end up at height 0.
    TTerrainSurface ground{};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetTerrain() ||
        !gDynamicTerrainManager->GetHeightAt(TVector(x, 0.0f, z, 1.0f), &ground, 0, 0, 0))
        return 0.0f;
    return ground.height;
}

THelpMessageSystem sHelpMessageSystem;
}  // namespace

// The initial value is an address constant, set before constructors of static objects run, so a
// pointer installed by such a constructor is not overwritten here.
THelpMessageSystem* HelpMessageSystem = &sHelpMessageSystem;

// Null until the window's layout initializes. Update tests it and still keeps track of shown and
// done points without a window.
TUIHelpMessage* THelpMessageSystem::pWindow = nullptr;

THelpMessageSystem::THelpMessageSystem() : aHelpMessage(), editor(0), nearby(-1), shown(-1), time(0.0f) {}

THelpMessageSystem::~THelpMessageSystem() {}

void THelpMessageSystem::Initialize(TGameSettings* settings)
{
    // The index is reset along with the array, since one left from the former level could name an
    // unrelated point in the new one.
    aHelpMessage.clear();
    nearby.store(-1, std::memory_order_release);
    shown = -1;
    if (settings)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(settings);
        int32_t count = 0;
        // The settings are read as raw bytes at fixed offsets, so the record's layout and the
        // offsets in the header must change together.
        std::memcpy(&count, bytes + kHelpSettingsCountOffset, 4);
        // The count sizes the copy below, so it is limited first: -3 becomes 0 and 2000 becomes
        // 1024.
        if (count < 0 || count > kHelpSettingsMaxPoints)
        {
            LogWarning("THelpMessageSystem::Initialize", "help point count %d clamped to 0..%d", count,
                       int(kHelpSettingsMaxPoints));
            count = count < 0 ? 0 : int(kHelpSettingsMaxPoints);
        }
        aHelpMessage.resize(size_t(count));
        // THelpMessage has the stored record's exact layout, so the block is copied whole: 3
        // points are 72 bytes from byte 836.
        std::memcpy(aHelpMessage.data(), bytes + kHelpSettingsRecordOffset, size_t(count) * sizeof(THelpMessage));
        // The done flags stored with the level are dropped; a saved game brings its own through
        // OnLoadGame.
        for (THelpMessage& point : aHelpMessage)
            point.done = 0;
    }
    if (TRenderQueue* queue = FindNormalQueue())
        SetRenderQueue(queue);
}

void THelpMessageSystem::FindNearby()
{
    // Without a render camera the last published index stays as it is.
    if (!gCameraManager || !gCameraManager->GetRenderCamera())
        return;
    FindNearby(gCameraManager->GetRenderCameraMatrix().GetTranslation());
}

// Takes the first match in array order, not the nearest, so where two points overlap the earlier
// one wins until it is done.
void THelpMessageSystem::FindNearby(const TVector& camera)
{
    int found = -1;
    const int count = GetCount();
    const THelpMessage* points = aHelpMessage.data();
    for (int i = 0; i < count; ++i)
    {
        if (points[i].done != 0)
            continue;
        const float dx = points[i].position.x - camera.x;
        const float dy = points[i].position.y - camera.y;
        const float dz = points[i].position.z - camera.z;
        // The limit itself is out of reach: offsets of 3, 0 and 4 give exactly 5 and do not match.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < kReach)
        {
            found = i;
            break;
        }
    }
    // Stored once, after the search, so the reader never sees a half-finished result. The release
    // pairs with the acquire load in Update.
    nearby.store(found, std::memory_order_release);
}

void THelpMessageSystem::Update(float dt)
{
    time += dt;
    const int index = nearby.load(std::memory_order_acquire);
    // The index was found earlier and the array may have shrunk since, so it is checked against
    // the current count.
    if (index >= 0 && index < GetCount())
    {
        // The point is only remembered here. Setting done now would make FindNearby skip it, and
        // the window would close while the camera is still beside it.
        shown = index;
        const char* name = aHelpMessage[size_t(index)].Name.GetString();
        char title[256];
        char text[256];
        // The point's name is the tail of both localization keys: a point named Well asks for
        // locaHelpTitle_Well and locaHelpText_Well.
        FormatStringN(title, int(sizeof(title)), "locaHelpTitle_%s", name ? name : "");
        FormatStringN(text, int(sizeof(text)), "locaHelpText_%s", name ? name : "");
        if (TUIHelpMessage* window = pWindow)
        {
            const float h = window->SetTexts(title, text);
            const float height = h + kWindowMargin < kWindowMinHeight ? kWindowMinHeight : h + kWindowMargin;
            window->Place(kWindowX, kWindowY, window->GetScreenWidth() + 10.0f, height);
            window->Show();
        }
        return;
    }
    if (shown >= 0)
    {
        // A reload may have left fewer points than when this one was shown; then there is nothing
        // to mark, but the window still closes.
        if (shown < GetCount())
            aHelpMessage[size_t(shown)].done = 1;
        if (pWindow)
            pWindow->Hide();
        shown = -1;
    }
}

void THelpMessageSystem::ResetDone()
{
    for (THelpMessage& point : aHelpMessage)
        point.done = 0;
}

void THelpMessageSystem::MarkAllDone()
{
    for (THelpMessage& point : aHelpMessage)
        point.done = 1;
}

void THelpMessageSystem::Add(const TVector& position, TName name)
{
    // Capacity goes 0, 1, 3, 7, 15. References into the array do not survive an Add that grows it.
    if (aHelpMessage.size() == aHelpMessage.capacity())
        aHelpMessage.reserve(aHelpMessage.capacity() * 2 + 1);
    aHelpMessage.push_back(THelpMessage{TVector(position.x, position.y, position.z, 1.0f), name, 0});
}

int THelpMessageSystem::Load(const char* path)
{
    // Emptied before the file is opened, so a failed open leaves no points of the former level
    // behind.
    aHelpMessage.clear();
    nearby.store(-1, std::memory_order_release);
    TFileStream file;
    if (file.Open(path, kStreamRead) != 1)
        return 1;
    const int size = file.GetSize();
    // One byte more than the file keeps room for a terminator, even for an empty file.
    std::vector<char> text(size_t(size > 0 ? size : 0) + 1, '\0');
    const int got = size > 0 ? file.Read(text.data(), size) : 0;
    file.Close();
    text[size_t(got > 0 ? got : 0)] = '\0';

    char* at = text.data();
    char* const end = text.data() + (got > 0 ? got : 0);
    while (at < end)
    {
        char* line = at;
        // At the end of the text this zero lands on the spare terminator byte, so a last line
        // without a line break is read like the others.
        while (at < end && *at != '\0' && *at != '\r' && *at != '\n')
            ++at;
        *at = '\0';
        if (at < end)
        {
            ++at;
            // One CR or LF right after a break belongs to it (CR LF, LF LF, ...).
            if (at < end && (*at == '\r' || *at == '\n'))
                ++at;
        }
        char* field[kMaxFields] = {};
        int fields = 0;
        // Splits the line in place by turning commas into zeros: "10,20,Well" gives three fields.
        // The fifth field keeps whatever follows it, further commas included.
        for (char* f = line; f && fields < kMaxFields;)
        {
            field[fields++] = f;
            char* comma = std::strchr(f, ',');
            if (comma && fields < kMaxFields)
                *comma = '\0';
            f = comma ? comma + 1 : nullptr;
        }
        // An empty line counts as one field, so it is logged and skipped too. Bad lines do not
        // stop the load or change its result of 0.
        if (fields < 3)
        {
            LogError("THelpMessageSystem::Load", "help message expects 3 parameters (x,z,name)");
            continue;
        }
        // Text that is no number reads as 0.
        const float x = float(std::strtod(field[0], nullptr));
        const float z = float(std::strtod(field[1], nullptr));
        // The file holds no height; it is taken from the terrain at this moment, so the terrain
        // has to be loaded first.
        Add(TVector(x, TerrainHeight(x, z), z, 1.0f), TName(field[2]));
    }
    return 0;
}

void THelpMessageSystem::GetFileName(char* buffer, int size)
{
    // Without a resource manager or a level name the result is just ".help".
    const char* level = gResourceManager ? __GetLoadedLevel().GetString() : nullptr;
    FormatStringN(buffer, size, "%s.help", level ? level : "");
}

int THelpMessageSystem::Reload()
{
    char path[260];
    GetFileName(path, int(sizeof(path)));
    return Load(path);
}

// Writes the number of done points, then one name value for each: 3 done points make 4 integers.
// The loader relies on that count, so both loops must select the same points.
int THelpMessageSystem::OnSaveGame(TGameSaveContext* context)
{
    int32_t num = 0;
    for (const THelpMessage& point : aHelpMessage)
        num += point.done != 0 ? 1 : 0;
    if (context->WriteInt(num))
    {
        LogError("THelpMessageSystem::OnSaveGame", "save context write error (num)");
        return 1;
    }
    for (const THelpMessage& point : aHelpMessage)
    {
        if (point.done != 0 && context->WriteInt(point.Name.GetValue()))
        {
            LogError("THelpMessageSystem::OnSaveGame", "save context write error (aHelpMessage[a].Name)");
            return 1;
        }
    }
    return 0;
}

int THelpMessageSystem::OnLoadGame(TGameSaveContext* context)
{
    // Done before the version test, so a save from before help points were stored starts with all
    // of them to show.
    ResetDone();
    // Older saves have no such block; reading one would eat the data that follows.
    if (context->GetVersion() < kHelpFirstSaveVersion)
        return 0;
    int32_t num = 0;
    if (context->ReadInt(&num))
    {
        context->SetError(kSaveErrorShortRead);
        LogError("THelpMessageSystem::OnLoadGame", "load context read error (num)");
        return 1;
    }
    for (int32_t n = 0; n < num; ++n)
    {
        int32_t value = 0;
        if (context->ReadInt(&value))
        {
            context->SetError(kSaveErrorShortRead);
            LogError("THelpMessageSystem::OnLoadGame", "load context read error (name)");
            return 1;
        }
        // No break after a match: points that share a name are marked together. A saved name the
        // level no longer has is read and ignored.
        for (THelpMessage& point : aHelpMessage)
            if (point.Name.GetValue() == value)
                point.done = 1;
    }
    return 0;
}

void THelpMessageSystem::EditorAdd(const char* name)
{
    if (!gCameraManager || !gCameraManager->GetRenderCamera())
    {
        gCommandManager->PrintError("no collision");
        return;
    }
    const TMatrix& camera = gCameraManager->GetRenderCameraMatrix();
    const TVector from = camera.GetTranslation();
    // The camera's third row is its viewing direction; normalized first, so the ray is 100 long
    // whatever scale the matrix has.
    const TVector to = from + camera.GetRow(2).GetNormalized().GetScaled(kEditorRayLength);
    TFPPlayer* player = gGameLogicManager ? reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer) : nullptr;
    TVector hit = TVector::cZero;
    // The physics scene is asked first, leaving out the player's own body, and the terrain only
    // when that finds nothing.
    if (!__PhysicsRayCast(from, to, 0xffffffffu, player ? player->GetBodyNode() : nullptr, &hit) &&
        !__TerrainRayCast(from, to, &hit))
    {
        gCommandManager->PrintError("no collision");
        return;
    }
    // The point joins the list before the file is opened, so it stays for this session even if it
    // cannot be written.
    Add(hit, TName(name));

    char path[260];
    GetFileName(path, int(sizeof(path)));
    TFileStream file;
    // Appending keeps the points already in the file; plain writing is tried when that open fails.
    if (file.Open(path, kStreamAppend) != 1 && file.Open(path, kStreamWrite) != 1)
    {
        gCommandManager->PrintError("unable to open file '%s'", path);
        return;
    }
    char line[512];
    // The line has the form Load reads, x, z and name, with two decimals: "12.35,-4.00,Well". The
    // height is left out.
    const int length = FormatStringN(line, int(sizeof(line)), "%.2f,%.2f,%s\n", hit.x, hit.z, name);
    file.Write(line, length);
    file.Close();
    gCommandManager->Print("'%s' added", name);
}

void THelpMessageSystem::RenderWithShader(TShader* shader)
{
    TGameSettings* settings = gGameLogicManager ? gGameLogicManager->GetSettings() : nullptr;
    if (!settings || !settings->pHelpMarker)
        return;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
    {
        const THelpMessage& point = aHelpMessage[size_t(i)];
        if (point.done != 0)
            continue;
        // The offset comes out as the index modulo 7 (index 3 gives 45 % 7 = 3), so neighbouring
        // markers do not turn and bob in step.
        const float t = float((i * 15) % 7) + time;
        // 170 degrees for each unit of time, converted to radians; a full turn takes about 2.1
        // units.
        const float angle = t * 170.0f * 3.14159265f / 180.0f;
        TMatrix matrix = TMatrix::cIdentity;
        matrix.m[0][0] = std::cos(angle);
        matrix.m[0][2] = -std::sin(angle);
        matrix.m[2][0] = std::sin(angle);
        matrix.m[2][2] = std::cos(angle);
        // The absolute sine makes the marker bounce between 0.5 and 0.9 above its point.
        matrix.SetRow(3, TVector(point.position.x, point.position.y + std::fabs(std::sin(3.0f * t) * 0.4f) + 0.5f,
                                 point.position.z, 1.0f));
        if (settings->pHelpMarkerRender)
            settings->pHelpMarkerRender->Render(matrix, shader, TVector(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

int THelpMessageSystem::Render()
{
    RenderWithShader(nullptr);
    return 1;
}

// A fixed cube of 2000 a side around the origin, built once on the first call; it does not follow
// the points.
const TBoundingBox& THelpMessageSystem::GetBoundingBox()
{
    static const TBoundingBox box = [] {
        TBoundingBox b{};
        b.Set(TVector(-kBoundsExtent, -kBoundsExtent, -kBoundsExtent, 1.0f),
              TVector(kBoundsExtent, kBoundsExtent, kBoundsExtent, 1.0f));
        return b;
    }();
    return box;
}

void THelpMessageSystem::RenderEditorLabels()
{
    if (!editor)
        return;
    // While the list is empty, each call with the editor open tries the level's file again.
    if (aHelpMessage.empty())
        Reload();
    if (!gCanvasManager)
        return;
    // Each point's name as text in the world, a metre above the point.
    for (const THelpMessage& point : aHelpMessage)
    {
        const char* name = point.Name.GetString();
        CanvasPrintf3D(gCanvasManager, TVector(point.position.x, point.position.y + 1.0f, point.position.z, 1.0f),
                       TVector(1.0f, 1.0f, 1.0f, 1.0f), "%s", name ? name : "");
    }
}

// ---- console commands (nothing happens when called for completion) ----

ONDA_COMMAND(help_messages_show, "show help messages", "Show all help message in this scene.", 0)
{
    if (flag == 0 && HelpMessageSystem)
        HelpMessageSystem->ResetDone();
    return 0;
}

ONDA_COMMAND(help_messages_hide, "hide help messages", "Hide all help message in this scene.", 0)
{
    if (flag == 0 && HelpMessageSystem)
        HelpMessageSystem->MarkAllDone();
    return 0;
}

ONDA_COMMAND(help_editor_start, "start help message editor", "Start help message editor", 0)
{
    // A wrong code or parameter count ends without a message and leaves the editor as it was.
    if (flag != 0 || !HelpMessageSystem || instruction->parameterCount != 1)
        return 0;
    if (uint32_t(instruction->parameter[0].GetValue()) == kEditorCodeHash)
        HelpMessageSystem->editor = 1;
    return 0;
}

ONDA_COMMAND(help_editor_add, "add help message", "Add help message at centered point", 0)
{
    if (flag != 0 || !HelpMessageSystem || !HelpMessageSystem->editor)
        return 0;
    if (instruction->parameterCount < 1)
    {
        gCommandManager->PrintError("command does not take %d parameters (at least %d expected)",
                                    instruction->parameterCount, 1);
        return 0;
    }
    HelpMessageSystem->EditorAdd(instruction->GetText(0));
    return 0;
}

ONDA_COMMAND(help_editor_reload, "reload help message file", "Reload help message file", 0)
{
    // The list is replaced, so points already done show again.
    if (flag == 0 && HelpMessageSystem && HelpMessageSystem->editor)
        HelpMessageSystem->Reload();
    return 0;
}
