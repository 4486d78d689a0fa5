// The animation clock of a scene ('ATIM'): a current time and a range, kept in fields.
#include "kernel/CoreClasses.h"
#include "zpx/anim.h"

namespace
{
// Keeps a clock's current time and range in three registered fields, which the constructor resets
// and Set_Range and Get_Range access directly.
const float kClock_Zero = 0.0f;

struct Animation_Clock_Fields : ZPX_ANIMATION
{
    static void Fill(ZPX_FIELD_INFO* f)
    {
        f[0] = {ZPX_FIELD_OFFSET(Animation_Clock_Fields, m_Time), zpx_field::Clock_Time, "time", &kClock_Zero};
        f[1] = {ZPX_FIELD_OFFSET(Animation_Clock_Fields, m_First), zpx_field::Anim_First, "first", &kClock_Zero};
        f[2] = {ZPX_FIELD_OFFSET(Animation_Clock_Fields, m_Last), zpx_field::Anim_Last, "last", &kClock_Zero};
    }
};
ZPX_FIELD_INFO g_Animation_Clock_Fields[3];
struct Animation_Clock_Fields_Init
{
    Animation_Clock_Fields_Init() { Animation_Clock_Fields::Fill(g_Animation_Clock_Fields); }
} g_Animation_Clock_Fields_Init;

ZPX_REGISTER_CORE_CLASS(ZPX_ANIMATION::Class_Info);
} // namespace

ZPX_ANIMATION::ZPX_ANIMATION()
{
    Reset_Fields();
}

ZPX_CLASS(ZPX_ANIMATION, zpx_id::ATIM, zpx_id::NAME, g_Animation_Clock_Fields);

// Either pointer may be null when the caller wants just the other bound.
void ZPX_ANIMATION::Get_Range(float* first, float* last) const
{
    if (first != nullptr)
        *first = m_First;
    if (last != nullptr)
        *last = m_Last;
}

// Stores both bounds as given and returns ZPX_OK in every case. The current time is left alone,
// even if it falls outside the new range.
int ZPX_ANIMATION::Set_Range(float first, float last)
{
    m_First = first;
    m_Last = last;
    return ZPX_OK;
}
