// The inventory screen under scripted input (cursor moves with the repeat rule, uses, the zoom's flight),
// setting the hero's items aside and giving them back, and the inventory carried to the next level.
#include "InterfaceFixture.h"
#include "Media/GEText.h"
#include "World/GEStringHolder.h"
#include "characters/KHeroActions.h"
#include "characters/KHeroModes.h"
#include "level/KDummy.h"
#include "level/KTrigger.h"
#include "platform/clock.h"

#include <cstring>

using namespace interface_test;

namespace
{
constexpr int kRight = 0xCD, kLeft = 0xCB, kUp = 0xC8, kDown = 0xD0, kAction = 0x39; // the default keys

struct MoveCase
{
    KInventaireCursor from;
    int32_t direction;
    KInventaireCursor to;
};

std::vector<int> Codes(const GEMultiList& list)
{
    std::vector<int> codes;
    GEForEachFromHead(list,
                      [&](void* data)
                      {
                          codes.push_back(static_cast<KObject*>(data)->m_nIdentifier);
                          return 0;
                      });
    std::sort(codes.begin(), codes.end());
    return codes;
}

void Advance(int milliseconds)
{
    platform::AdvanceManualClock(uint32_t(milliseconds));
}

class InventoryTest : public InterfaceTest
{
protected:
    /// A frame of the open screen with the keys held.
    void Frame(KPerso* hero, std::initializer_list<int> held = {})
    {
        Poll(held);
        ASSERT_EQ(m_Screen.Handle(nullptr, hero), 0);
    }
    /// Clicks the action key: pressed in one frame, released (clicked) in the next.
    void Click(KPerso* hero)
    {
        Frame(hero, {kAction});
        Frame(hero);
    }
    KInventaireCursor Cursor() const { return {m_Screen.m_nCursorCategory, m_Screen.m_nCursorIndex}; }
};
} // namespace

TEST(KInventaireGrid, EveryMoveOfTheGridLandsWhereTheScreenShowsIt)
{
    using C = KInventaireCursor;
    const int R = K_DIRECTION_RIGHT, L = K_DIRECTION_LEFT, U = K_DIRECTION_UP, D = K_DIRECTION_DOWN;
    const C o0{0, 0}, o1{0, 1};
    const MoveCase cases[] = {
        {o0, R, o1},
        {o1, R, o1},
        {o1, L, o0},
        {o0, L, o0},
        {{0, 2}, R, {0, 3}},
        {{0, 8}, R, {2, 0}},
        {{0, 15}, R, {2, 0}},
        {{0, 22}, R, {2, 2}},
        {{0, 29}, R, {2, 4}},
        {{0, 36}, R, {2, 6}},
        {{0, 2}, L, {1, 0}},
        {{0, 9}, L, {1, 0}},
        {{0, 16}, L, {1, 1}},
        {{0, 23}, L, {1, 2}},
        {{0, 30}, L, {1, 3}},
        {{0, 31}, L, {0, 30}},
        {{0, 2}, U, o0},
        {{0, 5}, U, o0},
        {{0, 6}, U, o1},
        {{0, 8}, U, o1},
        {{0, 9}, U, {0, 2}},
        {{0, 36}, U, {0, 29}},
        {o0, U, o0},
        {o0, D, {0, 5}},
        {o1, D, {0, 6}},
        {{0, 29}, D, {0, 36}},
        {{0, 30}, D, {0, 30}},
        {{1, 0}, R, {0, 9}},
        {{1, 3}, R, {0, 30}},
        {{1, 0}, L, {1, 0}},
        {{1, 0}, U, {1, 0}},
        {{1, 2}, U, {1, 1}},
        {{1, 3}, D, {1, 3}},
        {{1, 0}, D, {1, 1}},
        {{2, 0}, R, {2, 1}},
        {{2, 1}, R, {2, 1}},
        {{2, 6}, R, {2, 7}},
        {{2, 8}, R, {2, 8}},
        {{2, 0}, L, {0, 15}},
        {{2, 1}, L, {2, 0}},
        {{2, 2}, L, {0, 22}},
        {{2, 4}, L, {0, 29}},
        {{2, 6}, L, {0, 36}},
        {{2, 7}, L, {2, 6}},
        {{2, 8}, L, {2, 8}},
        {{2, 1}, U, {2, 1}},
        {{2, 7}, U, {2, 5}},
        {{2, 8}, U, {2, 7}},
        {{2, 5}, D, {2, 7}},
        {{2, 6}, D, {2, 6}},
        {{2, 7}, D, {2, 8}},
        {{2, 8}, D, {2, 8}},
        {{0, 3}, K_DIRECTION_NONE, {0, 3}},
    };
    for (const MoveCase& c : cases)
    {
        const C to = KInventaireMove(c.from, c.direction);
        EXPECT_EQ(to, c.to) << "from " << c.from.category << "/" << c.from.index << " direction " << c.direction
                            << " gave " << to.category << "/" << to.index;
    }
}

