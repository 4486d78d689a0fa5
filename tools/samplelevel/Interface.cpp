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

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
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

/// A dropped caltrop, folder/name.qs3 and .obj: an iron jack of three crossed spikes lying on the ground, two flat
/// and one standing up, as the pile's are (it was a flat square plate, a dark block where the pile shows spikes).
void Caltrop_Object(const std::string& root, const std::string& folder, const std::string& name)
{
    SCENE_FILE file(name.c_str());
    SURFACE surface = file.Surface(("ui_" + name).c_str(), Iron_Plate(), 1000.0f);
    ZPX_NODE* top = file.Node(zpx_id::NODE, (name + "_Top").c_str(), nullptr);
    MESH_BUILDER jack(surface);
    const float spike = 13.0f, half = 2.5f;
    jack.Box(V(-spike, -half, 0), V(spike, half, 2 * half));
    jack.Box(V(-half, -spike, 0), V(half, spike, 2 * half));
    jack.Box(V(-half, -half, 0), V(half, half, 2 * spike - 4));
    file.Mesh(jack, (name + "_Mesh").c_str(), top);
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
    // The camera looks straight down at the sword from 100 above, x to the right and y up on the screen: its
    // axes are the scene's, only moved. (Aimed at the sword's plane with SCENE_FILE::Camera, whose look-at
    // keeps z up, it had no right nor up axis looking straight down, and the screen showed nothing at all.)
    // Its view is narrow (30 degrees across), so that the level's title, which the loading screen writes at size
    // 20 at 80 before it, reads as the menus' lines do rather than as small print; the sword at 100 spans
    // 0.84 of the screen's half width either side.
    ZPX_NODE* camera = file.Node(zpx_id::CAME, "Camera01", nullptr, V(0, 0, 100));
    const float fov = 30.0f * 3.14159265f / 180.0f;
    Check(camera->Set_Field_Value(zpx_field::Camera_Fov, &fov), "giving the loading screen's camera its view");
    SURFACE steel = file.Surface("loader_steel", Plain(200, 205, 215), 1000.0f);
    SURFACE gold = file.Surface("loader_gold", Plain(210, 170, 60), 1000.0f);
    for (int i = 0; i < 10; ++i)
    {
        char name[16]; // room for any int: GCC's range check loses the loop's bounds under the sanitizers
        std::snprintf(name, sizeof name, "EN_%.2d", i + 1);
        // The hilt first, then the blade narrowing to its point.
        const float x0 = -22.5f + 4.5f * float(i), x1 = x0 + 4.25f;
        const float half = i == 0 ? 2.0f : i == 9 ? 0.4f : 0.8f - 0.03f * float(i);
        MESH_BUILDER piece(i == 0 ? gold : steel);
        piece.Box(V(x0, -15.0f - half, -1), V(x1, -15.0f + half, 1));
        file.Mesh(piece, name, nullptr);
    }
    file.Save(root + "/Datas/Loadings/Loader_Epee.qs3");
}

// --- the items' models -------------------------------------------------------------------------------------

/// The scale of the items' models at their places; their zoom objects, which stand over them there and fly to the
/// zoom point, are a tenth larger.
constexpr float kItemScale = 1.25f;

/// The inventory's dialogue file is the dialogue index's second level (Datas\Dialogs\dialogs.ini): the
/// descriptions of the items, one dialogue each, its phrases the item's name and what it does.
constexpr int kItemDescriptionLevel = 2;

/// An item's models are built of slabs: boxes standing in the screen's plane, each of one colour, turned about
/// the view's axis (degrees) around their middle, from z0 to z1 toward the camera.
struct ITEM_COLOUR
{
    uint8_t R, G, B;
};

struct ITEM_PART
{
    ITEM_COLOUR Colour;
    float X, Y;   // the middle
    float Hx, Hy; // half the length and height before the turn
    float Angle;
    float Z0 = 0.0f, Z1 = 2.0f;
};

