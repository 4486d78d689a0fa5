// The sample level's automates and their animations: the characters' states (one per state name the game
// orders, each reached from every other by the order of its name without "STA_") and the objects' states
// (closed, opening, open, closing), with node animations of the limbs and hinges written as animation files.
#include "LevelParts.h"
#include "SceneKit.h"
#include "zpx/anim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sample_level
{
namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kFps = 25.0f;
/// The padlocks' shackle: the frames of its swing and the angle it rests at when open (degrees about z).
constexpr float kPadlockSwing = 6.0f;
constexpr float kPadlockOpen = -50.0f;
/// The frames of the aiming view's crossbow: raised into the aim, the shot's recoil (the bolt leaves at its
/// tenth frame, so longer), lowered and raised again to reload.
constexpr float kCrossbowRaise = 8.0f;
constexpr float kCrossbowShot = 14.0f;
constexpr float kCrossbowReload = 24.0f;

/// A rotation key about one axis (0 x, 1 y, 2 z) by degrees.
void Turn(ZPX_NODE_ANIMATION* animation, int track, float frame, int axis, float degrees)
{
    const float half = degrees * kPi / 360.0f;
    float q[4] = {0, 0, 0, std::cos(half)};
    q[axis] = std::sin(half);
    Check(animation->Add_Key(track, ZPX_TRACK_ROTATION, frame, q), "adding a rotation key");
}

void Move(ZPX_NODE_ANIMATION* animation, int track, float frame, float x, float y, float z)
{
    const float p[3] = {x, y, z};
    Check(animation->Add_Key(track, ZPX_TRACK_POSITION, frame, p), "adding a position key");
}

int Track(ZPX_NODE_ANIMATION* animation, const char* node)
{
    const int track = animation->Add_Track(node);
    if (track < 0)
        Check(1, "adding a track");
    return track;
}

/// A new animation of the frames, rooted at "Top" (the top node the automate binds to; its own track has
/// no keys, so the game's placement of the actor stays), looping or held at its end.
ZPX_NODE_ANIMATION* New_Animation(const char* name, float last, bool loop)
{
    auto* animation = static_cast<ZPX_NODE_ANIMATION*>(Kernel()->Create_Object(zpx_id::HANM));
    if (animation == nullptr)
        Check(1, "making an animation");
    animation->Add_Ref();
    Check(animation->Set_Name(name), "naming an animation");
    Check(animation->Set_Field_Value(zpx_field::Anim_Fps, &kFps), "setting an animation's rate");
    Check(animation->Set_Range(0, last), "setting an animation's range");
    Check(animation->Set_End_Mode(ZPX_END_AFTER, loop ? ZPX_END_LOOP : ZPX_END_CLAMP), "setting an end mode");
    (void)Track(animation, "Top");
    return animation;
}

void Save_Animation(ZPX_NODE_ANIMATION* animation, const std::string& path)
{
    const std::string temporary = Begin_Output(path);
    Check(Kernel()->Save_Object(animation, temporary.c_str()), ("saving " + path).c_str());
    Finish_Output(path);
    animation->Release();
}

/// The characters' animations: limbs swinging about the x axis (the figures face +y).
struct LIMB_SWING
{
    const char* Name;
    float Last; // frames
    bool Loop;
    float Legs;        // swing of the legs, degrees either way
    float Arms;        // swing of the arms
    float Right;       // the right arm's own angle (raised forward when negative)
    float Bend;        // the hips' bend forward (negative: back)
    float Drop;        // the hips lowered by, centimetres
    float Left = 0;    // the left arm's own angle (raised forward when negative)
    float Kick = 0;    // the right leg's own angle (raised forward when negative)
    bool Lies = false; // the body lies down, its legs turned with the hips
};

/// The legs' length: the hips' height above the feet standing.
constexpr float kLegLength = 88.0f;

constexpr LIMB_SWING kCharacterAnimations[] = {
    {"wait", 50, true, 0, 3, 0, 0, 0},
    {"walk", 24, true, 25, 20, 0, 0, 0},
    {"run", 16, true, 40, 35, 0, 8, 0},
    {"crouch", 24, true, 10, 10, 0, 25, 35},
    {"fight", 30, true, 5, 5, -80, 5, 5},
    {"strike", 12, false, 0, 0, -110, 10, 0},
    {"hurt", 10, false, 0, 10, 0, -15, 0},
    {"dead", 20, false, 0, 0, 0, -90, 73, 0, 0, true},
    {"push", 30, true, 20, 0, -90, 15, 0},
    {"pick", 20, false, 0, 0, -60, 25, 15}, // the trunk leaning, a step apart, the hand low
    // The blows with the left fist and the right foot, and the parry (both arms up before the face, once):
    // the hand or foot that a blow's damage sphere follows reaches the other fighter's chest.
    {"strike_left", 12, false, 0, 0, 0, 10, 0, -110},
    {"kick", 16, false, 0, 0, 0, -10, 0, 0, -80},
    {"parry", 15, false, 0, 0, -120, -5, 0, -120},
    // Raising and lowering the fists: a short move of the right arm (the weapons' draws keep the long moves
    // during which the game shows and hides them).
    {"draw", 10, false, 0, 0, -60, 5, 0},
    // The club's blow from behind: long enough for the game's knock-out to show the club, land the blow at
    // its 17th frame and put the club away at its 23rd.
    {"club", 30, false, 0, 0, -130, 15, 0},
    // A throw over the shoulder: long enough for the game to let the stone go after its 22nd frame and the
    // caltrops after their 24th.
    {"throw", 30, false, 0, 0, -140, 10, 0},
    // The disguised hero's pick-up, slower in the habit: long enough for the game to take the object at its
    // 33rd frame.
    {"pick_habit", 40, false, 0, 0, -60, 25, 15},
};

/// The legs hang from the hips, which the bends turn: a standing leg turns back against the bend, and apart
/// from the other (the left one forward, the right one back) by the angle whose cosine is what is left of its
/// length once the hips are lowered, so that both feet stay on the floor (straight legs have no knees to bend).
/// A body that lies down takes its legs with it.
float Standing_Leg_Angle(const LIMB_SWING& swing, float amount, bool left)
{
    if (swing.Lies)
        return 0.0f;
    const float drop = std::clamp(swing.Drop * amount / kLegLength, 0.0f, 1.0f);
    const float apart = std::acos(1.0f - drop) * 180.0f / kPi;
    return -swing.Bend * amount + (left ? -apart : apart);
}

void Make_Character_Animation(const LIMB_SWING& swing, const std::string& path)
{
    ZPX_NODE_ANIMATION* animation = New_Animation(swing.Name, swing.Last, swing.Loop);
    const int hips = Track(animation, "#P_Bip");
    const int limbs[4] = {Track(animation, "L_Leg"), Track(animation, "R_Leg"), Track(animation, "L_Arm"),
                          Track(animation, "R_Arm")};
    const int steps = 4;
    for (int k = 0; k <= steps; ++k)
    {
        const float frame = swing.Last * float(k) / steps;
        // A looping swing goes out and back; a held move eases from rest into its end pose.
        const float phase = swing.Loop ? std::sin(2 * kPi * float(k) / steps) : float(k) / steps;
        const float amount = swing.Loop ? 1.0f : phase;
        Turn(animation, hips, frame, 0, swing.Bend * amount);
        Move(animation, hips, frame, 0, 0, kLegLength - swing.Drop * amount);
        Turn(animation, limbs[0], frame, 0,
             swing.Legs * (swing.Loop ? phase : 0) + Standing_Leg_Angle(swing, amount, true));
        // A kicking leg keeps its own angle from the hips.
        Turn(animation, limbs[1], frame, 0,
             -swing.Legs * (swing.Loop ? phase : 0) +
                 (swing.Kick != 0 ? swing.Kick * amount : Standing_Leg_Angle(swing, amount, false)));
        Turn(animation, limbs[2], frame, 0, -swing.Arms * (swing.Loop ? phase : 0) + swing.Left * amount);
        Turn(animation, limbs[3], frame, 0, swing.Arms * (swing.Loop ? phase : 0) + swing.Right * amount);
    }
    Save_Animation(animation, path);
}

/// The objects' animations: the hinge "Arm" turned about z (doors) or x (lids) from one angle to another.
void Make_Hinge_Animation(const char* name, int axis, float from, float to, float last, const std::string& path)
{
    ZPX_NODE_ANIMATION* animation = New_Animation(name, last, false);
    const int arm = Track(animation, "Arm");
    Turn(animation, arm, 0, axis, from);
    Turn(animation, arm, last, axis, to);
    Save_Animation(animation, path);
}

struct STATE
{
    std::string Name;
    int Animation;                  // index in the automate's animation list
    bool Once;                      // plays once, then falls back to the default state
    std::string Order;              // the order that leads into it (empty: none, the default state)
    float Last;                     // its animation's last frame
    std::vector<size_t> Links = {}; // the states it leads to (empty: every other state)
    bool Holds = false;             // plays once and stays on its last frame (a body lying down)
    std::string Other_Order = {};   // a second order that leads into it (empty: none)
    bool Committed = false;         // a link into it, once taken, is not broken off when its order goes
};

/// The automate text: every state reached from each state it links to (every other one unless it names its
/// links) by its order, blending in 100 ms; a state that plays once is left when its animation has ended.
std::string Automate_Text(const char* name, const std::vector<std::string>& animations,
                          const std::vector<STATE>& states, const std::string& default_state)
{
    std::string text = "[AUTOMATE] " + std::to_string(states.size()) + "\n[NAME] " + name + "\n[ANIMATIONS] " +
                       std::to_string(animations.size()) + "\n";
    for (const std::string& animation : animations)
        text += "[ANIME] " + animation + "\n";
    char line[128];
    for (size_t i = 0; i < states.size(); ++i)
    {
        const STATE& state = states[i];
        text += "[STATE] " + std::to_string(i) + "\n[NAME_STATE] " + state.Name + "\n[HIERARCHIE] 1\n[H_] " +
                std::to_string(state.Animation) + "\n[TYPEANIMATION] " + (state.Once || state.Holds ? "2" : "0") +
                "\n[FRAME_RATE] -1\n[BREAKABLE] " + (state.Once ? "0" : "1") + "\n[ONCE] " + (state.Once ? "1" : "0") +
                "\n[INVERSE] 0\n[RANDOM_START] 0\n";
        if (state.Order.empty())
            text += "[ORDER] 0\n";
        else if (state.Other_Order.empty())
            text += "[ORDER] 1\n[C_] " + state.Order + "\n";
        else
            text += "[ORDER] 2\n[C_] " + state.Order + "\n[C_] " + state.Other_Order + "\n";
        std::vector<size_t> links = state.Links;
        if (links.empty())
            for (size_t j = 0; j < states.size(); ++j)
                if (j != i)
                    links.push_back(j);
        text += "[LINK] " + std::to_string(links.size()) + "\n";
        for (size_t j : links)
        {
            std::snprintf(line, sizeof line, "[L_] %zu\n[CONDITION] 2\n[C_] %d\n[C_] 100\n[C_] 0\n[BREAKABLE] %d\n", j,
                          state.Once ? int(state.Last) : 0, states[j].Committed ? 0 : 1);
            text += line;
        }
    }
    return text + "[DEFAULT_STATE] " + default_state + "\n";
}

/// The states of a character and the animation each plays (an index in kCharacterAnimations).
struct CHARACTER_STATE
{
    const char* Name;
    int Animation;
    bool Once;
};

enum
{
    WAIT,
    WALK,
    RUN,
    CROUCH,
    FIGHT,
    STRIKE,
    HURT,
    DEAD,
    PUSH,
    PICK,
    STRIKE_LEFT,
    KICK,
    PARRY,
    DRAW,
    CLUB,
    THROW,
    PICK_HABIT
};

constexpr CHARACTER_STATE kFighterStates[] = {
    {"STA_WAIT", WAIT, false},
    {"STA_WALK", WALK, false},
    {"STA_RUN", RUN, false},
    {"STA_STILL", WAIT, false},
    {"STA_WAIT_LANTERNE", WAIT, false},
    {"STA_WALK_LANTERNE", WALK, false},
    {"STA_CROUNCH_WAIT", CROUCH, false},
    {"STA_CROUNCH_WALKING", CROUCH, false},
    {"STA_JUMP_FALL", WAIT, false},
    {"STA_PUSH", PUSH, false},
    {"STA_PULL", PUSH, false},
    {"STA_PICK_UP", PICK, true},
    {"STA_PICK_ON_TABLE", PICK, true},
    {"STA_WAIT_ON_OBJECT", WAIT, false},
    {"STA_DRAW_FIST", DRAW, true},
    {"STA_WAIT_FIGHT_FIST", FIGHT, false},
    {"STA_RUN_FIGHT_FIST", RUN, false},
    {"STA_SHEATHE_FIST", DRAW, true},
    {"STA_FIST_ONE_START_FIGHT", STRIKE, true},
    {"STA_FIST_STRONG_FIGHT", STRIKE_LEFT, true},
    {"STA_FIGHT_KICK_FIST", KICK, true},
    {"STA_DRAW_SWORD", FIGHT, true},
    {"STA_WAIT_FIGHT_SWORD", FIGHT, false},
    {"STA_RUN_FIGHT_SWORD", RUN, false},
    {"STA_SHEATHE_SWORD", WAIT, true},
    {"STA_SWORD_ONE_START_FIGHT", STRIKE, true},
    {"STA_SWORD_ONE_END_FIGHT", STRIKE, true},
    {"STA_SWORD_TWO_START_FIGHT", STRIKE, true},
    {"STA_SWORD_STRONG_FIGHT", STRIKE, true},
    {"STA_FIGHT_KICK_SWORD", KICK, true},
    {"STA_DRAW_DAGGER", FIGHT, true},
    {"STA_WAIT_FIGHT", FIGHT, false},
    {"STA_RUN_FIGHT", RUN, false},
    {"STA_SHEATHE_DAGGER", WAIT, true},
    {"STA_DAGGER_ONE_START_FIGHT", STRIKE_LEFT, true},
    {"STA_DAGGER_ONE_END_FIGHT", STRIKE, true},
    {"STA_DAGGER_TWO_START_FIGHT", STRIKE, true},
    {"STA_DAGUE_STRONG_FIGHT", STRIKE, true},
    {"STA_FIGHT_KICK", KICK, true},
    {"STA_FIGHT_STATIK", FIGHT, false},
    {"STA_FIGHT_FORWARD", WALK, false},
    {"STA_FIGHT_BACKWARD", WALK, false},
    {"STA_FIGHT_STRAF_LEFT", WALK, false},
    {"STA_FIGHT_STRAF_RIGHT", WALK, false},
    {"STA_FIGHT_PARRY", PARRY, true},
    {"STA_GO_IN_PARRY", FIGHT, true},
    {"STA_FIGHT_DMG_FRONT", HURT, true},
    {"STA_FIGHT_DMG_BACK", HURT, true},
    {"STA_FIGHT_DMG_LEFT", HURT, true},
    {"STA_FIGHT_DMG_RIGHT", HURT, true},
    {"STA_PAF", HURT, true},
    {"STA_FIGHT_DEAD", DEAD, false},
    {"STA_DEAD", DEAD, false},
    {"STA_MORT_CHUTE", DEAD, false},
    {"STA_MORT_EBOULEMENT", DEAD, false},
    {"STA_ASSOME", DEAD, false},
    {"STA_ASSOME_STATIQUE", DEAD, false},
    {"STA_SE_FAIRE_ASSOMER", DEAD, false},
    {"STA_ASSOMER", CLUB, true},
    {"STA_WHISTLE", WAIT, true},
    {"STA_THROW_TRAP", THROW, true},
    {"STA_THROW_NAILS", THROW, true},
    {"STA_SHOOT", STRIKE, true},
    {"STA_TARGET", FIGHT, false},
    {"STA_GIVE", PICK, true},
};

// The servant's: besides his walk and his deaths, the reactions to a crossbow bolt by the side it strikes.
constexpr CHARACTER_STATE kServantStates[] = {
    {"STA_WAIT", WAIT, false},
    {"STA_WALK", WALK, false},
    {"STA_RUN", RUN, false},
    {"STA_STILL", WAIT, false},
    {"STA_PAF", HURT, true},
    {"STA_FIGHT_DMG_FRONT", HURT, true},
    {"STA_FIGHT_DMG_BACK", HURT, true},
    {"STA_FIGHT_DMG_LEFT", HURT, true},
    {"STA_FIGHT_DMG_RIGHT", HURT, true},
    {"STA_ASSOME", DEAD, false},
    {"STA_DEAD", DEAD, false},
    {"STA_FIGHT_DEAD", DEAD, false},
};

/// The hero's states besides the fighters': wall hugging, the lantern, the mask, the doors, chests and
/// trapdoors he opens, the axe, the blows he takes and parries, and the deaths only he dies. The game gives
/// each of them a callback when the level starts, so his automate must hold every one.
constexpr CHARACTER_STATE kHeroStates[] = {
    {"STA_WAIT_PLAQUER", WAIT, false},
    {"STA_LEFT_PLAQUER", WALK, false},
    {"STA_RIGHT_PLAQUER", WALK, false},
    {"STA_JUMP_FALL_LANTERNE", WAIT, false},
    {"STA_TAKE_LANTERN", PICK, true},
    {"STA_PUT_IN_LANTERN", PICK, true},
    {"STA_LANTERNE_GET_ON_FLOOR", PICK, true},
    {"STA_LANTERNE_GET_ON_TABLE_WALK", PICK, true},
    {"STA_SWITCH_ON_TORCH", PICK, true},
    {"STA_GET_MASK_IN", PICK, true},
    {"STA_GET_MASK_OUT", PICK, true},
    {"KNEEL", PICK, true}, // the lock pick: kneeling down, picking (held), standing up again
    {"PICK", PICK, false},
    {"KNEEL_UP", PICK, true},
    {"STA_OUVRIR_PORTE", PUSH, true},
    {"STA_POUSS_PORTE", PUSH, true},
    {"STA_COFFRE_OUVERTURE", PICK, true},
    {"STA_TRAPPE", PICK, true},
    {"STA_USE", PICK, true},
    {"STA_DRAW_AXE", FIGHT, true},
    {"STA_WAIT_FIGHT_AXE", FIGHT, false},
    {"STA_RUN_FIGHT_AXE", RUN, false},
    {"STA_SHEATHE_AXE", WAIT, true},
    {"STA_AXE_ONE_START_FIGHT", STRIKE, true},
    {"STA_AXE_TWO_START_FIGHT", STRIKE, true},
    {"STA_AXE_STRONG_FIGHT", STRIKE, true},
    {"STA_FIGHT_KICK_AXE", KICK, true},
    {"STA_GO_IN_PARRY_SWORD", FIGHT, true},
    {"STA_GO_IN_PARRY_AXE", FIGHT, true},
    {"STA_GO_OUT_PARRY", FIGHT, true},
    {"STA_PARRY_PAF", HURT, true},
    {"STA_PARRY_PAF_SWORD", HURT, true},
    {"STA_PARRY_PAF_AXE", HURT, true},
    {"STA_PAF_REVER", HURT, true},
    {"STA_PAF_REVER_FIGHT", HURT, true},
    {"STA_PAF_REVER_FIGHT_SWORD", HURT, true},
    {"STA_PAF_REVER_FIGHT_AXE", HURT, true},
    {"STA_PAF_RIGHT", HURT, true},
    {"STA_PAF_RIGHT_FIGHT", HURT, true},
    {"STA_PAF_RIGHT_FIGHT_SWORD", HURT, true},
    {"STA_PAF_RIGHT_FIGHT_AXE", HURT, true},
    {"STA_PAF_REVER_FIGHT_FIST", HURT, true},
    {"STA_PAF_RIGHT_FIGHT_FIST", HURT, true},
    {"STA_TAKE_TRAP_DAMAGE", HURT, true},
    {"STA_TAKE_DESEASE_DAMAGE", HURT, true},
    {"STA_DEAD_FIGHT", DEAD, false},
    {"STA_MORT_PESTE", DEAD, false},
};

/// The disguised hero's states that differ from the hero's: his pick-ups, the object taken later than by the
/// hero himself.
constexpr CHARACTER_STATE kDisguiseStates[] = {
    {"STA_PICK_UP", PICK_HABIT, true},
    {"STA_PICK_ON_TABLE", PICK_HABIT, true},
};

/// The states the game leads into by an order other than their name's: the wall mode side-steps the hero
/// pressed to a wall with the orders "LEFT" and "RIGHT".
constexpr std::pair<const char*, const char*> kWallStepOrders[] = {{"STA_LEFT_PLAQUER", "LEFT"},
                                                                   {"STA_RIGHT_PLAQUER", "RIGHT"}};

/// The states the game leads into by an order given in one frame only (orders live one frame), so that the blend
/// into them goes on without it: the inventory's key use queues "USE" once, and a use-object trigger gives the
/// door it opens "OUVRIR_PORTE" once.
constexpr const char* kCommittedStates[] = {"STA_USE", "OUVERT"};

/// An automate holding the states of the lists, in order; a state named in replaced takes its animation from
/// there instead.
void Write_Character_Automate(const std::string& folder, const char* name,
                              std::initializer_list<std::pair<const CHARACTER_STATE*, size_t>> lists,
                              std::span<const CHARACTER_STATE> replaced = {})
{
    std::vector<std::string> animations;
    for (const LIMB_SWING& swing : kCharacterAnimations)
        animations.push_back(std::string(swing.Name) + ".anf");
    std::vector<STATE> states;
    for (const auto& [list, count] : lists)
        for (CHARACTER_STATE state : std::span(list, count))
        {
            for (const CHARACTER_STATE& other : replaced)
                if (std::strcmp(other.Name, state.Name) == 0)
                    state = other;
            // The order of a state is its name without "STA_" (a name without it is its own order).
            const bool prefixed = std::strncmp(state.Name, "STA_", 4) == 0;
            std::string order = std::strcmp(state.Name, "STA_WAIT") == 0 ? ""
                                : prefixed                               ? std::string(state.Name + 4)
                                                                         : std::string(state.Name);
            for (const auto& [step, step_order] : kWallStepOrders)
                if (std::strcmp(state.Name, step) == 0)
                    order = step_order;
            const LIMB_SWING& swing = kCharacterAnimations[state.Animation];
            bool committed = false;
            for (const char* name : kCommittedStates)
                committed = committed || std::strcmp(state.Name, name) == 0;
            states.push_back(
                {state.Name, state.Animation, state.Once, order, swing.Last, {}, swing.Lies, {}, committed});
        }
    Write_File(folder + name + ".aut", Automate_Text(name, animations, states, "STA_WAIT"));
}

/// An object's automate: closed by default. The game holds an open door, chest or trapdoor open with the order
/// OUVRIR_PORTE (its "OUVERT" state's callbacks queue it every frame) and closes a door with FERMER_PORTE, so
/// those are the orders of the open and the closed state; OUVRIR and FERMER play the swing once.
void Write_Hinge_Automate(const std::string& folder, const char* name, const char* prefix)
{
    const std::string p = prefix;
    const std::vector<std::string> animations = {p + "_closed.anf", p + "_opening.anf", p + "_open.anf",
                                                 p + "_closing.anf"};
    std::vector<STATE> states = {{"FERME", 0, false, "FERMER_PORTE", 1},
                                 {"OUVRIR", 1, true, "OUVRIR", 25},
                                 {"OUVERT", 2, false, "OUVRIR_PORTE", 1},
                                 {"FERMER", 3, true, "FERMER", 25}};
    for (STATE& state : states)
        for (const char* committed : kCommittedStates)
            state.Committed = state.Committed || state.Name == committed;
    Write_File(folder + name + ".aut", Automate_Text(name, animations, states, "FERME"));
}

/// The lock-picking padlocks' automate: shut by default ("STA_WAIT", order WAIT) and resting open
/// ("WAIT_OUVERT", order WAIT_OUVERT), the shackle swinging open ("OUVRIR_CADENAS") or shut ("FERMER_CADENAS")
/// once on the way between them. Each swing carries the order of the rest it leads to, so a shut padlock asked
/// to rest open swings open first and a padlock asked to shut again while swinging open swings shut.
void Write_Padlock_Automate(const std::string& folder)
{
    enum
    {
        SHUT,
        OPENING,
        OPEN,
        CLOSING
    };
    const std::vector<std::string> animations = {"padlock_shut.anf", "padlock_opening.anf", "padlock_open.anf",
                                                 "padlock_closing.anf"};
    const std::vector<STATE> states = {{"STA_WAIT", SHUT, false, "WAIT", 1, {OPENING}},
                                       {"OUVRIR_CADENAS", OPENING, true, "WAIT_OUVERT", kPadlockSwing, {OPEN, CLOSING}},
                                       {"WAIT_OUVERT", OPEN, false, "WAIT_OUVERT", 1, {CLOSING}},
                                       {"FERMER_CADENAS", CLOSING, true, "WAIT", kPadlockSwing, {SHUT, OPENING}}};
    Write_File(folder + "padlock.aut", Automate_Text("padlock", animations, states, "STA_WAIT"));
}

/// The aiming view's crossbow: its body, the node "Arm" under "Top", rests where the shoot scene's camera sees
/// it below the middle of the view; each key places it (centimetres from the rest) and tilts it about x
/// (degrees, its front raised when positive).
struct CROSSBOW_KEY
{
    float Frame;
    float Back; // toward the viewer
    float Down; // below the rest
    float Tilt; // its front raised
};

void Make_Crossbow_Animation(const char* name, std::initializer_list<CROSSBOW_KEY> keys, const std::string& path)
{
    const float last = (keys.end() - 1)->Frame;
    ZPX_NODE_ANIMATION* animation = New_Animation(name, last, false);
    const int arm = Track(animation, "Arm");
    for (const CROSSBOW_KEY& key : keys)
    {
        Move(animation, arm, key.Frame, 0, -key.Back, -key.Down);
        Turn(animation, arm, key.Frame, 0, key.Tilt);
    }
    Save_Animation(animation, path);
}

/// The crossbow's automate, driven by the aiming view: raised into the aim ("STA_TARGET", orders TARGET and
/// STA_TARGET), the shot's recoil ("STA_SHOOT", order SHOOT; the bolt leaves from its tenth frame) and the
/// reload, lowered out of the view and raised again ("STA_RELOAD", order RELOAD). Each plays once and holds
/// its last frame: the view waits for each animation's end before its next order.
void Write_Crossbow_Automate(const std::string& folder)
{
    enum
    {
        TARGET,
        SHOOT,
        RELOAD
    };
    const std::vector<std::string> animations = {"crossbow_target.anf", "crossbow_shoot.anf", "crossbow_reload.anf"};
    const std::vector<STATE> states = {
        {"STA_TARGET", TARGET, false, "TARGET", kCrossbowRaise, {SHOOT, RELOAD}, true, "STA_TARGET"},
        {"STA_SHOOT", SHOOT, false, "SHOOT", kCrossbowShot, {RELOAD, TARGET}, true},
        {"STA_RELOAD", RELOAD, false, "RELOAD", kCrossbowReload, {TARGET, SHOOT}, true}};
    Write_File(folder + "crossbow.aut", Automate_Text("crossbow", animations, states, "STA_TARGET"));
}
} // namespace

