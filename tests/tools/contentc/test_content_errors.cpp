// Broken manifests stop the compiler with file, line and reason, and write nothing.

#include <sys/stat.h>

#include "content_fixture.h"

namespace
{

// One broken manifest and the first error it must give. The reason may be null as well as empty:
// both skip the comparison of the wording, which suits messages that carry a folder path or a
// library's own words, but the error must still have some reason.
struct TBrokenManifest
{
    const char* what;
    const char* text;
    // Counted from 1 in the text. It can be the line of a key or of the table's header, depending
    // on what the compiler blames.
    int line;
    const char* reason;  // empty: only the line is checked (the TOML parser's own words)
};

const char kHead[] = "[repository]\nid = 5\n";  // lines 1 and 2
// A font of the build's packages (fonts-dejavu-core).
const char kTestFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

const TBrokenManifest kBroken[] = {
    {"syntax", "[repository]\nid = 5\nflags = [\"keep\"\n", 3, ""},
    {"control character in a table header", "[repository]\nid = 5\n[\x01texts]\n", 3,
     "control characters are not allowed in a TOML document"},
    {"no repository table", "[[node]]\nname = \"A\"\n", 1, "manifest without a [repository] table"},
    {"no id", "[repository]\nflags = [\"keep\"]\n", 1, "repository without 'id'"},
    {"id out of range", "[repository]\nid = 0\n", 2, "repository: id 0 outside 1..2147483647"},
    {"unknown flag", "[repository]\nid = 5\nflags = [\"fast\"]\n", 3,
     "repository: unknown flag 'fast' (keep, streamed, mapped, resident)"},
    {"missing dependency", "[repository]\nid = 5\ndepends = [\"nothere\"]\n", 3, nullptr},
    {"depends on itself", "[repository]\nid = 5\ndepends = [\"m\"]\n", 3, "repository: depends on itself"},
    {"dependency with the same id", "[repository]\nid = 7\ndepends = [\"other\"]\n", 3,
     "repository: dependency 'other' has the same id 7"},
    {"dependency cycle", "[repository]\nid = 5\ndepends = [\"loop\"]\n", 3, "dependency cycle m -> loop -> m"},
    {"dependency cycle further down", "[repository]\nid = 5\ndepends = [\"other\", \"ring\"]\n", 3,
     "dependency cycle ring -> ring2 -> ring"},
    {"unknown kind", "[repository]\nid = 5\n\n[[tractor]]\nname = \"A\"\n", 4,
     "unknown kind of object 'tractor' (node, camera, texture, effects, shader, material, mesh, intro, physics, physics_material, body, geometry, joint, collision_mesh, light, viewport, texture_font, sound_group, sound_pool, sound, game_sound, game_sound_node, vehicle_sound, ux_style, ux_image, ux_checkbox, ux_layer, ux_form, ux_button, ux_label, ux_picturebox, ux_radiobutton, ux_tab, ux_tabcontrol, ux_textbox, ux_vscroller, ux_panel, ux_slider, ux_gridview, ux_stacker, ux_trackbar, ux_combobox, ux_selector, ux_tooltip, ux_instance, ux, ux_simplestacker, ux_storageinfo, ux_storagebutton, ux_machineactions, ux_machinebutton, ux_messagedisplay, ux_messageinfo, ux_playerinfo, ux_showroom_label, ux_showroom_radio, ux_filter_button, ux_machine_filters, ux_color_button, ux_upgraderoom_color_button, ux_upgrade_checkbox, ux_machine_shop_upgrade, ux_upgraderoom_checkbox, ux_tabbuttons, ux_building_radio, ux_building_item, input_cursor, input_action_group, trigger_volume, trigger_actor, game_material, damage_actor, vehicle, terrain, terrain_patch, grass, player, drive_model, achievement, land, initial_field, game_settings, tutorial, trade_item_class, trade_pool, trade_item, trade_item_create, trade_dynamic_nodes, trade_storage, trade_pipe, wholesale_station, shop_item, game_vehicle, game_implement, fork_lifter, machine_model, machine_slots, start_machine, vehicle_connector, extension_attachment, machine_action, imposter_data, environment, lens_flare, movie, tutorial_movies, store_stat, store_achievement, atmosphere, atmosphere_change, effect_settings, weather_box, motion_blur, emitter, particle_node_system, particle_area, decal_data, track_decal, static_decal, crops, forage, forage_action, vegetation, vegetation_area, prop_render, terrain_settings, curve, tool_contact, animal_area, animal, trade_settings, door, day_time_node, maintenance_object, garden_crop, garden, garden_bed, circular_menu_item, circular_menu, language, placeable_object, editor_props, showroom)"},
    {"curve on a missing node", "[repository]\nid = 5\n\n[[curve]]\nnode = \"nowhere\"\npoints = [[0, 0, 0], [1, 0, 0]]\n", 4,
     "curve: no node 'nowhere'"},
    {"curve of one point", "[repository]\nid = 5\n\n[[node]]\nname = \"A\"\n\n[[curve]]\nnode = \"A\"\npoints = [[0, 0, 0]]\n", 9,
     "curve: 'points' must be 2 to 1024 points of 3 numbers"},
    {"building copy on a missing node",
     "[repository]\nid = 5\n[[node]]\nname = \"Shed\"\n[[placeable_object]]\nname = \"Shed\"\nprop = \"p\"\n"
     "copies = [\"Shed.1\"]\nbox = [0, 0, 0, 1, 1, 1]\n", 5, "placeable_object: unknown node 'Shed.1'"},
    {"pool copied from a node with children",
     "[repository]\nid = 5\n[[node]]\nname = \"Sack\"\n[[node]]\nname = \"Tag\"\nparent = \"Sack\"\n"
     "[[trade_pool]]\nname = \"sacks\"\ntemplate = \"Sack\"\ncount = 4\n", 8,
     "trade_pool: template 'Sack' must be a root node without children"},
    {"pool of more copies than a pool holds",
     "[repository]\nid = 5\n[[node]]\nname = \"Sack\"\n[[trade_pool]]\nname = \"sacks\"\ntemplate = \"Sack\"\n"
     "count = 1025\n", 5, "trade_pool: 'count' must be 1 to 1024"},
    {"pool with copies and a template",
     "[repository]\nid = 5\n[[node]]\nname = \"Sack\"\n[[trade_pool]]\nname = \"sacks\"\ntemplate = \"Sack\"\n"
     "count = 2\ncopies = [\"Sack\"]\n", 5, "trade_pool: 'copies' and 'template' exclude each other"},
    {"building flags outside the kinds",
     "[repository]\nid = 5\n[[node]]\nname = \"Shed\"\n[[node]]\nname = \"Shed.1\"\n[[placeable_object]]\n"
     "name = \"Shed\"\nprop = \"p\"\ncopies = [\"Shed.1\"]\nflags = 1\nbox = [0, 0, 0, 1, 1, 1]\n", 7,
     "placeable_object: 'flags' takes only 0x2, 0x4, 0x8 and 0x10"},
    {"intro of an unknown texture", "[repository]\nid = 5\n[intro]\nimages = [\"x\"]\ntimes = [1.0]\n", 4,
     "intro: unknown texture 'x'"},
    {"intro without a time for each image",
     "[repository]\nid = 5\n[[texture]]\nname = \"x\"\nsource = \"x.png\"\n[intro]\nimages = [\"x\"]\ntimes = [1.0, 2.0]\n", 6,
     "intro: 'times' must give one time for each image"},
    {"light of an unknown type", "[repository]\nid = 5\n[[node]]\nname = \"A\"\n[[light]]\nnode = \"A\"\ntype = \"area\"\n", 5,
     "light: 'type' must be one of directional, point, spot"},
    {"light on a missing node", "[repository]\nid = 5\n[[light]]\nnode = \"B\"\ntype = \"point\"\n", 3,
     "light: no node 'B' in this manifest"},
    {"viewport without a camera", "[repository]\nid = 5\n[[node]]\nname = \"A\"\n[[viewport]]\ncamera = \"A\"\n", 5,
     "viewport: no camera on a node 'A' in this manifest"},
    {"kind as a single table", "[repository]\nid = 5\n[node]\nname = \"A\"\n", 3,
     "'node' must be written as [[node]] tables"},
    {"unknown field", "[repository]\nid = 5\n[[node]]\nname = \"A\"\ncolour = 3\n", 5,
     "node: unknown field 'colour'"},
    {"node without name", "[repository]\nid = 5\n[[node]]\nposition = [1, 2, 3]\n", 3, "node without 'name'"},
    {"wrong vector", "[repository]\nid = 5\n[[node]]\nname = \"A\"\nposition = [1, 2]\n", 5,
     "node: 'position' must be 3 numbers"},
    {"not a finite number", "[repository]\nid = 5\n[[node]]\nname = \"A\"\nposition = [1, nan, 2]\n", 5,
     "node: 'position' must be 3 numbers"},
    {"infinite distance", "[repository]\nid = 5\n[[node]]\nname = \"C\"\n[[camera]]\nnode = \"C\"\nfar = inf\n", 7,
     "camera: 'far' must be a number"},
    {"wrong type", "[repository]\nid = 5\n[[node]]\nname = \"A\"\nvisible = \"yes\"\n", 5,
     "node: 'visible' must be true or false"},
    {"duplicate node", "[repository]\nid = 5\n[[node]]\nname = \"A\"\n[[node]]\nname = \"A\"\n", 5,
     "node: name 'A' is used twice"},
    {"unknown parent", "[repository]\nid = 5\n[[node]]\nname = \"A\"\nparent = \"B\"\n", 3,
     "node 'A': unknown parent 'B'"},
    {"parent loop",
     "[repository]\nid = 5\n[[node]]\nname = \"A\"\nparent = \"B\"\n[[node]]\nname = \"B\"\nparent = \"A\"\n", 3,
     "node 'A': its parents form a loop"},
    {"camera on unknown node", "[repository]\nid = 5\n[[camera]]\nnode = \"Cam\"\n", 3,
     "camera: unknown node 'Cam'"},
    {"camera number as text", "[repository]\nid = 5\n[[node]]\nname = \"C\"\n[[camera]]\nnode = \"C\"\nnear = \"x\"\n",
     7, "camera: 'near' must be a number"},
    {"camera fov and orthographic",
     "[repository]\nid = 5\n[[node]]\nname = \"C\"\n[[camera]]\nnode = \"C\"\nfov = [40, 60]\northographic = 5.0\n", 5,
     "camera: 'fov' and 'orthographic' exclude each other"},
    {"camera far before near", "[repository]\nid = 5\n[[node]]\nname = \"C\"\n[[camera]]\nnode = \"C\"\nfar = 0.01\n",
     5, "camera: needs 0 < near < far"},
    {"missing texture", "[repository]\nid = 5\n[[texture]]\nname = \"grass\"\nsource = \"nothere.png\"\n", 3, nullptr},
    {"texture not a PNG", "[repository]\nid = 5\n[[texture]]\nname = \"grass\"\nsource = \"m.toml\"\n", 3, nullptr},
    {"texture without source", "[repository]\nid = 5\n[[texture]]\nname = \"grass\"\n", 3,
     "texture without 'source'"},
    {"unknown format",
     "[repository]\nid = 5\n[[texture]]\nname = \"grass\"\nsource = \"ok.png\"\nformat = \"dxt3\"\n", 6,
     "texture: unknown format 'dxt3' (a8r8g8b8, x8r8g8b8, dxt1, dxt5)"},
    {"block size", "[repository]\nid = 5\n[[texture]]\nname = \"odd\"\nsource = \"odd.png\"\nformat = \"dxt1\"\n", 3,
     "texture 'odd': 'odd.png': block-compressed textures need sizes that are multiples of 4 (6x5)"},
    {"unknown resource used",
     "[repository]\nid = 5\n[[texture]]\nname = \"grass\"\nsource = \"ok.png\"\nuses = [\"mud\"]\n", 6,
     "texture 'grass': uses unknown resource 'mud'"},
    {"physics steps", "[repository]\nid = 5\n[physics]\nsteps = 0\n", 3, "physics: 'steps' must lie in 1..1000"},
    {"physics group triple", "[repository]\nid = 5\n[physics]\ngroup_collision = [[1, 40, true]]\n", 4,
     "physics: 'group_collision' must be at most 32 lists [group, group, true or false] of groups 0..31"},
    {"material combine", "[repository]\nid = 5\n[[physics_material]]\nname = \"m\"\nfriction_combine = \"sum\"\n", 5,
     "physics_material: unknown friction_combine 'sum' (average, min, multiply, max)"},
    {"body on unknown node", "[repository]\nid = 5\n[[body]]\nnode = \"B\"\n", 3, "body: unknown node 'B'"},
    {"body without mass", "[repository]\nid = 5\n[[node]]\nname = \"B\"\n[[body]]\nnode = \"B\"\nmass = 0.0\n", 5,
     "body: 'mass' must be above 0"},
    {"geometry without body",
     "[repository]\nid = 5\n[[node]]\nname = \"B\"\n[[geometry]]\nnode = \"B\"\nbody = \"B\"\ntype = \"box\"\n", 5,
     "geometry: no body on node 'B'"},
    {"geometry type",
     "[repository]\nid = 5\n[[node]]\nname = \"B\"\n[[body]]\nnode = \"B\"\n[[geometry]]\nnode = \"B\"\nbody = \"B\"\n"
     "type = \"cone\"\n",
     10, "geometry: unknown type 'cone' (box, capsule, sphere, wheel)"},
    {"joint limits on a fixed joint",
     "[repository]\nid = 5\n[[node]]\nname = \"B\"\n[[body]]\nnode = \"B\"\n[[joint]]\nnode = \"B\"\ntype = \"fixed\"\n"
     "body_a = \"B\"\nlimits = [-10.0, 10.0]\n",
     7, "joint: 'limits' does not apply to this type"},
    {"joint to itself",
     "[repository]\nid = 5\n[[node]]\nname = \"B\"\n[[body]]\nnode = \"B\"\n[[joint]]\nnode = \"B\"\ntype = \"fixed\"\n"
     "body_a = \"B\"\nbody_b = \"B\"\n",
     7, "joint: joins body 'B' to itself"},
    {"joint motions",
     "[repository]\nid = 5\n[[node]]\nname = \"B\"\n[[body]]\nnode = \"B\"\n[[joint]]\nnode = \"B\"\ntype = \"d6\"\n"
     "body_a = \"B\"\nmotions = [\"locked\"]\n",
     11, "joint: 'motions' must be six of locked, limited, free"},
    {"mesh with shape and source",
     "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\nsource = \"m.gltf\"\n", 3,
     "mesh: needs either 'shape' or 'source'"},
    {"skinned mesh of a shape",
     "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\nsize = [1, 1, 1]\nskinned = true\n", 3,
     "mesh: a skinned mesh needs a glTF 'source'"},
    {"skinned mesh with a material of the static layout",
     "[repository]\nid = 5\n[[material]]\nname = \"x\"\nshader = \"S\"\nlayouts = [\"mesh\"]\n"
     "[[mesh]]\nname = \"m\"\nsource = \"m.gltf\"\nskinned = true\nmaterial = \"x\"\n", 7,
     "mesh 'm': material 'x' is not drawn with the mesh_skinned layout its vertices have"},
    {"mesh of an unknown shape", "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"cone\"\nsize = [1]\n", 3,
     "mesh 'm': unknown shape 'cone' (plane, box, sphere, cylinder)"},
    {"mesh on an unknown node", "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\nnode = \"N\"\n", 3,
     "mesh: unknown node 'N'"},
    {"mesh with an unknown material",
     "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\nsize = [1, 1, 1]\nmaterial = \"x\"\n", 3,
     "mesh: unknown material 'x'"},
    {"mesh from a missing file", "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nsource = \"nothere.gltf\"\n", 3,
     nullptr},
    {"collision mesh with mesh and source",
     "[repository]\nid = 5\n[[collision_mesh]]\nname = \"c\"\nmesh = \"m\"\nsource = \"m.gltf\"\n", 3,
     "collision_mesh: needs either 'mesh' or 'source'"},
    {"collision mesh source without name", "[repository]\nid = 5\n[[collision_mesh]]\nsource = \"m.gltf\"\n", 3,
     "collision_mesh: a 'source' needs a 'name'"},
    {"collision mesh of an unknown mesh", "[repository]\nid = 5\n[[collision_mesh]]\nmesh = \"m\"\n", 3,
     "collision_mesh: unknown mesh 'm'"},
    {"collision mesh type",
     "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\n[[collision_mesh]]\nmesh = \"m\"\n"
     "type = \"hull\"\n",
     8, "collision_mesh: unknown type 'hull' (convex, triangles)"},
    {"collision mesh cooked twice",
     "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\n[[collision_mesh]]\nmesh = \"m\"\n"
     "[[collision_mesh]]\nmesh = \"m\"\n",
     8, "collision_mesh: name 'm' is used twice"},
    {"collision mesh on an unknown node",
     "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\n[[collision_mesh]]\nmesh = \"m\"\n"
     "node = \"N\"\n",
     6, "collision_mesh: unknown node 'N'"},
    {"collision mesh attached without a node",
     "[repository]\nid = 5\n[[mesh]]\nname = \"m\"\nshape = \"box\"\n[[collision_mesh]]\nmesh = \"m\"\n"
     "attach = true\n",
     6, "collision_mesh: 'attach' needs a 'node'"},
    {"collision mesh attached without a body",
     "[repository]\nid = 5\n[[node]]\nname = \"N\"\n[[mesh]]\nname = \"m\"\nshape = \"box\"\n"
     "[[collision_mesh]]\nmesh = \"m\"\nnode = \"N\"\nattach = true\n",
     8, "collision_mesh: no body on node 'N' or above it to attach to"},
    {"font from a missing file",
     "[repository]\nid = 5\n[[texture_font]]\nname = \"F\"\nsource = \"nothere.ttf\"\nsize = 16\n", 3,
     "texture_font 'F': 'nothere.ttf': not a readable font file (FreeType error 1)"},
    {"font from a file that is no font",
     "[repository]\nid = 5\n[[texture_font]]\nname = \"F\"\nsource = \"ok.png\"\nsize = 16\n", 3, nullptr},
    {"font with an empty character set",
     "[repository]\nid = 5\n[[texture_font]]\nname = \"F\"\nsource = \"f.ttf\"\nsize = 16\ncharacters = []\n", 7,
     "texture_font: the character set is empty"},
    {"font with control characters",
     "[repository]\nid = 5\n[[texture_font]]\nname = \"F\"\nsource = \"f.ttf\"\nsize = 16\n"
     "characters = [[10, 126]]\n",
     7, "texture_font: 'characters' must be a list of [first, last] ranges within 32..65535"},
    {"font without a size", "[repository]\nid = 5\n[[texture_font]]\nname = \"F\"\nsource = \"f.ttf\"\n", 3,
     "texture_font without 'size'"},
    {"font page of no size",
     "[repository]\nid = 5\n[[texture_font]]\nname = \"F\"\nsource = \"f.ttf\"\nsize = 16\npage = [0, 64]\n", 7,
     "texture_font: 'page' must be a width and a height of 1..4096 pixels"},
    {"font page named like a texture",
     "[repository]\nid = 5\n[[texture]]\nname = \"F page 0\"\nsource = \"ok.png\"\n"
     "[[texture_font]]\nname = \"F\"\nsource = \"f.ttf\"\nsize = 16\n",
     6, "texture_font 'F': its page 'F page 0' is the name of a texture"},
    {"texture user id twice",
     "[repository]\nid = 5\n[[texture]]\nname = \"a\"\nsource = \"ok.png\"\nuser_id = \"U\"\n"
     "[[texture]]\nname = \"b\"\nsource = \"ok.png\"\nuser_id = \"U\"\n",
     7, "texture 'b': user id 'U' is used twice"},
    {"texture user id that names a game material",
     "[repository]\nid = 5\n[[texture]]\nname = \"a\"\nsource = \"ok.png\"\nuser_id = \"Metal\"\n"
     "[[game_material]]\nname = \"Metal\"\n",
     7, "game_material 'Metal': user id 'Metal' already names texture 'a' (line 3)"},
    {"intro closing image that is no PNG",
     "[repository]\nid = 5\n[[texture]]\nname = \"x\"\nsource = \"ok.png\"\n[intro]\nimages = [\"x\"]\n"
     "times = [1.0]\ndistributer = \"m.toml\"\n",
     6, nullptr},
    {"collision mesh from a missing file",
     "[repository]\nid = 5\n[[collision_mesh]]\nname = \"c\"\nsource = \"nothere.gltf\"\n", 3, nullptr},
};

}  // namespace

