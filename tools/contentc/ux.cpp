#include "ux.h"

#include <set>

#include "core/cluster/cluster.h"
#include "core/system/templates/marray.h"
#include "engine/render/texture.h"
#include "engine/system/resource.h"
#include "farm/gamelogic/gamelogic.h"
#include "tablereader.h"
#include "ux/ux.checkbox.h"
#include "ux/ux.controlmanager.h"

const char* const kUXKinds = "ux_style, ux_image, ux_checkbox";

namespace
{
const char* const kStateNames[UX::kStateCount] = {"hidden", "focused", "normal", "pressed", "disabled", "hover"};

const std::vector<std::pair<const char*, int32_t>> kImageModes = {{"stretch", UX::kImageStretch},
                                                                   {"vertical", UX::kImageVerticalSlices},
                                                                   {"horizontal", UX::kImageHorizontalSlices},
                                                                   {"nine", UX::kImageNineSlices},
                                                                   {"tile", UX::kImageTile}};

const std::vector<std::pair<const char*, uint32_t>> kControlFlags = {
    {"tab_stop", UX::kTabStop},
    {"pointer_transparent", UX::kPointerTransparent},
    {"tooltip", UX::kToolTip},
    {"keeps_capture", UX::kKeepsCapture},
    {"part", UX::kPart},
    {"actions_from_children", UX::kActionsFromChildren},
    {"update_hidden", UX::kUpdateHidden},
    {"hit_outside_parent", UX::kHitOutsideParent},
    {"no_clip", UX::kNoClip},
    {"clip", UX::kClip},
    {"fixed_layout", UX::kFixedLayout},
    {"pointer_when_disabled", UX::kPointerWhenDisabled},
    {"pass_pointer", UX::kPassPointer}};

// An image attribute: its record (mode, UV rectangle, language flag) and the texture it names.
struct TImageFields
{
    bool set = false;
    int line = 0;
    std::string texture;
    UX::TImage image;
};

struct TStyleEntry
{
    int line = 0;
    std::string name;
    UX::TTransitionStyle record;
    TImageFields images[UX::kStateCount];
};

struct TImageEntry
{
    int line = 0;
    std::string userId;
    TImageFields image;
};

struct TControlEntry
{
    int line = 0;
    std::string kind;
    std::string name, parent, style;
    bool hasSize = false;
    float position[2] = {0, 0}, size[2] = {0, 0};
    UX::TEdges anchors{UX::kEdgeLeft | UX::kEdgeTop, 0, 0, 0, 0};
    bool anchorLeft = false, anchorTop = false;  // given in the anchors table
    int64_t scaleMode = 0, clipStage = 3, tabIndex = -1, userData = 0;
    uint32_t flags = 0;
    bool visible = true, enabled = true;
    TImageFields background;
    UX::TTransition layout;
    std::string tooltip;
    std::vector<UX::TNamedAction> actions;
    // Check boxes.
    std::string styles[2];
    bool checked = false;
    std::string text;
};

struct TUXEntries
{
    std::vector<TStyleEntry> styles;
    std::vector<TImageEntry> images;
    std::vector<TControlEntry> controls;
};

std::map<const TManifest*, TUXEntries> sEntries;

TUXEntries& Entries(const TManifest& m) { return sEntries[&m]; }

// Holds the styles and images when no engine manager declares their classes (the UX manager holds
// the styles, the game logic manager the images). The compiler has the game logic manager (the
// machines are its records): its images are then the level's, in that manager's array.
class TUXStore : public TClusterManager
{
public:
    static TUXStore* Get()
    {
        static TUXStore* store = nullptr;
        if (store)
            return store;
        store = new TUXStore();
        if (!gCluster->GetArrayManager(UX::kClassTransitionStyle))
        {
            store->AddArray(store->styles, UX::TTransitionStyle::GetClassInfo());
            store->ownsStyles = true;
        }
        if (!gCluster->GetArrayManager(UX::kClassImage))
        {
            store->AddArray(store->images, UX::TImage::GetClassInfo());
            store->ownsImages = true;
        }
        gCluster->BuildTypeTable();
        return store;
    }

