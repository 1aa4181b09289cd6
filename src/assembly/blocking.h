// The exact test of the assembly planner: whether a part moved in a straight line would run
// into another. Both are closed triangle meshes. Looked at along the motion, the moving
// part's faces that lead (facing the motion) and the other's faces that look back at it
// (facing against the motion) are projected onto a plane across the motion; the other part
// blocks where such a pair overlaps on that plane and the other's face lies ahead or level
// with it (touching head-on). Faces that touch side by side (edge-on faces, overlaps of no
// area), faces the motion leaves behind, and an overlap the part already sits in (the
// other's face behind its own) do not block.
#pragma once

#include "assembly/part_geometry.h"

namespace tf {

// True when `moving`, translated along the unit vector `direction` as far as it likes,
// would touch `other` by more than `tolerance` metres. Cost: linear in the triangles of both
// plus the pairs that overlap on the plane (a grid finds them).
bool BlocksAlong(const PartGeometry& moving, const PartGeometry& other, Vec3 direction,
                 float tolerance);

}  // namespace tf
