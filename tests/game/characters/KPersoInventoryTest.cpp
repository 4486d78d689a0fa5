// The character's items: lists, current items, stacks, the hero's counters, places, seals and selection,
// as one table of cases; each case starts from a fresh perso, HUD and inventory screen.
#include "CharacterFixture.h"
#include "Foundation/GESaveLoad.h"

// The table rows name only the fields a case checks; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <functional>
#include <vector>

using namespace character_test;

namespace
{
// Runs a character's item handling through a table of cases, then tests dropping an item on its
// own. A row's steps add or remove named objects, in order, on one perso; common checks then
// compare its lists, current items and the screen's counters with the row, and an optional
// callback looks at what is special to it. The HUD and screen are the fixture's and the objects
// sit in a shared list, so both are cleared between cases. Step rows are filled by position, so a
// field inserted in the middle would shift their values.
struct InventoryStep
{
    const char* name;
    int32_t type;
    int32_t identifier;
    int32_t amount = 0;
    int stack = 0;       // objects in the item's stack (0: no stack)
    bool remove = false; // RemoveInventory of the object of that name instead of adding
    int result = 0;
};

// Fields a row leaves out are still checked: lists must be empty, counters 0 and current items -1,
// which is what IdOf gives for none. Rows name these fields, so they must follow the order
// declared here.
struct Expect
{
    std::vector<int> weapons, stealTools, objects, inventory; // identifiers, newest first
    int currentWeapon = -1, currentStealTool = -1, currentObject = -1;
    int stones = 0, caltrops = 0, money = 0, herbs = 0, bolts = 0;
};

struct Case
{
    const char* what;
    const char* perso;
    std::vector<InventoryStep> steps;
    Expect expect;
    // Runs after the common checks while the perso still exists, so it may call its methods and
    // change the HUD.
    std::function<void(KPerso&, KInterface&, KInventaire&)> more = nullptr;
};

// Flattens a list to identifiers from the head, so a sword (38) followed by a dagger (37) reads
// {37, 38}.
std::vector<int> Identifiers(const GEMultiList& list)
{
    std::vector<int> ids;
    GEForEachFromHead(list,
                      [&](void* data)
                      {
                          ids.push_back(static_cast<KObject*>(data)->m_nIdentifier);
                          // Returning 0 lets the walk go on to the next object.
                          return 0;
                      });
    return ids;
}

int IdOf(const KObject* object)
{
    return object != nullptr ? object->m_nIdentifier : -1;
}
} // namespace