// Each round overwrites m.toml with the next text and compiles it in the same folder. The helper
// files written first are shared by the rounds and stay unchanged, so a case may refer to them by
// name.
TEST_F(ContentTest, BrokenManifestsStopWithFileLineAndReason)
{
    // Its id 7 clashes only with the case that gives m the id 7. In "dependency cycle further
    // down" m has the id 5, and this is a valid dependency.
    Write("other.toml", "[repository]\nid = 7\n");
    // Closes a cycle through the manifest under test, but only in the case where m itself depends
    // on loop: m -> loop -> m.
    Write("loop.toml", "[repository]\nid = 8\ndepends = [\"m\"]\n");
    // This cycle does not pass through m. The error is still expected in m.toml, at the line of
    // its 'depends', and names just the ring: ring -> ring2 -> ring.
    Write("ring.toml", "[repository]\nid = 9\ndepends = [\"ring2\"]\n");
    // 'other' is reached twice in that case, from m and from here. A dependency shared in this way
    // is no cycle, so the search must tell a finished repository from one it is still inside.
    Write("ring2.toml", "[repository]\nid = 10\ndepends = [\"other\", \"ring\"]\n");
    // A readable image for the cases whose mistake lies elsewhere, and a file that exists but is
    // no font for "font from a file that is no font".
    WritePng("ok.png", 8, 8);
    // Neither 6 nor 5 is a multiple of 4, which the "block size" case needs; the sizes appear in
    // its message as (6x5).
    WritePng("odd.png", 6, 5);
    for (const TBrokenManifest& broken : kBroken)
    {
        // Adds the name of the case to the failures in this round, since the assertions are the
        // same lines for each case.
        SCOPED_TRACE(broken.what);
        Write("m.toml", broken.text);
        // Declared inside the loop, so errors of an earlier case cannot stand in for those of this
        // one.
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        // Has to be an ASSERT, because errors[0] is read next. A failure here ends the whole test,
        // so the remaining cases do not run.
        ASSERT_FALSE(result.errors.empty());
        // Just the first error is compared; a case may cause more of them. The order in which the
        // compiler reports its errors is therefore part of what is tested.
        const TContentError& error = result.errors[0];
        // Holds for mistakes found through a dependency too: the file named is the manifest being
        // compiled, not ring.toml or loop.toml.
        EXPECT_EQ(error.file, Path("m.toml"));
        EXPECT_EQ(error.line, broken.line) << error.Text();
        // The pointer is tested before it is read, as a null reason is allowed in the table.
        if (broken.reason && *broken.reason)
        {
            EXPECT_EQ(error.reason, broken.reason);
        }
        EXPECT_FALSE(error.reason.empty());
        // Fixes the form "file:line: reason" of Text(), built here from the expected line and the
        // reported reason.
        EXPECT_EQ(error.Text(), Path("m.toml") + ":" + std::to_string(broken.line) + ": " + error.reason);
        // stat() returns 0 when the path exists, so a result other than 0 means that no such file
        // was left behind. This loop deletes nothing between rounds: a file written by one case
        // would also fail the cases after it.
        struct stat info;
        EXPECT_NE(stat(Path("m.data").c_str(), &info), 0);
        EXPECT_NE(stat(Path("m.data.new").c_str(), &info), 0);
        // Matters for the case with a 'distributer' image, whose file would be a second output
        // beside m.data. The check runs for each case because it costs nothing where no intro is
        // given.
        EXPECT_NE(stat(Path("data/intro.distributer.data").c_str(), &info), 0);
        EXPECT_NE(stat(Path("data/intro.distributer.data.new").c_str(), &info), 0);
    }
}

