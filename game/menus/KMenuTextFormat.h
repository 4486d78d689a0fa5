// Texts of the menus' data files: number formats read from the language file and the credits layout.
//
// Formats come from data files, so they are never handed to printf: KFormatNumbers replaces each "%d" with
// the next number ("%%" gives "%"; any other '%' stays as written) and never writes past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

/// Writes format with its "%d" replaced by numbers[0], numbers[1] ... (missing ones: 0) into out.
void KFormatNumbers(char* out, size_t capacity, const char* format, const int* numbers, int count);

/// One line of the credits: the text, its font size and colour, and its screen height y.
struct KCreditsLine
{
    const char* text;
    float size;
    uint8_t r, g, b;
    float y;
};
using KCreditsLineFunction = int (*)(void* context, const KCreditsLine& line);

/// Lays the credits text out from y = -1.3, size 14, white: "<fontsize=N" sets the size, "<color=R, G, B" the
/// colour (the rest of such a line skipped); carriage returns dropped; a line is at most 1023 characters (the
/// rest is cut); an empty line moves y down by 0.04, a text line is handed to the function and moves y down
/// by size x 0.0028571428. Returns the function's first non-zero code (the layout stops), else 0; *finalY
/// receives the y after the last line.
int KLayoutCredits(const char* text, size_t length, KCreditsLineFunction function, void* context, float* finalY);
