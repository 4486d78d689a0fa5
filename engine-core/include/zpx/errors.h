// Result codes of the engine core and its plug-ins. Every operation returns an int, 0 on success; callers
// pass other codes up unchanged. No exception crosses the interface (an allocation failure becomes
// ZPX_ERROR_NO_MEMORY).
#pragma once

enum ZPX_RESULT : int
{
    ZPX_OK = 0,
    ZPX_ERROR_FAILED = 1,       // general failure
    ZPX_ERROR_FILE = 2,         // a file could not be opened, read or written
    ZPX_NOT_HANDLED = 3,        // not handled / not supported; a storage callback's "go on"
    ZPX_ERROR_NOT_FOUND = 4,    // no such object, library, class or entry
    ZPX_ERROR_BAD_DATA = 5,     // bad data or a version newer than the reader
    ZPX_ERROR_IN_USE = 6,       // reserved
    ZPX_ERROR_REGISTRATION = 7, // class registration refused (duplicate id, unknown parent)
    ZPX_ERROR_BAD_FIELD = 8,    // unknown field identifier or bad field value
    ZPX_ERROR_CANCELLED = 9,    // the caller's callback stopped the operation
    ZPX_ERROR_NO_MEMORY = 10,   // allocation failed
    ZPX_ERROR_NO_DEVICE = 11,   // no device to do it on
    ZPX_VOICE_DEFERRED = 192,   // voice attached, output deferred (callers treat it as success)
};
