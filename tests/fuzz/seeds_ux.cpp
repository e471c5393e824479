// Seeds of the UX layout fuzz target: styles and check boxes made with the toolkit's classes,
// converted to their stored form by the cluster writer, saved text values, and pointer frames.
#include <cstring>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "farm/gamelogic/savecontext.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"
#include "ux_layout_world.h"

namespace
{
using namespace UX;

// Builds a small tree of check boxes with two shared styles, stores styles, boxes and text values
// as bytes, and hands two finished seeds to the write callback. A seed is three parts in fixed
// order, styles, controls and texts, followed by the pointer frames, which have no length and run
// to the end. Part puts a 16-bit length in native byte order before its bytes, so a part must stay
// below 65536 bytes, and an empty one is two zero bytes. The objects stay in their managers until
// both seeds are written and are deleted last.
std::string Part(const std::string& bytes)
{
    const uint16_t n = uint16_t(bytes.size());
    return std::string(reinterpret_cast<const char*>(&n), 2) + bytes;
}

// The stored form of records of a class (the records lie in their arrays).
template <class T>
std::string Stored(TClassInfo* info, const std::vector<T*>& objects)
{
    // The objects are reached through separate pointers, but SaveObjects takes one array, so their
    // raw bytes are laid side by side. No constructor or destructor runs on these copies: what
    // they point to still belongs to the originals, which must outlive the call.
    std::vector<char> contiguous(objects.size() * sizeof(T));
    for (size_t i = 0; i < objects.size(); ++i)
        memcpy(&contiguous[i * sizeof(T)], static_cast<const void*>(objects[i]), sizeof(T));
    std::string out(contiguous.size(), '\0');
    // An empty list skips the writer and gives an empty string.
    if (!objects.empty())
        gCluster->SaveObjects(out.data(), info, contiguous.data(), int(objects.size()));
    return out;
}

// Packs a frame into 12 bytes, x and y as floats and then the buttons as a 32-bit integer, so six
// frames take 72 bytes. Each inner list needs at least three values.
std::string Frames(const std::vector<std::vector<float>>& frames)
{
    std::string out;
    for (const auto& f : frames)
    {
        // The button mask sits in the list as a float and becomes an integer again here, which is
        // exact as long as it needs no more than 24 significant bits.
        const uint32_t buttons = uint32_t(f[2]);
        out.append(reinterpret_cast<const char*>(&f[0]), 8).append(reinterpret_cast<const char*>(&buttons), 4);
    }
    return out;
}
}  // namespace

