// The record of the memory stream: a stream kind the game makes itself, so it has no factory.
#include "World/GEBufferStream.h"

ZPX_ABSTRACT_CLASS(GEBufferStream, ZPX_ID_OF("GEBS"), zpx_id::STRM, ZPX_NO_FIELDS);
