// The registrations of the crops, the forage heaps and the hired workers, read back from the
// registries the level data and the console use.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/system/namemanager.h"
#include "core/system/plugin.h"
#include "engine/system/prototypetable.h"
#include "farm/dynamicterrain/fields/fields.h"

namespace
{
// Checks what the module registers at start-up against tables written out by hand. The first test
// passes each class through ExpectMembers, which compares its class info with the class table
// entry and with one TMemberRow per member, then reads a default record word by word. The other
// tests look up console variables, names, a manager and plugins through the global registries. The
// variable test also writes to the live crop manager, so its order of values matters.
struct TMemberRow
{
    // An array takes one row with its length in count: aClass at offset 20 holds 4 entries of 4
    // bytes, so the next member starts at 20 + 4 * 4 = 36.
    uint32_t type, offset, target, count;
    const char* name;
};

// A failed ASSERT leaves only this helper, so the calling test goes on with its next class.
void ExpectMembers(TClassInfo* info, const char* className, const std::vector<TMemberRow>& rows)
{
    ASSERT_NE(info, nullptr) << className;
    const TClusterClassEntry* entry = FindClusterClass(className);
    ASSERT_NE(entry, nullptr) << className;
    EXPECT_STREQ(info->GetName(), entry->name);
    EXPECT_EQ(info->GetClassId(), entry->id) << className;
    EXPECT_EQ(info->GetRecordSize(), entry->size) << className;
    // The sizes must agree before the loop, because it indexes the registered members by row
    // number.
    ASSERT_EQ(info->GetMemberCount(), int(rows.size())) << className;
    for (size_t k = 0; k < rows.size(); ++k)
    {
        // Rows are matched by position, not by name, so the registration order is checked too.
        const TClusterMember& m = info->GetMember(int(k));
        EXPECT_EQ(m.type, rows[k].type) << className << " " << rows[k].name;
        EXPECT_EQ(m.offset, rows[k].offset) << className << " " << rows[k].name;
        EXPECT_EQ(m.target, rows[k].target) << className << " " << rows[k].name;
        EXPECT_EQ(m.count, rows[k].count) << className << " " << rows[k].name;
        EXPECT_STREQ(m.name, rows[k].name) << className;
    }
}

TEST(FieldsRegistration, ClassesMatchTheClassTableWithTheirFieldsAndDefaults)
{
    ExpectMembers(__GetForageActionClass(), "TGameForageAction",
                  {{1, 4, 18, 1, "TNodeObject::pNode"},
                   {1, 20, 160, 4, "aClass"},
                   {1, 36, 160, 1, "pOutputClass"},
                   {1, 60, 163, 1, "pStorage"},
                   {1, 72, 149, 1, "pAttachment"},
                   {1, 76, 155, 2, "aMachineAction"}});
    ExpectMembers(__GetForageSettingsClass(), "TForageSettings",
                  {{1, 8, 29, 1, "pPropData"}, {1, 12, 18, 1, "TPropDataRender::pRoot"}, {1, 24, 43, 8, "TPropDataRender::aMesh"}});
    // Both members carry the same name; only the offsets 40 and 52 tell them apart.
    ExpectMembers(__GetCropClusterClass(), "TCropCluster",
                  {{3, 40, 20, 1, "TResource::TResourceLink"}, {3, 52, 20, 1, "TResource::TResourceLink"}});
    ExpectMembers(__GetCropClusterProxyClass(), "TCropClusterProxy",
                  {{1, 4, 18, 1, "TRenderObject::TNodeObject::pNode"},
                   {1, 12, 58, 1, "TRenderObject::pRenderQueue"},
                   {1, 16, 0, 1, "TRenderObject::pPrev"},
                   {1, 20, 0, 1, "TRenderObject::pNext"},
                   {1, 28, 146, 1, "pCluster"}});

    // The forage action's default record: 1.0 at 40, 44, 52, 56, -1 at 68 and 116, else 0 (past its
    // table of virtual operations).
    const auto* bytes = static_cast<const uint8_t*>(__GetForageActionClass()->GetPrototype());
    ASSERT_NE(bytes, nullptr);
    // Starts at 4 to skip the first word and reads 29 words, the last at 116.
    for (int at = 4; at < 120; at += 4)
    {
        uint32_t word;
        // Copying the bytes gives the raw bits without reading the record through a pointer of
        // another type.
        memcpy(&word, bytes + at, 4);
        const bool one = at == 40 || at == 44 || at == 52 || at == 56, minusOne = at == 68 || at == 116;
        float real;
        memcpy(&real, &word, 4);
        if (one)
            EXPECT_EQ(real, 1.0f) << at;
        else
            EXPECT_EQ(word, minusOne ? 0xFFFFFFFFu : 0u) << at;
    }
}

TEST(FieldsRegistration, VariablesAndTheirSwitches)
{
    struct
    {
        const char* name;
        const char* help;
        uint32_t flags;
        int initial;
    } rows[] = {{"crop.show", "show crop imposters", 2, 1},
                {"crop.range", "crop range", 0, 10},
                {"crop.shadow", "Enable crop shadow", 0, 1}};
    for (const auto& r : rows)
    {
        TVariable* v = gCommandManager->FindVariable(TName(r.name));
        ASSERT_NE(v, nullptr) << r.name;
        EXPECT_STREQ(gNameManager->FindString(v->description.value), r.help);
        // Only the low byte is compared; higher flag bits may differ.
        EXPECT_EQ(v->flags & 0xFF, r.flags) << r.name;
        EXPECT_EQ(v->value.type, kValueInt) << r.name;
        EXPECT_EQ(v->value.GetInt(), r.initial) << r.name;
    }

    // An integer passes unchanged, 2.9 is cut to 2, a name gives its numeric value and a
    // four-float value gives -1. Int 1 comes last so that the shared manager ends with its initial
    // setting.
    struct
    {
        TVariableValue value;
        int shadow;
    } shadows[] = {{TVariableValue::Int(0), 0},
                   {TVariableValue::Float(2.9f), 2},
                   {TVariableValue::Name("high"), TName("high").value},
                   {TVariableValue::Float4(1, 2, 3, 4), -1},
                   {TVariableValue::Int(1), 1}};
    TVariable* shadow = gCommandManager->FindVariable(TName("crop.shadow"));
    for (const auto& s : shadows)
    {
        shadow->_Set(s.value);
        // Reads the manager's own field, which shows that setting the variable reaches it.
        EXPECT_EQ(gCropManager->shadow, s.shadow) << s.value.type;
    }
}

TEST(FieldsRegistration, NamesManagerAndShaderParameters)
{
    // Each text must survive the way to its value and back through the name manager.
    for (const char* name : {"farming.crop.seed", "farming.crop.seedwheat", "farming.crop.seedcorn",
                             "farming.crop.seedsunflower", "farming.crop.seedcanola", "TCropManager", "TAIAgent",
                             "TAISystem", "TAIField", "general.hireworker", "general.fireworkers", "locaMsgWorker",
                             "locaMsgHire", "TDynamicsGeometry", "TCollisionMesh", "TRenderObject"})
        EXPECT_STREQ(gNameManager->FindString(TName(name, 0).value), name);

    EXPECT_EQ(gManagerManager->FindManager(TName("Crop")), gCropManager);
    EXPECT_STREQ(gCropManager->deferredShader.name, "Shader_crop_deferredrendering");
    EXPECT_STREQ(gCropManager->forwardShader.name, "Shader_crop_forwardrendering");
    EXPECT_STREQ(gCropManager->shadowShader.name, "Shader_crop_shadow");
    // The shader's name is set while its pointer is still null.
    EXPECT_EQ(gCropManager->shadowShader.shader, nullptr);
    EXPECT_STREQ(gForageSystem->line.name, "Line");
    EXPECT_STREQ(gForageSystem->paintGrass.name, "ShaderMeshPaintGrass");

    for (const char* plugin : {"TCropImposterParameters", "TCrop2Param"})
        EXPECT_NE(gPluginManager->_CreatePlugin(TName("TShaderParameterPlugin"), TName(plugin)), nullptr) << plugin;
}
}  // namespace
