// KInventaire: the screen shown and taken away by the hero's INVENTAIRE mode, and the description of the
// hovered item.
#include "Foundation/GELog.h"
#include "Foundation/GEVector3.h"
#include "Media/GENodeWrapper.h"
#include "Media/GEScene.h"
#include "Media/GEText.h"
#include "app/KestraneApp.h"
#include "interface/KGameControls.h"
#include "interface/KInterface.h"
#include "interface/KInterfaceObjects.h"
#include "interface/KInventaire.h"
#include "level/KObject.h"
#include "zpx/scene.h"

namespace
{
void ShowObject(KObject* object, bool shown)
{
    if (object != nullptr)
        object->Hide(shown ? 0 : 1);
}

void ShowPlace(KInventairePlace& place, bool shown)
{
    ShowObject(place.m_pZoomObject.get(), shown);
    ShowObject(place.m_pScreenObject.get(), shown);
}

/// Puts a marker on the chosen place (not zoomed) and shows it, or hides it when none is chosen.
void PlaceMarker(KInventaire& inventory, KObject* marker, int32_t category, int32_t chosen)
{
    if (marker == nullptr)
        return;
    KInventairePlace* place = inventory.PlaceAt(category, chosen);
    if (place == nullptr)
    {
        marker->Hide(1);
        return;
    }
    marker->Hide(0);
    inventory.PlaceItem(marker, place->m_pDummy, false);
}
} // namespace

namespace
{
/// The node the inventory's descriptions hang under: the interface scene's. The INVENTAIRE mode's opening stops
/// drawing the main scene while the screen is open, so a description hung in the level scene, as the hover step
/// is written to draw it, would never be seen: every description is drawn where the opening draws the first
/// one, in the interface scene, before its camera.
ZPX_NODE* InventaireDescriptionHolder()
{
    return gKInterfaceScene() != nullptr ? reinterpret_cast<ZPX_NODE*>(gKInterfaceScene()->GetEngineScene()) : nullptr;
}

/// Hides the text display, the inventory's description included (the text display only takes its text out
/// of the node it is told, its own scene when none).
void HideInventaireDescription()
{
    if (ZPX_NODE* holder = InventaireDescriptionHolder())
        gKText()->HideText(holder);
    gKText()->HideText(nullptr);
}
} // namespace

int KInventaire::ShowDescription(const KInventairePlace* place)
{
    if (gKText() == nullptr)
        return 0;
    const KObject* zoom = place != nullptr ? place->m_pZoomObject.get() : nullptr;
    HideInventaireDescription();
    if (zoom == nullptr || zoom->m_nLevel == -1 || zoom->m_nDialogue == -1)
        return 0;
    gKText()->SetAlignment(GEText::kAlignAtX);
    if (int result = gKText()->DrawText(zoom->m_nLevel - 1, zoom->m_nDialogue - 1, m_fDescriptionX, m_fDescriptionY,
                                        InventaireDescriptionHolder(), GETextColor{}))
    {
        GELog("GEText::DrawText failed");
        return result;
    }
    return 0;
}