    // Where the images go: the store's array, or the game logic manager's; null when neither.
    UX::TImage* AddImage()
    {
        if (ownsImages)
            return images.Add();
        return GameImages() ? gGameLogicManager->aImage.Add() : nullptr;
    }
    static bool GameImages()
    {
        return gGameLogicManager && gCluster->GetArrayManager(UX::kClassImage) == gGameLogicManager;
    }

    MArray<UX::TTransitionStyle, 1, 4096> styles;
    MArray<UX::TImage, 1, 4096> images;
    bool ownsStyles = false;
    bool ownsImages = false;
};

void ReadEdges(TTableReader& r, const char* key, UX::TEdges* edges)
{
    float v[4];
    if (r.Numbers(key, v, 4))
        *edges = UX::TEdges{UX::kEdgeLeft | UX::kEdgeTop | UX::kEdgeRight | UX::kEdgeBottom, v[0], v[1], v[2], v[3]};
}

void ReadColor(TTableReader& r, const char* key, UX::TColor* color)
{
    float v[4];
    if (r.Numbers(key, v, 4))
        *color = UX::TColor{v[0], v[1], v[2], v[3]};
}

// The subtable of a field (a TOML table), or null (an error when the field is something else).
const toml::table* Subtable(TTableReader& r, const char* key, const std::string& what)
{
    const toml::node* node = r.Field(key, false);
    if (node && !node->is_table())
    {
        r.Error(LineOf(*node), what + ": '" + key + "' must be a table");
        return nullptr;
    }
    return node ? node->as_table() : nullptr;
}

// The fields of an image: texture, mode, uv, language.
void ReadImageFields(TTableReader& t, const std::string& what, TImageFields* fields)
{
    fields->set = true;
    t.String("texture", &fields->texture, true);
    std::string mode;
    if (t.String("mode", &mode, false))
    {
        bool known = false;
        for (const auto& [name, value] : kImageModes)
            if (mode == name)
            {
                fields->image.mode = value;
                known = true;
            }
        if (!known)
            t.Error(fields->line, what + ": 'mode' must be one of stretch, vertical, horizontal, nine, tile");
    }
    float uv[4];
    if (t.Numbers("uv", uv, 4))
    {
        fields->image.uL = uv[0];
        fields->image.vT = uv[1];
        fields->image.uR = uv[2];
        fields->image.vB = uv[3];
    }
    bool language = false;
    if (t.Bool("language", &language) && language)
        fields->image.flags |= UX::kImageLanguage;
}

// An image attribute written as a table.
void ReadImage(TTableReader& r, const char* key, const std::string& what, const std::string& file,
               std::vector<TContentError>* errors, TImageFields* fields)
{
    const toml::table* table = Subtable(r, key, what);
    if (!table)
        return;
    fields->line = LineOf(*table);
    const std::string inner = what + ": " + key;
    TTableReader t(*table, inner, file, fields->line, errors);
    ReadImageFields(t, inner, fields);
    t.Finish();
}

// The attributes a state of a style and a control share.
void ReadAttributes(TTableReader& r, UX::TTransition* t)
{
    ReadColor(r, "color", &t->Color);
    r.Numbers("scale", t->Scale, 2);
    ReadEdges(r, "margin", &t->Margin);
    ReadEdges(r, "padding", &t->Padding);
    ReadEdges(r, "hit_margin", &t->HitMargin);
    std::string font;
    if (r.String("font", &font, false))
        t->Font = TName(font.c_str());
    r.Number("font_size", &t->FontSize);
    ReadColor(r, "text_color", &t->TextColor);
    int64_t format = 0;
    if (r.Integer("text_format", &format, false))
        t->TextFormat = uint32_t(format);
}

void ReadStyles(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "ux_style", m->file, errors))
    {
        TStyleEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "ux_style", m->file, e.line, errors);
        r.String("name", &e.name, true);
        e.record.Name = TName(e.name.c_str());
        ReadEdges(r, "clip_margin", &e.record.ClipMargin);
        for (int s = 0; s < UX::kStateCount; ++s)
        {
            const toml::table* state = Subtable(r, kStateNames[s], "ux_style");
            if (!state)
                continue;
            const std::string what = std::string("ux_style: ") + kStateNames[s];
            TTableReader t(*state, what, m->file, LineOf(*state), errors);
            UX::TTransition& transition = e.record.aTransition[s];
            ReadImage(t, "image", what, m->file, errors, &e.images[s]);
            float offset[4];
            if (t.Numbers("offset", offset, 4))
                transition.Offset = UX::TRect{offset[0], offset[1], offset[2], offset[3]};
            ReadAttributes(t, &transition);
            bool flag = false;
            if (t.Bool("animate_scale", &flag) && flag)
                transition.Flags |= UX::kTransitionScale;
            if (t.Bool("unused", &flag) && flag)
                transition.Flags |= UX::kTransitionUnused;
            t.Number("duration", &transition.Duration);
            t.Finish();
        }
        r.Finish();
        Entries(*m).styles.push_back(e);
    }
}

