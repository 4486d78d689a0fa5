// Fuzz target: a keyword text (ANSI or UTF-16) through every getter, from the start and from the cursor.
#include "Foundation/GEParser.h"
#include "Foundation/GEVector3.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Results are dropped because nothing here checks values: a run fails only by crashing or through
// a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GEParser parser;
    if (parser.LoadFromMemory(data, size) != 0)
        return 0;
    static const char* const kKeys[] = {"[NB_PERSO]", "[NAME]", "[POS]", "[FLAG]", "[LINE]", "[END_WAY]", "[K]"};
    // One parser serves all 21 rounds (3 passes of 7 keys), so its position carries over: the
    // second and third passes start where earlier calls left it.
    for (bool fromStart : {true, false, false})
        for (const char* key : kKeys)
        {
            int i = 0;
            unsigned u = 0;
            float f = 0;
            GEVector3 v;
            uint8_t b = 0;
            // Kept tiny so that a value of eight or more characters tests the size limit passed to
            // InitGet and GetWord.
            char small[8];
            char* text = nullptr;
            (void)parser.GetInt(key, &i, fromStart);
            (void)parser.GetUnsignedInt(key, &u, fromStart);
            (void)parser.GetFloat(key, &f, fromStart);
            (void)parser.GetVector(key, &v, fromStart);
            (void)parser.GetBool(key, &b, fromStart);
            (void)parser.InitGet(key, small, sizeof(small), fromStart);
            (void)parser.GetWord(key, small, sizeof(small), fromStart);
            // On 0 the caller owns the array and must free it with delete[].
            if (parser.GetString(key, &text, fromStart, true) == 0)
                delete[] text;
            (void)parser.GetString(key, fromStart, false);
            (void)parser.GetLine(key, fromStart, true);
            (void)parser.GetLine(key, fromStart, false);
            (void)parser.KeyExists(key, fromStart);
        }
    return 0;
}
