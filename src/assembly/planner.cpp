/*
 * Works out a removal order by testing straight slides of each part against the others.
 * PlanDisassembly first gives each part a list of directions with the parts blocking each,
 * computed once against the complete model. It then repeatedly removes a part that has an
 * unblocked direction and marks it in `off`, which is what opens up directions for the parts that
 * remain. Parts that never become free are appended last, with a reason.
 */
#include "assembly/planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "assembly/blocking.h"

namespace tf {

namespace {

constexpr float kSameDirection = 0.995f;  // cosine above which two directions are one
constexpr float kLowestDirectionY = -0.02f;

struct Box {
    Vec3 lo, hi;
};

// Overlaps no deeper than `shrink` count as apart, so 0.0005 of contact is ignored with a shrink
// of 0.001; at 0, boxes that merely touch are apart.
bool Overlap(const Box& a, const Box& b, float shrink) {
    for (int k = 0; k < 3; ++k) {
        if (a.hi[k] - shrink <= b.lo[k] || b.hi[k] - shrink <= a.lo[k]) return false;
    }
    return true;
}

// The latest time t >= 0 at which box `a` moved by t * d still overlaps `b` (both shrunk by
// `shrink`); -1 when it never does.
float LastOverlap(const Box& a, Vec3 d, const Box& b, float shrink) {
    // Intersects the time spans in which the boxes overlap on each axis. With `a` at 0 to 1, `b`
    // at 3 to 4, d of 1 and no shrink, that axis gives 2 to 4, and 4 is returned if the other axes
    // allow it. A zero `d` would give infinity for overlapping boxes.
    float t0 = 0, t1 = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k) {
        const float alo = a.lo[k] + shrink, ahi = a.hi[k] - shrink;
        const float blo = b.lo[k] + shrink, bhi = b.hi[k] - shrink;
        if (std::abs(d[k]) < 1e-7f) {
            if (ahi <= blo || bhi <= alo) return -1;
            continue;
        }
        float enter = (blo - ahi) / d[k], leave = (bhi - alo) / d[k];
        if (enter > leave) std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
    }
    return t1 > t0 ? t1 : -1;
}

// The earlier of two similar directions is kept, so the order of calls decides which exact vector
// survives.
void AddDirection(std::vector<Vec3>& dirs, Vec3 d) {
    d = Normalized(d);
    if (glm::length(d) < 0.5f || d.y < kLowestDirectionY) return;
    for (const Vec3& e : dirs) {
        if (glm::dot(e, d) > kSameDirection) return;
    }
    dirs.push_back(d);
}

// The normals (area-weighted clusters) of the faces of `g` that lie against a neighbour's
// box, largest first.
std::vector<Vec3> ContactNormals(const PartGeometry& g, const std::vector<Box>& neighbours,
                                 float tol, std::size_t most) {
    struct Cluster {
        Vec3 normal;
        float weight;
    };
    std::vector<Cluster> clusters;
    for (const auto& t : g.triangles) {
        const Vec3 a = g.points[t[0]], b = g.points[t[1]], c = g.points[t[2]];
        const Vec3 n = glm::cross(b - a, c - a);
        const float area = 0.5f * glm::length(n);
        if (area <= 0) continue;
        const Vec3 centre = (a + b + c) / 3.0f;
        bool touching = false;
        for (const Box& box : neighbours) {
            if (glm::all(glm::greaterThanEqual(centre, box.lo - tol)) &&
                glm::all(glm::lessThanEqual(centre, box.hi + tol))) {
                touching = true;
                break;
            }
        }
        if (!touching) continue;
        const Vec3 unit = n / (2 * area);
        auto found = std::find_if(clusters.begin(), clusters.end(), [&](const Cluster& k) {
            return glm::dot(k.normal, unit) > kSameDirection;
        });
        if (found == clusters.end()) {
            clusters.push_back({unit, area});
        } else {
            // A cluster keeps the normal of its first triangle; later ones add only their area.
            found->weight += area;
        }
    }
    std::sort(clusters.begin(), clusters.end(),
              [](const Cluster& x, const Cluster& y) { return x.weight > y.weight; });
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < clusters.size() && i < most; ++i)
        out.push_back(clusters[i].normal);
    return out;
}

