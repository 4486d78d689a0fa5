// The classes tools/level builds and the library registers: the level build processor.
#pragma once

#include "level/Kestrane.h"