/// An item: its code, the turn of the whole model (degrees) and its parts. The models stand within about 15
/// units of their middle (scaled by kItemScale at their places, 42 to 48 apart); each is told apart by its
/// outline and its colours.
struct ITEM_MODEL
{
    int Code;
    float Angle;
    std::vector<ITEM_PART> Parts;
};

// The items' colours.
constexpr ITEM_COLOUR kItemSteel{205, 210, 222};
constexpr ITEM_COLOUR kItemBrightSteel{236, 238, 244};
constexpr ITEM_COLOUR kItemDarkSteel{92, 98, 116};
constexpr ITEM_COLOUR kItemBrass{226, 178, 48};
constexpr ITEM_COLOUR kItemGold{250, 212, 60};
constexpr ITEM_COLOUR kItemWood{196, 128, 62};
constexpr ITEM_COLOUR kItemDarkWood{96, 56, 28};
constexpr ITEM_COLOUR kItemLeather{186, 104, 50};
constexpr ITEM_COLOUR kItemRed{200, 36, 32};
constexpr ITEM_COLOUR kItemGreen{96, 196, 64};
constexpr ITEM_COLOUR kItemDarkGreen{30, 110, 40};
constexpr ITEM_COLOUR kItemBlack{26, 26, 32};
constexpr ITEM_COLOUR kItemWhite{242, 240, 232};
constexpr ITEM_COLOUR kItemIron{64, 66, 76};
constexpr ITEM_COLOUR kItemGlass{255, 226, 110};
constexpr ITEM_COLOUR kItemFlame{255, 128, 24};
constexpr ITEM_COLOUR kItemSlate{74, 84, 150};
constexpr ITEM_COLOUR kItemDraught{196, 30, 70};
constexpr ITEM_COLOUR kItemGreatDraught{50, 100, 226};
constexpr ITEM_COLOUR kItemGlassNeck{196, 228, 232};