// Up is the natural way off, then level ones, then the rest.
int DirectionClass(Vec3 d) {
    if (d.y > 0.99f) return 0;
    if (std::abs(d.y) < 0.1f) return 1;
    return 2;
}

struct Candidate {
    Vec3 direction;
    std::vector<int> blockers;
};

}  // namespace

bool IsSlenderRod(const PartGeometry& part) {
    const Vec3 l = part.lengths;
    // A part with no second extent could pass both ratios. Otherwise lengths of 30, 6 and 5.5
    // pass, as 30 >= 9 and 5.5 >= 5.1, while 30, 6 and 4 are too flat.
    if (l.y <= 0) return false;
    return l.x >= 1.5f * l.y && l.z >= 0.85f * l.y;
}

AssemblyPlan PlanDisassembly(std::span<const PartGeometry> parts) {
    AssemblyPlan plan;
    const int n = static_cast<int>(parts.size());
    plan.parts.resize(parts.size());
    if (n == 0) return plan;

    std::vector<Box> boxes;
    Box model{parts[0].lo, parts[0].hi};
    for (const PartGeometry& p : parts) {
        boxes.push_back({p.lo, p.hi});
        model.lo = glm::min(model.lo, p.lo);
        model.hi = glm::max(model.hi, p.hi);
    }
    const float size = glm::length(model.hi - model.lo);
    // Scales with the model: 0.0004 for a diagonal of 2, with the floor taking over below 0.05.
    const float tol = std::max(1e-5f, 2e-4f * size);

    // Candidate directions and their blockers.
    std::vector<std::vector<Candidate>> candidates(parts.size());
    for (int i = 0; i < n; ++i) {
        const PartGeometry& part = parts[i];
        std::vector<Box> near;
        std::vector<int> nearIndex;
        // Grown beyond the tolerance ContactNormals uses, so no neighbour it could match is left
        // out.
        const Box grown{boxes[i].lo - 2 * tol, boxes[i].hi + 2 * tol};
        for (int j = 0; j < n; ++j) {
            if (j != i && Overlap(grown, boxes[j], 0)) {
                near.push_back(boxes[j]);
                nearIndex.push_back(j);
            }
        }
        std::vector<Vec3> dirs;
        // Up goes in first, so near-vertical axes and normals merge into exact up and each part
        // has at least one candidate.
        AddDirection(dirs, {0, 1, 0});
        for (int k = 0; k < 3; ++k) {
            AddDirection(dirs, part.axes[k]);
            AddDirection(dirs, -part.axes[k]);
        }
        for (Vec3 axis : {Vec3(1, 0, 0), Vec3(0, 0, 1)}) {
            AddDirection(dirs, axis);
            AddDirection(dirs, -axis);
        }
        for (const Vec3& normal : ContactNormals(part, near, tol, 6)) {
            AddDirection(dirs, normal);
            AddDirection(dirs, -normal);
        }
        for (const Vec3& d : dirs) {
            ++plan.directions;
            // Far enough to leave the model's box.
            const float reach = LastOverlap(boxes[i], d, model, -tol) + tol;
            // Encloses the start and end boxes and so the whole path. On a slanted slide it also
            // takes in space beside the path, which the hull and triangle tests then sort out.
            const Box swept{glm::min(boxes[i].lo, boxes[i].lo + d * reach),
                            glm::max(boxes[i].hi, boxes[i].hi + d * reach)};
            Candidate c{d, {}};
            for (int j = 0; j < n; ++j) {
                if (j == i || !Overlap(swept, boxes[j], tol)) continue;
                ++plan.sweeps;
                if (!SweepHull(part.hull, d * reach, parts[j].hull, tol)) continue;
                ++plan.exactTests;
                if (BlocksAlong(part, parts[j], d, tol)) c.blockers.push_back(j);
            }
            candidates[i].push_back(std::move(c));
        }
    }

    // The order: again and again, take off a part that has a direction with no blockers left.
    std::vector<bool> off(parts.size(), false);
    auto blockersLeft = [&](const Candidate& c) {
        int left = 0;
        for (int j : c.blockers)
            left += off[j] ? 0 : 1;
        return left;
    };
    // The best direction of a part among those with the fewest blockers left.
    auto bestDirection = [&](int i, int& left) {
        int best = -1;
        left = n + 1;
        for (int k = 0; k < static_cast<int>(candidates[i].size()); ++k) {
            const Candidate& c = candidates[i][k];
            const int l = blockersLeft(c);
            // Ties on blockers left go to the better class, then to the shorter full list: up with
            // 3 blockers already gone beats a level direction that never had one.
            if (best < 0 || l < left ||
                (l == left && std::make_pair(DirectionClass(c.direction), c.blockers.size()) <
                                  std::make_pair(DirectionClass(candidates[i][best].direction),
                                                 candidates[i][best].blockers.size()))) {
                best = k;
                left = l;
            }
        }
        return best;
    };
    // Only parts still on count, so the result depends on when this is called. With size 1, a
    // clear distance of 0.3 and a box 0.4 long along `d`, 0.3 + 0.02 beats the least of 0.2 and
    // gives 0.32.
    auto slideDistance = [&](int i, Vec3 d) {
        float clear = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i || off[j]) continue;
            clear = std::max(clear, LastOverlap(boxes[i], d, boxes[j], tol));
        }
        float along = 0;
        for (int k = 0; k < 3; ++k)
            along += std::abs(d[k]) * (boxes[i].hi[k] - boxes[i].lo[k]);
        const float least = std::max(0.5f * along, 0.08f * size);
        return std::max(clear + 0.02f * size, least);
    };
    // Removing a part never adds blockers, so a part once free stays free and the choice among
    // free parts cannot strand another. At most one part goes per step, hence n steps suffice.
    for (int step = 0; step < n; ++step) {
        int chosen = -1, chosenDir = -1;
        std::tuple<std::size_t, float, int> chosenKey{};
        for (int i = 0; i < n; ++i) {
            if (off[i]) continue;
            int left = 0;
            const int k = bestDirection(i, left);
            if (k < 0 || left > 0) continue;
            // Parts held by few come first, higher ones before lower ones.
            const std::tuple<std::size_t, float, int> key{candidates[i][k].blockers.size(),
                                                          -parts[i].centroid.y, i};
            // The index at the end of the key settles ties, keeping the plan the same for the same
            // input.
            if (chosen < 0 || key < chosenKey) {
                chosen = i;
                chosenDir = k;
                chosenKey = key;
            }
        }
        if (chosen < 0) break;
        PartPlan& p = plan.parts[chosen];
        const Candidate& c = candidates[chosen][chosenDir];
        p.direction = c.direction;
        // These blockers are all off by now, so the prerequisites of a freed part point to earlier
        // steps.
        p.prerequisites = c.blockers;
        p.distance = slideDistance(chosen, c.direction);
        p.turn = IsSlenderRod(parts[chosen]) &&
                 std::abs(glm::dot(parts[chosen].axes[0], c.direction)) > 0.98f;
        p.step = static_cast<int>(plan.order.size());
        plan.order.push_back(chosen);
        off[chosen] = true;
    }

    // What is left cannot come off by any single slide.
    std::vector<int> left;
    for (int i = 0; i < n; ++i) {
        if (!off[i]) left.push_back(i);
    }
    // `off` stays false for these parts, so they keep counting as holding each other whatever
    // order they are listed in.
    for (int i : left) {
        int count = 0;
        const int k = bestDirection(i, count);
        PartPlan& p = plan.parts[i];
        p.interlocked = true;
        p.step = static_cast<int>(plan.order.size());
        plan.order.push_back(i);
        plan.interlocked.push_back(i);
        if (k < 0) {
            p.reason = "no direction to leave by";
            continue;
        }
        const Candidate& c = candidates[i][k];
        p.direction = c.direction;
        std::string holders;
        for (int j : c.blockers) {
            // Only blockers that do come off can be waited for; listing the others too could leave
            // parts waiting on each other.
            if (off[j]) {
                p.prerequisites.push_back(j);
            } else {
                holders += (holders.empty() ? "" : ", ") + parts[j].name;
            }
        }
        p.reason = "held in every direction; least by " + holders;
        p.distance = slideDistance(i, c.direction);
    }
    return plan;
}

}  // namespace tf