// Every kind of user id fills the one table of the cluster: the id beyond its size stops the build at
// its line before any file is written.
TEST_F(ContentTest, UserIdsOfEveryKindCountAgainstOneTable)
{
    // Needed by the case that mixes a texture with the game materials; without a readable source
    // that texture would cause an error of its own.
    WritePng("ok.png", 8, 8);
    std::string materials;
    // M0 to M255 are 256 names, exactly what the table holds. Each takes two lines, which the
    // expected lines below count on.
    for (int i = 0; i < 256; ++i)
        materials += "[[game_material]]\nname = \"M" + std::to_string(i) + "\"\n";
    const struct
    {
        const char* what;
        std::string text;
        int line;
        // The start of the expected reason, up to the colon; the loop adds the words about the
        // limit.
        const char* id;
    } cases[] = {
        {"game materials alone", std::string(kHead) + materials + "[[game_material]]\nname = \"Last\"\n", 3 + 2 * 256,
         "game_material 'Last': user id 'Last'"},
        {"a texture and game materials",
         std::string(kHead) + "[[texture]]\nname = \"t\"\nsource = \"ok.png\"\nuser_id = \"T\"\n" + materials, 7 + 2 * 255,
         "game_material 'M255': user id 'M255'"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write("m.toml", c.text);
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        // One error, although the failure is met at the end of a long manifest: the ids before the
        // limit must not be reported.
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0].line, c.line);
        // rfind with position 0 can match only at the start, so this is a prefix test. Whatever
        // follows the words about the limit is left open, and the text is printed if the test
        // fails.
        EXPECT_EQ(result.errors[0].reason.rfind(std::string(c.id) + ": the repository holds at most 256 user ids", 0), 0u)
            << result.errors[0].reason;
        struct stat info;
        EXPECT_NE(stat(Path("m.data").c_str(), &info), 0);
        EXPECT_NE(stat(Path("m.data.new").c_str(), &info), 0);
    }
    // Exactly as many ids as the table holds build.
    Write("m.toml", std::string(kHead) + materials);
    // The m.toml compiled here has the 256 materials and nothing else, so together with the cases
    // above it pins the limit from both sides: 256 ids build, 257 do not.
    TCompileResult result;
    // The streamed text is evaluated only on a failure. It checks for an empty list first, since a
    // compile may fail here without the errors[0] that it would print.
    EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << (result.errors.empty() ? "" : result.errors[0].Text());
}