TEST_F(CharacterTest, InventoryCasesFollowTheirRules)
{
    const Case cases[] = {
        {"a guard's first weapon stays current",
         "Guard",
         {{"Sword", K_WEAPON, 38}, {"Dagger", K_WEAPON, 37}},
         {.weapons = {37, 38}, .inventory = {37, 38}, .currentWeapon = 38},
         [](KPerso&, KInterface& hud, KInventaire& screen)
         {
             EXPECT_FALSE(hud.IsIconShown(38)); // not the hero's
             // A guard's weapon leaves the screen's choice at -1, though the guard itself has a
             // current weapon.
             EXPECT_EQ(screen.m_nChosenWeapon, -1);
         }},
        {"the hero's first weapon is current, shown and chosen, in its place",
         "Tivaud",
         {{"Sword", K_WEAPON, 38}, {"Axe", K_WEAPON, 40}},
         {.weapons = {40, 38}, .inventory = {40, 38}, .currentWeapon = 38},
         [](KPerso& hero, KInterface& hud, KInventaire& screen)
         {
             EXPECT_TRUE(hud.IsIconShown(38));
             EXPECT_FALSE(hud.IsIconShown(40));
             // Weapon places count from identifier 37: the sword (38) is choice 1 and the axe (40)
             // sits in place 3.
             EXPECT_EQ(screen.m_nChosenWeapon, 1);
             EXPECT_EQ(screen.m_Weapons[3].m_bPresent, 1);
             EXPECT_EQ(screen.m_Weapons[3].m_pItem, KFindObject("Axe"));
             EXPECT_EQ(KFindObject("Axe")->m_nPickState, -1);
             EXPECT_TRUE(KListHasObjectIdentifier(hero.mWeapons, 40));
             EXPECT_FALSE(KListHasObjectIdentifier(hero.mWeapons, 37));
         }},
        {"a second stack of stones merges into the first stone tool",
         "Tivaud",
         {{"Stones1", K_STEAL_TOOL, 46, 3, 3}, {"Stones2", K_STEAL_TOOL, 46, 3, 3}},
         {.stealTools = {46}, .inventory = {46}, .currentStealTool = 46, .stones = 6},
         [](KPerso& hero, KInterface&, KInventaire&)
         {
             KObject* tool = hero.mCurrentStealTool;
             // A failed ASSERT returns from this lambda only, so the loop still deletes the case's
             // objects.
             ASSERT_NE(tool, nullptr);
             EXPECT_STREQ(tool->GetName(), "Stones1");
             // The first tool absorbs the second one's stack, 3 + 3 = 6, and its amount must
             // follow the stack count.
             EXPECT_EQ(tool->m_pStack->GetCount(), 6);
             EXPECT_EQ(tool->m_nAmount, 6);
         }},
        {"caltrops without a stack bring nothing",
         "Tivaud",
         {{"Caltrops", K_STEAL_TOOL, 45, 4}},
         {},
         [](KPerso&, KInterface&, KInventaire&) { EXPECT_EQ(KFindObject("Caltrops")->m_nAmount, 0); }},
        {"gold only feeds its counter", "Tivaud", {{"Purse", K_OBJECT_TOOL, 2, 30}}, {.money = 30}},
        {"herbs stop at the hero's maximum",
         "Tivaud",
         {{"Herbs1", K_OBJECT_TOOL, 3, 30}, {"Herbs2", K_OBJECT_TOOL, 3, 25}},
         {.herbs = 40}},
        {"a crossbow brings five bolts and bolts their counter",
         "Tivaud",
         {{"Crossbow", K_WEAPON, 39}, {"Bolts", K_OBJECT_TOOL, 99, 7}},
         {.weapons = {39}, .inventory = {39}, .currentWeapon = 39, .bolts = 12}},
        {"a new seal piece replaces the one in its place",
         "Tivaud",
         {{"sceauA", K_OBJECT_TOOL, 7}, {"sceauB", K_OBJECT_TOOL, 7}},
         {.objects = {7}, .inventory = {7, 7}, .currentObject = 7},
         [](KPerso& hero, KInterface&, KInventaire& screen)
         {
             // Both pieces have identifier 7. The new one takes the place and the objects list,
             // while the full inventory keeps both, hence {7, 7}.
             EXPECT_EQ(hero.mCurrentObject, KFindObject("sceauB"));
             EXPECT_EQ(screen.m_ObjectTools[7].m_pItem, KFindObject("sceauB"));
             EXPECT_EQ(screen.m_ObjectTools[7].m_nSealValue[0], screen.m_SealValues[1][0]);
             EXPECT_EQ(screen.m_ObjectTools[7].m_nSealValue[1], screen.m_SealValues[1][1]);
         }},
        {"removing the current weapon selects the first one left, not shown",
         "Tivaud",
         {{"Sword", K_WEAPON, 38}, {"Dagger", K_WEAPON, 37}, {"Sword", 0, 0, 0, 0, true}},
         {.weapons = {37}, .inventory = {37, 38}, .currentWeapon = 37},
         [](KPerso&, KInterface& hud, KInventaire& screen)
         {
             // The dagger becomes current without its icon being put up, unlike a first weapon
             // that is picked up.
             EXPECT_FALSE(hud.IsIconShown(37));
             EXPECT_EQ(screen.m_nChosenWeapon, 0);
             EXPECT_EQ(screen.m_Weapons[1].m_bPresent, 0);
             EXPECT_EQ(screen.m_Weapons[1].m_pItem, nullptr);
         }},
        {"removing the current steal tool hides it and selects the next",
         "Tivaud",
         {{"Whistle", K_STEAL_TOOL, 41}, {"Knife", K_STEAL_TOOL, 42}, {"Whistle", 0, 0, 0, 0, true}},
         {.stealTools = {42}, .inventory = {42, 41}, .currentStealTool = 42},
         [](KPerso&, KInterface& hud, KInventaire& screen)
         {
             EXPECT_FALSE(hud.IsIconShown(41));
             // Tool 42 is choice 1, the same identifier-based numbering as for weapons.
             EXPECT_EQ(screen.m_nChosenStealTool, 1);
         }},
        {"an object without identifier is only taken out of the world",
         "Tivaud",
         {{"Thing", K_OBJECT_TOOL, -1, 5}},
         {},
         [](KPerso&, KInterface&, KInventaire&)
         {
             EXPECT_EQ(KFindObject("Thing")->m_nPickState, -1);
             EXPECT_EQ(KFindObject("Thing")->m_bHidden, 1);
         }},
        {"an unknown type is refused",
         "Guard",
         {{"Odd", 7, 12, 0, 0, false, 177}, {"Odd", 7, 12, 0, 0, true, 177}},
         {}},
        {"cycling steal tools: the first key shows the HUD, one tool stays current",
         "Tivaud",
         {{"Whistle", K_STEAL_TOOL, 41}},
         {.stealTools = {41}, .inventory = {41}, .currentStealTool = 41},
         [](KPerso& hero, KInterface& hud, KInventaire&)
         {
             hero.SelectNextStealTool();
             EXPECT_EQ(hud.m_bForceVisible, 1);
             EXPECT_EQ(hero.mCurrentStealTool, KFindObject("Whistle"));
             // With a single tool the next one is itself, yet this call still counts as a
             // selection.
             hero.SelectNextStealTool();
             EXPECT_EQ(hero.mCurrentStealTool, KFindObject("Whistle"));
             EXPECT_EQ(hud.m_nSelectionCount, 2);
         }},
        {"cycling weapons goes round",
         "Tivaud",
         {{"Sword", K_WEAPON, 38}, {"Dagger", K_WEAPON, 37}, {"Axe", K_WEAPON, 40}},
         {.weapons = {40, 37, 38}, .inventory = {40, 37, 38}, .currentWeapon = 38},
         [](KPerso& hero, KInterface& hud, KInventaire& screen)
         {
             // Starts with the HUD already up, so the first call below is expected to move the
             // selection at once.
             hud.m_bForceVisible = 1;
             hero.SelectNextWeapon(); // 38 is last: back to the first
             EXPECT_EQ(IdOf(hero.mCurrentWeapon), 40);
             hero.SelectNextWeapon();
             EXPECT_EQ(IdOf(hero.mCurrentWeapon), 37);
             EXPECT_TRUE(hud.IsIconShown(37));
             EXPECT_FALSE(hud.IsIconShown(40));
             EXPECT_EQ(screen.m_nChosenWeapon, 0);
             EXPECT_EQ(hud.m_nSelectionCount, 0); // only steal tools count
             // The axe is the newest item and not the current weapon, which is now the dagger.
             EXPECT_EQ(hero.GetStealableObject(), KFindObject("Axe"));
         }},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The counters live on the screen, not in the perso, so stones or gold from an earlier
        // case would otherwise add to this one.
        m_Hud = KInterface();
        m_Screen = KInventaire();
        {
            // The inner block destroys the perso before the cleanup below deletes the objects its
            // lists point at.
            KPerso perso(true);
            // The name alone separates hero from guard here, so it must be set before the first
            // item is added.
            perso.SetName(c.perso);
            // Used by the herbs case: 30 + 25 would make 55, which is held at 40.
            perso.mHerbsMax = 40;
            for (const InventoryStep& step : c.steps)
            {
                if (step.remove)
                {
                    // The object is found by name, so an earlier step must have created it; the
                    // type and identifier in a removal row are ignored.
                    EXPECT_EQ(perso.RemoveInventory(KFindObject(step.name)), step.result) << step.name;
                    continue;
                }
                KObject* object = Item(step.name, step.type, step.identifier, step.amount);
                // With 0 no stack is attached, which the caltrops case needs: its amount of 4 must
                // end as 0.
                if (step.stack > 0)
                {
                    object->m_pStack = new GEMultiList();
                    for (int i = 0; i < step.stack; ++i)
                        object->m_pStack->AddEnd(Item("Stacked", step.type, step.identifier));
                }
                EXPECT_EQ(perso.AddInventory(object), step.result) << step.name;
            }
            const Expect& e = c.expect;
            EXPECT_EQ(Identifiers(perso.mWeapons), e.weapons);
            EXPECT_EQ(Identifiers(perso.mStealTools), e.stealTools);
            EXPECT_EQ(Identifiers(perso.mObjects), e.objects);
            EXPECT_EQ(Identifiers(perso.mInventory), e.inventory);
            EXPECT_EQ(IdOf(perso.mCurrentWeapon), e.currentWeapon);
            EXPECT_EQ(IdOf(perso.mCurrentStealTool), e.currentStealTool);
            EXPECT_EQ(IdOf(perso.mCurrentObject), e.currentObject);
            EXPECT_EQ(m_Screen.m_nStones, e.stones);
            EXPECT_EQ(m_Screen.m_nCaltrops, e.caltrops);
            EXPECT_EQ(m_Screen.m_nMoney, e.money);
            EXPECT_EQ(m_Screen.m_nHerbs, e.herbs);
            // In the crossbow case the weapon gives 5 and the bolts add 7, making 12.
            EXPECT_EQ(m_Screen.m_nBolts, e.bolts);
            if (c.more)
                c.more(perso, m_Hud, m_Screen);
        }
        // Takes the head again each time, relying on a deleted object leaving the list. Names such
        // as "Sword" recur in later cases, where a leftover could be found by name instead of the
        // new object.
        while (GEMultiListNode* head = gKObjectList.GetHead())
            delete static_cast<KObject*>(head->data);
    }
}