/// The items the inventory lists, in the order of their descriptions in the inventory's dialogue file
/// (Datas\Dialogs\<language>\inventory.dlg, the dialogue index's second file): the object tools the sample gives
/// or may give (the two healing draughts, the purse of money, herbs, a key, the nun's habit: the inventory shows the
/// first four, whose counters it shows, whether the hero holds them or not), the weapons and the steal tools, and
/// last a door key (code 4, which a door's lock can ask for).
const std::vector<ITEM_MODEL>& Item_Models()
{
    static const std::vector<ITEM_MODEL> models = {
        // The healing draught: a small round flask of red draught, its glass neck and cork.
        {0,
         0,
         {{kItemDraught, 0, -3, 5.5f, 5.5f, 0},
          {kItemDraught, 0, -3, 5.5f, 5.5f, 45},
          {kItemGlassNeck, 0, 5, 1.8f, 3, 0},
          {kItemWood, 0, 9, 2.3f, 1.6f, 0},
          {kItemWhite, -2.5f, -1, 1, 1.8f, 30, 0, 3}}},
        // The great healing draught: a tall flask of blue draught with a white label.
        {1,
         0,
         {{kItemGreatDraught, 0, -4, 7, 7.5f, 0},
          {kItemGreatDraught, 0, 4.5f, 4.5f, 2, 0},
          {kItemGlassNeck, 0, 8.5f, 2, 2.5f, 0},
          {kItemWood, 0, 12, 2.6f, 1.5f, 0},
          {kItemWhite, 0, -4, 5, 2.5f, 0, 0, 3}}},
        // The purse: a leather bag tied with a red cord under its frilled neck, a gold coin beside it.
        {2,
         0,
         {{kItemLeather, 0, -3, 7.5f, 6.5f, 0},
          {kItemLeather, 0, -10, 5, 1.5f, 0},
          {kItemLeather, 0, 5, 3.2f, 2, 0},
          {kItemLeather, 0, 8, 5, 1.6f, 0},
          {kItemRed, 0, 4.5f, 4.8f, 0.9f, 0, 0, 3},
          {kItemGold, 8, -9, 2.6f, 2.6f, 45, 0, 4}}},
        // The herbs: three green sprigs with their leaves, bound with a red band.
        {3,
         0,
         {{kItemDarkGreen, -3, 0, 0.7f, 10, 15},
          {kItemDarkGreen, 0, 0.5f, 0.7f, 10.5f, 0},
          {kItemDarkGreen, 3, 0, 0.7f, 10, -15},
          {kItemGreen, -5.5f, 5, 3, 1.4f, 40, 0, 3},
          {kItemGreen, -2, 8.5f, 2.6f, 1.3f, -30, 0, 3},
          {kItemGreen, 2.5f, 9, 2.8f, 1.3f, 35, 0, 3},
          {kItemGreen, 5.5f, 4, 3, 1.4f, -40, 0, 3},
          {kItemGreen, -1.5f, 2.5f, 2.4f, 1.2f, -35, 0, 3},
          {kItemGreen, 2, -1, 2.4f, 1.2f, 30, 0, 3},
          {kItemRed, 0, -6, 3.6f, 1.2f, 0, 0, 4}}},
        // The key: an iron ring, its shaft and its bit.
        {9,
         30,
         {{kItemIron, -8, 3.5f, 3.8f, 1, 0},
          {kItemIron, -8, -3.5f, 3.8f, 1, 0},
          {kItemIron, -11, 0, 1, 3.5f, 0},
          {kItemIron, -5, 0, 1, 3.5f, 0},
          {kItemIron, 3, 0, 7, 1.2f, 0},
          {kItemIron, 8.5f, -3, 1.2f, 2.2f, 0},
          {kItemIron, 5.5f, -2.4f, 0.9f, 1.5f, 0}}},
        // The nun's habit: a black robe with its sleeves and hood, the white wimple and cord.
        {34,
         0,
         {{kItemBlack, 0, -5, 8, 6.5f, 0},
          {kItemBlack, 0, 2.5f, 6, 3, 0},
          {kItemBlack, 0, 8, 4, 3.2f, 0},
          {kItemBlack, -8, 0, 2.2f, 4.5f, 15},
          {kItemBlack, 8, 0, 2.2f, 4.5f, -15},
          {kItemWhite, 0, 5.4f, 4.6f, 1.1f, 0, 0, 3},
          {kItemWhite, 0, 8.3f, 2.2f, 1.8f, 0, 0, 3},
          {kItemWhite, 0, -1, 6.6f, 0.6f, 0, 0, 3}}},
        // The dagger: a short blade, a brass guard and pommel, a leather grip.
        {37,
         -45,
         {{kItemSteel, 0, 3.5f, 1.7f, 7.5f, 0},
          {kItemSteel, 0, 11.5f, 0.9f, 1, 0},
          {kItemBrass, 0, -4, 5, 1.2f, 0, 0, 3},
          {kItemLeather, 0, -7.5f, 1.4f, 2.6f, 0},
          {kItemBrass, 0, -10.8f, 2, 1.3f, 0}}},
        // The sword: a long blade with its dark fuller, a wide brass guard, a dark grip.
        {38,
         -45,
         {{kItemSteel, 0, 3.7f, 1.9f, 11, 0},
          {kItemSteel, 0, 15.5f, 1, 1.2f, 0},
          {kItemDarkSteel, 0, 3, 0.5f, 9, 0, 0, 3},
          {kItemBrass, 0, -8, 6.5f, 1.3f, 0, 0, 3},
          {kItemDarkWood, 0, -11.6f, 1.5f, 2.5f, 0},
          {kItemBrass, 0, -15, 2.2f, 1.3f, 0}}},
        // The crossbow: a wooden tiller and butt, the steel bow bent back, its white string, the bolt.
        {39,
         0,
         {{kItemWood, 0, -2, 1.9f, 10, 0},
          {kItemDarkWood, 0, -11, 2.8f, 2.6f, 0},
          {kItemDarkSteel, -6, 7, 6.2f, 1.2f, -12, 0, 3},
          {kItemDarkSteel, 6, 7, 6.2f, 1.2f, 12, 0, 3},
          {kItemWhite, 0, 4.4f, 11, 0.6f, 0, 0, 4},
          {kItemDarkSteel, 0, 10, 2.3f, 1.5f, 0},
          {kItemBrass, 0, 2, 0.6f, 7, 0, 0, 5}}},
        // The axe: a long wooden haft, a broad steel head with a bright edge.
        {40,
         -25,
         {{kItemWood, 0, -2, 1.4f, 12.5f, 0},
          {kItemSteel, 4, 7, 4.2f, 3.4f, 0},
          {kItemBrightSteel, 8.8f, 7, 1, 5.2f, 0, 0, 3},
          {kItemDarkSteel, -2.4f, 7, 1.1f, 1.6f, 0}}},
        // The whistle: a brass tube with its dark window, a wooden mouthpiece, a red cord.
        {41,
         15,
         {{kItemBrass, 0, 0, 8, 2.5f, 0},
          {kItemDarkWood, 9.4f, 0, 1.8f, 2, 0},
          {kItemBlack, -1, 1.7f, 1.7f, 0.7f, 0, 0, 3},
          {kItemRed, -10, -3.5f, 0.8f, 4, 20}}},
        // The knife: a short broad blade, a red handle with brass rivets.
        {42,
         35,
         {{kItemSteel, 0, 3.5f, 2.3f, 6, 0},
          {kItemSteel, 0.8f, 10, 1.5f, 1, 0},
          {kItemRed, 0, -6, 2, 4, 0},
          {kItemBrass, 0, -4.3f, 0.7f, 0.7f, 0, 0, 3},
          {kItemBrass, 0, -7.7f, 0.7f, 0.7f, 0, 0, 3}}},
        // The lock picks: three thin steel picks with their hooks, fanned out of a brass ring.
        {43,
         0,
         {{kItemBrass, 0, 11, 4.2f, 1, 0},
          {kItemBrass, 0, 5, 4.2f, 1, 0},
          {kItemBrass, -3.4f, 8, 1, 3.5f, 0},
          {kItemBrass, 3.4f, 8, 1, 3.5f, 0},
          {kItemBrightSteel, -3, -3, 0.7f, 8, 15},
          {kItemBrightSteel, 0, -3.5f, 0.7f, 8.5f, 0},
          {kItemBrightSteel, 3, -3, 0.7f, 8, -15},
          {kItemBrightSteel, -6.2f, -10.5f, 1.5f, 0.6f, 15},
          {kItemBrightSteel, 1, -11.6f, 1, 0.6f, 0},
          {kItemBrightSteel, 5.8f, -10.2f, 0.6f, 1.4f, -15}}},
        // The club: a dark grip, a thick wooden head studded with iron.
        {44,
         -35,
         {{kItemDarkWood, 0, -7, 1.5f, 5.5f, 0},
          {kItemWood, 0, 4, 3.8f, 6.5f, 0},
          {kItemWood, 0, 11, 2.7f, 1.1f, 0},
          {kItemIron, -1.8f, 1.5f, 1, 1, 45, 0, 3},
          {kItemIron, 1.8f, 5, 1, 1, 45, 0, 3},
          {kItemIron, -1.2f, 8.5f, 1, 1, 45, 0, 3}}},
        // The caltrops: two iron stars of four spikes around a bright knob.
        {45,
         0,
         {{kItemDarkSteel, -4, -4, 1, 6.5f, 0},
          {kItemDarkSteel, -4, -4, 1, 6.5f, 45},
          {kItemDarkSteel, -4, -4, 1, 6.5f, 90},
          {kItemDarkSteel, -4, -4, 1, 6.5f, 135},
          {kItemBrightSteel, -4, -4, 2, 2, 45, 0, 3},
          {kItemDarkSteel, 6, 6, 0.9f, 5, 20},
          {kItemDarkSteel, 6, 6, 0.9f, 5, 65},
          {kItemDarkSteel, 6, 6, 0.9f, 5, 110},
          {kItemDarkSteel, 6, 6, 0.9f, 5, 155},
          {kItemBrightSteel, 6, 6, 1.6f, 1.6f, 20, 0, 3}}},
        // The stones: three grey pebbles of different sizes and greys.
        {46,
         0,
         {{{150, 146, 138}, -5, -4, 4.4f, 3.3f, 15},
          {{112, 108, 102}, 5.5f, -4.5f, 3.8f, 3.1f, -25},
          {{186, 180, 166}, 0, 4.5f, 4.8f, 3.7f, 40}}},
        // The lantern: an iron cap, base, bars and handle around its glowing glass and flame.
        {47,
         0,
         {{kItemGlass, 0, 0, 4.6f, 7, 0},
          {kItemIron, 0, 8.5f, 5.8f, 1.7f, 0, 0, 3},
          {kItemIron, 0, -8.5f, 6.4f, 1.7f, 0, 0, 3},
          {kItemIron, -5, 0, 0.9f, 7, 0, 0, 3},
          {kItemIron, 5, 0, 0.9f, 7, 0, 0, 3},
          {kItemIron, 0, 12, 3.2f, 0.9f, 0},
          {kItemIron, -2.8f, 10.6f, 0.7f, 1.6f, 0},
          {kItemIron, 2.8f, 10.6f, 0.7f, 1.6f, 0},
          {kItemFlame, 0, -1, 1.6f, 2.8f, 0, 0, 4}}},
        // The mask: a white face with black eyes and mouth, tied with red ribbons.
        {48,
         0,
         {{kItemWhite, 0, 1, 8, 8, 0},
          {kItemWhite, 0, -8, 5.5f, 2, 0},
          {kItemBlack, -3.4f, 3, 2.2f, 1.3f, 0, 0, 3},
          {kItemBlack, 3.4f, 3, 2.2f, 1.3f, 0, 0, 3},
          {kItemBlack, 0, -4.5f, 2.8f, 0.7f, 0, 0, 3},
          {kItemRed, -10.5f, 3, 2.5f, 0.8f, 0},
          {kItemRed, 10.5f, 3, 2.5f, 0.8f, 0}}},
        // The decoy: a slate-blue cut-out of a man standing.
        {49,
         0,
         {{kItemSlate, 0, 9.5f, 2.9f, 2.9f, 0},
          {kItemSlate, 0, 1, 4.6f, 5.5f, 0},
          {kItemSlate, -2.1f, -9.5f, 1.5f, 4.6f, 0},
          {kItemSlate, 2.1f, -9.5f, 1.5f, 4.6f, 0},
          {kItemSlate, -6.2f, 1.5f, 1.3f, 5, 8},
          {kItemSlate, 6.2f, 1.5f, 1.3f, 5, -8}}},
        // The door key (code 4, a key a door's lock asks for): a brass ring, its shaft and a double bit. Last, so
        // that the descriptions of the items before it keep their places in the dialogue file.
        {4,
         30,
         {{kItemBrass, -8, 3.5f, 3.8f, 1, 0},
          {kItemBrass, -8, -3.5f, 3.8f, 1, 0},
          {kItemBrass, -11, 0, 1, 3.5f, 0},
          {kItemBrass, -5, 0, 1, 3.5f, 0},
          {kItemBrass, 3, 0, 7, 1.2f, 0},
          {kItemBrass, 8.5f, -3, 1.2f, 2.2f, 0},
          {kItemBrass, 5.5f, -3, 1.2f, 2.2f, 0}}},
    };
    return models;
}