// Covers the wording that the table of broken manifests leaves out with a null reason, because it
// holds a path or words of a library. It also shows that one unreadable source does not stop the
// others from being tried.
TEST_F(ContentTest, SourcesThatCannotBeReadNameThemselves)
{
    Write("m.toml", std::string(kHead) + "[[texture]]\nname = \"grass\"\nsource = \"nothere.png\"\n"
                                         "[[texture]]\nname = \"mud\"\nsource = \"m.toml\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    ASSERT_EQ(result.errors.size(), 2u);
    // Compared as a prefix, so the cause that may follow is free to differ between an absent file
    // and one with the wrong content.
    EXPECT_EQ(result.errors[0].reason.rfind("texture 'grass': 'nothere.png': not a readable PNG file", 0), 0u)
        << result.errors[0].reason;
    EXPECT_EQ(result.errors[1].line, 6);
    EXPECT_EQ(result.errors[1].reason.rfind("texture 'mud': 'm.toml': not a readable PNG file", 0), 0u)
        << result.errors[1].reason;

    Write("m.toml", std::string(kHead) + "depends = [\"nothere\"]\n");
    // Cleared before it is used again, so that errors[0] below belongs to this compile and not to
    // the two textures.
    result = TCompileResult();
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    // A dependency is looked for beside the manifest, under its name with .toml added, and the
    // message gives that full path.
    EXPECT_EQ(result.errors[0].reason,
              "repository: no manifest '" + folder->path + "/nothere.toml' for dependency 'nothere'");
}

// Unlike the fonts in the table of broken manifests, this one must really be readable, since its
// glyphs are measured before the page is found too small. The test therefore needs the font file
// installed at the path of kTestFont.
TEST_F(ContentTest, FontPagesTooSmallForTheirGlyphsAreRefused)
{
    // No 'characters' are given, so the default set applies. A 64x64 page has 4096 pixels, about
    // 43 for each of 95 glyphs, far too few at size 16.
    Write("m.toml", std::string(kHead) + "[[texture_font]]\nname = \"F\"\nsource = \"" + kTestFont +
                        "\"\nsize = 16\npage = [64, 64]\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].line, 3);
    const std::string& reason = result.errors[0].reason;
    // 95 is the number of characters from 32 to 126. The glyph measurements between this beginning
    // and the part searched for next are not compared, as they come from the font and its
    // rendering.
    EXPECT_EQ(reason.rfind("texture_font 'F': '" + std::string(kTestFont) + "': 95 glyphs of ", 0), 0u) << reason;
    EXPECT_NE(reason.find("pixels do not fit a 64x64 page"), std::string::npos) << reason;
}

// The manifest has nothing but its head, so the one expected error comes from the output path.
TEST_F(ContentTest, OutputPathsTheEngineWouldCutShortAreRefused)
{
    Write("m.toml", kHead);
    // The file name alone has 240 + 5 = 245 characters, so the path is above the limit of 238
    // however short the test folder's path is.
    const std::string output = folder->path + "/" + std::string(240, 'x') + ".data";
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), output, &result), 1);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].reason, "the output path '" + output + "' is longer than 238 characters");
}