void ReadImages(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "ux_image", m->file, errors))
    {
        TImageEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "ux_image", m->file, e.line, errors);
        r.String("user_id", &e.userId, true);
        e.image.line = e.line;
        ReadImageFields(r, "ux_image", &e.image);
        r.Finish();
        Entries(*m).images.push_back(e);
    }
}

// The fields every control has; the reader is finished by the caller after its class's fields.
void ReadControlPart(TTableReader& r, const std::string& kind, TControlEntry* e, const std::string& file,
                     std::vector<TContentError>* errors)
{
    r.String("name", &e->name, true);
    r.String("parent", &e->parent, false);
    r.Numbers("position", e->position, 2);
    e->hasSize = r.Numbers("size", e->size, 2);
    if (const toml::table* anchors = Subtable(r, "anchors", kind))
    {
        TTableReader a(*anchors, kind + ": anchors", file, LineOf(*anchors), errors);
        UX::TEdges& edges = e->anchors;
        edges = UX::TEdges{0, 0, 0, 0, 0};
        const struct
        {
            const char* key;
            uint32_t bit;
            float* value;
        } fields[] = {{"left", UX::kEdgeLeft, &edges.left},        {"top", UX::kEdgeTop, &edges.top},
                      {"right", UX::kEdgeRight, &edges.right},     {"bottom", UX::kEdgeBottom, &edges.bottom},
                      {"center_x", UX::kAnchorCenterX, &edges.left}, {"center_y", UX::kAnchorCenterY, &edges.top}};
        for (const auto& f : fields)
            if (a.Number(f.key, f.value))
            {
                edges.flags |= f.bit;
                e->anchorLeft |= f.value == &edges.left;
                e->anchorTop |= f.value == &edges.top;
            }
        a.Finish();
        if ((edges.flags & UX::kEdgeLeft) && (edges.flags & UX::kAnchorCenterX))
            a.Error(LineOf(*anchors), kind + ": anchors: 'left' and 'center_x' share one value");
        if ((edges.flags & UX::kEdgeTop) && (edges.flags & UX::kAnchorCenterY))
            a.Error(LineOf(*anchors), kind + ": anchors: 'top' and 'center_y' share one value");
    }
    if (r.Integer("scale_mode", &e->scaleMode, false) && (e->scaleMode < 0 || e->scaleMode > 7))
        r.Error(e->line, kind + ": 'scale_mode' must lie in 0..7");
    if (r.Integer("clip_stage", &e->clipStage, false) && (e->clipStage < 0 || e->clipStage > 4))
        r.Error(e->line, kind + ": 'clip_stage' must lie in 0..4");
    if (r.Integer("tab_index", &e->tabIndex, false) && (e->tabIndex < 0 || e->tabIndex > 100000))
        r.Error(e->line, kind + ": 'tab_index' must lie in 0..100000");
    std::vector<std::string> flags;
    int flagsLine = 0;
    if (r.Strings("flags", &flags, &flagsLine))
        for (const std::string& flag : flags)
        {
            bool known = false;
            for (const auto& [name, bit] : kControlFlags)
                if (flag == name)
                {
                    e->flags |= bit;
                    known = true;
                }
            if (!known)
                r.Error(flagsLine, kind + ": unknown flag '" + flag + "'");
        }
    r.Bool("visible", &e->visible);
    r.Bool("enabled", &e->enabled);
    r.String("style", &e->style, false);
    ReadImage(r, "background", kind, file, errors, &e->background);
    ReadAttributes(r, &e->layout);
    r.String("tooltip", &e->tooltip, false);
    r.Integer("user_data", &e->userData, false);
    if (const toml::node* actions = r.Field("actions", false))
    {
        const toml::array* list = actions->as_array();
        const std::string must = kind + ": 'actions' must be a list of [name, key, scope] entries";
        if (!list)
            r.Error(LineOf(*actions), must);
        else if (list->size() > size_t(UX::kControlMaxActions))
            r.Error(LineOf(*actions), kind + ": at most 8 named actions");
        else
            for (const toml::node& item : *list)
            {
                const toml::array* entry = item.as_array();
                if (!entry || entry->size() != 3 || !(*entry)[0].is_string() || !(*entry)[1].is_string() ||
                    !(*entry)[2].is_integer())
                {
                    r.Error(LineOf(*actions), must);
                    break;
                }
                UX::TNamedAction action{};
                action.name = TName((*entry)[0].as_string()->get().c_str());
                const int64_t scope = (*entry)[2].as_integer()->get();
                if (scope < 0 || scope > 3)
                    r.Error(LineOf(*actions), kind + ": the scope of a named action must lie in 0..3");
                action.scope = int32_t(scope);
                const std::string key = (*entry)[1].as_string()->get();
                if (action.bind.Parse(key.c_str()) != 0)
                    r.Error(LineOf(*actions), kind + ": unknown key '" + key + "'");
                e->actions.push_back(action);
            }
    }
}