void WriteUXLayoutSeeds(void (*write)(const char* target, const char* name, const std::string& bytes))
{
    TUXLayoutWorld& world = TUXLayoutWorld::Get();
    auto* boxes = static_cast<TControlManagerTemplate<TCheckBox>*>(TControlManager::Find(TName("TCheckBox")));

    std::vector<TTransitionStyle*> styles;
    for (const char* name : {"BoxOff", "BoxOn"})
    {
        TTransitionStyle* style = gUXManager->styles.Add();
        style->Name = TName(name);
        style->ClipMargin = TEdges{kEdgeLeft | kEdgeTop, 2, 2, 0, 0};
        // The style is pushed at the end of the loop, so size() is still its own index: texture 0
        // for BoxOff, 1 for BoxOn.
        style->aTransition[kStateNormal]._Image.SetTexture(world.textures[styles.size()]);
        style->aTransition[kStateNormal]._Image.mode = kImageNineSlices;
        style->aTransition[kStatePressed].Color = UX::TColor{1, 0.5f, 0.5f, 1};
        style->aTransition[kStatePressed].Duration = 0.25f;
        style->aTransition[kStateHover].Flags = kTransitionScale;
        style->aTransition[kStateHover].Scale[0] = 1.1f;
        style->aTransition[kStateFocused].Font = TName("Arial");
        style->aTransition[kStateFocused].FontSize = 18;
        styles.push_back(style);
    }
    std::vector<TCheckBox*> controls;
    const struct
    {
        const char* name;
        float x, y, width, height;
        uint32_t flags;
    } layout[] = {{"Options", 100, 100, 600, 400, kClip},
                  {"Remember", 20, 20, 200, 40, kTabStop | kKeepsCapture},
                  {"Music", 20, 80, 200, 40, kTabStop | kPart}};
    for (const auto& l : layout)
    {
        TCheckBox* box = boxes->controls.Add();
        box->Name = TName(l.name);
        box->SetPosition(l.x, l.y);
        box->Layout.Offset.width = l.width;
        box->Layout.Offset.height = l.height;
        box->Flags |= l.flags;
        // Both slots are filled before ApplyCheckStyle runs, slot 0 with BoxOff and slot 1 with
        // BoxOn.
        box->apStyle[0] = styles[0];
        box->apStyle[1] = styles[1];
        box->ApplyCheckStyle();
        box->text.AssignId(TName("locaSeedText"));
        box->BackgroundImage.SetTexture(world.textures[1]);
        // The list is empty only for Options, which becomes the root; Remember and Music become
        // its children.
        if (!controls.empty())
            controls[0]->AddChild(box);
        controls.push_back(box);
    }
    controls[1]->AddAction(TName("$OnClick"), "Space", 0);
    controls[2]->Anchors = TEdges{kEdgeRight | kEdgeBottom, 0, 0, -20, -10};
    controls[0]->ClipStage = 2;

    std::string texts;
    {
        TMemoryStream stream;
        TGameSaveContext saving(&stream, kGameSaveVersion, 1);
        // One value with a key, one with literal text and one left at its default go into the same
        // stream, back to back.
        for (TLocalization value : {TLocalization::FromKey("locaSeedText"), TLocalization::FromText(u"Seed"),
                                    TLocalization()})
            value.OnSaveGame(&saving);
        // The size is passed explicitly so that zero bytes are kept, and the copy is made before
        // the stream goes out of scope.
        texts.assign(reinterpret_cast<const char*>(stream.GetPointer()), size_t(stream.GetSize()));
    }
    // Adding Remember's offset of 20, 20 to Options at 100, 100 gives x 120 to 320 and y 120 to
    // 160. The left press at 150, 140 falls inside, the move to 400, 140 leaves it with the button
    // held, and the release is back inside. A right click further down follows.
    const std::string frames = Frames({{150, 140, 0},
                                       {150, 140, kMouseLeftHeld | kMouseLeftPressed},
                                       {400, 140, kMouseLeftHeld},
                                       {150, 140, kMouseLeftReleased},
                                       {150, 200, kMouseRightHeld | kMouseRightPressed},
                                       {150, 200, kMouseRightReleased}});

    const std::string storedStyles = Stored(TTransitionStyle::GetClassInfo(), styles);
    write("ux_layout", "options", Part(storedStyles) + Part(Stored(TCheckBox::GetClassInfo(), controls)) + Part(texts) +
                                      frames);
    // A lone check box without styles, drawn with a tiled background.
    TCheckBox* lone = boxes->controls.Add();
    lone->Name = TName("Lone");
    lone->Flags |= kTabStop;
    lone->Layout.Offset = TRect{0, 0, 300, 50};
    lone->BackgroundImage.SetTexture(world.textures[0]);
    lone->BackgroundImage.mode = kImageTile;
    // The missing styles and texts still get their two-byte lengths, so the controls remain the
    // second part. The frames are the same as in the first seed.
    write("ux_layout", "single",
          Part("") + Part(Stored(TCheckBox::GetClassInfo(), std::vector<TCheckBox*>{lone})) + Part("") + frames);

    // The controls go first because their apStyle entries point to the styles freed next.
    boxes->controls.DeleteAndFree();
    gUXManager->styles.DeleteAndFree();
}