/// An 8 x 8 picture of one colour, all of it (an item's part shows one colour, whatever of it the part samples).
PICTURE Solid(uint8_t r, uint8_t g, uint8_t b)
{
    PICTURE picture;
    picture.Width = picture.Height = 8;
    for (int i = 0; i < 8 * 8; ++i)
        picture.Rgba.insert(picture.Rgba.end(), {b, g, r, 255}); // blue, green, red, alpha
    return picture;
}

/// The slab of a part into the builder: its corners turned by the part's angle, then by the model's, and scaled;
/// its faces outward (the front toward +z, the camera).
void Add_Item_Slab(MESH_BUILDER& builder, const ITEM_PART& part, float model_angle, float scale, float lift,
                   const ZPX_VECTOR& at_place = ZPX_VECTOR(0, 0, 0))
{
    const float kRadians = 3.14159265f / 180.0f;
    const float pa = part.Angle * kRadians, ma = model_angle * kRadians;
    ZPX_VECTOR corners[4];
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}; // counter-clockwise seen from +z
    for (int k = 0; k < 4; ++k)
    {
        const float u = signs[k][0] * part.Hx, v = signs[k][1] * part.Hy;
        const float x = part.X + u * std::cos(pa) - v * std::sin(pa), y = part.Y + u * std::sin(pa) + v * std::cos(pa);
        corners[k] = V(at_place.x + scale * (x * std::cos(ma) - y * std::sin(ma)),
                       at_place.y + scale * (x * std::sin(ma) + y * std::cos(ma)), 0);
    }
    const float z0 = at_place.z + lift + scale * part.Z0, z1 = at_place.z + lift + scale * part.Z1;
    auto at = [&corners](int k, float z) { return V(corners[k & 3].x, corners[k & 3].y, z); };
    builder.Quad(at(0, z1), at(1, z1), at(2, z1), at(3, z1));
    builder.Quad(at(3, z0), at(2, z0), at(1, z0), at(0, z0));
    for (int k = 0; k < 4; ++k)
        builder.Quad(at(k, z0), at(k + 1, z0), at(k + 1, z1), at(k, z1));
}