void ReadCheckBoxes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "ux_checkbox", m->file, errors))
    {
        TControlEntry e;
        e.kind = "ux_checkbox";
        e.line = LineOf(*table);
        TTableReader r(*table, e.kind, m->file, e.line, errors);
        ReadControlPart(r, e.kind, &e, m->file, errors);
        std::vector<std::string> styles;
        int stylesLine = 0;
        if (r.Strings("styles", &styles, &stylesLine))
        {
            if (styles.size() != 2)
                r.Error(stylesLine, "ux_checkbox: 'styles' must name two styles (unchecked, checked)");
            else
                e.styles[0] = styles[0], e.styles[1] = styles[1];
        }
        r.Bool("checked", &e.checked);
        r.String("text", &e.text, false);
        r.Finish();
        Entries(*m).controls.push_back(e);
    }
}

std::set<std::string> TextureNames(const TManifest& m)
{
    std::set<std::string> names;
    for (const TTextureEntry& t : m.textures)
        names.insert(t.name);
    return names;
}

void CheckImage(const TManifest& m, const std::set<std::string>& textures, const TImageFields& fields,
                const std::string& what, std::vector<TContentError>* errors)
{
    if (fields.set && !fields.texture.empty() && !textures.count(fields.texture))
        errors->push_back({m.file, fields.line, what + ": no texture '" + fields.texture + "' in this manifest"});
}

UX::TControl* CreateControl(const std::string& kind)
{
    if (kind == "ux_checkbox")
        if (auto* manager = static_cast<UX::TControlManagerTemplate<UX::TCheckBox>*>(
                UX::TControlManager::Find(TName("TCheckBox"))))
            return manager->controls.Add();
    return nullptr;
}

UX::TControlManager* ManagerOf(const std::string& kind)
{
    return kind == "ux_checkbox" ? UX::TControlManager::Find(TName("TCheckBox")) : nullptr;
}

void ApplyImage(const TImageFields& fields, std::map<std::string, TResource*>& resources, UX::TImage* image)
{
    if (!fields.set)
        return;
    *image = fields.image;
    image->SetTexture(static_cast<TTexture*>(resources[fields.texture]));
}

// Clears a parent-state bit on every descendant (a hidden or disabled control's subtree).
void ClearBelow(UX::TControl* control, uint32_t bit)
{
    for (UX::TControl* child = control->lChild.pFirst; child; child = child->pNext)
    {
        child->Flags &= ~bit;
        ClearBelow(child, bit);
    }
}
}  // namespace