int KInventaire::OpenScreen()
{
    if (KInterface* hud = gKestraneApp->m_pInterface)
    {
        ShowObject(hud->m_pGargoyle2.get(), true);
        hud->SetGrey();
    }
    m_bScreenOpen = 1;
    m_nCursorIndex = m_nLastCursorIndex = 0;
    m_nCursorCategory = m_nLastCursorCategory = K_CATEGORY_OBJECT_TOOLS;

    // The description of the first place, when it is present with a described zoom object.
    KInventairePlace& first = m_ObjectTools[0];
    if (int result = ShowDescription(first.m_bPresent != 0 ? &first : nullptr))
        return result;

    ShowObject(m_pPicture.get(), true);
    ShowObject(m_pHoverMarker.get(), true);
    PlaceItem(m_pHoverMarker.get(), first.m_pDummy, true);
    PlaceMarker(*this, m_pWeaponMarker.get(), K_CATEGORY_WEAPONS, m_nChosenWeapon);
    PlaceMarker(*this, m_pStealToolMarker.get(), K_CATEGORY_STEAL_TOOLS, m_nChosenStealTool);

    // Places with a zoom object: the four counted object tools always, the others by presence, the caltrops
    // and stones always.
    for (int i = 0; i < kObjectToolPlaces; ++i)
        if (KInventairePlace& place = m_ObjectTools[i]; place.m_pZoomObject != nullptr)
        {
            if (i < 4)
                place.m_bPresent = 1;
            ShowPlace(place, place.m_bPresent != 0);
        }
    for (int i = 0; i < kStealToolPlaces; ++i)
        if (KInventairePlace& place = m_StealTools[i]; place.m_pZoomObject != nullptr)
            ShowPlace(place, place.m_bPresent != 0 || i == 4 || i == 5);
    for (KInventairePlace& place : m_Weapons)
        if (place.m_pZoomObject != nullptr)
            ShowPlace(place, place.m_bPresent != 0);
    // The counters are written before they are shown. Left to the first Handle, which runs on the frame after
    // the opening one, the opening frame would show the texts' placeholder "AAA" on the first opening and the
    // counts of the last closing on later ones.
    WriteCounterTexts();
    for (auto& text : m_CounterTexts)
        if (text != nullptr)
            text->Show(true);
    return 0;
}

void KInventaire::ReturnZoomObject(KInventairePlace& place)
{
    KObject* object = place.m_pZoomObject.get();
    if (object == nullptr)
        return;
    // Back under the root of the interface scene, the scene the picture and the places were loaded into. Hung
    // under the level scene's root instead, the item would be drawn in the world, in front of the level camera,
    // and no longer on the inventory screen.
    ZPX_NODE* top = m_pPicture != nullptr ? m_pPicture->GetTopNode() : nullptr;
    if (ZPX_NODE* root = top != nullptr ? top->Get_Parent() : nullptr)
        object->LinkTo(root);
    const GEVector3 home = GENodeWrapper(place.m_pDummy).GetLocalPosition();
    kinterface::SetPosition(object, home.x, home.y, home.z);
    object->m_PrevPosition[0] = home.x, object->m_PrevPosition[1] = home.y, object->m_PrevPosition[2] = home.z;
    place.m_bMoving = 0;
    place.m_bAtRest = 1;
}

void KInventaire::HideScreen()
{
    m_bScreenOpen = 0;
    ShowObject(m_pPicture.get(), false);
    ShowObject(m_pHoverMarker.get(), false);
    ShowObject(m_pWeaponMarker.get(), false);
    ShowObject(m_pStealToolMarker.get(), false);
    if (gKText() != nullptr)
    {
        HideInventaireDescription();
        gKText()->SetAlignment(GEText::kAlignCentre);
        // A dialogue that waits to be shown (one a use started) is drawn once more, then cleared.
        if (gKText()->IsBusy())
            gKText()->SetDisplayMode(GEText::kDialogWithVoice);
    }
}

void KInventaire::CloseScreen()
{
    HideScreen();
    PutItemsAway();
}

void KInventaire::PutItemsAway()
{
    // Every zoom object back at its place and at rest: a zoom cut short by the closing starts again when the
    // screen opens next.
    for (KInventairePlace* places : {m_ObjectTools, m_StealTools, m_Weapons})
    {
        const int count = places == m_ObjectTools  ? kObjectToolPlaces
                          : places == m_StealTools ? kStealToolPlaces
                                                   : kWeaponPlaces;
        for (int i = 0; i < count; ++i)
        {
            KInventairePlace& place = places[i];
            if (place.m_pZoomObject == nullptr)
                continue;
            ReturnZoomObject(place);
            ShowPlace(place, false);
        }
    }
    m_nZoomedCategory = m_nZoomedIndex = -1;
    if (KInterface* hud = gKestraneApp->m_pInterface)
        ShowObject(hud->m_pGargoyle2.get(), false);
    for (auto& text : m_CounterTexts)
        if (text != nullptr)
            text->Show(false);
}
