// UX layout records: transition styles and check boxes as a cluster load leaves them once relinked
// (each reference word resolved by the loader's rules against the records of the input and two
// textures; an input with a word the loader would refuse is not used), then the check of loaded
// controls the toolkit runs at every load, and the controls at work: initialised, laid out, updated,
// hit by pointer frames, drawn, and driven by named actions and state changes. A further part holds
// saved text values, loaded and saved again.
//
// Input parts (fuzz.h): style records (1,060 bytes each), check-box records (1,364 bytes each),
// saved text values, and pointer frames (x, y as floats, button bits; 12 bytes each).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "directx/render/dxtexture.h"
#include "farm/gamelogic/savecontext.h"
#include "fuzz.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"
#include "ux/ux.services.h"
#include "ux_layout_world.h"

namespace
{
using namespace UX;

class TNullCanvas : public TNoCanvas
{
public:
    void DrawQuad(TTexture*, const float a[4], const float[4], const float c[4], const float[4],
                  const UX::TColor& color) override
    {
        sink = sink + a[0] + c[3] + color.a;
    }
    void WriteText(const TRect& rect, const UX::TColor&, uint32_t, const char16_t* text, int) override
    {
        sink = sink + rect.x + text[0];
    }
    void Flush() override {}
    bool GetClip(float rect[4]) override
    {
        std::copy(clip, clip + 4, rect);
        return on;
    }
    void SetClip(const float rect[4]) override
    {
        std::copy(rect, rect + 4, clip);
        on = true;
    }
    void ClearClip() override { on = false; }
    volatile float sink = 0;
    float clip[4] = {};
    bool on = false;
};

class TFuzzState : public TBasicManagerState
{
public:
    // The UX manager holds the installed styles.
    TTransitionStyle* FindTransitionStyle(TName name) override { return gUXManager->FindTransitionStyle(name); }
    TInstanceObject* GetInstanceObject(int) override { return nullptr; }
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = 1024;
        *height = 768;
    }
};

// The records of one part, copied to 4-byte aligned storage.
template <class T>
struct TRecords
{
    explicit TRecords(const std::string& bytes, size_t most)
        : count(std::min(bytes.size() / sizeof(T), most)), words((count * sizeof(T) + 3) / 4 + 1)
    {
        memcpy(words.data(), bytes.data(), count * sizeof(T));
    }
    T* At(size_t i) { return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(words.data()) + i * sizeof(T))); }
    char* Bytes() { return reinterpret_cast<char*>(words.data()); }
    size_t count;
    std::vector<uint32_t> words;
};

void RunTexts(const std::string& bytes)
{
    TMemoryStream in;
    in.Write(bytes.data(), int(bytes.size()));
    in.Seek(0, kSeekStart);
    TGameSaveContext loading(&in, kGameSaveVersion, 0);
    TMemoryStream out;
    TGameSaveContext saving(&out, kGameSaveVersion, 1);
    for (int i = 0; i < 16 && in.GetPosition() < in.GetSize(); ++i)
    {
        TLocalization value;
        if (value.OnLoadGame(&loading) != 0)
            break;
        value.OnSaveGame(&saving);
        value.HasText();
    }
}

void Drive(std::vector<TCheckBox*>& boxes, const std::string& frames, TFuzzState& state)
{
    static const char* const kActions[] = {"$OnClick", "$Hide", "$Show", "$Disable", "$Enable",
                                           "$Focus",   "$Refresh", "$Activate", "$Deactivate", "TabNext"};
    std::vector<TControl*> roots;
    for (TCheckBox* box : boxes)
        if (!box->pParent)
            roots.push_back(box);
    for (TControl* root : roots)
    {
        root->InitializeTree();
        root->SetBounds(0, 0, 1024, 768, 1);
        root->UpdateLayout(1);
    }
    size_t frameCount = std::min<size_t>(frames.size() / 12, 32);
    for (size_t f = 0; f <= frameCount; ++f)
    {
        TMouse mouse{0, 100, 100, 0};
        if (f < frameCount)
        {
            memcpy(&mouse.x, frames.data() + 12 * f, 4);
            memcpy(&mouse.y, frames.data() + 12 * f + 4, 4);
            memcpy(&mouse.buttons, frames.data() + 12 * f + 8, 4);
        }
        for (TControl* root : roots)
        {
            root->ClearEnterFlags();
            root->HandleMouse(&mouse, 1);
            root->UpdateTree(&mouse, 0.05f);
            root->Render();
        }
        if (!boxes.empty())
        {
            TCheckBox* box = boxes[f % boxes.size()];
            box->ExecuteAction(box, TName::FromText(kActions[f % 10]), 0);
            if (f % 3 == 0)
                box->SetChecked(!box->checked, int(f & 1));
            if (f % 4 == 1)
                state.modal = box;
            if (f % 5 == 2)
                box->GetStyle();
        }
    }
    for (TControl* root : roots)
    {
        root->NextTabStop(-1);
        root->PrevTabStop(1000);
        root->FindControl(TName::FromText("Box"));
        root->Hide(1);
        root->Show(2);
        root->Disable();
        root->Enable();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    static TNullCanvas canvas;
    static TFuzzState state;
    TUXLayoutWorld& world = TUXLayoutWorld::Get();
    SetCanvas(&canvas);
    SetManagerState(&state);

    TFuzzParts parts(data, size);
    TRecords<TTransitionStyle> styles(parts.Next(), 16);
    TRecords<TCheckBox> boxes(parts.Next(), 48);
    const std::string texts = parts.Next();
    const std::string frames = parts.Next(true);
    RunTexts(texts);

    try
    {
        // Relinked as the loader does it, or not used when the loader would refuse the data.
        if (world.Relink(TTransitionStyle::GetClassInfo(), styles.Bytes(), int(styles.count), styles.Bytes(),
                         int(styles.count), boxes.Bytes(), int(boxes.count)) &&
            world.Relink(TCheckBox::GetClassInfo(), boxes.Bytes(), int(boxes.count), styles.Bytes(),
                         int(styles.count), boxes.Bytes(), int(boxes.count)))
        {
            world.Install(styles.Bytes(), int(styles.count), boxes.Bytes(), int(boxes.count));
            TControlManager::CheckLoadedControls();
            std::vector<TCheckBox*> loaded;
            for (size_t i = 0; i < boxes.count; ++i)
                loaded.push_back(boxes.At(i));
            Drive(loaded, frames, state);
            for (TCheckBox* box : loaded)
            {
                box->text.Release();
                box->ToolTipText.Release();
            }
        }
    }
    catch (const TFuzzFatal&)
    {
    }
    world.Install(nullptr, 0, nullptr, 0);
    state = TFuzzState();
    canvas.on = false;
    SetCanvas(nullptr);
    SetManagerState(nullptr);
    FuzzResetNames();
    return 0;
}
