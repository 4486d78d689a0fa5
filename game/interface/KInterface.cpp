#include "interface/KInterface.h"

#include "level/KObject.h"

namespace
{
void SetIcon(uint8_t* icons, KObject* item, uint8_t shown)
{
    if (item == nullptr)
        return;
    const int index = item->m_nIdentifier - KInterface::kFirstIcon;
    if (index >= 0 && index < KInterface::kIconCount)
        icons[index] = shown;
}
} // namespace

void KInterface::ShowItems(KObject* stealTool, KObject* weapon)
{
    SetIcon(m_IconShown, stealTool, 1);
    SetIcon(m_IconShown, weapon, 1);
}

void KInterface::HideItems(KObject* stealTool, KObject* weapon)
{
    SetIcon(m_IconShown, stealTool, 0);
    SetIcon(m_IconShown, weapon, 0);
}

bool KInterface::IsIconShown(int identifier) const
{
    const int index = identifier - kFirstIcon;
    return index >= 0 && index < kIconCount && m_IconShown[index] != 0;
}