TEST_F(InventoryTest, HoldingRightMovesOnceThenEveryFrameAfterHalfASecondAndJumpsToTheStealTools)
{
    auto hero = MakeHero();
    m_Screen.m_nCursorIndex = 2;
    Frame(hero.get(), {kRight});
    EXPECT_EQ(Cursor(), (KInventaireCursor{0, 3}));
    Advance(100);
    Frame(hero.get(), {kRight});
    Advance(400);
    Frame(hero.get(), {kRight});
    EXPECT_EQ(Cursor(), (KInventaireCursor{0, 3})) << "held for 0.5 s: no repeat yet";
    for (int expected : {4, 5, 6, 7, 8})
    {
        Advance(20);
        Frame(hero.get(), {kRight});
        EXPECT_EQ(Cursor(), (KInventaireCursor{0, expected}));
    }
    Advance(20);
    Frame(hero.get(), {kRight});
    EXPECT_EQ(Cursor(), (KInventaireCursor{2, 0}));

    // Released and pressed again: one step at once. Later keys win: down over right.
    Frame(hero.get());
    Frame(hero.get(), {kDown, kRight});
    EXPECT_EQ(Cursor(), (KInventaireCursor{2, 2}));
    Frame(hero.get());
    Frame(hero.get(), {kUp, kLeft});
    EXPECT_EQ(Cursor(), (KInventaireCursor{0, 22}));
}

TEST_F(InventoryTest, TheActionKeyChoosesWeaponsAndHealsUpToTheMaximum)
{
    auto hero = MakeHero();
    ASSERT_EQ(m_Screen.PreInit(), 0);
    ASSERT_EQ(hero->AddInventory(Item("Sword", K_WEAPON, 38)), 0);
    ASSERT_EQ(hero->AddInventory(Item("Dagger", K_WEAPON, 37)), 0);
    EXPECT_EQ(m_Screen.m_nChosenWeapon, 1); // the first weapon taken

    // From object tool 9 left to the dagger, a click chooses it; the marker stands behind its place.
    m_Screen.m_nCursorIndex = 9;
    Frame(hero.get(), {kLeft});
    ASSERT_EQ(Cursor(), (KInventaireCursor{1, 0}));
    Click(hero.get());
    EXPECT_EQ(m_Screen.m_nChosenWeapon, 0);
    EXPECT_EQ(hero->mCurrentWeapon, KFindObject("Dagger"));
    EXPECT_EQ(m_Screen.m_nShownWeapon, 0);
    float place[3];
    PlacePosition(37, place);
    EXPECT_FALSE(m_Screen.m_pWeaponMarker->m_bHidden);
    EXPECT_NEAR(m_Screen.m_pWeaponMarker->m_Position[2], place[2] - 100.0f * 500.0f / std::hypot(500.0f, 100.0f, 60.0f),
                1.0f);

    // A weapon place the hero does not own chooses nothing.
    Frame(hero.get(), {kDown});
    Frame(hero.get());
    Frame(hero.get(), {kDown});
    ASSERT_EQ(Cursor(), (KInventaireCursor{1, 2}));
    Click(hero.get());
    EXPECT_EQ(m_Screen.m_nChosenWeapon, 0);

    // Healing herbs (object tool 0) give a fifth of the maximum, never more than it.
    m_Screen.m_nCursorCategory = 0;
    m_Screen.m_nCursorIndex = 0;
    m_Screen.m_nObjectTool0 = 2;
    hero->mLife = 250;
    hero->mLifeMax = 256;
    Click(hero.get());
    EXPECT_EQ(hero->mLife, 256);
    EXPECT_EQ(m_Screen.m_nObjectTool0, 1);
    Click(hero.get()); // full life: nothing used
    EXPECT_EQ(m_Screen.m_nObjectTool0, 1);

    // The counter texts show the counters.
    m_Screen.m_nMoney = 11;
    Frame(hero.get());
    // "11": two letters a quarter of the image wide, size 150, plus 150 / 64 each.
    EXPECT_NEAR(m_Screen.m_CounterTexts[2]->GetWidth(), 2.0f * (150.0f * 0.25f + 150.0f / 64.0f), 1e-3f);
}

