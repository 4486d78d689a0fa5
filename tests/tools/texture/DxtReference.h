// The plain colour and alpha block coders the fast ones in texture/DxtCompress.cpp must match block for block.
#pragma once

#include <cstdint>

namespace dxt_reference
{
void Fit_Color_Block_Reference(const uint8_t* pixels, uint8_t* out, bool transparent, bool fast);
void Fit_Alpha_Block_Reference(const uint8_t* pixels, uint8_t* out, bool fast);
} // namespace dxt_reference
