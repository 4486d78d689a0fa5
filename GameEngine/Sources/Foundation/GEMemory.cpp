// The allocation tracker's tables and reports.
#include "Foundation/GEMemory.h"

#include "Foundation/GELog.h"

namespace
{
// Keeps a table of live allocations and a table of leaks, and reports both through the log.
// Tracking calls add and remove entries in the first table, but only after GEMemoryInit has been
// given a nonzero value. GEMemoryCollectLeaks then moves whatever remains into the second, so it
// must run before GEMemoryDumpLeaks for those entries to be listed. Both tables live in one
// Tracker shared by all the functions.
struct Record
{
    int line = 0;
    const char* file = nullptr;
    int number = 0;
    int size = 0;
};

struct Node
{
    uint32_t key = 0;
    Record record;
    Node* next = nullptr;
};

// A hash table of 37 buckets keyed by value; equal keys are the same entry.
class Table
{
public:
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() { Clear(); }

    void Clear()
    {
        // head refers to the bucket slot itself, so each slot ends null and the table can be
        // filled again.
        for (Node*& head : m_buckets)
        {
            while (head != nullptr)
            {
                Node* next = head->next;
                delete head;
                head = next;
            }
        }
        m_count = 0;
    }

    void Insert(uint32_t key, const Record& record)
    {
        Node*& head = m_buckets[key % GE_MEMORY_BUCKET_COUNT];
        for (Node* n = head; n != nullptr; n = n->next)
        {
            // A key already present is overwritten in place, so the count does not change.
            if (n->key == key)
            {
                n->record = record;
                return;
            }
        }
        // New nodes go to the front of their bucket. Keys 3 and 40 both land in bucket 3 (40 %
        // 37), which is why lookups compare the full key.
        head = new Node{key, record, head};
        ++m_count;
    }

    bool Remove(uint32_t key)
    {
        // link points at the pointer leading to the node, so unlinking the first node of a bucket
        // needs no special case.
        Node** link = &m_buckets[key % GE_MEMORY_BUCKET_COUNT];
        for (; *link != nullptr; link = &(*link)->next)
        {
            if ((*link)->key == key)
            {
                Node* dead = *link;
                *link = dead->next;
                delete dead;
                --m_count;
                return true;
            }
        }
        return false;
    }

    template <typename F> void ForEach(F&& f) const
    {
        for (const Node* head : m_buckets)
            for (const Node* n = head; n != nullptr; n = n->next)
                f(*n);
    }

    int Count() const { return m_count; }

private:
    Node* m_buckets[GE_MEMORY_BUCKET_COUNT] = {};
    int m_count = 0;
};

struct Tracker
{
    int enabled = 0;
    int allocationNumber = 0;
    Table nodes;
    Table leaks;
};

Tracker& TheTracker()
{
    // Built on first use; at program exit the Table destructors free any remaining nodes.
    static Tracker tracker;
    return tracker;
}
} // namespace

void GEMemoryInit(int enable)
{
    Tracker& t = TheTracker();
    t.enabled = enable;
    t.allocationNumber = 0;
    t.nodes.Clear();
    t.leaks.Clear();
}

void GEMemoryDumpNodes()
{
    const Table& nodes = TheTracker().nodes;
    GELog("Dumping all allocation nodes ....");
    GELog("Memory node count : %d\n", nodes.Count());
    nodes.ForEach(
        [](const Node& n)
        {
            GELog("%s(%d) : allocation #%d, %d bytes", n.record.file != nullptr ? n.record.file : "", n.record.line,
                  n.record.number, n.record.size);
        });
}

void GEMemoryDumpLeaks()
{
    const Table& leaks = TheTracker().leaks;
    GELog("Dumping all memory leaks....");
    GELog("Memory leaks count : %d\n", leaks.Count());
    leaks.ForEach(
        [](const Node& n)
        {
            GELog("%s(%d) : MEMORY LEAK for allocation n\xb0"
                  "(%d), %d bytes",
                  n.record.file != nullptr ? n.record.file : "", n.record.line, n.record.number, n.record.size);
        });
}

void GEMemoryShutdown()
{
    // The enable flag and the allocation number are left alone, so tracking can continue after
    // this; only GEMemoryInit resets them.
    Tracker& t = TheTracker();
    t.nodes.Clear();
    t.leaks.Clear();
}

void GEMemoryTrackAllocation(uint32_t key, const char* file, int line, int size)
{
    Tracker& t = TheTracker();
    if (t.enabled == 0)
        return;
    // Incremented before use, so the first allocation is number 1. A replaced key also takes a new
    // number.
    t.nodes.Insert(key, Record{line, file, ++t.allocationNumber, size});
}

void GEMemoryTrackFree(uint32_t key)
{
    Tracker& t = TheTracker();
    if (t.enabled == 0)
        return;
    t.nodes.Remove(key);
}

void GEMemoryCollectLeaks()
{
    Tracker& t = TheTracker();
    // Leaks from earlier calls are kept, and a key collected again replaces its older record.
    t.nodes.ForEach([&t](const Node& n) { t.leaks.Insert(n.key, n.record); });
    t.nodes.Clear();
}

int GEMemoryNodeCount()
{
    return TheTracker().nodes.Count();
}

int GEMemoryLeakCount()
{
    return TheTracker().leaks.Count();
}