TEST_F(InventoryTest, AHoveredItemFliesToTheZoomPointInHalfASecond)
{
    auto hero = MakeHero();
    ASSERT_EQ(m_Screen.PreInit(), 0);
    ASSERT_EQ(hero->AddInventory(Item("Sword", K_WEAPON, 38)), 0);
    m_Screen.m_nCursorIndex = 16;
    Frame(hero.get(), {kLeft});
    ASSERT_EQ(Cursor(), (KInventaireCursor{1, 1}));
    KInventairePlace& sword = m_Screen.m_Weapons[1];
    ASSERT_NE(sword.m_pZoomObject, nullptr);
    float start[3];
    PlacePosition(38, start);
    EXPECT_NEAR(m_Screen.m_pHoverMarker->m_Position[0],
                start[0] + 140.0f * (60.0f - start[0]) / std::hypot(60.0f - start[0], -60.0f - start[1], 500.0f),
                0.01f);
    Advance(400);
    Frame(hero.get());
    EXPECT_EQ(sword.m_bMoving, 0) << "not hovered long enough";
    Advance(200);
    Frame(hero.get()); // the zoom starts
    EXPECT_EQ(sword.m_bMoving, 1);
    EXPECT_EQ(sword.m_bAtRest, 0);
    EXPECT_EQ(m_Screen.m_nZoomedCategory, 1);
    EXPECT_EQ(m_Screen.m_nZoomedIndex, 1);
    const float distance = std::hypot(kZoomPoint[0] - start[0], kZoomPoint[1] - start[1], kZoomPoint[2] - start[2]);
    EXPECT_NEAR(m_Screen.m_fZoomDistance, distance, 0.01f);
    Advance(250);
    Frame(hero.get());
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sword.m_pZoomObject->m_Position[k], (start[k] + kZoomPoint[k]) / 2.0f, 0.05f) << k;
    ZPX_NODE* const root = sword.m_pZoomObject->GetTopNode()->Get_Parent();
    Advance(250);
    Frame(hero.get());
    // Arrived: hung under the zoom point, at its origin.
    ASSERT_NE(m_Screen.m_pZoomPoint, nullptr);
    EXPECT_EQ(sword.m_pZoomObject->GetTopNode()->Get_Parent(), m_Screen.m_pZoomPoint);
    const ZPX_VECTOR at = sword.m_pZoomObject->GetTopNode()->Get_World_Position();
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sword.m_pZoomObject->m_Position[k], 0.0f, 1e-4f) << k;
    EXPECT_NEAR(at.x, kZoomPoint[0], 0.05f);
    EXPECT_NEAR(at.y, kZoomPoint[1], 0.05f);
    EXPECT_NEAR(at.z, kZoomPoint[2], 0.05f);
    EXPECT_EQ(sword.m_bAtRest, 1);

    // Moving on to an empty place and back: the sword goes home and flies again.
    Frame(hero.get(), {kUp});
    ASSERT_EQ(Cursor(), (KInventaireCursor{1, 0}));
    Frame(hero.get());
    EXPECT_EQ(sword.m_bMoving, 1) << "the zoom stays on the sword while the empty place is hovered";
    Frame(hero.get(), {kDown});
    Advance(600);
    Frame(hero.get());
    EXPECT_EQ(sword.m_bMoving, 1);

    // Another item zoomed: the sword goes back under the interface scene's root, at its place, still shown there.
    ASSERT_EQ(hero->AddInventory(Item("Key", K_OBJECT_TOOL, 9)), 0);
    Frame(hero.get(), {kUp});
    Frame(hero.get());
    Frame(hero.get(), {kRight});
    ASSERT_EQ(Cursor(), (KInventaireCursor{0, 9}));
    Advance(600);
    Frame(hero.get());
    EXPECT_EQ(m_Screen.m_nZoomedIndex, 9);
    EXPECT_EQ(sword.m_bMoving, 0);
    EXPECT_EQ(sword.m_bAtRest, 1);
    EXPECT_EQ(sword.m_pZoomObject->GetTopNode()->Get_Parent(), root);
    EXPECT_FALSE(sword.m_pZoomObject->m_bHidden);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sword.m_pZoomObject->m_Position[k], start[k], 0.01f) << k;
}

TEST_F(InventoryTest, PushThenPopGivesTheItemsAndCountersBackOnceAndASecondPushIsRefused)
{
    auto hero = MakeHero();
    hero->mHerbsMax = 40;
    for (auto [name, type, code] : {std::tuple{"Sword", K_WEAPON, 38}, std::tuple{"Axe", K_WEAPON, 40},
                                    std::tuple{"Knife", K_STEAL_TOOL, 42}, std::tuple{"Key", K_OBJECT_TOOL, 9}})
        ASSERT_EQ(hero->AddInventory(Item(name, type, code)), 0);
    const int32_t counters[7] = {3, 2, 1, 2, 30, 50, 5};
    int32_t* fields[7] = {&m_Screen.m_nStones,      &m_Screen.m_nCaltrops, &m_Screen.m_nObjectTool0,
                          &m_Screen.m_nObjectTool1, &m_Screen.m_nHerbs,    &m_Screen.m_nMoney,
                          &m_Screen.m_nBolts};
    for (int i = 0; i < 7; ++i)
        *fields[i] = counters[i];
    auto carried = [&]
    {
        std::vector<int> codes = Codes(hero->mWeapons), more = Codes(hero->mStealTools),
                         objects = Codes(hero->mObjects);
        codes.insert(codes.end(), more.begin(), more.end());
        codes.insert(codes.end(), objects.begin(), objects.end());
        return codes;
    };
    const std::vector<int> inventory = carried();
    const std::vector<int> everything = Codes(hero->mInventory);

    ASSERT_EQ(m_Screen.Push(), 0);
    EXPECT_EQ(carried(), std::vector<int>{40}) << "the axe is never set aside";
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(*fields[i], 0);
        EXPECT_EQ(m_Screen.m_SetAsideCounters[i], counters[i]);
    }
    EXPECT_EQ(m_Screen.m_Weapons[1].m_bPresent, 0);
    EXPECT_TRUE(m_Screen.HasItemsSetAside());

    // A second Push would lose the first set: it is refused and changes nothing.
    m_Screen.m_nMoney = 7;
    EXPECT_EQ(m_Screen.Push(), 177);
    EXPECT_EQ(m_Screen.m_nMoney, 7);
    EXPECT_EQ(m_Screen.m_SetAsideCounters[5], 50);
    EXPECT_EQ(m_Screen.m_SetAside.size(), 3u);

    m_Screen.m_nMoney = 0;
    hero->mHerbsMax = 20;
    m_Screen.Pop();
    EXPECT_EQ(carried(), inventory);
    EXPECT_EQ(Codes(hero->mInventory), everything);
    EXPECT_EQ(m_Screen.m_Weapons[1].m_bPresent, 1);
    EXPECT_EQ(m_Screen.m_Weapons[1].m_pItem, KFindObject("Sword"));
    EXPECT_EQ(m_Screen.m_StealTools[1].m_bPresent, 1);
    EXPECT_EQ(m_Screen.m_ObjectTools[9].m_bPresent, 1);
    const int32_t back[7] = {0, 0, 1, 2, 20, 50, 5}; // no stones or caltrops; herbs up to the maximum
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(*fields[i], back[i]) << i;
    EXPECT_EQ(m_Screen.m_SetAside.size(), 3u) << "Pop keeps the list";
    EXPECT_FALSE(m_Screen.HasItemsSetAside());

    // PopAndClear after Pop gives nothing twice.
    m_Screen.PopAndClear();
    EXPECT_EQ(carried(), inventory);
    EXPECT_EQ(Codes(hero->mInventory), everything);
    EXPECT_EQ(hero->mWeapons.GetCount(), 2);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(*fields[i], back[i]) << i;
    EXPECT_TRUE(m_Screen.m_SetAside.empty());

    // Everything back: a new Push is taken.
    EXPECT_EQ(m_Screen.Push(), 0);
    m_Screen.PopAndClear();
    EXPECT_EQ(carried(), inventory);
}