bool ReadUXKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "ux_style")
        ReadStyles(node, m, errors);
    else if (kind == "ux_image")
        ReadImages(node, m, errors);
    else if (kind == "ux_checkbox")
        ReadCheckBoxes(node, m, errors);
    else
        return false;
    return true;
}

void ResetUXEntries(const TManifest& m) { sEntries.erase(&m); }

void CheckUXReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const TUXEntries& entries = Entries(*m);
    const std::set<std::string> textures = TextureNames(*m);
    std::map<std::string, int> styles, controls;
    std::set<std::string> userIds;
    for (const TStyleEntry& s : entries.styles)
    {
        if (!styles.emplace(s.name, s.line).second)
            errors->push_back({m->file, s.line, "ux_style: '" + s.name + "' is named twice"});
        for (int i = 0; i < UX::kStateCount; ++i)
            CheckImage(*m, textures, s.images[i], std::string("ux_style: ") + kStateNames[i], errors);
    }
    for (const TImageEntry& i : entries.images)
    {
        if (!userIds.insert(i.userId).second)
            errors->push_back({m->file, i.line, "ux_image: the user id '" + i.userId + "' is given twice"});
        CheckImage(*m, textures, i.image, "ux_image", errors);
    }
    std::map<std::string, const TControlEntry*> byName;
    for (const TControlEntry& c : entries.controls)
        if (!byName.emplace(c.name, &c).second)
            errors->push_back({m->file, c.line, c.kind + ": '" + c.name + "' is named twice"});
    for (const TControlEntry& c : entries.controls)
    {
        CheckImage(*m, textures, c.background, c.kind, errors);
        auto knownStyle = [&](const std::string& name) {
            if (!name.empty() && !styles.count(name))
                errors->push_back({m->file, c.line, c.kind + ": no ux_style '" + name + "' in this manifest"});
        };
        knownStyle(c.style);
        knownStyle(c.styles[0]);
        knownStyle(c.styles[1]);
        if (c.parent.empty())
            continue;
        if (!byName.count(c.parent))
        {
            errors->push_back({m->file, c.line, c.kind + ": no control '" + c.parent + "' in this manifest"});
            continue;
        }
        // The parents lead to a root.
        const TControlEntry* p = &c;
        for (size_t depth = 0; p && !p->parent.empty(); ++depth)
        {
            auto found = byName.find(p->parent);
            p = found == byName.end() ? nullptr : found->second;
            if (depth > entries.controls.size())
            {
                errors->push_back({m->file, c.line, c.kind + ": '" + c.name + "' is its own ancestor"});
                break;
            }
        }
    }
}

