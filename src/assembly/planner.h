// Disassembly planning: in which order the parts of an assembly come off, each along which
// straight line, how far, and which parts must be gone first.
//
// For every part the planner tries a set of candidate directions (its principal axes, the
// world axes and the normals of the faces where it touches other parts, both signs; never
// into the floor under the model). A direction is free when the part, slid along it out of
// the model's box, touches no other part; the parts it would touch are its blockers there.
// Boxes sort out the parts that cannot meet at all, swept convex hulls the ones that cannot
// meet by shape, and the triangles decide the rest (blocking.h). From these blocking sets
// the order follows: the next part to come off is one with a direction whose blockers are
// all gone. Its prerequisites are the blockers of that direction and its slide reaches until
// its box is clear of the parts still there. Slender round parts (screws, bolts, pins) that
// leave along their axis turn before they slide. When no part can leave, the parts left are
// interlocked: each is given the direction the fewest others hold and made optional.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "assembly/part_geometry.h"

namespace tf {

struct PartPlan {
    Vec3 direction{0, 1, 0};         // model space, unit: where the part slides
    float distance = 0;              // metres of slide until it is clear
    std::vector<int> prerequisites;  // parts (indices) that must be off first
    bool turn = false;               // a screw: turns about `direction` before it slides
    bool interlocked = false;        // no single slide frees it; made optional
    std::string reason;              // for an interlocked part: what holds it
    int step = 0;                    // its place in the order, 0 first
};

struct AssemblyPlan {
    std::vector<PartPlan> parts;  // one per part given, in the same order
    std::vector<int> order;       // part indices in the order they come off
    std::vector<int> interlocked;
    // Planner statistics: directions tried, hull sweeps, exact triangle tests.
    long long directions = 0, sweeps = 0, exactTests = 0;
};

// The model rests on a floor: no part leaves downwards.
AssemblyPlan PlanDisassembly(std::span<const PartGeometry> parts);

// Whether a part is a slender round rod along its longest axis (screw, bolt, pin).
bool IsSlenderRod(const PartGeometry& part);

}  // namespace tf