TEST_F(InventoryTest, TheCarriedInventoryGivesTheNextLevelsHeroTheSameItemsAndACaltropStack)
{
    m_Folder.WriteFile("Datas/Objects/Steal_Tools/TrapStack.obj",
                       "[NAME] TrapStack\n[GEOM] Datas\\Objects\\thing.qs3\n");
    m_Folder.WriteFile("Datas/Objects/Throwing_Objects/chausse_trappe_fx/chausse_trappe_fx.obj",
                       "[NAME] Trap\n[GEOM] Datas\\Objects\\thing.qs3\n");
    KMapInventaire map;
    {
        auto hero = MakeHero();
        ASSERT_EQ(KLoadObjectInTivaudInventory("Datas\\Objects\\Sword.obj", 38, K_WEAPON), 0);
        ASSERT_EQ(KLoadObjectInTivaudInventory("Datas\\Objects\\Key.obj", 9, K_OBJECT_TOOL), 0);
        ASSERT_EQ(KLoadObjectInTivaudInventory("Datas\\Objects\\Sword.obj", 38, K_WEAPON), 0) << "held: nothing";
        // Another file naming the same world object gives nothing more either.
        m_Folder.WriteFile("Datas/Objects/SwordAgain.obj", "[NAME] Sword\n[GEOM] Datas\\Objects\\thing.qs3\n");
        ASSERT_EQ(KLoadObjectInTivaudInventory("Datas\\Objects\\SwordAgain.obj", 38, K_WEAPON), 0);
        EXPECT_EQ(hero->mWeapons.GetCount(), 1);
        // A weapon the level loaded (as the hero's own file gives his first items) keeps its file as well.
        auto* dagger = new KObject(true);
        ASSERT_EQ(dagger->Load("Datas\\Objects\\Dagger.obj", gKLevelScene(), 1), 0);
        dagger->m_nType = K_WEAPON;
        dagger->m_nIdentifier = 37;
        ASSERT_EQ(hero->AddInventory(dagger), 0);
        m_Screen.m_nMoney = 12;
        m_Screen.m_nCaltrops = 3;
        map.Init(hero.get());
        EXPECT_STREQ(map.m_pWeaponFiles[0], "Datas\\Objects\\Dagger.obj");
        EXPECT_STREQ(map.m_pWeaponFiles[1], "Datas\\Objects\\Sword.obj");
        EXPECT_STREQ(map.m_pObjectToolFiles[9], "Datas\\Objects\\Key.obj");
        EXPECT_EQ(map.m_nMoney, 12);
    }
    map.m_pStealToolFiles[45 - 41] = new char[2]{'x', 0};
    m_Screen = KInventaire();
    auto hero = MakeHero();
    gKMapInventaire() = &map;
    gKKeepInventory() = 1;
    ASSERT_EQ(m_Screen.PostInit(), 0);
    EXPECT_EQ(gKKeepInventory(), 0);
    EXPECT_EQ(Codes(hero->mWeapons), (std::vector<int>{37, 38}));
    EXPECT_EQ(Codes(hero->mObjects), std::vector<int>{9});
    EXPECT_EQ(Codes(hero->mStealTools), std::vector<int>{45});
    KObject* stack = static_cast<KObject*>(GEMultiListGetFirst(hero->mStealTools));
    ASSERT_NE(stack->m_pStack, nullptr);
    EXPECT_EQ(stack->m_pStack->GetCount(), 3);
    EXPECT_NE(KFindObject("TrapStack_Trap_2"), nullptr);
    EXPECT_EQ(m_Screen.m_nMoney, 12);
    EXPECT_EQ(m_Screen.m_nCaltrops, 3);

    // Each carried caltrop has its damage zone, off until it lands, as the level's own caltrops have.
    std::vector<KDummy*> zones;
    for (int j = 0; j < 3; ++j)
    {
        const std::string name = "Degat_TrapStack_Trap_" + std::to_string(j);
        auto* zone = dynamic_cast<KDummy*>(GEFindDummy(name.c_str()));
        ASSERT_NE(zone, nullptr) << name;
        EXPECT_EQ(zone->m_bActive, 0);
        EXPECT_EQ(zone->m_fRange, 150.0f);
        EXPECT_EQ(zone->m_pCallback, &DamageDummyFrame);
        zones.push_back(zone);
    }
    // A snapshot of the new level's inventory restores (it needs every stacked caltrop's zone), and a caltrop
    // thrown after it, whose zone was armed where it fell, is back in the stack with its zone off again.
    GEMultiList records;
    ASSERT_EQ(m_Screen.PushContext(records), 0);
    zones[0]->SetActive(true);
    GERewindList(records);
    EXPECT_EQ(m_Screen.RestoreContext(records), 0);
    EXPECT_EQ(zones[0]->m_bActive, 0) << "the zone the damage callback reads";
    while (GEMultiListNode* head = records.GetHead())
    {
        delete static_cast<GESaveRecord*>(head->data);
        records.RemoveStart();
    }
    // The game's level release deletes the registered dummies; this test releases no level.
    for (KDummy* zone : zones)
        delete zone;
}

