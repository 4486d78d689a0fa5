// Number formats and the credits layout.
#include "menus/KMenuTextFormat.h"

#include "Foundation/GEReadCount.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Copies format through put one piece at a time, so the length check sits in one place. With
// numbers {3} and "%d of %d" the result is "3 of 0". A format of null gives an empty string.
void KFormatNumbers(char* out, size_t capacity, const char* format, const int* numbers, int count)
{
    if (out == nullptr || capacity == 0)
        return;
    size_t n = 0;
    int next = 0;
    auto put = [&](const char* text, size_t length)
    {
        // Stopping at n + 1 keeps one byte free for the terminator, so long output is cut, not
        // overrun.
        for (size_t i = 0; i < length && n + 1 < capacity; ++i)
            out[n++] = text[i];
    };
    for (const char* p = format != nullptr ? format : ""; *p != '\0'; ++p)
    {
        // Reading p[1] is fine at the last character: it is then the terminator, and a lone '%'
        // falls through to the plain copy.
        if (p[0] == '%' && p[1] == 'd')
        {
            char number[16];
            const int value = next < count ? numbers[next] : 0;
            ++next;
            put(number, static_cast<size_t>(std::snprintf(number, sizeof(number), "%d", value)));
            ++p;
        }
        else if (p[0] == '%' && p[1] == '%')
        {
            put("%", 1);
            ++p;
        }
        else
            put(p, 1);
    }
    out[n] = '\0';
}

int KLayoutCredits(const char* text, size_t length, KCreditsLineFunction function, void* context, float* finalY)
{
    // Size and colour carry over from line to line until another tag changes them.
    KCreditsLine line{nullptr, 14.0f, 255, 255, 255, -1.3f};
    char buffer[1024];
    size_t used = 0;
    bool skipping = false; // the rest of a tag line
    auto endLine = [&]() -> int
    {
        buffer[used] = '\0';
        int code = 0;
        // A tag line takes up no height, so y stays put.
        if (skipping)
            ;
        else if (used == 0)
            line.y -= 0.04f;
        else
        {
            // The text points into the buffer that the next line overwrites, so the function must
            // copy whatever it wants to keep.
            line.text = buffer;
            code = function != nullptr ? function(context, line) : 0;
            // The step follows the font size: at size 14 it is about 0.04, the same as an empty
            // line.
            line.y -= line.size * 0.0028571428f;
        }
        used = 0;
        skipping = false;
        return code;
    };
    for (size_t i = 0; i < length && text != nullptr && text[i] != '\0'; ++i)
    {
        const char c = text[i];
        if (c == '\r')
            continue;
        if (c == '\n')
        {
            if (const int code = endLine(); code != 0)
                return code;
            continue;
        }
        if (skipping)
            continue;
        if (used < sizeof(buffer) - 1)
            buffer[used++] = c;
        buffer[used] = '\0';
        // Testing at exactly ten characters means the tag counts only at the start of a line.
        if (used == 10 && strncasecmp(buffer, "<fontsize=", 10) == 0)
        {
            // The number follows up to the line's end.
            size_t j = i + 1;
            char number[32];
            size_t k = 0;
            while (j < length && text[j] != '\0' && text[j] != '\n' && k < sizeof(number) - 1)
                number[k++] = text[j++];
            number[k] = '\0';
            line.size = static_cast<float>(std::strtod(number, nullptr));
            // i is not moved past the number; the main loop drops those characters until the
            // newline.
            skipping = true;
        }
        else if (used == 7 && strncasecmp(buffer, "<color=", 7) == 0)
        {
            size_t j = i + 1;
            char values[64];
            size_t k = 0;
            while (j < length && text[j] != '\0' && text[j] != '\n' && k < sizeof(values) - 1)
                values[k++] = text[j++];
            values[k] = '\0';
            // "r, g, b" as "%d, %d, %d" reads it, a value past the int limits stopping there.
            int r = 255, g = 255, b = 255;
            const char* at = values;
            // The colour changes only when all three numbers and both commas are read; "10, 20"
            // leaves the previous one.
            if (GEReadClampedInt(at, &r, &at) && *at++ == ',' && GEReadClampedInt(at, &g, &at) && *at++ == ',' &&
                GEReadClampedInt(at, &b, &at))
            {
                line.r = static_cast<uint8_t>(r);
                line.g = static_cast<uint8_t>(g);
                line.b = static_cast<uint8_t>(b);
            }
            skipping = true;
        }
    }
    // Handles a last line without a newline; text ending in a newline adds no extra empty line.
    if (used > 0 || skipping)
        if (const int code = endLine(); code != 0)
            return code;
    // Reached only when no call returned an error, so an early stop leaves *finalY untouched.
    if (finalY != nullptr)
        *finalY = line.y;
    return 0;
}