// --- the in-game display -----------------------------------------------------------------------------------

/// The names of the item icon meshes, codes 37 to 49 (weapons 37-40, steal tools 41-49).
constexpr const char* kIconMeshes[13] = {"Dague",      "Epee",   "Arbalete", "Hache",     "Sifflet",
                                         "Knife",      "Skel_k", "Matraque", "Chausse_T", "Pierre",
                                         "Lanterne_P", "MASK",   "SILOUETTE"};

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
        // The frame is built where the gargoyle's body stands, 151 units before the camera, as a picture of the
        // same rim at the bar's distance drawn smaller to look the same size on the screen: the display's
        // slide out, 100 units nearer the camera, then takes it off the screen with the body. Built at the
        // bar's distance it would stay in view (100 units nearer, it only grows a little) as a grey line
        // across the top of the screen, from the level's start on, until the display first slides out and
        // hides it.
        MESH_BUILDER frame(Display_Lit(file.Surface("ui_life_frame", Plain(60, 52, 46), 1000.0f)));
        // A point of the rim drawn at the bar's distance (997.5 units), moved along its line of sight to 151
        // units; the rim's thickness is kept as 0.2 units there.
        constexpr float kScale = 151.0f / 997.5f;
        const auto box = [&frame](float x0, float y0, float x1, float y1)
        { frame.Box(V(x0 * kScale, y0 * kScale, 848.9f), V(x1 * kScale, y1 * kScale, 849.1f)); };
        box(-330, 186, -100, 204); // the plate
        box(-100, 201, 104, 204);  // the rim's top
        box(-100, 186, 104, 189);  // its bottom
        box(100, 189, 104, 201);   // its right end
        file.Mesh(frame, "Gargouille_LifeFrame", top);
        file.Save(root + "/" + ingame + "/Gargouille/Gargouille.qs3");
        Write_Object_Text(root, ingame + "/Gargouille/Gargouille.obj", "Gargouille",
                          ingame + "/Gargouille/Gargouille.qs3");
    }
    Box_Object(root, ingame + "/Gargouille", "Gargouille2", Plain(120, 110, 100), V(30, -29.25f, 849),
               V(35.25f, -24.75f, 851), {}, true);

    // The icons: one mesh per item, side by side at the bottom of the screen (they slide in from below),
    // shown when the item is chosen: the outline of the item's model in pale ivory, as if carved in the
    // display's stone.
    {
        SCENE_FILE file("items");
        ZPX_NODE* top = file.Node(zpx_id::NODE, "items_Top", nullptr);
        SURFACE surface = file.Surface("ui_icon", Solid(226, 220, 200), 1000.0f);
        for (const ITEM_MODEL& model : Item_Models())
        {
            if (model.Code < 37)
                continue;
            MESH_BUILDER icon(surface);
            const float x = model.Code <= 40 ? -40.0f : 40.0f; // weapon on the left, steal tool on the right
            for (const ITEM_PART& part : model.Parts)
                Add_Item_Slab(icon, part, model.Angle, 0.9f, 0.0f, V(x, -180, -2));
            file.Mesh(icon, kIconMeshes[model.Code - 37], top);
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

/// Where the inventory picture puts the place of an item code, in the plane z = 0, as the inventory's cursor moves
/// between them: the object tools on a grid of seven columns, places 0 and 1 on its top line (over the columns
/// that lead up to them), then the rows 2-8, 9-15, 16-22, 23-29 and 30-36; the weapons (37-40) in a column on the
/// left, beside the rows 9-15 to 30-36; the steal tools (41-49) in pairs on the right, from the row 9-15 down, the
/// last under the pair before it. The counters stand 20 units behind their places, 12 to the right and 20 up,
/// and the chosen items' markers 100 units behind theirs (seen around the item), the hover marker 140 units
/// before it. The steal tools' rows lie 52 units apart, further than the object tools' 42: the caltrops' and the
/// stones' counters stand between their row and the one above, clear of the lock picks' item and marker there
/// (at 42 the chosen tool's marker covered the caltrops' count).
ZPX_VECTOR Place_Of(int code)
{
    const auto at = [](float column_x, int row) { return V(column_x, 160.0f - 42.0f * float(row), 0); };
    if (code <= 1)
        return at(-144.0f + 48.0f * float(3 + code), 0);
    if (code <= 36)
        return at(-144.0f + 48.0f * float((code - 2) % 7), 1 + (code - 2) / 7);
    if (code <= 40)
        return at(-215.0f, 2 + (code - 37));
    const int tool = code - 41;
    const auto tool_at = [](float column_x, int row) { return V(column_x, 76.0f - 52.0f * float(row), 0); };
    return tool < 8 ? tool_at(205.0f + 46.0f * float(tool % 2), tool / 2) : tool_at(251.0f, 4);
}

/// An item's object: folder/name.qs3, its top node "<name>_Top" holding one mesh per colour of the model (scaled,
/// lifted toward the camera), and folder/name.obj naming it, with the item's description (the dialogue of the
/// dialogue index's level) when given.
void Item_Object(const std::string& root, const std::string& folder, const std::string& name, const ITEM_MODEL& model,
                 float scale, float lift, int description = 0)
{
    SCENE_FILE file(name.c_str());
    ZPX_NODE* top = file.Node(zpx_id::NODE, (name + "_Top").c_str(), nullptr);
    std::map<std::tuple<int, int, int>, std::vector<const ITEM_PART*>> by_colour;
    for (const ITEM_PART& part : model.Parts)
        by_colour[{part.Colour.R, part.Colour.G, part.Colour.B}].push_back(&part);
    int index = 0;
    for (const auto& [colour, parts] : by_colour)
    {
        const std::string part_name = name + "_" + std::to_string(index++);
        SURFACE surface = file.Surface(
            ("ui_" + part_name).c_str(),
            Solid(uint8_t(std::get<0>(colour)), uint8_t(std::get<1>(colour)), uint8_t(std::get<2>(colour))), 1000.0f);
        MESH_BUILDER shape(surface);
        for (const ITEM_PART* part : parts)
            Add_Item_Slab(shape, *part, model.Angle, scale, lift);
        file.Mesh(shape, (part_name + "_Mesh").c_str(), top);
    }
    file.Save(root + "/" + folder + "/" + name + ".qs3");
    std::string text = "[NAME] " + name + "\r\n[GEOM] " + Data_Path(folder + "/" + name + ".qs3") + "\r\n";
    if (description > 0)
        text += "[LEVEL] " + std::to_string(kItemDescriptionLevel) + "\r\n[DIALOGUE] " + std::to_string(description) +
                "\r\n";
    Write_File(root + "/" + folder + "/" + name + ".obj", text);
}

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
    // The zoom point, half way to the camera, where a hovered item shows twice as large: low on the screen's
    // left, under the weapons and clear of the description the game writes from the screen's point (-0.3, -0.5)
    // rightward.
    places.push_back({"dzoom", V(-89, -55, 500)});
    // The picture 200 units behind the places, filling the screen there.
    Box_Object(root, ingame + "/fond_inventaire", "fond_inventaire", Wood_Planks(), V(-360, -270, -205),
               V(360, 270, -200), places);

    // The chosen items' markers, squares seen around the item: no larger than the item's place, so that they
    // leave the counter of the place below readable (it stands 20 units above that place's item).
    Box_Object(root, ingame + "/items/selected", "selected2", Plain(240, 220, 90), V(-21, -21, -1), V(21, 21, 0));
    Box_Object(root, ingame + "/items/selected", "selected3", Plain(90, 200, 240), V(-21, -21, -1), V(21, 21, 0));
    // The hover marker, a white frame: the item shows through it. Its top right corner is open, where the
    // item's counter stands (12 units right of the item and 20 above, behind it): the frame, nearer the eye,
    // would cut the count.
    {
        SCENE_FILE file("survol");
        ZPX_NODE* top = file.Node(zpx_id::NODE, "survol_Top", nullptr);
        MESH_BUILDER frame(file.Surface("ui_survol", Plain(250, 250, 250), 1000.0f));
        frame.Box(V(-23, 20, -2), V(4, 23, -1));
        frame.Box(V(-23, -23, -2), V(23, -20, -1));
        frame.Box(V(-23, -20, -2), V(-20, 20, -1));
        frame.Box(V(20, -20, -2), V(23, 6, -1));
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
    // The zoom object carries the item's description, the dialogue of its model's rank in the inventory's
    // dialogue file.
    const std::vector<ITEM_MODEL>& models = Item_Models();
    std::string steal_tools, weapons, object_tools;
    int steal_tool_count = 0, weapon_count = 0, object_tool_count = 0;
    for (size_t i = 0; i < models.size(); ++i)
    {
        const ITEM_MODEL& model = models[i];
        const std::string small = "item" + std::to_string(model.Code), zoom = small + "_zoom";
        Item_Object(root, list, small, model, kItemScale, 0.0f);
        Item_Object(root, list, zoom, model, 1.1f * kItemScale, 2.0f, int(i) + 1);
        const std::string entry = "[IDENTIFIER] " + std::to_string(model.Code) + "\r\n[OBJECT_ZOOM] " +
                                  Data_Path(list + "/" + zoom + ".obj") + "\r\n[OBJECT] " +
                                  Data_Path(list + "/" + small + ".obj") + "\r\n";
        std::string& section = model.Code >= 41 ? steal_tools : model.Code >= 37 ? weapons : object_tools;
        int& count = model.Code >= 41 ? steal_tool_count : model.Code >= 37 ? weapon_count : object_tool_count;
        section += entry;
        ++count;
    }
    items += "[STEAL_TOOLS] " + std::to_string(steal_tool_count) + "\r\n" + steal_tools;
    items += "[WEAPON] " + std::to_string(weapon_count) + "\r\n" + weapons;
    items += "[OBJECT_TOOLS] " + std::to_string(object_tool_count) + "\r\n" + object_tools;
    Write_File(root + "/" + ingame + "/fond_inventaire/LoadInventaire.ini", items);

    // The stacks the hero draws stones and caltrops from, and a caltrop dropped on the ground.
    Box_Object(root, "Datas/Objects/Steal_Tools", "stoneStack", Stone_Floor(), V(-6, -6, 0), V(6, 6, 6));
    Box_Object(root, "Datas/Objects/Steal_Tools", "TrapStack", Iron_Plate(), V(-6, -6, 0), V(6, 6, 3));
    Caltrop_Object(root, "Datas/Objects/Throwing_Objects/chausse_trappe_fx", "chausse_trappe_fx");
}
} // namespace

void Make_Interface(const std::string& root)
{
    Make_Loader(root);
    Make_Display(root);
    Make_Inventory(root);
}
} // namespace sample_level