// A listed caltrop or stone stack whose count is 0 is carried all the same, as an empty stack.
TEST_F(InventoryTest, AListedStackOfCountZeroIsCarriedEmpty)
{
    m_Folder.WriteFile("Datas/Objects/Steal_Tools/TrapStack.obj",
                       "[NAME] TrapStack\n[GEOM] Datas\\Objects\\thing.qs3\n");
    m_Folder.WriteFile("Datas/Objects/Steal_Tools/stoneStack.obj",
                       "[NAME] StoneStack\n[GEOM] Datas\\Objects\\thing.qs3\n");
    KMapInventaire map;
    map.m_pStealToolFiles[45 - 41] = new char[2]{'x', 0};
    const char stones[] = "Datas\\Objects\\Steal_Tools\\stoneStack.obj";
    map.m_pStealToolFiles[46 - 41] = new char[sizeof stones];
    std::memcpy(map.m_pStealToolFiles[46 - 41], stones, sizeof stones);
    auto hero = MakeHero();
    gKMapInventaire() = &map;
    ASSERT_EQ(m_Screen.PostInit(), 0);
    gKMapInventaire() = nullptr;
    EXPECT_EQ(Codes(hero->mStealTools), (std::vector<int>{45, 46}));
    GEForEachFromHead(hero->mStealTools,
                      [](void* data)
                      {
                          auto* stack = static_cast<KObject*>(data);
                          EXPECT_NE(stack->m_pStack, nullptr);
                          EXPECT_EQ(stack->m_pStack != nullptr ? stack->m_pStack->GetCount() : -1, 0);
                          EXPECT_EQ(stack->m_nAmount, 0);
                          return 0;
                      });
    EXPECT_EQ(m_Screen.m_nCaltrops, 0);
    EXPECT_EQ(m_Screen.m_nStones, 0);
}

TEST_F(InventoryTest, MoneyGoesToAFacedPersonWhenItCoversThePriceAndTheMaskAsksForTheDisguise)
{
    auto hero = MakeHero();
    WritePerso("buyer.prs",
               character_test::PersoText("Buyer", character_test::RequiredKeys() + "[CAN_RECEIVE_GOLD] 30\n"));
    KPerso buyer(true);
    ASSERT_EQ(buyer.Load("Datas\\Persos\\buyer.prs", m_pAnchorScene.get(), 0), 0);
    ASSERT_EQ(buyer.mCanReceiveGold, 30);
    // The hero at the origin faces (0, -1): the buyer stands 150 ahead, then 250 ahead (too far).
    buyer.m_Position[0] = buyer.m_Position[2] = 0.0f;
    buyer.m_Position[1] = -250.0f;
    m_Screen.m_nCursorIndex = 2;
    m_Screen.m_nMoney = 20;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0) << "nobody near enough: nothing given";
    EXPECT_FALSE(buyer.mReceivedEvent2);
    buyer.m_Position[1] = -150.0f;
    // Asking more than the hero has: refused, nothing taken. The hero then goes into STA_GIVE, which this
    // test's automate lacks (177).
    EXPECT_EQ(m_Screen.Use(hero.get()), 177);
    EXPECT_TRUE(buyer.mReceivedEvent2);
    EXPECT_FALSE(buyer.mReceivedEvent);
    EXPECT_EQ(m_Screen.m_nMoney, 20);
    EXPECT_EQ(hero->mContextPerso, &buyer);
    EXPECT_EQ(hero->mContextAction, 9);
    m_Screen.m_nMoney = 50;
    EXPECT_EQ(m_Screen.Use(hero.get()), 177);
    EXPECT_TRUE(buyer.mReceivedEvent);
    EXPECT_EQ(m_Screen.m_nMoney, 20);

    // The mask (object tool 34) becomes the current object and asks for the disguise.
    ASSERT_EQ(hero->AddInventory(Item("Mask", K_OBJECT_TOOL, 34)), 0);
    m_Screen.m_nCursorIndex = 34;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_EQ(m_Screen.m_bDisguiseRequest, 1);
    EXPECT_EQ(hero->mCurrentObject, KFindObject("Mask"));
}

