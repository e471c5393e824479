#pragma once
// The sky and the screen effects of the manifests: skies with their billboards, day/night changes of skies,
// effect settings, rain occlusion boxes and motion-blur objects.
//
//     [[atmosphere]]                   # a sky drawn behind the scene, centred on the camera
//     node = "Sky"                     # the node that carries it (its local matrix places the mesh)
//     type = "sky"                     # sky (sun, stars, clouds, the light over the day), background (a
//                                      #   plain textured background) or none
//     mesh = "skydome"                 # a [[mesh]] of this manifest (without a node), e.g. from a glTF file
//     shader = "Shader_atmosphere_sky" # of this manifest or of a dependency
//     texture = "clouds"               # (background) the texture of the background
//     intensity = 1.0                  # (background) a second background blends over the first by it
//     background_texture = "sky"       # (sky) textures of this manifest: the background, the sun's glow,
//     sun_glow_texture = "glow"        #   the billboards'
//     elements_texture = "billboards"
//     elements_shader = "Shader_atmosphere_elements"  # draws the clouds and far elements
//     sun_shader = "Shader_atmosphere_sun"            # draws the sun and the stars
//     light = "Sun"                    # the node of the sun light the day turns and colours
//     colors_a = [[0.1, 0.1, 0.2], [1.0, 0.95, 0.9], [0.1, 0.1, 0.2]]  # colour keys over the day (1..48,
//     colors_b = [...]                 #   as many in each): the light (a), its clear-sky parameter (b) and
//     colors_c = [...]                 #   its second value (c)
//     elements = "models/sky.gltf"     # the billboards' shapes: each triangle mesh of the file is one
//                                      #   template (at most 6,000 vertices), numbered from 0 in file order,
//                                      #   in its own space
//     sun = 0                          # template of the sun
//     stars = [[1, 120.0, 150.0, 40.0]]        # [template, x, y, z]: stars (at most 128) around the camera,
//     clouds = [[2, 0.0, 300.0, 500.0]]        #   ambient clouds, rain clouds and far elements (512 each)
//     rain_clouds = [[3, 0.0, 300.0, -400.0]]  #   at their positions
//     far_elements = [[4, 0.0, 1500.0, 9000.0]]
//     rain_cloud = [3000.0, 300.0, 2500.0, 2.2]     # range, height, radius and speed of the rain clouds
//     ambient_cloud = [3000.0, 300.0, 3000.0, 1.5]  # and of the ambient clouds
//
//     [[atmosphere_change]]            # a day/night blend (the first follows `atmosphere.transition`)
//     day = "Sky"                      # the nodes of the day and the night sky
//     night = "NightSky"
//     day_lights = ["Sun"]             # nodes with lights that fade out, and in, at night (8 each)
//     night_lights = ["Lamp"]
//     day_meshes = []                  # nodes with meshes that fade out, and in, at night (8 each)
//     night_meshes = []
//     value = 0.0                      # the blend: 0 day, 1 night
//     duration = 10.0                  # seconds of a transition
//
//     [[effect_settings]]              # named post-effect parameters (the game's weather picks them by name:
//     name = "Rain"                    #   "Effects" at a game's start, then "Fog", "HeavyFog", "Rain", ...)
//     stages = ["haze"]                # haze, depth_of_field, depth_of_field_textures, overlay
//     time = 30.0                      # seconds of a transition to it
//     haze_texture = "haze"            # textures of this manifest
//     overlay_texture = "mask"
//     depth_of_field_texture = "focus"
//     haze = [[40.0, 400.0, 0.6, 0.0], [1, 1, 1, 1], [0, 0, 0, 1], [0, 0, 0, 0]]  # the haze shader's vectors
//     ambient_occlusion = [[8.0, 1.0, 0.0, 0.0], [0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]]
//     weather = [8.0, 2.5, 0.05, 0.5, 0.6, 1.0, 30.0, 80.0]  # fall speed, rain amount, drop scale, streak
//                                      #   scale, opacity, wind strength, thinning speed and range
//     rain_texture = "rain"
//     clouds = [0.7, 0.05]             # the sky's cloud amount and extra cloud amount
//
//     [[weather_box]]                  # a volume without rain (under a roof)
//     node = "Shed"
//     half_size = [4.0, 2.0, 6.0]      # along the node's axes, each above 0
//
//     [[motion_blur]]                  # the mesh on the node blurs with its parent's motion and turning
//     node = "Wheel"
//     velocity_scale = 1.0
//     rotation_scale = 1.0
//     fixed_angle = 0.0                # degrees; not 0: a fixed turn instead of the tracked one

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "manifest.h"