int WriteUXObjects(const TManifest& m, std::map<std::string, TResource*>& resources,
                   std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers)
{
    const TUXEntries& entries = Entries(m);
    if (entries.styles.empty() && entries.images.empty() && entries.controls.empty())
        return 0;
    TUXStore* store = TUXStore::Get();
    if ((!entries.styles.empty() && !store->ownsStyles) ||
        (!entries.images.empty() && !store->ownsImages && !TUXStore::GameImages()))
    {
        errors->push_back({m.file, entries.styles.empty() ? entries.images[0].line : entries.styles[0].line,
                           "ux_style, ux_image: this engine keeps them in its own manager, which the compiler "
                           "cannot fill yet"});
        return 1;
    }

    std::map<std::string, UX::TTransitionStyle*> styles;
    for (const TStyleEntry& e : entries.styles)
    {
        UX::TTransitionStyle* style = store->styles.Add();
        *style = e.record;
        for (int i = 0; i < UX::kStateCount; ++i)
            ApplyImage(e.images[i], resources, &style->aTransition[i]._Image);
        styles[e.name] = style;
    }
    for (const TImageEntry& e : entries.images)
    {
        UX::TImage* image = store->AddImage();
        ApplyImage(e.image, resources, image);
        TClusterHandle handle;
        handle.SetObject(image);
        gCluster->userIds.FindOrAdd(TName(e.userId.c_str())) = handle;
    }

    std::map<std::string, UX::TControl*> controls;
    std::set<UX::TControlManager*> owners;
    for (const TControlEntry& e : entries.controls)
    {
        UX::TControl* c = CreateControl(e.kind);
        if (!c)
        {
            errors->push_back({m.file, e.line, e.kind + ": the engine has no control manager of its class"});
            return 1;
        }
        owners.insert(ManagerOf(e.kind));
        controls[e.name] = c;
        c->Name = TName(e.name.c_str());
        c->Flags |= e.flags;
        if (!e.visible)
        {
            c->Flags &= ~UX::kVisible;
            c->State = UX::kStateHidden;
        }
        if (!e.enabled)
            c->Flags &= ~UX::kEnabled;
        c->Layout = e.layout;
        c->Layout.Offset = UX::TRect{e.position[0], e.position[1], e.size[0], e.size[1]};
        c->Anchors = e.anchors;
        if ((c->Anchors.flags & UX::kEdgeLeft) && !e.anchorLeft)
            c->Anchors.left = e.position[0];
        if ((c->Anchors.flags & UX::kEdgeTop) && !e.anchorTop)
            c->Anchors.top = e.position[1];
        c->ScaleMode = int32_t(e.scaleMode);
        c->ClipStage = int32_t(e.clipStage);
        c->UserData = int32_t(e.userData);
        if (!e.tooltip.empty())
            c->ToolTipText.AssignId(TName(e.tooltip.c_str()));
        ApplyImage(e.background, resources, &c->BackgroundImage);
        for (const UX::TNamedAction& action : e.actions)
            c->aAction.Add(action);

        std::string styleName = e.style;
        if (e.kind == "ux_checkbox")
        {
            auto* box = static_cast<UX::TCheckBox*>(c);
            for (int i = 0; i < 2; ++i)
                box->apStyle[i] = e.styles[i].empty() ? nullptr : styles[e.styles[i]];
            box->checked = e.checked ? 1 : 0;
            if (!e.text.empty())
                box->text.AssignId(TName(e.text.c_str()));
            if (styleName.empty())
                styleName = e.styles[box->checked];
        }
        // The style as ApplyStyle takes it: its state images, and the size of the last one unless given.
        if (!styleName.empty())
        {
            UX::TTransitionStyle* style = styles[styleName];
            c->StyleName = TName(styleName.c_str());
            c->pStyle = style;
            for (int i = 0; i < UX::kStateCount; ++i)
                c->aTransitionImage[i] = style->aTransition[i]._Image;
            if (!e.hasSize)
                for (int i = 1; i < UX::kStateCount; ++i)
                    if (const TTexture* texture = c->aTransitionImage[i].pTexture)
                    {
                        const UX::TImage& image = c->aTransitionImage[i];
                        c->Layout.Offset.width = (image.uR - image.uL) * float(texture->width);
                        c->Layout.Offset.height = (image.vB - image.vT) * float(texture->height);
                    }
        }
    }
    // Children in the manifest's order, then the parent-state bits of hidden and disabled subtrees.
    for (const TControlEntry& e : entries.controls)
        if (!e.parent.empty())
            controls[e.parent]->AddChild(controls[e.name]);
    for (const TControlEntry& e : entries.controls)
    {
        UX::TControl* c = controls[e.name];
        if (e.tabIndex >= 0)
            c->TabIndex = int32_t(e.tabIndex);
        if (!e.visible)
            ClearBelow(c, UX::kParentVisible);
        if (!e.enabled)
            ClearBelow(c, UX::kParentEnabled);
    }

    if (store->styles.GetCount() > 0 || store->images.GetCount() > 0)
        managers->push_back(store);
    if (!entries.images.empty() && !store->ownsImages)
        managers->push_back(gGameLogicManager);
    for (UX::TControlManager* owner : owners)
        managers->push_back(owner);
    return 0;
}

void EmptyUXObjects()
{
    TUXStore* store = TUXStore::Get();
    store->styles.DeleteAndFree();
    store->images.DeleteAndFree();
    if (TUXStore::GameImages())
        gGameLogicManager->aImage.DeleteAndFree();
    if (UX::TControlManager* boxes = ManagerOf("ux_checkbox"))
        static_cast<UX::TControlManagerTemplate<UX::TCheckBox>*>(boxes)->controls.DeleteAndFree();
}