// What a use leaves of the hero's choice and what a person answers, by the place used and the purse: a place the
// hero does not hold leaves his current object as it was; money offered from its place (present, as the opened
// screen shows it) with the counter at 0 is refused by a person who asks a price, and the refusal leaves the
// counter as it was.
TEST_F(InventoryTest, AnEmptyPlaceKeepsTheChosenObjectAndAnEmptyPurseIsRefused)
{
    auto hero = MakeHero();
    ASSERT_EQ(hero->AddInventory(Item("Loaf", K_OBJECT_TOOL, 12)), 0);
    m_Screen.m_nCursorIndex = 12;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    ASSERT_EQ(hero->mCurrentObject, KFindObject("Loaf"));
    for (int empty : {9, 20, 34})
    {
        m_Screen.m_nCursorIndex = empty;
        EXPECT_EQ(m_Screen.Use(hero.get()), 0) << empty;
        EXPECT_EQ(hero->mCurrentObject, KFindObject("Loaf")) << "the empty place " << empty << " took the loaf";
        EXPECT_EQ(m_Screen.m_bDisguiseRequest, 0) << empty;
    }

    WritePerso("buyer.prs",
               character_test::PersoText("Buyer", character_test::RequiredKeys() + "[CAN_RECEIVE_GOLD] 30\n"));
    KPerso buyer(true);
    ASSERT_EQ(buyer.Load("Datas\\Persos\\buyer.prs", m_pAnchorScene.get(), 0), 0);
    buyer.m_Position[0] = buyer.m_Position[2] = 0.0f;
    buyer.m_Position[1] = -150.0f; // 150 ahead of the hero at the origin, who faces (0, -1)
    struct PurseCase
    {
        bool placeShown;
        int32_t money;
        bool refused;
    };
    const PurseCase cases[] = {
        {false, 0, false}, // the screen not opened on it: no money place, nothing offered
        {true, 0, true},   // the opened screen shows the money place: an empty purse is refused
        {true, 20, true},  // less than the price: refused
    };
    for (const PurseCase& c : cases)
    {
        buyer.mReceivedEvent = buyer.mReceivedEvent2 = false;
        hero->mContextPerso = nullptr;
        m_Screen.m_ObjectTools[2].m_bPresent = c.placeShown ? 1 : 0;
        m_Screen.m_nMoney = c.money;
        m_Screen.m_nCursorIndex = 2;
        // A refusal sends the hero into STA_GIVE, which this test's automate lacks (177).
        EXPECT_EQ(m_Screen.Use(hero.get()), c.refused ? 177 : 0) << c.money;
        EXPECT_EQ(buyer.mReceivedEvent2, c.refused) << c.money;
        EXPECT_FALSE(buyer.mReceivedEvent) << c.money;
        EXPECT_EQ(m_Screen.m_nMoney, c.money) << c.money;
        EXPECT_EQ(hero->mContextPerso, c.refused ? &buyer : nullptr) << c.money;
    }
}

