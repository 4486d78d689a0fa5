// The menus started again on the same object (Initialize runs at each return to the menus): the language list
// and the font of the page still open stay as they were.
#include "MenuFixture.h"

#include <string>
#include <vector>

using namespace menu_test;

TEST_F(MenuTest, StartingTheMenusAgainListsEachLanguageOnceAndKeepsTheFont)
{
    ASSERT_EQ(StartMenus(nullptr), 0);
    ASSERT_EQ(Page(), KGAMEMENUS_PAGE_LANGUAGE);
    const int count = m_pMenus->GetLanguageCount();
    ASSERT_GT(count, 0);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.emplace_back(m_pMenus->GetLanguageName(i));
    GEFont* font = m_pMenus->GetFont();

    ASSERT_EQ(m_pMenus->Initialize(true), 0);
    ASSERT_EQ(m_pMenus->GetLanguageCount(), count) << "each language listed again after the first ones";
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(names[size_t(i)], m_pMenus->GetLanguageName(i));
    EXPECT_EQ(m_pMenus->GetFont(), font) << "the open page's texts draw with the first font";
    EXPECT_EQ(Frame(), 0);

    // A count above the names given: the parser's code.
    WriteFile("Datas/Prefs/Languages.ini", ToBytes("[NB_LANGUES] 3\r\n[LANGUAGE] English\r\n"));
    EXPECT_NE(m_pMenus->Initialize(true), 0);
}
