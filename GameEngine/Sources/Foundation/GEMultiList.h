// GEMultiList: the singly linked list of pointers behind every class instance list and most collections
// of the game program. It owns its nodes, never the data they point to; data pointers may repeat.
//
// Cursor rules (kept from the engine): GetNext walks from the cursor; every operation that changes the
// list ends by setting cursor, current and previous to the (new) head, so an iteration in progress on the
// list itself restarts after a change.
//
// Views. The copy constructor makes a non-owning view over the same nodes: the iteration idiom takes a
// view of a global list and calls GetNext on it until null, so the walk neither disturbs nor is disturbed
// by the cursors of the list. Mend: in the engine a member leaving the list during such a walk freed the
// node the view was about to visit (use after free). Here the owning list knows its live views; while any
// exists, removed nodes are unlinked but parked (marked dead) instead of freed, a view's GetNext steps
// over dead nodes, and the parked nodes are freed when the last view goes or the list dies. Counts,
// cursors and order on the owning list are exactly as before. A view never sees a member that left.
//
// A view is for reading: AddStart, AddEnd, Remove and RemoveStart on a view change nothing (a log line
// says so), and RemoveAll on a view only empties the view (the engine freed the owner's nodes there).
// A view that outlives its list becomes empty.
#pragma once

struct GEMultiListNode
{
    GEMultiListNode* next = nullptr; // next node; for a dead node, the node that followed it when it left
    void* data = nullptr;
    GEMultiListNode* nextParked = nullptr; // link in the owning list's parked nodes
    bool dead = false;                     // unlinked from the list, kept alive for the views
};

class GEMultiList
{
public:
    /// An owning, empty list.
    GEMultiList() = default;
    /// A non-owning view: copies head, cursor, current, previous and count of source (a list or a view).
    GEMultiList(const GEMultiList& source);
    GEMultiList& operator=(const GEMultiList&) = delete;
    /// A list frees its nodes; a view frees nothing. Then head, cursors and count := 0.
    ~GEMultiList();

    /// New node in front; count + 1; cursors := new head.
    void AddStart(void* data);
    /// New node after the last one (found by walking from the head: there is no tail pointer); count + 1;
    /// cursors := head.
    void AddEnd(void* data);
    /// Removes the head node if any (count - 1); cursors := new head; returns the new head node (null when
    /// the list is or becomes empty).
    GEMultiListNode* RemoveStart();
    /// Removes the first node whose data equals data (count - 1); cursors := head; when absent only the
    /// cursors are reset.
    void Remove(void* data);
    /// Removes every node; head, cursors and count := 0.
    void RemoveAll();
    /// The data of the cursor node, advancing (previous := current, current := that node, cursor := its
    /// next); null at the end, without moving.
    void* GetNext();

    int GetCount() const { return m_nCount; }
    /// Cursor, current and previous := head (a walk with GetNext starts again from the head).
    void Rewind() { ResetCursors(); }
    bool IsCopy() const { return m_bIsCopy; }
    GEMultiListNode* GetHead() const { return m_pHead; }
    /// The node returned by the last GetNext, and the one before it.
    GEMultiListNode* GetCurrent() const { return m_pCurrent; }
    GEMultiListNode* GetPrevious() const { return m_pPrevious; }

private:
    void ResetCursors() { m_pCursor = m_pCurrent = m_pPrevious = m_pHead; }
    void ClearFields();
    /// Frees an unlinked node, or parks it while views are alive.
    void Discard(GEMultiListNode* node);
    void FreeParked();
    void Unregister(GEMultiList* view);
    bool RefuseOnView(const char* operation) const;

    // The engine's fields.
    bool m_bIsCopy = false;
    GEMultiListNode* m_pHead = nullptr;
    GEMultiListNode* m_pCursor = nullptr;
    GEMultiListNode* m_pCurrent = nullptr;
    GEMultiListNode* m_pPrevious = nullptr;
    int m_nCount = 0;

    // Views (the mend). On a view: the owning list and the links among the owner's views. On a list: its
    // first live view and the nodes parked for them.
    GEMultiList* m_pOwner = nullptr;
    GEMultiList* m_pPrevView = nullptr;
    GEMultiList* m_pNextView = nullptr;
    GEMultiList* m_pFirstView = nullptr;
    GEMultiListNode* m_pParked = nullptr;
};