TEST_F(CharacterTest, DroppingGivesUpTheNewestItemOnce)
{
    KPerso guard(true);
    guard.SetName("Guard");
    // Permission for one drop: it is used up only when an item is really given up.
    guard.mCanDrop = true;
    guard.DropFirstObject(); // carries nothing: nothing happens, the drop stays possible
    EXPECT_TRUE(guard.mCanDrop);
    KObject* purse = Item("Purse", K_OBJECT_TOOL, 5);
    purse->m_fCollisionRadius = 40.0f;
    ASSERT_EQ(guard.AddInventory(purse), 0);
    guard.m_Position[0] = 100.0f;
    guard.m_Angles[2] = float(M_PI / 2); // facing +x
    guard.DropFirstObject();
    EXPECT_FALSE(guard.mCanDrop);
    // The purse lands 50 in front of the guard, 100 + 50 = 150, which is more than its radius of
    // 40.
    EXPECT_NEAR(purse->m_Position[0], 150.0f, 1e-3);
    // Pi / 2 is rounded as a float, so the sideways offset is only nearly 0 and needs the
    // tolerance.
    EXPECT_NEAR(purse->m_Position[1], 0.0f, 1e-3);
    EXPECT_NEAR(purse->m_Position[2], 10.0f, 1e-3);
    // Undoes what picking up does to an object, which is to hide it and set its pick state to -1.
    EXPECT_EQ(purse->m_bHidden, 0);
    EXPECT_EQ(purse->m_nPickState, 0);
    EXPECT_EQ(guard.mObjects.GetCount(), 0);
    EXPECT_EQ(guard.mInventory.GetCount(), 1); // removing leaves the full list as it was
    // A marker value: a second drop would set it back to 0. The purse is still in the full
    // inventory, so this shows that it is not dropped again from there.
    purse->m_nPickState = 1;
    guard.DropFirstObject();
    EXPECT_EQ(purse->m_nPickState, 1);
}
