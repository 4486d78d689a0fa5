// The actor's lighting globals: the world-colour octree the actors sample and the highlight switch.
#pragma once

#include <cstdint>

class GEColor;
class ZPX_NODE;

/// The decor's colour octree (set by the decor loader; null: actors keep their colours).
extern const GEColor* GEWorldColorOctree;
/// Set from the player's preferences: highlighted objects get their highlight boost.
extern uint8_t GEHighlightObjects;

/// Seconds the actors' pass has spent sampling the colour octree and placing their own lights (their
/// shadows' light) since the pass began; the pass resets both and hands them to the log.
extern float GEOctreeSeconds;
extern float GEShadowSeconds;

/// Shows (or hides) the node and every node below it that is a mesh whose name contains "#MA#".
void GEShowMaskNodes(ZPX_NODE* node);
void GEHideMaskNodes(ZPX_NODE* node);