class TClusterManager;
class TDependencyObjects;
class TNode;
class TRepositoryWriter;
class TResource;

struct TSkyElementEntry
{
    int templateIndex = 0;
    float position[3] = {0, 0, 0};
};

struct TAtmosphereEntry
{
    int line = 0;
    std::string node, mesh, shader, texture;
    int type = 3;
    float intensity = 1.0f;
    std::string backgroundTexture, sunGlowTexture, elementsTexture, elementsShader, sunShader, light;
    std::vector<std::array<float, 3>> colors[3];
    std::string elements;  // resolved path of the billboards' glTF file
    int sun = -1;
    std::vector<TSkyElementEntry> stars, clouds, rainClouds, farElements;
    float rainCloud[4] = {3000.0f, 300.0f, 2500.0f, 2.2f};
    float ambientCloud[4] = {3000.0f, 300.0f, 3000.0f, 1.5f};
};

struct TAtmosphereChangeEntry
{
    int line = 0;
    std::string day, night;
    std::vector<std::string> dayLights, nightLights, dayMeshes, nightMeshes;
    float value = 0.0f;
    float duration = 10.0f;
};

struct TEffectSettingsEntry
{
    int line = 0;
    std::string name;
    uint32_t flags = 0;
    float time = 0.0f;
    std::string hazeTexture, overlayTexture, depthOfFieldTexture, rainTexture;
    float haze[4][4] = {};
    float ambientOcclusion[4][4] = {};
    float weather[8] = {8.0f, 0.0f, 0.05f, 0.5f, 0.0f, 0.0f, 30.0f, 80.0f};
    float clouds[2] = {0.0f, 0.0f};
};

struct TWeatherBoxEntry
{
    int line = 0;
    std::string node;
    float halfSize[3] = {1.0f, 1.0f, 1.0f};
};

struct TMotionBlurEntry
{
    int line = 0;
    std::string node;
    float velocityScale = 1.0f;
    float rotationScale = 1.0f;
    float fixedAngle = 0.0f;
};

struct TSkyEffectEntries
{
    std::vector<TAtmosphereEntry> atmospheres;
    std::vector<TAtmosphereChangeEntry> changes;
    std::vector<TEffectSettingsEntry> settings;
    std::vector<TWeatherBoxEntry> weatherBoxes;
    std::vector<TMotionBlurEntry> motionBlurs;
};

extern const char* const kSkyEffectKinds;
TSkyEffectEntries& SkyEffectEntries(const TManifest& m);
bool ReadSkyEffectKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors);
void CheckSkyEffectReferences(TManifest* m, std::vector<TContentError>* errors);
// The shaders the entries name (looked up among the dependencies' shaders).
std::set<std::string> SkyEffectShaderNames(const TManifest& m);
// Makes the records (the billboards' vertex pool written as a resource); the managers that hold records are
// appended. 0, or 1 with the errors appended.
int WriteSkyEffects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                    const std::map<std::string, TResource*>& textures, const TDependencyObjects* dependencies,
                    TRepositoryWriter* writer, std::vector<TContentError>* errors, std::vector<std::string>* inputs,
                    std::vector<TClusterManager*>* managers);
void EmptySkyEffects();