// Three mistakes in three tables must give three errors in the order of their lines, so the
// compiler has to go on after a faulty table.
TEST_F(ContentTest, EveryErrorOfAManifestIsReported)
{
    // The second node lacks a name and also has an unknown parent. Only the missing name is
    // expected: a table already refused must not add an error about its parent.
    Write("m.toml", std::string(kHead) + "[[node]]\nname = \"A\"\nsize = 1\n[[node]]\nparent = \"Z\"\n"
                                         "[[camera]]\nnode = \"Q\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    // Joined into one list of strings, so a single comparison covers the number, order, line and
    // wording of the errors, and a failure prints both lists.
    std::vector<std::string> texts;
    for (const TContentError& error : result.errors)
        texts.push_back(std::to_string(error.line) + ": " + error.reason);
    EXPECT_EQ(texts, (std::vector<std::string>{"5: node: unknown field 'size'", "6: node without 'name'",
                                               "8: camera: unknown node 'Q'"}));
}

// Seven objects fit on a node; the eighth is refused at its own line, not at the line of the node.
TEST_F(ContentTest, EightObjectsOnOneNodeAreRefused)
{
    std::string text = std::string(kHead) + "[[node]]\nname = \"N\"\n";
    for (int i = 0; i < 8; ++i)
        text += "[[camera]]\nnode = \"N\"\n";
    Write("m.toml", text);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    // The seven cameras before it share the node without an error; several cameras on one node are
    // no mistake in themselves.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].line, 19);
    EXPECT_EQ(result.errors[0].reason, "camera: node 'N' already holds 7 objects");
}