TEST_F(InventoryTest, OpeningTheScreenShowsPlacesByPresenceAndClosingPutsEverythingAway)
{
    auto hero = MakeHero();
    ASSERT_EQ(m_Hud.Init(), 0);
    ASSERT_EQ(m_Screen.PreInit(), 0);
    ASSERT_EQ(hero->AddInventory(Item("Sword", K_WEAPON, 38)), 0); // chosen: weapon place 1
    m_Screen.m_nCursorCategory = m_Screen.m_nLastCursorCategory = K_CATEGORY_WEAPONS;
    m_Screen.m_nCursorIndex = m_Screen.m_nLastCursorIndex = 1;
    m_Screen.m_bDisguiseRequest = 0;

    ASSERT_EQ(m_Screen.OpenScreen(), 0);
    EXPECT_EQ(Cursor(), (KInventaireCursor{0, 0}));
    EXPECT_EQ(m_Screen.m_nLastCursorIndex, 0);
    EXPECT_FALSE(m_Screen.m_pPicture->m_bHidden);
    EXPECT_FALSE(m_Screen.m_pHoverMarker->m_bHidden);
    EXPECT_FALSE(m_Screen.m_pWeaponMarker->m_bHidden);   // the sword is chosen
    EXPECT_TRUE(m_Screen.m_pStealToolMarker->m_bHidden); // no steal tool is
    // The counted object tools (purse 2, herbs 3) are always shown; the key (9) and knife (steal tool 42) the
    // hero lacks are not; the sword he owns is.
    const auto shown = [](const KInventairePlace& place)
    { return !place.m_pZoomObject->m_bHidden && !place.m_pScreenObject->m_bHidden; };
    const auto hidden = [](const KInventairePlace& place)
    { return place.m_pZoomObject->m_bHidden && place.m_pScreenObject->m_bHidden; };
    EXPECT_TRUE(shown(m_Screen.m_ObjectTools[2]));
    EXPECT_EQ(m_Screen.m_ObjectTools[2].m_bPresent, 1);
    EXPECT_TRUE(shown(m_Screen.m_ObjectTools[3]));
    EXPECT_TRUE(hidden(m_Screen.m_ObjectTools[9]));
    EXPECT_TRUE(hidden(m_Screen.m_StealTools[1]));
    EXPECT_TRUE(shown(m_Screen.m_Weapons[1]));
    for (auto& text : m_Screen.m_CounterTexts)
        EXPECT_TRUE(text->GetMesh()->Is_Visible());
    // The HUD: its second gargoyle shown, and grey.
    EXPECT_FALSE(m_Hud.m_pGargoyle2->m_bHidden);
    for (KObject* object : {m_Hud.m_pGargoyle2.get(), m_Hud.m_pGargoyle.get(), m_Hud.m_pLifeBar.get()})
        for (const float* colour :
             {object->m_LightColor.m_Target, object->m_LightColor.m_Current, object->m_LightColor.m_Previous})
            EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{0.35f, 0.35f, 0.35f, 1.0f}));

    // The sword hovered until it flies; the screen closed halfway: everything goes, the sword home and at rest.
    m_Screen.m_nCursorCategory = K_CATEGORY_WEAPONS;
    m_Screen.m_nCursorIndex = 1;
    Frame(hero.get());
    Advance(600);
    Frame(hero.get());
    Advance(100);
    Frame(hero.get());
    KInventairePlace& sword = m_Screen.m_Weapons[1];
    ASSERT_EQ(sword.m_bMoving, 1);
    m_Screen.CloseScreen();
    for (KObject* object : {m_Screen.m_pPicture.get(), m_Screen.m_pHoverMarker.get(), m_Screen.m_pWeaponMarker.get(),
                            m_Screen.m_pStealToolMarker.get(), m_Hud.m_pGargoyle2.get()})
        EXPECT_TRUE(object->m_bHidden);
    EXPECT_TRUE(hidden(m_Screen.m_ObjectTools[2]));
    EXPECT_TRUE(hidden(sword));
    EXPECT_EQ(sword.m_bMoving, 0);
    EXPECT_EQ(sword.m_bAtRest, 1);
    float home[3];
    PlacePosition(38, home);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sword.m_pZoomObject->m_Position[k], home[k], 0.01f) << k;
    for (auto& text : m_Screen.m_CounterTexts)
        EXPECT_FALSE(text->GetMesh()->Is_Visible());

    // Opened again on the sword: it flies again.
    ASSERT_EQ(m_Screen.OpenScreen(), 0);
    m_Screen.m_nCursorCategory = K_CATEGORY_WEAPONS;
    m_Screen.m_nCursorIndex = 1;
    Frame(hero.get());
    Advance(600);
    Frame(hero.get());
    EXPECT_EQ(sword.m_bMoving, 1);
    Advance(250);
    Frame(hero.get());
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sword.m_pZoomObject->m_Position[k], (home[k] + kZoomPoint[k]) / 2.0f, 0.05f) << k;
}

// Closing the inventory mode hides the screen's picture and markers before the hero puts his tools away: a
// step that fails there (this automate lacks the mask's state) leaves no picture over the level.
TEST_F(InventoryTest, ClosingTheModeHidesThePictureBeforeTheToolsArePutAway)
{
    auto hero = MakeHero();
    ASSERT_EQ(m_Hud.Init(), 0);
    ASSERT_EQ(m_Screen.PreInit(), 0);
    struct InventoryScreenRelease
    {
        ~InventoryScreenRelease() { gKestraneApp->m_pInventaire = nullptr; }
    } release;
    gKestraneApp->m_pInventaire = &m_Screen;
    ASSERT_EQ(m_Screen.OpenScreen(), 0);
    EXPECT_FALSE(m_Screen.m_pPicture->m_bHidden);
    hero->mCurrentStealTool = Item("Knife", K_STEAL_TOOL, 42);
    hero->mMaskOn = true;
    m_Screen.m_nChosenStealTool = -1; // the mask no longer chosen: it comes off
    EXPECT_NE(CloseInventaire(hero.get()), 0);
    for (KObject* object : {m_Screen.m_pPicture.get(), m_Screen.m_pHoverMarker.get(), m_Screen.m_pWeaponMarker.get(),
                            m_Screen.m_pStealToolMarker.get()})
        EXPECT_TRUE(object->m_bHidden);
}

TEST_F(InventoryTest, TheZoomedItemsDescriptionIsDrawnFromItsDialogueNumbers)
{
    auto hero = MakeHero();
    ASSERT_EQ(m_Screen.PreInit(), 0);
    ASSERT_EQ(hero->AddInventory(Item("Sword", K_WEAPON, 38)), 0);
    GEText text(0); // no dialogues: every dialogue number is out of range
    gKText() = &text;
    KInventairePlace& sword = m_Screen.m_Weapons[1];

    // Numbers of -1: no description, the zoom goes on.
    sword.m_pZoomObject->m_nLevel = -1;
    sword.m_pZoomObject->m_nDialogue = 3;
    m_Screen.m_nCursorCategory = K_CATEGORY_WEAPONS;
    m_Screen.m_nCursorIndex = 1;
    Frame(hero.get());
    Advance(600);
    Frame(hero.get());
    EXPECT_EQ(m_Screen.m_nZoomedIndex, 1);

    // A description asked for: drawn with both numbers minus 1, here refused by the text display (118), and
    // the failure comes back from the frame.
    ASSERT_EQ(hero->AddInventory(Item("Knife", K_STEAL_TOOL, 42)), 0);
    KInventairePlace& knife = m_Screen.m_StealTools[1];
    knife.m_pZoomObject->m_nLevel = 1;
    knife.m_pZoomObject->m_nDialogue = 1;
    m_Screen.m_nCursorCategory = K_CATEGORY_STEAL_TOOLS;
    m_Screen.m_nCursorIndex = 1;
    Poll();
    ASSERT_EQ(m_Screen.Handle(nullptr, hero.get()), 0);
    Advance(600);
    Poll();
    EXPECT_EQ(m_Screen.Handle(nullptr, hero.get()), 118);
    gKText() = nullptr;
}