void Make_Automates(const std::string& root)
{
    const std::string folder = root + "/Datas/Anims/SampleLevel/";
    for (const LIMB_SWING& swing : kCharacterAnimations)
        Make_Character_Animation(swing, folder + swing.Name + ".anf");
    auto all = [](const auto& list) { return std::pair(&list[0], std::size(list)); };
    Write_Character_Automate(folder, "hero", {all(kFighterStates), all(kHeroStates)});
    Write_Character_Automate(folder, "disguise", {all(kFighterStates), all(kHeroStates)}, kDisguiseStates);
    Write_Character_Automate(folder, "guard", {all(kFighterStates)});
    Write_Character_Automate(folder, "servant", {all(kServantStates)});

    // Doors and gates swing about z; the chest's lid lifts about x (hinged along its back edge), the trapdoor's
    // hatch about y (hinged along its -x edge).
    struct HINGE
    {
        const char* Prefix;
        int Axis;
        float Open;
    } hinges[] = {{"door", 2, 95}, {"lid", 0, -100}, {"hatch", 1, -100}};
    for (const HINGE& hinge : hinges)
    {
        const std::string p = folder + hinge.Prefix;
        Make_Hinge_Animation("closed", hinge.Axis, 0, 0, 1, p + "_closed.anf");
        Make_Hinge_Animation("opening", hinge.Axis, 0, hinge.Open, 25, p + "_opening.anf");
        Make_Hinge_Animation("open", hinge.Axis, hinge.Open, hinge.Open, 1, p + "_open.anf");
        Make_Hinge_Animation("closing", hinge.Axis, hinge.Open, 0, 25, p + "_closing.anf");
    }
    Write_Hinge_Automate(folder, "door", "door");
    Write_Hinge_Automate(folder, "chest", "lid");
    Write_Hinge_Automate(folder, "trapdoor", "hatch");
    // Crates and stones only stand (the hero's pushing moves the actor, not a node of it).
    Make_Hinge_Animation("still", 2, 0, 0, 1, folder + "still.anf");
    Write_File(folder + "crate.aut",
               Automate_Text("crate", {"still.anf"}, {{"IMMOBILE", 0, false, "", 1}}, "IMMOBILE"));
    // The padlocks' shackle turns about its hinge at the top of the body's right side, in the plane the
    // interface camera looks at.
    Make_Hinge_Animation("shut", 2, 0, 0, 1, folder + "padlock_shut.anf");
    Make_Hinge_Animation("opening", 2, 0, kPadlockOpen, kPadlockSwing, folder + "padlock_opening.anf");
    Make_Hinge_Animation("open", 2, kPadlockOpen, kPadlockOpen, 1, folder + "padlock_open.anf");
    Make_Hinge_Animation("closing", 2, kPadlockOpen, 0, kPadlockSwing, folder + "padlock_closing.anf");
    Write_Padlock_Automate(folder);
    // The aiming view's crossbow: raised from below the view, kicked back and up by the shot, then lowered out
    // of the view to be spanned and raised again.
    Make_Crossbow_Animation("target", {{0, 0, 30, -25}, {kCrossbowRaise, 0, 0, 0}}, folder + "crossbow_target.anf");
    Make_Crossbow_Animation("shoot", {{0, 0, 0, 0}, {3, 8, -2, 10}, {kCrossbowShot, 0, 0, 0}},
                            folder + "crossbow_shoot.anf");
    Make_Crossbow_Animation("reload", {{0, 0, 0, 0}, {10, 6, 40, -35}, {14, 6, 40, -35}, {kCrossbowReload, 0, 0, 0}},
                            folder + "crossbow_reload.anf");
    Write_Crossbow_Automate(folder);
    // The cellar's floor tile: at rest, and pressed down under the hero's step (the floor-tile trigger puts it on
    // STA_POST_ANIMATION): it sinks, stays down a moment and springs back, then rests again.
    ZPX_NODE_ANIMATION* press = New_Animation("press", 20, false);
    const int tile_arm = Track(press, "Arm");
    Move(press, tile_arm, 0, 0, 0, 0);
    Move(press, tile_arm, 4, 0, 0, -2.5f);
    Move(press, tile_arm, 14, 0, 0, -2.5f);
    Move(press, tile_arm, 20, 0, 0, 0);
    Save_Animation(press, folder + "tile_press.anf");
    Write_File(folder + "tile.aut", Automate_Text("tile", {"still.anf", "tile_press.anf"},
                                                  {{"STA_WAIT", 0, false, "", 1, {1}},
                                                   {"STA_POST_ANIMATION", 1, true, "POST_ANIMATION", 20, {0}}},
                                                  "STA_WAIT"));
}
} // namespace sample_level
