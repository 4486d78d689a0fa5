// GEMultiList: nodes, cursors, and the views' protection against members leaving during a walk.
#include "Foundation/GEMultiList.h"

#include "Foundation/GELog.h"

GEMultiList::GEMultiList(const GEMultiList& source)
    : m_bIsCopy(true), m_pHead(source.m_pHead), m_pCursor(source.m_pCursor), m_pCurrent(source.m_pCurrent),
      m_pPrevious(source.m_pPrevious), m_nCount(source.m_nCount)
{
    // A view of a view reads the same owner; a view whose owner is gone is empty, and so is its copy.
    GEMultiList* owner = source.m_bIsCopy ? source.m_pOwner : const_cast<GEMultiList*>(&source);
    if (owner == nullptr)
        return;
    m_pOwner = owner;
    m_pNextView = owner->m_pFirstView;
    if (m_pNextView != nullptr)
        m_pNextView->m_pPrevView = this;
    owner->m_pFirstView = this;
}

GEMultiList::~GEMultiList()
{
    if (m_bIsCopy)
    {
        if (m_pOwner != nullptr)
            m_pOwner->Unregister(this);
    }
    else
    {
        GEMultiListNode* node = m_pHead;
        while (node != nullptr)
        {
            GEMultiListNode* next = node->next;
            delete node;
            node = next;
        }
        // Views that outlive their list become empty: they must not walk the freed nodes.
        for (GEMultiList* view = m_pFirstView; view != nullptr;)
        {
            GEMultiList* next = view->m_pNextView;
            view->m_pOwner = nullptr;
            view->m_pPrevView = view->m_pNextView = nullptr;
            view->ClearFields();
            view = next;
        }
        m_pFirstView = nullptr;
        FreeParked();
    }
    ClearFields();
}

void GEMultiList::ClearFields()
{
    m_pHead = m_pCursor = m_pCurrent = m_pPrevious = nullptr;
    m_nCount = 0;
}

void GEMultiList::Unregister(GEMultiList* view)
{
    if (view->m_pPrevView != nullptr)
        view->m_pPrevView->m_pNextView = view->m_pNextView;
    else
        m_pFirstView = view->m_pNextView;
    if (view->m_pNextView != nullptr)
        view->m_pNextView->m_pPrevView = view->m_pPrevView;
    view->m_pOwner = view->m_pPrevView = view->m_pNextView = nullptr;
    if (m_pFirstView == nullptr)
        FreeParked();
}

void GEMultiList::Discard(GEMultiListNode* node)
{
    if (m_pFirstView == nullptr)
    {
        delete node;
        return;
    }
    // Keep node->next: a view standing on this node continues from there.
    node->dead = true;
    node->nextParked = m_pParked;
    m_pParked = node;
}

void GEMultiList::FreeParked()
{
    while (m_pParked != nullptr)
    {
        GEMultiListNode* next = m_pParked->nextParked;
        delete m_pParked;
        m_pParked = next;
    }
}

bool GEMultiList::RefuseOnView(const char* operation) const
{
    if (!m_bIsCopy)
        return false;
    GELog("GEMultiList::%s failed: the list is a non-owning view", operation);
    return true;
}

void GEMultiList::AddStart(void* data)
{
    if (RefuseOnView("AddStart"))
        return;
    m_pHead = new GEMultiListNode{m_pHead, data};
    ++m_nCount;
    ResetCursors();
}

void GEMultiList::AddEnd(void* data)
{
    if (RefuseOnView("AddEnd"))
        return;
    GEMultiListNode* node = new GEMultiListNode{nullptr, data};
    if (m_pHead == nullptr)
    {
        m_pHead = node;
    }
    else
    {
        GEMultiListNode* last = m_pHead;
        while (last->next != nullptr)
            last = last->next;
        last->next = node;
    }
    // A dead node that was last when it left would have led a view to the new node had it stayed: link it
    // the same way, so a walk in progress still meets members appended at the end.
    for (GEMultiListNode* parked = m_pParked; parked != nullptr; parked = parked->nextParked)
        if (parked->next == nullptr)
            parked->next = node;
    ++m_nCount;
    ResetCursors();
}

GEMultiListNode* GEMultiList::RemoveStart()
{
    if (RefuseOnView("RemoveStart"))
        return nullptr;
    if (m_pHead != nullptr)
    {
        GEMultiListNode* old = m_pHead;
        m_pHead = old->next;
        --m_nCount;
        Discard(old);
    }
    ResetCursors();
    return m_pHead;
}

void GEMultiList::Remove(void* data)
{
    if (RefuseOnView("Remove"))
        return;
    GEMultiListNode* prev = nullptr;
    for (GEMultiListNode* node = m_pHead; node != nullptr; prev = node, node = node->next)
    {
        if (node->data == data)
        {
            if (prev != nullptr)
                prev->next = node->next;
            else
                m_pHead = node->next;
            --m_nCount;
            Discard(node);
            break;
        }
    }
    ResetCursors();
}

void GEMultiList::RemoveAll()
{
    if (m_bIsCopy)
    {
        // The nodes belong to the owning list: the view only lets go of them.
        ClearFields();
        return;
    }
    GEMultiListNode* node = m_pHead;
    while (node != nullptr)
    {
        GEMultiListNode* next = node->next;
        Discard(node);
        node = next;
    }
    ClearFields();
}

void* GEMultiList::GetNext()
{
    // Only a view can meet dead nodes (a list's own cursors are reset by every change).
    GEMultiListNode* node = m_pCursor;
    while (node != nullptr && node->dead)
        node = node->next;
    if (node == nullptr)
        return nullptr;
    m_pPrevious = m_pCurrent;
    m_pCurrent = node;
    m_pCursor = node->next;
    return node->data;
}