TEST_F(InventoryTest, AKeyOpensTheTriggerThatAsksForItAndALocketTheDoorFacingTheHero)
{
    auto hero = MakeHero();
    ASSERT_EQ(hero->AddInventory(Item("Key", K_OBJECT_TOOL, 9)), 0);
    ASSERT_EQ(hero->AddInventory(Item("Locket", K_OBJECT_TOOL, 5)), 0);
    // The hero at the origin faces (0, -1); the trigger stands ahead of him.
    KTrigger trigger(false);
    trigger.m_Position[0] = trigger.m_Position[2] = 0.0f;
    trigger.m_Position[1] = -100.0f;
    hero->mCurrentTrigger = &trigger;
    gKestraneApp->m_bCinematicMode = 0;
    gActionCinematic = false;

    // A key place the hero does not hold (13), with the key as his current object: nothing, neither on a
    // trigger asking for that code nor on one asking for none.
    trigger.m_nIdentifier = 7;
    m_Screen.m_nCursorIndex = 9;
    ASSERT_EQ(m_Screen.Use(hero.get()), 0);
    ASSERT_EQ(hero->mCurrentObject, KFindObject("Key"));
    ASSERT_FALSE(hero->mUsingObject);
    m_Screen.m_nCursorIndex = 13;
    for (int asked : {13, -1})
    {
        trigger.m_nIdentifier = asked;
        EXPECT_EQ(m_Screen.Use(hero.get()), 0);
        EXPECT_EQ(hero->mContextAction, 0) << asked;
        EXPECT_FALSE(hero->mUsingObject) << asked;
        EXPECT_FALSE(gActionCinematic) << asked;
    }
    m_Screen.m_nCursorIndex = 9;

    // A trigger asking for another object: nothing; asking for none: the use counts as tried.
    trigger.m_nIdentifier = 13;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_EQ(hero->mContextAction, 0);
    trigger.m_nIdentifier = -1;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_TRUE(hero->mUsingObject);
    hero->mUsingObject = false;

    // Behind the hero: refused. Ahead: the hero uses the key on it, his controls suspended for the action: the
    // action's flag, which the end of his use state reads to give them back (the door sequence's flag stays
    // clear).
    trigger.m_nIdentifier = 9;
    trigger.m_Position[1] = 100.0f;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_EQ(hero->mContextAction, 0);
    EXPECT_FALSE(gActionCinematic);
    trigger.m_Position[1] = -100.0f;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_EQ(hero->mContextAction, 8);
    EXPECT_EQ(hero->mContextObject, KFindObject("Key"));
    EXPECT_TRUE(gActionCinematic);
    EXPECT_EQ(gKestraneApp->m_bCinematicMode, 0);
    gActionCinematic = false;
    ASSERT_NE(hero->m_pOrders->GetHead(), nullptr);
    EXPECT_STREQ(static_cast<GEStringHolder*>(hero->m_pOrders->GetHead()->data)->m_pText, "USE");
    hero->mContextObject = nullptr;

    // A locket at a door trigger whose door asks for it: used when the door's "Locket" node is within the
    // hero's reach, refused when he turns away.
    WriteObject("Datas/Objects/Door", "porte", {{"Locket", {0.0f, -120.0f, 50.0f}}});
    KObject door(true);
    ASSERT_EQ(door.Load("Datas\\Objects\\Door\\porte.obj", m_pScene.get(), 0), 0);
    door.m_Position[0] = door.m_Position[1] = door.m_Position[2] = 0.0f;
    door.UpdateMatrix();
    auto* data = new KTriggerPorteData();
    data->m_Doors.AddEnd(static_cast<KObject*>(&door));
    data->m_nKeyIdentifier = 5;
    trigger.Bind(8, 2, nullptr, data);
    m_Screen.m_nCursorIndex = 5;
    hero->m_Angles[2] = 3.14159265f;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_FALSE(hero->mLocketUsed);
    hero->m_Angles[2] = 0.0f;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_TRUE(hero->mLocketUsed);
    // A door asking for another locket: nothing.
    hero->mLocketUsed = false;
    data->m_nKeyIdentifier = 6;
    EXPECT_EQ(m_Screen.Use(hero.get()), 0);
    EXPECT_FALSE(hero->mLocketUsed);
    hero->mCurrentTrigger = nullptr;
    gKestraneApp->m_bCinematicMode = 0;
}
