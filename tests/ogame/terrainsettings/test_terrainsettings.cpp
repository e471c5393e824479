// Terrain render settings: zeros before a level, a whole 768-byte section replaces the block, other
// sizes are refused, and the plugin hands the 48 vectors to the parameter.
#include <gtest/gtest.h>

#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/plugin.h"
#include "engine/render/recording_parameter.h"
#include "engine/render/shader.h"
#include "ogame/terrainsettings/terrainsettings.h"

namespace
{
TEST(TerrainSettings, TheSectionReplacesTheWholeBlockThatThePluginWrites)
{
    TTerrainManager* m = gTerrainManager;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(gCluster->GetIdManager(kTerrainSettingsSection), m);
    auto* plugin = CreatePluginAs<TShaderParameterPlugin>("TShaderParameterPlugin", "TTerrainSettingsShd");
    ASSERT_NE(plugin, nullptr);
    TRecordingParameter parameter;
    plugin->Set(nullptr, nullptr, &parameter, nullptr, nullptr);
    ASSERT_EQ(parameter.written.size(), 48u);
    EXPECT_EQ(parameter.written[47].w, 0.0f);
    EXPECT_EQ(parameter.written[0].x, 0.0f);

    std::vector<TVector> block(48);
    for (int i = 0; i < 48; ++i)
        block[size_t(i)] = TVector(float(i), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(m->SetSection(0, block.data(), 768), 0);
    plugin->Set(nullptr, nullptr, &parameter, nullptr, nullptr);
    EXPECT_EQ(parameter.written[47].x, 47.0f);
    EXPECT_EQ(parameter.written[3].w, 3.0f);
    void* out = nullptr;
    int size = 0;
    EXPECT_EQ(m->GetSection(0, &out, &size), 0);
    EXPECT_EQ(size, 768);
    EXPECT_EQ(out, m->settings);

    // Other sizes are refused and the block stays.
    std::vector<uint8_t> shorter(767, 0xFF), longer(769, 0xFF);
    EXPECT_EQ(m->SetSection(0, shorter.data(), 767), 1);
    EXPECT_EQ(m->SetSection(0, longer.data(), 769), 1);
    EXPECT_EQ(m->settings[47].x, 47.0f);
}
}  // namespace
