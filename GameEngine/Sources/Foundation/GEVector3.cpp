// GEVector3: its operations are inline in the header; this file checks the layout the save records and
// the engine calls rely on, and will hold the actors' motion operations.
#include "Foundation/GEVector3.h"

#include <type_traits>

static_assert(sizeof(GEVector3) == 12, "GEVector3 is three floats");
static_assert(std::is_trivially_destructible_v<GEVector3>);
static_assert(std::is_trivially_copyable_v<GEVector3>);
static_assert(std::is_standard_layout_v<GEVector3>);
