// Fuzz target: the movie encoder's TGA reader (plain and run-length coded true-colour pictures).
#include "MovieEncoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    movieenc::Image image;
    (void)movieenc::ParseTga(data, size, image);
    return 0;
}
