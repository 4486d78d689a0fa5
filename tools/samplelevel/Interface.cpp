// The game's own screens for the sample level: the loading screen's scene, the in-game display (the gargoyles,
// the item icons, the life and poison bars, the lock-picking padlocks, the crossbow's sight) and the inventory
// screen (its picture with the item places, the markers, the seal pieces, every item's screen and zoom object
// and the items file). Each object is a scene file and the ".obj" text naming it.
//
// The display and the inventory hang in the interface scene, seen by the camera of the first gargoyle's scene
// ("InterfaceCamera", 1000 units before the origin looking down -z, x to the right and y up, as the menus'
// camera, with a narrow field of view of 32 degrees): its objects lie about the plane z = 0, within about 280 by
// 210 units of the origin (the screen's edges there). The texts the game hangs in the scene by screen position
// (the contextual help, 80 units before the camera) take their size from that field of view. The game places every
// object by its own position (the top node's place in the file is not kept), so each object's top node stands
// at the origin and its shapes stand where the object shows on the screen.
#include "LevelParts.h"
#include "SceneKit.h"

#include <cstdio>
#include <string>
#include <vector>

namespace sample_level
{
namespace
{
ZPX_VECTOR V(float x, float y, float z)
{
    return ZPX_VECTOR(x, y, z);
}

/// An 8 x 8 picture of one colour with a light border (so flat shapes keep their outline).
PICTURE Plain(uint8_t r, uint8_t g, uint8_t b)
{
    PICTURE picture;
    picture.Width = picture.Height = 8;
    picture.Rgba.resize(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool edge = x == 0 || y == 0 || x == 7 || y == 7;
            uint8_t* p = &picture.Rgba[size_t(y * 8 + x) * 4];
            p[0] = uint8_t(edge ? 255 - (255 - b) / 2 : b); // blue, green, red, alpha
            p[1] = uint8_t(edge ? 255 - (255 - g) / 2 : g);
            p[2] = uint8_t(edge ? 255 - (255 - r) / 2 : r);
            p[3] = 255;
        }
    return picture;
}

/// The data path of a file below the data root: slashes become backslashes.
std::string Data_Path(const std::string& relative)
{
    std::string path = relative;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

/// The ".obj" text of an object whose scene is relative (below the data root).
void Write_Object_Text(const std::string& root, const std::string& relative_obj, const std::string& name,
                       const std::string& relative_scene)
{
    Write_File(root + "/" + relative_obj, "[NAME] " + name + "\r\n[GEOM] " + Data_Path(relative_scene) + "\r\n");
}

struct CHILD
{
    std::string Name;
    ZPX_VECTOR At;
};

/// A surface of the in-game display drawn in the light of its object's ambient light: the game lights the
/// display with the colour of the world where the hero stands (grey while the inventory is open). The two
/// gargoyles are of stone lit so, and darken in the shadows with the hero, which shows the player how well he
/// is hidden; the bars and the icons keep their own bright colours (their surfaces are not lit). The lit flag
/// and a white ambient reflectance.
SURFACE Display_Lit(SURFACE surface)
{
    Check(surface.Material->Set_Flags(surface.Material->Get_Flags() | ZPX_MATERIAL_LIT), "marking a material lit");
    surface.Material->Get_Parameters()->Ambient = ZPX_COLOR(1, 1, 1, 1);
    return surface;
}

/// An interface object: folder/name.qs3 whose top node "<name>_Top" holds a box of the colour from lo to hi
/// and the named children (plain nodes) at their places; and folder/name.obj naming it. A lit object is a
/// piece of the in-game display (Display_Lit).
void Box_Object(const std::string& root, const std::string& folder, const std::string& name, const PICTURE& colour,
                const ZPX_VECTOR& lo, const ZPX_VECTOR& hi, const std::vector<CHILD>& children = {}, bool lit = false)
{
    SCENE_FILE file(name.c_str());
    SURFACE surface = file.Surface(("ui_" + name).c_str(), colour, 1000.0f);
    if (lit)
        surface = Display_Lit(surface);
    ZPX_NODE* top = file.Node(zpx_id::NODE, (name + "_Top").c_str(), nullptr);
    MESH_BUILDER shape(surface);
    shape.Box(lo, hi);
    file.Mesh(shape, (name + "_Mesh").c_str(), top);
    for (const CHILD& child : children)
        file.Node(zpx_id::NODE, child.Name.c_str(), top, child.At);
    file.Save(root + "/" + folder + "/" + name + ".qs3");
    Write_Object_Text(root, folder + "/" + name + ".obj", name, folder + "/" + name + ".qs3");
}

/// A padlock of lock picking, Datas/Objects/Cadenas_Interface/<name>.qs3 and .obj: its body on "Top" and its
/// shackle on the hinge "Arm" at the top of the body's right side, which the padlock automate turns open and
/// shut ("STA_WAIT", "OUVRIR_CADENAS", "WAIT_OUVERT", "FERMER_CADENAS"). The picking flies each padlock to its
/// place on the screen turned half a turn about z (its yaw), so the model is built upside down about its middle:
/// turned, the shackle stands over the body.
void Make_Padlock(const std::string& root, const std::string& name)
{
    const std::string folder = "Datas/Objects/Cadenas_Interface";
    SCENE_FILE file(name.c_str());
    ZPX_NODE* top = file.Node(zpx_id::NODE, "Top", nullptr);
    MESH_BUILDER body(file.Surface(("ui_" + name).c_str(), Plain(170, 140, 50), 1000.0f));
    body.Box(V(-8, -6.5f, -3), V(8, 6.5f, 3));
    file.Mesh(body, (name + "_Body").c_str(), top);
    // The shackle, an arch over the body once turned, in the hinge's own frame: its right leg stands on the
    // hinge (upside down here, as the body).
    ZPX_NODE* arm = file.Node(zpx_id::NODE, "Arm", top, V(-5.0f, -6.5f, 0));
    MESH_BUILDER shackle(file.Surface(("ui_" + name + "_shackle").c_str(), Plain(190, 195, 205), 1000.0f));
    shackle.Box(V(-1, -8, -1), V(1, 0, 1));    // the right leg
    shackle.Box(V(9, -8, -1), V(11, 0, 1));    // the left leg
    shackle.Box(V(-1, -10, -1), V(11, -8, 1)); // the bow
    file.Mesh(shackle, (name + "_Shackle").c_str(), arm);
    file.Save(root + "/" + folder + "/" + name + ".qs3");
    Write_File(root + "/" + folder + "/" + name + ".obj",
               "[NAME] " + name + "\r\n[GEOM] " + Data_Path(folder + "/" + name + ".qs3") +
                   "\r\n[AUTOMATE] Datas\\Anims\\SampleLevel\\padlock.aut\r\n");
}

// --- the loading screen ------------------------------------------------------------------------------------

/// Datas/Loadings/Loader_Epee.qs3: "Camera01" and a sword of ten segments "EN_01" to "EN_10" along the bottom
/// of the screen, shown one by one as the level loads.
void Make_Loader(const std::string& root)
{
    SCENE_FILE file("Loader");
    file.Camera("Camera01", nullptr, V(0, 0, 100), V(0, 0, 0));
    SURFACE steel = file.Surface("loader_steel", Plain(200, 205, 215), 1000.0f);
    SURFACE gold = file.Surface("loader_gold", Plain(210, 170, 60), 1000.0f);
    for (int i = 0; i < 10; ++i)
    {
        char name[16]; // room for any int: GCC's range check loses the loop's bounds under the sanitizers
        std::snprintf(name, sizeof name, "EN_%.2d", i + 1);
        // The hilt first, then the blade narrowing to its point.
        const float x0 = -45.0f + 9.0f * float(i), x1 = x0 + 8.5f;
        const float half = i == 0 ? 4.0f : i == 9 ? 0.8f : 1.6f - 0.06f * float(i);
        MESH_BUILDER piece(i == 0 ? gold : steel);
        piece.Box(V(x0, -30.0f - half, -1), V(x1, -30.0f + half, 1));
        file.Mesh(piece, name, nullptr);
    }
    file.Save(root + "/Datas/Loadings/Loader_Epee.qs3");
}

// --- the in-game display -----------------------------------------------------------------------------------

/// The names of the item icon meshes, codes 37 to 49 (weapons 37-40, steal tools 41-49).
constexpr const char* kIconMeshes[13] = {"Dague",      "Epee",   "Arbalete", "Hache",     "Sifflet",
                                         "Knife",      "Skel_k", "Matraque", "Chausse_T", "Pierre",
                                         "Lanterne_P", "MASK",   "SILOUETTE"};

/// The colour of an item's icon, by code.
PICTURE Item_Colour(int code)
{
    const uint8_t r = uint8_t(90 + (code * 53) % 160), g = uint8_t(90 + (code * 97) % 160),
                  b = uint8_t(90 + (code * 31) % 160);
    return Plain(r, g, b);
}

void Make_Display(const std::string& root)
{
    const std::string ingame = "Datas/Interfaces/InGame";
    // The first gargoyle brings the interface scene's camera.
    {
        SCENE_FILE file("Gargouille");
        // Its axes those of the scene (a look-at along the up axis z would have no sideways axis): it looks
        // down -z with x to the right and y up.
        ZPX_NODE* camera = file.Node(zpx_id::CAME, "InterfaceCamera", nullptr, V(0, 0, 1000));
        const float fov = 32.0f * 3.14159265f / 180.0f;
        Check(camera->Set_Field_Value(zpx_field::Camera_Fov, &fov), "giving the interface camera its view");
        SURFACE stone = Display_Lit(file.Surface("ui_gargouille", Stone_Floor(), 40.0f));
        // At the bottom left of the screen, 150 units before the camera (so a sixth of 1000 units of the plane
        // z = 0): the display slides it 100 units nearer the camera when it leaves, which takes it off the
        // screen.
        ZPX_NODE* top = file.Node(zpx_id::NODE, "Gargouille_Top", nullptr);
        MESH_BUILDER body(stone);
        body.Box(V(-35.25f, -29.25f, 849), V(-30, -25.5f, 851));
        body.Box(V(-34, -25.5f, 849.5f), V(-31.25f, -23.25f, 850.5f)); // the head
        file.Mesh(body, "Gargouille_Mesh", top);
        // The life bar's frame, shown and hidden with the gargoyle, just before the bar (which lies about
        // z = 0 across the top of the screen): a rim around the bar where it rests full, and on its left a
        // plate as long as the bar, off to the screen's edge. Life ebbing, the bar slides left under the plate
        // by the life lost, so that only what is left of it shows within the rim; with no life it is all
        // under the plate.
        MESH_BUILDER frame(Display_Lit(file.Surface("ui_life_frame", Plain(60, 52, 46), 1000.0f)));
        frame.Box(V(-330, 186, 2), V(-100, 204, 3)); // the plate
        frame.Box(V(-100, 201, 2), V(104, 204, 3));  // the rim's top
        frame.Box(V(-100, 186, 2), V(104, 189, 3));  // its bottom
        frame.Box(V(100, 189, 2), V(104, 201, 3));   // its right end
        file.Mesh(frame, "Gargouille_LifeFrame", top);
        file.Save(root + "/" + ingame + "/Gargouille/Gargouille.qs3");
        Write_Object_Text(root, ingame + "/Gargouille/Gargouille.obj", "Gargouille",
                          ingame + "/Gargouille/Gargouille.qs3");
    }
    Box_Object(root, ingame + "/Gargouille", "Gargouille2", Plain(120, 110, 100), V(30, -29.25f, 849),
               V(35.25f, -24.75f, 851), {}, true);

    // The icons: one mesh per item, side by side at the bottom of the screen (they slide in from below),
    // shown when the item is chosen.
    {
        SCENE_FILE file("items");
        ZPX_NODE* top = file.Node(zpx_id::NODE, "items_Top", nullptr);
        for (int code = 37; code <= 49; ++code)
        {
            SURFACE surface = file.Surface(("ui_icon_" + std::to_string(code)).c_str(), Item_Colour(code), 1000.0f);
            MESH_BUILDER icon(surface);
            const float x = code <= 40 ? -40.0f : 40.0f; // weapon on the left, steal tool on the right
            icon.Box(V(x - 14, -194, -2), V(x + 14, -166, 2));
            file.Mesh(icon, kIconMeshes[code - 37], top);
        }
        file.Save(root + "/" + ingame + "/items/items.qs3");
        Write_Object_Text(root, ingame + "/items/items.obj", "items", ingame + "/items/items.qs3");
    }

    // The bars, across the top of the screen (they slide in from above): a thin box whose end nodes give its
    // length and direction. Life ebbing, the bar slides left along its length, its right end emptying first.
    Box_Object(root, ingame + "/barres", "life", Plain(190, 30, 30), V(-100, 189, -1), V(100, 201, 1),
               {{"Dum_Life", V(-100, 195, 0)}, {"Dum_Life02", V(100, 195, 0)}});
    Box_Object(root, ingame + "/barres", "poison", Plain(60, 170, 60), V(-100, 174, -1), V(100, 182, 1),
               {{"Dum_Mask", V(-100, 178, 0)}, {"Dum_Mask02", V(100, 178, 0)}});

    // The four padlocks of lock picking, each placed on the screen by the picking.
    for (const char* padlock : {"Cadenas_Interface", "Cadenas_Interface2", "Cadenas_Interface3", "Cadenas_Interface4"})
        Make_Padlock(root, padlock);

    // The crossbow seen in the aiming view, with the camera of the shoot scene it is drawn in (the game draws
    // that scene through its first camera while the hero aims). The camera stands behind and above the
    // crossbow, looking along +y and a little down, so that the crossbow lies below the middle of the view
    // pointing where the bolt flies. Its body is the node "Arm" under "Top", turned and moved by the crossbow's
    // automate (raised into the aim, kicked back by the shot, lowered to reload) about its middle at the
    // origin; "#P_Bip_Carreau", on the body, is its bolt.
    {
        SCENE_FILE file("arbalete");
        ZPX_NODE* camera = file.Camera("ShootCamera", nullptr, V(0, -70, 20), V(0, 60, 0));
        const float near_clip = 20.0f;
        Check(camera->Set_Field_Value(zpx_field::Camera_Near, &near_clip), "setting the crossbow camera's near clip");
        ZPX_NODE* top = file.Node(zpx_id::NODE, "Top", nullptr);
        ZPX_NODE* arm = file.Node(zpx_id::NODE, "Arm", top);
        MESH_BUILDER stock(file.Surface("ui_arbalete", Wood_Planks(), 1000.0f));
        stock.Box(V(-2.5f, -30, -4), V(2.5f, 25, 1));  // the tiller
        stock.Box(V(-3.5f, -40, -9), V(3.5f, -28, 1)); // the butt, against the shoulder
        file.Mesh(stock, "arbalete_Mesh", arm);
        // The steel bow across the front, its stirrup, and the string spanned back to the nut.
        MESH_BUILDER steel(file.Surface("ui_arbalete_steel", Plain(80, 92, 120), 1000.0f));
        steel.Box(V(-28, 22, -1), V(28, 25, 2));
        steel.Box(V(-5, 25, -3), V(5, 32, -1));
        file.Mesh(steel, "arbalete_Bow", arm);
        MESH_BUILDER cord(file.Surface("ui_arbalete_string", Plain(225, 215, 185), 1000.0f));
        cord.Box(V(-26, 10, 1), V(26, 11, 1.6f));
        file.Mesh(cord, "arbalete_String", arm);
        ZPX_NODE* bolt = file.Node(zpx_id::NODE, "#P_Bip_Carreau", arm, V(0, 10, 1.5f));
        MESH_BUILDER shaft(file.Surface("ui_carreau", Plain(150, 150, 160), 1000.0f));
        shaft.Box(V(-0.6f, 0, 0), V(0.6f, 22, 1.2f));
        shaft.Box(V(-1.2f, 22, -0.3f), V(1.2f, 26, 1.5f));
        file.Mesh(shaft, "Carreau_Mesh", bolt);
        file.Save(root + "/" + ingame + "/Arbalete/arbalete.qs3");
        Write_File(root + "/" + ingame + "/Arbalete/arbalete.obj",
                   "[NAME] arbalete\r\n[GEOM] " + Data_Path(ingame + "/Arbalete/arbalete.qs3") +
                       "\r\n[AUTOMATE] Datas\\Anims\\SampleLevel\\crossbow.aut\r\n");
    }
}

// --- the inventory -----------------------------------------------------------------------------------------

/// Where the inventory picture puts the place of an item code: object tools on a 7 x 6 grid in the middle,
/// weapons (37-40) in a column on the left, steal tools (41-49) in two columns on the right, all in the plane
/// z = 0, well before the picture itself: the counters stand 20 units behind their places and the chosen
/// items' markers 100 units behind theirs (seen around the item), the hover marker 140 units before it.
ZPX_VECTOR Place_Of(int code)
{
    if (code <= 36)
        return V(-90.0f + 30.0f * float(code % 7), 90.0f - 30.0f * float(code / 7), 0);
    if (code <= 40)
        return V(-170.0f, 60.0f - 40.0f * float(code - 37), 0);
    return V(140.0f + 40.0f * float((code - 41) % 2), 80.0f - 40.0f * float((code - 41) / 2), 0);
}

/// The object tools the sample's items file lists: a purse, herbs, a key and the disguise (the nun's habit).
constexpr int kObjectTools[] = {2, 3, 9, 34};

void Make_Inventory(const std::string& root)
{
    const std::string ingame = "Datas/Interfaces/InGame";
    std::vector<CHILD> places;
    for (int code = 0; code < 50; ++code)
    {
        char name[16]; // room for any int, as above
        std::snprintf(name, sizeof name, "d%02d", code);
        places.push_back({name, Place_Of(code)});
    }
    places.push_back({"dzoom", V(0, -50, 600)}); // near the camera: a zoomed item shows larger
    // The picture 200 units behind the places, filling the screen there.
    Box_Object(root, ingame + "/fond_inventaire", "fond_inventaire", Wood_Planks(), V(-360, -270, -205),
               V(360, 270, -200), places);

    Box_Object(root, ingame + "/items/selected", "selected2", Plain(240, 220, 90), V(-22, -22, -1), V(22, 22, 0));
    Box_Object(root, ingame + "/items/selected", "selected3", Plain(90, 200, 240), V(-22, -22, -1), V(22, 22, 0));
    // The hover marker, a white frame: the item shows through it.
    {
        SCENE_FILE file("survol");
        ZPX_NODE* top = file.Node(zpx_id::NODE, "survol_Top", nullptr);
        MESH_BUILDER frame(file.Surface("ui_survol", Plain(250, 250, 250), 1000.0f));
        frame.Box(V(-15, 12, -2), V(15, 15, -1));
        frame.Box(V(-15, -15, -2), V(15, -12, -1));
        frame.Box(V(-15, -12, -2), V(-12, 12, -1));
        frame.Box(V(12, -12, -2), V(15, 12, -1));
        file.Mesh(frame, "survol_Mesh", top);
        file.Save(root + "/" + ingame + "/items/survol/survol.qs3");
        Write_Object_Text(root, ingame + "/items/survol/survol.obj", "survol", ingame + "/items/survol/survol.qs3");
    }
    // The seal's pieces: the game loads them and shows them at object-tool place 7 for good, in play as in the
    // inventory. The sample level has no seal: its pieces are empty objects, which show nothing over the game.
    for (const char* piece : {"a", "b", "c"})
    {
        const std::string name = std::string("07_sceau-templier_") + piece;
        for (const std::string& object : {name, name + "_zoom"})
        {
            SCENE_FILE file(object.c_str());
            file.Node(zpx_id::NODE, (object + "_Top").c_str(), nullptr);
            const std::string folder = ingame + "/items/" + name;
            file.Save(root + "/" + folder + "/" + object + ".qs3");
            Write_Object_Text(root, folder + "/" + object + ".obj", object, folder + "/" + object + ".qs3");
        }
    }

    // Every item: a small object for its place and a slightly larger one for the zoom (it stands over the small
    // one at the place and shows larger once flown to the zoom point); the items file lists them.
    const std::string list = ingame + "/items/list";
    std::string items;
    auto entry = [&](int code)
    {
        const std::string small = "item" + std::to_string(code), zoom = small + "_zoom";
        Box_Object(root, list, small, Item_Colour(code), V(-11, -11, 0), V(11, 11, 6));
        Box_Object(root, list, zoom, Item_Colour(code), V(-13, -13, -1), V(13, 13, 8));
        items += "[IDENTIFIER] " + std::to_string(code) + "\r\n[OBJECT_ZOOM] " + Data_Path(list + "/" + zoom + ".obj") +
                 "\r\n[OBJECT] " + Data_Path(list + "/" + small + ".obj") + "\r\n";
    };
    items += "[STEAL_TOOLS] 9\r\n";
    for (int code = 41; code <= 49; ++code)
        entry(code);
    items += "[WEAPON] 4\r\n";
    for (int code = 37; code <= 40; ++code)
        entry(code);
    items += "[OBJECT_TOOLS] " + std::to_string(sizeof kObjectTools / sizeof kObjectTools[0]) + "\r\n";
    for (int code : kObjectTools)
        entry(code);
    Write_File(root + "/" + ingame + "/fond_inventaire/LoadInventaire.ini", items);

    // The stacks the hero draws stones and caltrops from, and the caltrops' mark on the ground.
    Box_Object(root, "Datas/Objects/Steal_Tools", "stoneStack", Stone_Floor(), V(-6, -6, 0), V(6, 6, 6));
    Box_Object(root, "Datas/Objects/Steal_Tools", "TrapStack", Iron_Plate(), V(-6, -6, 0), V(6, 6, 3));
    Box_Object(root, "Datas/Objects/Throwing_Objects/chausse_trappe_fx", "chausse_trappe_fx", Iron_Plate(),
               V(-10, -10, 0), V(10, 10, 1));
}
} // namespace

void Make_Interface(const std::string& root)
{
    Make_Loader(root);
    Make_Display(root);
    Make_Inventory(root);
}
} // namespace sample_level
