/*
 * Ties the two building-window control kinds to the layout compiler. A kind string selects the
 * class name, the control manager array and the table of fields. Reading and checking run off the
 * same table, while creating and writing branch on the kind themselves, so a new kind has to be
 * added in both places. A kind that is neither of the two gives null or does nothing.
 */
#include "buildingsui.h"

#include "farm/gamelogic/placeables/buildingcontrols.h"
#include "ux/ux.controlmanager.h"
#include "uxcomposite.h"
#include "uxcontrols.h"

using namespace composite;

namespace
{
const char* const kRadioKind = "ux_building_radio";
const char* const kItemKind = "ux_building_item";

// The field names here are also the keys WriteBuildingControlFields looks up, so renaming one
// means changing both.
const std::vector<TField> kRadioFields = {{"checked_style", kStyle}, {"checked", kFlag}};
const std::vector<TField> kItemFields = {{"button", kPart, "ux_button"}, {"item", kPart, "ux_picturebox"}};

const std::vector<TField>* FieldsOf(const std::string& kind)
{
    return kind == kRadioKind ? &kRadioFields : kind == kItemKind ? &kItemFields : nullptr;
}
}  // namespace

const char* BuildingControlClassName(const std::string& kind)
{
    return kind == kRadioKind ? "TBuildingRadioButton" : kind == kItemKind ? "TBuildingItem" : nullptr;
}

UX::TControl* CreateBuildingControl(const std::string& kind)
{
    // Falls through to null as well when the kind is known but ControlsOf finds no array for its
    // class.
    if (kind == kRadioKind)
        if (auto* controls = ControlsOf<UX::TBuildingRadioButton>("TBuildingRadioButton"))
            return controls->Add();
    if (kind == kItemKind)
        if (auto* controls = ControlsOf<UX::TBuildingItem>("TBuildingItem"))
            return controls->Add();
    return nullptr;
}

void ReadBuildingControlFields(TTableReader& r, const std::string& kind, int line, TCompositeFields* fields)
{
    if (const std::vector<TField>* f = FieldsOf(kind))
        ReadFields(r, kind, line, *f, fields);
}

void CheckBuildingControlReferences(const TManifest& m, const std::string& kind, int line,
                                    const TCompositeFields& fields,
                                    const std::function<std::string(const std::string&)>& kindOf,
                                    std::vector<TContentError>* errors)
{
    if (const std::vector<TField>* f = FieldsOf(kind))
        CheckFields(m, kind, line, *f, fields, kindOf, errors);
}

void WriteBuildingControlFields(const std::string& kind, const TCompositeFields& fields, UX::TControl* c,
                                const std::function<UX::TControl*(const std::string&)>& control,
                                std::map<std::string, UX::TTransitionStyle*>& styles)
{
    const TValues v{fields, control};
    if (kind == kRadioKind)
    {
        // The cast is unchecked: c must be the control that CreateBuildingControl made for this
        // same kind.
        auto* radio = static_cast<UX::TBuildingRadioButton*>(c);
        // Indexing the map adds a null entry for a name it lacks, so the styles must be in it
        // before this runs.
        if (auto found = fields.names.find("checked_style"); found != fields.names.end())
            radio->pOtherStyle = styles[found->second];
        v.Set("checked", &radio->checked);
    }
    else if (kind == kItemKind)
    {
        auto* item = static_cast<UX::TBuildingItem*>(c);
        item->pButton = v.PartAs<UX::TButton>("button");
        item->pItem = v.PartAs<UX::TPictureBox>("item");
    }
}

void EmptyBuildingControlObjects()
{
    if (auto* controls = ControlsOf<UX::TBuildingRadioButton>("TBuildingRadioButton"))
        controls->DeleteAndFree();
    if (auto* controls = ControlsOf<UX::TBuildingItem>("TBuildingItem"))
        controls->DeleteAndFree();
}
