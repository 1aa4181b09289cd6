/*
 * Cuts a triangle mesh along a plane into two meshes and can close the openings with flat caps.
 * SplitHull sorts vertices by signed distance, copies whole triangles to their side and divides
 * the crossing ones, each leaving a directed segment on the plane. The segments are chained into
 * loops, TriangulatePolygons fills these by ear clipping, and both halves receive the same cap
 * triangles with opposite winding. Caps go into the last submesh, which MakeCutHull appends, so a
 * source mesh passes through there before its first split. EnclosedVolume stands apart and
 * measures a mesh by its triangles.
 */
#include "platform/render/mesh_cut.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace tf {
namespace {

// Stands for no vertex, no node and an unused slot alike, so real indices have to stay below this
// value.
constexpr std::uint32_t kNone = ~std::uint32_t{0};

// The tables keep only the low bits of a hash. PairKey puts one index entirely in the high half,
// so without this mixing all pairs with the same second index would start at the same slot.
std::uint64_t Mix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// A power of two, so that size - 1 works as a bit mask, and at least twice the expected entries to
// keep probe runs short: 20 expected gives 40, rounded up to 64; 3 expected gives the minimum of
// 16.
std::size_t TableSize(std::size_t expected) {
    return std::bit_ceil(std::max<std::size_t>(16, expected * 2));
}

// Open addressing from 64-bit keys to 32-bit values; ~0 is no key.
class KeyMap {
public:
    // The table never grows afterwards, so `expected` has to cover the keys to come: with no empty
    // slot left, a search for an absent key would not end. Old values may stay, because Insert
    // overwrites the value whenever it claims a slot.
    void Reset(std::size_t expected) {
        keys_.assign(TableSize(expected), kEmpty);
        values_.resize(keys_.size());
        mask_ = keys_.size() - 1;
    }
    // The value slot of `key` and whether it was just made (then it holds kNone).
    std::pair<std::uint32_t*, bool> Insert(std::uint64_t key) {
        // Linear probing, wrapping round at the end by the mask. Nothing is ever removed singly,
        // so the first empty slot proves that the key is absent. The returned pointer holds until
        // the next Reset, since inserting moves nothing.
        for (std::size_t h = Mix(key) & mask_;; h = (h + 1) & mask_) {
            if (keys_[h] == key) return {&values_[h], false};
            if (keys_[h] == kEmpty) {
                keys_[h] = key;
                values_[h] = kNone;
                return {&values_[h], true};
            }
        }
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t mask_ = 0;
};

// The order matters: (1, 2) and (2, 1) are different keys. Callers that mean an undirected edge
// sort the two indices first.
std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t{a} << 32) | b;
}

// For each vertex, the first vertex at exactly the same position: the mesh's topology as
// seen through the seams where uv or normals split a corner into several vertices.
std::vector<std::uint32_t> Weld(const std::vector<Vec3>& positions) {
    const std::size_t n = positions.size();
    std::vector<std::uint32_t> table(TableSize(n), kNone);
    const std::size_t mask = table.size() - 1;
    std::vector<std::uint32_t> id(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The hash works on bit patterns while the comparison below works on values. Without this
        // addition the two zeros would compare equal but start probing at different slots, and the
        // vertices would not be joined.
        const Vec3 p = positions[i] + Vec3(0.0f);  // -0 and +0 alike
        const std::uint64_t x = std::bit_cast<std::uint32_t>(p.x);
        const std::uint64_t y = std::bit_cast<std::uint32_t>(p.y);
        const std::uint64_t z = std::bit_cast<std::uint32_t>(p.z);
        // The shift by 42 pushes the top ten bits of z out of the word; z >> 22 brings exactly
        // those back in, so that every bit of the three coordinates counts.
        for (std::size_t h = Mix(x ^ (y << 21) ^ (z << 42) ^ (z >> 22)) & mask;;
             h = (h + 1) & mask) {
            if (table[h] == kNone) {
                table[h] = static_cast<std::uint32_t>(i);
                id[i] = static_cast<std::uint32_t>(i);
                break;
            }
            // The table stores only the first vertex at each position, so the id taken over here
            // is that vertex's own index. The match is exact, with no tolerance.
            if (positions[table[h]] + Vec3(0.0f) == p) {
                id[i] = id[table[h]];
                break;
            }
        }
    }
    return id;
}

// Gives the zero vector for a zero, infinite or NaN length instead of dividing by it; callers
// compare with Vec3(0) to detect this.
Vec3 Unit(Vec3 v) {
    const float len = glm::length(v);
    return len > 0 && std::isfinite(len) ? v / len : Vec3(0);
}

// Some unit vector at right angles to n. The helper axis changes when n is close to the y axis,
// because the cross product of nearly parallel vectors is too short to give a reliable direction:
// n = (0, 1, 0) uses kRight. A zero n also ends at kRight.
Vec3 Perpendicular(Vec3 n) {
    const Vec3 axis = std::abs(n.y) < 0.9f ? kUp : kRight;
    const Vec3 t = Unit(glm::cross(axis, n));
    return t == Vec3(0) ? kRight : t;
}

// One half being written: the vertices it took from the source (by source index) and
// those made on cut edges and caps.
struct Half {
    // Borrowed, not owned: the source has to outlive the calls to Take.
    const Mesh* src = nullptr;
    Mesh mesh;
    std::vector<std::uint32_t> remap;  // source vertex -> this half's vertex, or kNone
    // Set when the source has colors. Both Take and Add follow it, so that the color array stays
    // either empty or as long as the positions.
    bool colors = false;

    // Creates the submeshes in the source's number and order, so that index k means the same one
    // in the source and in both halves. `expected` only reserves memory; a wrong guess costs
    // reallocations, not correctness.
    void Begin(const Mesh& source, std::size_t expected) {
        src = &source;
        colors = !source.colors.empty();
        mesh.name = source.name;
        mesh.submeshes.resize(source.submeshes.size());
        remap.assign(source.positions.size(), kNone);
        mesh.positions.reserve(expected);
        mesh.normals.reserve(expected);
        mesh.tangents.reserve(expected);
        mesh.uv.reserve(expected);
        if (colors) mesh.colors.reserve(expected);
    }
    // Copies a source vertex on first use and returns the same index from then on, so triangles
    // that shared it still do. Vertices no triangle asks for are left behind. It reads every array
    // at i, which is why the source must have been padded.
    std::uint32_t Take(std::uint32_t i) {
        std::uint32_t& at = remap[i];
        if (at != kNone) return at;
        at = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.push_back(src->positions[i]);
        mesh.normals.push_back(src->normals[i]);
        mesh.tangents.push_back(src->tangents[i]);
        mesh.uv.push_back(src->uv[i]);
        if (colors) mesh.colors.push_back(src->colors[i]);
        return at;
    }
    // Appends a vertex that has no counterpart in the source. It is not entered in `remap`, so the
    // caller must keep the index to share the vertex between triangles.
    std::uint32_t Add(Vec3 p, Vec3 n, Vec4 t, Vec2 uv, Color c) {
        const auto at = static_cast<std::uint32_t>(mesh.positions.size());
        mesh.positions.push_back(p);
        mesh.normals.push_back(n);
        mesh.tangents.push_back(t);
        mesh.uv.push_back(uv);
        if (colors) mesh.colors.push_back(c);
        return at;
    }
    // A piece of a triangle (3 or 4 corners in winding order) as a fan; corners that fell
    // together on the plane are skipped.
    void Polygon(std::vector<std::uint32_t>& out, const std::uint32_t* corners, int count) {
        // At most four corners fit, which is the most that a triangle cut by one plane leaves on a
        // side.
        std::uint32_t c[4];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            // Drops repeats of the previous corner; the loop below does the same across the wrap
            // from last to first. Corners 5, 5, 7, 8 become 5, 7, 8 and give one triangle, four
            // distinct corners give two, and fewer than three give none.
            if (n == 0 || corners[i] != c[n - 1]) c[n++] = corners[i];
        }
        while (n > 1 && c[n - 1] == c[0])
            --n;
        for (int i = 1; i + 1 < n; ++i) {
            out.push_back(c[0]);
            out.push_back(c[i]);
            out.push_back(c[i + 1]);
        }
    }
};

Color LerpColor(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// ---- cap triangulation: ear clipping with holes bridged into their outer boundary

struct Node {
    // A corner in a circular list. `index` refers to the point array, while `prev` and `next`
    // refer to the node array; after a bridge is made, two nodes can carry the same point.
    std::uint32_t index;
    double x, y;
    std::uint32_t prev, next;
};

// Expects outer loops counter-clockwise and holes clockwise in the (x, y) plane, and appends
// counter-clockwise triangles of point indices to `out`. It keeps references to both the points
// and the output, so these must outlive it.
class EarClipper {
public:
    EarClipper(std::span<const Vec2> points, std::vector<std::uint32_t>& out)
        : points_(points), out_(out) {}

    void Run(const std::vector<std::uint32_t>& outer,
             std::span<const std::vector<std::uint32_t>* const> holes) {
        // One clipper serves several polygons in turn; clearing keeps the buffer's memory but
        // makes all earlier node indices invalid.
        nodes_.clear();
        std::uint32_t start = Ring(outer);
        if (start == kNone) return;
        // Holes from left to right, each bridged to the boundary it now sits in.
        std::vector<std::pair<double, std::uint32_t>> leftmost;
        for (const std::vector<std::uint32_t>* hole : holes) {
            std::uint32_t h = Ring(*hole);
            if (h == kNone) continue;
            std::uint32_t best = h;
            for (std::uint32_t p = nodes_[h].next; p != h; p = nodes_[p].next) {
                // Among equally left nodes the lowest wins, so the choice does not depend on where
                // the loop starts.
                if (nodes_[p].x < nodes_[best].x ||
                    (nodes_[p].x == nodes_[best].x && nodes_[p].y < nodes_[best].y))
                    best = p;
            }
            leftmost.emplace_back(nodes_[best].x, best);
        }
        // The order is needed because each bridge looks to the left: a hole further left has
        // already become part of the boundary and can be met by the ray of the next one.
        std::sort(leftmost.begin(), leftmost.end());
        for (const auto& [x, h] : leftmost) {
            (void)x;
            if (std::uint32_t bridge = Bridge(h, start); bridge != kNone) Split(bridge, h);
        }
        Clip(start);
    }

private:
    // Negative for a counter-clockwise turn p -> q -> r.
    static double Area(const Node& p, const Node& q, const Node& r) {
        return (q.y - p.y) * (r.x - q.x) - (q.x - p.x) * (r.y - q.y);
    }
    static bool Same(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }
    // Edges and corners count as inside. The three corners must be given counter-clockwise; in the
    // other order inner points would fail the test.
    static bool InTriangle(double ax, double ay, double bx, double by, double cx, double cy,
                           double px, double py) {
        return (cx - px) * (ay - py) - (ax - px) * (cy - py) >= 0 &&
               (ax - px) * (by - py) - (bx - px) * (ay - py) >= 0 &&
               (bx - px) * (cy - py) - (cx - px) * (by - py) >= 0;
    }

    // Appends a loop as a closed ring and returns its first node, or kNone for fewer than three
    // corners. Rings already stored keep their node indices.
    std::uint32_t Ring(const std::vector<std::uint32_t>& loop) {
        if (loop.size() < 3) return kNone;
        const auto first = static_cast<std::uint32_t>(nodes_.size());
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const auto at = static_cast<std::uint32_t>(nodes_.size());
            const Vec2 p = points_[loop[i]];
            // The first node's `prev` and the last node's `next` are wrong at this point; the two
            // assignments after the loop close the ring.
            nodes_.push_back({loop[i], p.x, p.y, at - 1, at + 1});
        }
        nodes_[first].prev = static_cast<std::uint32_t>(nodes_.size() - 1);
        nodes_.back().next = first;
        return first;
    }

    // Whether the direction from a towards b starts into the polygon's interior at corner a. At a
    // convex corner b has to lie within both adjoining edges; at a reflex corner being on the
    // inner side of either one is enough.
    bool LocallyInside(const Node& a, const Node& b) const {
        const Node& ap = nodes_[a.prev];
        const Node& an = nodes_[a.next];
        return Area(ap, a, an) < 0 ? Area(a, b, an) >= 0 && Area(a, ap, b) >= 0
                                   : Area(a, b, ap) < 0 || Area(a, an, b) < 0;
    }

    // A boundary node that the hole's leftmost node can be joined to without crossing an
    // edge: the nearest edge met by a ray to the left, then the reflex node in the way
    // nearest to the ray, if any.
    std::uint32_t Bridge(std::uint32_t hole, std::uint32_t outer) const {
        const Node& h = nodes_[hole];
        const double hx = h.x, hy = h.y;
        double qx = -std::numeric_limits<double>::infinity();
        std::uint32_t m = kNone;
        std::uint32_t p = outer;
        do {
            const Node& a = nodes_[p];
            const Node& b = nodes_[a.next];
            // Only edges running downwards count: in a counter-clockwise boundary these have the
            // interior on their right, where the hole lies. Horizontal edges are left out, as the
            // division below would fail.
            if (hy <= a.y && hy >= b.y && b.y != a.y) {
                // Where the ray meets the edge. For a = (0, 4), b = (2, 0) and hy = 1 this is 0 +
                // (1 - 4) * 2 / -4 = 1.5. The largest such x not beyond the hole is the nearest
                // edge, and its left end becomes the first candidate.
                const double x = a.x + (hy - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x <= hx && x > qx) {
                    qx = x;
                    m = a.x < b.x ? p : a.next;
                    if (x == hx) return m;
                }
            }
            p = a.next;
        } while (p != outer);
        if (m == kNone) return kNone;
        const std::uint32_t stop = m;
        const double mx = nodes_[m].x, my = nodes_[m].y;
        double tanMin = std::numeric_limits<double>::infinity();
        p = m;
        do {
            const Node& c = nodes_[p];
            // Any node in the triangle between the hole's node, the hit point and the candidate
            // could block the direct line. The hit point and the hole's node swap places depending
            // on whether the candidate is above or below the ray, which keeps the triangle
            // counter-clockwise for InTriangle. Requiring hx != c.x protects the division.
            if (hx >= c.x && c.x >= mx && hx != c.x &&
                InTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, c.x, c.y)) {
                const double tan = std::abs(hy - c.y) / (hx - c.x);
                // The flattest line to the hole wins, and on equal slopes the node nearer to the
                // hole. LocallyInside rejects nodes from which the line would start outside the
                // polygon, which also matters where earlier bridges left two nodes at one point.
                if (LocallyInside(c, h) && (tan < tanMin || (tan == tanMin && c.x > nodes_[m].x))) {
                    m = p;
                    tanMin = tan;
                }
            }
            p = c.next;
        } while (p != stop);
        return m;
    }

    // Joins node a of the boundary to node b of a hole by two coincident edges.
    void Split(std::uint32_t a, std::uint32_t b) {
        // Both end nodes are doubled because the merged ring passes them twice, on the way into
        // the hole and on the way out. Boundary 0 1 2 3 joined at 0 to hole 4 5 6 at 4 adds nodes
        // 7 and 8, and the ring becomes 0 4 5 6 8 7 1 2 3.
        const auto a2 = static_cast<std::uint32_t>(nodes_.size());
        const auto b2 = a2 + 1;
        nodes_.push_back(nodes_[a]);
        nodes_.push_back(nodes_[b]);
        const std::uint32_t an = nodes_[a].next;
        const std::uint32_t bp = nodes_[b].prev;
        nodes_[a].next = b;
        nodes_[b].prev = a;
        nodes_[a2].next = an;
        nodes_[an].prev = a2;
        nodes_[b2].next = a2;
        nodes_[a2].prev = b2;
        nodes_[bp].next = b2;
        nodes_[b2].prev = bp;
    }

    bool IsEar(std::uint32_t ear) const {
        const Node& a = nodes_[nodes_[ear].prev];
        const Node& b = nodes_[ear];
        const Node& c = nodes_[b.next];
        // A reflex or straight corner cannot be cut off as a triangle.
        if (Area(a, b, c) >= 0) return false;
        // The bounding box is a cheap first test that spares most nodes the exact one.
        const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
        const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
        for (std::uint32_t p = c.next; p != b.prev; p = nodes_[p].next) {
            const Node& n = nodes_[p];
            if (n.x < minX || n.x > maxX || n.y < minY || n.y > maxY) continue;
            // Bridges leave nodes at the same place as the ear's own corners. As edges count as
            // inside, these copies would otherwise block the ear.
            if (Same(n, a) || Same(n, b) || Same(n, c)) continue;
            // Only nodes at reflex or straight corners block an ear; convex ones are passed over.
            if (InTriangle(a.x, a.y, b.x, b.y, c.x, c.y, n.x, n.y) &&
                Area(nodes_[n.prev], n, nodes_[n.next]) >= 0)
                return false;
        }
        return true;
    }

    void Emit(std::uint32_t ear) {
        const Node& b = nodes_[ear];
        const std::uint32_t a = nodes_[b.prev].index, c = nodes_[b.next].index;
        // Along a bridge one point can appear twice among the three corners. Such a triangle has
        // no area and is not written, but the node is still unlinked so that the ring shrinks.
        if (a != b.index && b.index != c && a != c) {
            out_.push_back(a);
            out_.push_back(b.index);
            out_.push_back(c);
        }
        nodes_[b.prev].next = b.next;
        nodes_[b.next].prev = b.prev;
    }

    // Clips ears; when a whole round finds none, first takes any convex corner, then any
    // corner at all, so that the cap is always closed.
    void Clip(std::uint32_t ear) {
        int pass = 0;
        std::uint32_t stop = ear;
        // Ends when two nodes are left. Each taken corner removes one node, and the last pass
        // accepts any corner, so a ring of n nodes finishes after n - 2 takes.
        while (nodes_[ear].prev != nodes_[ear].next) {
            const std::uint32_t next = nodes_[ear].next;
            const bool take = pass == 0 ? IsEar(ear)
                              : pass == 1
                                  ? Area(nodes_[nodes_[ear].prev], nodes_[ear], nodes_[next]) < 0
                                  : true;
            if (take) {
                Emit(ear);
                // Skips one node after a cut, which spreads the ears round the ring instead of
                // fanning thin triangles from one corner. A success also returns to the strict
                // first pass, since removing the corner may have made real ears.
                ear = nodes_[next].next;
                stop = ear;
                pass = 0;
                continue;
            }
            ear = next;
            if (ear == stop) ++pass;
        }
    }

    std::span<const Vec2> points_;
    std::vector<std::uint32_t>& out_;
    // The rings are linked by index rather than by pointer because Split appends nodes and may
    // move the array.
    std::vector<Node> nodes_;
};

// Shoelace formula, with the products in double so that small loops far from the origin do not
// cancel away. Positive for counter-clockwise: the unit square (0,0), (1,0), (1,1), (0,1) gives 1.
double SignedArea(std::span<const Vec2> points, const std::vector<std::uint32_t>& loop) {
    double sum = 0;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Vec2 a = points[loop[j]], b = points[loop[i]];
        sum += (static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y);
    }
    return sum * 0.5;
}

// Even-odd rule: counts the edges crossed by a ray from q towards +x.
bool Contains(std::span<const Vec2> points, const std::vector<std::uint32_t>& loop, Vec2 q) {
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Vec2 a = points[loop[i]], b = points[loop[j]];
        // Comparing both ends with the same strict > counts a corner at the ray's height once, not
        // twice, and excludes horizontal edges before the division by b.y - a.y.
        if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

}  // namespace

// The sign of a loop's area decides its role: positive is an outer boundary, negative a hole.
// Loops with fewer than three corners keep area 0 and are neither, and a hole that no boundary
// encloses is dropped. Triangles are appended, so what `out` already holds stays.
void TriangulatePolygons(std::span<const Vec2> points,
                         std::span<const std::vector<std::uint32_t>> loops,
                         std::vector<std::uint32_t>& out) {
    std::vector<double> area(loops.size());
    std::vector<std::size_t> outers;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].size() < 3) continue;
        area[i] = SignedArea(points, loops[i]);
        if (area[i] > 0) outers.push_back(i);
    }
    std::vector<std::vector<const std::vector<std::uint32_t>*>> holesOf(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (!(area[i] < 0)) continue;
        // The smallest boundary around the hole's middle corner holds it.
        const Vec2 q = points[loops[i][0]];
        std::size_t best = kNone;
        for (std::size_t o : outers) {
            // A boundary smaller than the hole cannot enclose it. Of those that remain the
            // smallest is the direct parent: with an outer loop of area 100, an island of 20
            // inside it and a hole of 5 in the island, both enclose the hole and the island gets
            // it.
            if (area[o] < -area[i]) continue;
            if (!Contains(points, loops[o], q)) continue;
            if (best == kNone || area[o] < area[best]) best = o;
        }
        if (best != kNone) holesOf[best].push_back(&loops[i]);
    }
    EarClipper clipper(points, out);
    for (std::size_t o : outers)
        clipper.Run(loops[o], holesOf[o]);
}

// Adds the signed volumes of the tetrahedra between the origin and each triangle. With
// outward-facing triangles the result is positive, and for a closed mesh it does not depend on
// where the origin lies; for an open one it does. The tetrahedron of the origin and the three unit
// points gets 1 from its far face and 0 from the others, giving 1/6.
float EnclosedVolume(const Mesh& mesh) {
    double sum = 0;
    const std::size_t n = mesh.positions.size();
    for (const SubMesh& sm : mesh.submeshes) {
        for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3) {
            const std::uint32_t a = sm.indices[i], b = sm.indices[i + 1], c = sm.indices[i + 2];
            if (a >= n || b >= n || c >= n) continue;
            const glm::dvec3 pa(mesh.positions[a]), pb(mesh.positions[b]), pc(mesh.positions[c]);
            sum += glm::dot(pa, glm::cross(pb, pc));
        }
    }
    return static_cast<float>(sum / 6.0);
}

namespace {

// Every per-vertex array full and every triangle in range, so that a cut can copy and
// interpolate without looking.
void Pad(Mesh& m) {
    // The order of the steps counts: triangles are filtered first because normals are computed
    // from them, and normals and uv must be full before tangents can be. One or two indices left
    // over at the end of a submesh are dropped too.
    const std::size_t n = m.positions.size();
    for (SubMesh& sm : m.submeshes) {
        std::vector<std::uint32_t> kept;
        kept.reserve(sm.indices.size());
        for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3) {
            if (sm.indices[i] >= n || sm.indices[i + 1] >= n || sm.indices[i + 2] >= n) continue;
            kept.insert(kept.end(), sm.indices.begin() + static_cast<std::ptrdiff_t>(i),
                        sm.indices.begin() + static_cast<std::ptrdiff_t>(i + 3));
        }
        sm.indices = std::move(kept);
    }
    if (m.normals.size() != n) m.RecalculateNormals();
    const bool hadUv = m.uv.size() == n;
    if (!hadUv) m.uv.resize(n, Vec2(0));
    if (m.tangents.size() != n) {
        // Filled before the calculation because RecalculateTangents keeps what is there when it
        // cannot work; the array then still has full length.
        m.tangents.assign(n, Vec4(1, 0, 0, -1));
        m.RecalculateTangents();
    }
    // No colors at all is a valid state and stays so. Only an array of the wrong length is cut or
    // filled up with ones.
    if (!m.colors.empty() && m.colors.size() != n) m.colors.resize(n, Color{1, 1, 1, 1});
}

// Stricter than Validate, which also accepts empty arrays: here only the colors may be missing.
bool Padded(const Mesh& m) {
    const std::size_t n = m.positions.size();
    return m.normals.size() == n && m.tangents.size() == n && m.uv.size() == n &&
           (m.colors.empty() || m.colors.size() == n) && m.Validate();
}

}  // namespace

CutHull MakeCutHull(const Mesh& source) {
    CutHull hull;
    hull.mesh = source;
    Pad(hull.mesh);
    // The empty submesh at the end receives the caps. Halves keep the submesh count, so later cuts
    // add their caps to this same one and the original submeshes keep their positions.
    hull.mesh.submeshes.emplace_back();
    return hull;
}

// The front half is the side the normal points to. The normal need not have unit length, and with
// `cap` false the openings stay open and `style` is not used.
CutHalves SplitHull(const CutHull& given, Vec3 point, Vec3 normal, bool cap,
                    const CapStyle& style) {
    // A hull put together by hand may lack arrays; it is cut as a padded copy.
    const bool ready = Padded(given.mesh);
    CutHull padded;
    if (!ready) {
        padded = given;
        Pad(padded.mesh);
    }
    const CutHull& hull = ready ? given : padded;
    const Mesh& src = hull.mesh;
    const Vec3 n = Unit(normal);
    CutHalves halves;
    // Without a usable plane or any vertices nothing is cut: the whole hull is returned as the
    // front and the back is left as constructed.
    if (n == Vec3(0) || !IsFinite(point) || src.positions.empty()) {
        halves.front = hull;
        return halves;
    }
    const std::size_t count = src.positions.size();
    const double d = glm::dot(glm::dvec3(n), glm::dvec3(point));

    // Side of each vertex; those within a hair of the plane lie on it and count as in front.
    const tf::Bounds box = src.Bounds();
    const float size = std::max({box.extents.x, box.extents.y, box.extents.z, 1e-6f});
    // The tolerance grows with the mesh: a largest half-extent of 0.5 gives 5e-7. The lower bound
    // on the size keeps it above zero for a mesh shrunk to a point.
    const double eps = 1e-6 * size;
    std::vector<float> s(count);
    bool anyFront = false, anyBack = false;
    for (std::size_t i = 0; i < count; ++i) {
        double v = glm::dot(glm::dvec3(n), glm::dvec3(src.positions[i])) - d;
        // Snapping to exactly 0 lets the later steps test s == 0 and keeps slivers thinner than
        // the tolerance from being cut off.
        if (std::abs(v) <= eps) v = 0;
        s[i] = static_cast<float>(v);
        anyFront |= v > 0;
        anyBack |= v < 0;
    }
    // Vertices on the plane set neither flag, so a mesh that only touches it counts as lying on
    // one side, and one lying wholly in it goes to the front. The hull is passed on unchanged,
    // without a cap.
    if (!anyBack || !anyFront) {
        (anyBack ? halves.back : halves.front) = hull;
        return halves;
    }

    const std::vector<std::uint32_t> weld = Weld(src.positions);
    std::size_t crossing = 0;
    for (const SubMesh& sm : src.submeshes) {
        for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3) {
            const bool f0 = s[sm.indices[i]] >= 0, f1 = s[sm.indices[i + 1]] >= 0,
                       f2 = s[sm.indices[i + 2]] >= 0;
            // Two comparisons suffice for three corners: if both pairs agree, all three are on the
            // same side.
            crossing += (f0 != f1 || f1 != f2);
        }
    }
    Half front, back;
    front.Begin(src, count / 2 + crossing * 2);
    back.Begin(src, count / 2 + crossing * 2);

    // Cut edges by their vertex pair: the vertex made on it in each half and its point on
    // the cap. Cap points by welded pair, so that seams meet on the cap.
    struct EdgeCut {
        std::uint32_t front, back, capPoint;
    };
    std::vector<EdgeCut> cuts;
    cuts.reserve(crossing * 2);
    KeyMap edgeMap, capMap;
    // Exactly two edges of a crossing triangle change sides, so twice the crossing count covers
    // every key this map can get.
    edgeMap.Reset(crossing * 2);
    capMap.Reset(crossing * 2);
    std::vector<Vec3> capPoints;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> segments;
    segments.reserve(crossing);

    // The first position given for a key is kept and later ones are ignored, so all triangles
    // meeting there use one and the same cap point.
    auto capPoint = [&](std::uint64_t key, Vec3 at) {
        auto [slot, made] = capMap.Insert(key);
        if (made) {
            *slot = static_cast<std::uint32_t>(capPoints.size());
            capPoints.push_back(at);
        }
        return *slot;
    };
    auto edgeCut = [&](std::uint32_t a, std::uint32_t b) -> const EdgeCut& {
        // Neighbouring triangles usually walk their shared edge in opposite directions; sorting
        // the ends makes both find the same cut. The two ends have to lie on different sides.
        auto [slot, made] = edgeMap.Insert(a < b ? PairKey(a, b) : PairKey(b, a));
        if (!made) return cuts[*slot];
        *slot = static_cast<std::uint32_t>(cuts.size());
        const std::uint32_t f = s[a] >= 0 ? a : b;
        EdgeCut cut{};
        Vec3 at;
        std::uint64_t capKey;
        // The plane passes through the edge's front end, so both halves take that vertex and none
        // is made. Only the front end can be at 0, because 0 counts as front.
        if (s[f] == 0) {
            cut.front = front.Take(f);
            cut.back = back.Take(f);
            at = src.positions[f];
            capKey = PairKey(weld[f], weld[f]);
        } else {
            // From the end with the lower welded id, so that both sides of a seam agree.
            const std::uint32_t lo = weld[a] < weld[b] ? a : b;
            const std::uint32_t hi = lo == a ? b : a;
            // The ends have opposite signs, so the divisor is never zero: distances 0.3 and -0.1
            // give t = 0.3 / 0.4 = 0.75.
            const float t = s[lo] / (s[lo] - s[hi]);
            at = glm::mix(src.positions[lo], src.positions[hi], t);
            const Vec3 nn = Unit(glm::mix(src.normals[lo], src.normals[hi], t));
            const Vec4 t0 = src.tangents[lo], t1 = src.tangents[hi];
            // The handedness comes from one end unblended, since a mix of +1 and -1 would be
            // neither.
            const Vec4 tt(Unit(glm::mix(Vec3(t0), Vec3(t1), t)), t0.w);
            const Vec2 uv = glm::mix(src.uv[lo], src.uv[hi], t);
            const Color c = front.colors ? LerpColor(src.colors[lo], src.colors[hi], t) : Color{};
            cut.front = front.Add(at, nn, tt, uv, c);
            cut.back = back.Add(at, nn, tt, uv, c);
            // Two different ids here, but the same id twice for a cut through a vertex, so the two
            // kinds of key cannot clash.
            capKey = PairKey(std::min(weld[a], weld[b]), std::max(weld[a], weld[b]));
        }
        cut.capPoint = capPoint(capKey, at);
        cuts.push_back(cut);
        return cuts.back();
    };

    for (std::size_t k = 0; k < src.submeshes.size(); ++k) {
        const std::vector<std::uint32_t>& idx = src.submeshes[k].indices;
        std::vector<std::uint32_t>& outFront = front.mesh.submeshes[k].indices;
        std::vector<std::uint32_t>& outBack = back.mesh.submeshes[k].indices;
        for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
            const std::uint32_t v[3] = {idx[i], idx[i + 1], idx[i + 2]};
            const bool f[3] = {s[v[0]] >= 0, s[v[1]] >= 0, s[v[2]] >= 0};
            if (s[v[0]] == 0 && s[v[1]] == 0 && s[v[2]] == 0) {
                // A face lying in the plane. Facing along the normal it closes the solid
                // behind the plane: it stays with the back half, where it takes the place
                // of the cap (its edges, run backwards, cut its outline out of the cap's).
                const Vec3 a = src.positions[v[0]];
                const Vec3 facing = glm::cross(src.positions[v[1]] - a, src.positions[v[2]] - a);
                // A face in the plane that looks the other way falls through to the test for
                // undivided triangles. All its corners count as front, so it closes the front
                // half.
                if (glm::dot(facing, n) > 0) {
                    outBack.push_back(back.Take(v[0]));
                    outBack.push_back(back.Take(v[1]));
                    outBack.push_back(back.Take(v[2]));
                    if (cap) {
                        std::uint32_t p[3];
                        for (int e = 0; e < 3; ++e)
                            p[e] = capPoint(PairKey(weld[v[e]], weld[v[e]]), src.positions[v[e]]);
                        for (int e = 0; e < 3; ++e) {
                            if (p[e] != p[(e + 1) % 3]) segments.emplace_back(p[(e + 1) % 3], p[e]);
                        }
                    }
                    continue;
                }
            }
            if (f[0] == f[1] && f[1] == f[2]) {
                Half& h = f[0] ? front : back;
                std::vector<std::uint32_t>& out = f[0] ? outFront : outBack;
                out.push_back(h.Take(v[0]));
                out.push_back(h.Take(v[1]));
                out.push_back(h.Take(v[2]));
                continue;
            }
            // Walking the corners in order and adding each cut point to both lists keeps the
            // winding. With only corner 0 in front, the front gets v0, c01, c20 and the back gets
            // c01, v1, v2, c20, where c01 and c20 are the cuts on those edges; the cap segment
            // then runs from c01 to c20.
            std::uint32_t pf[4], pb[4];
            int nf = 0, nb = 0;
            std::uint32_t out = kNone, in = kNone;
            for (int e = 0; e < 3; ++e) {
                const int e1 = (e + 1) % 3;
                if (f[e]) {
                    pf[nf++] = front.Take(v[e]);
                } else {
                    pb[nb++] = back.Take(v[e]);
                }
                if (f[e] != f[e1]) {
                    const EdgeCut& c = edgeCut(v[e], v[e1]);
                    pf[nf++] = c.front;
                    pb[nb++] = c.back;
                    (f[e] ? out : in) = c.capPoint;
                }
            }
            front.Polygon(outFront, pf, nf);
            back.Polygon(outBack, pb, nb);
            // The back half's cap runs against its cut edge: from where the triangle's
            // winding leaves the front to where it comes back.
            if (cap && out != in) segments.emplace_back(out, in);
        }
    }

    if (cap && !segments.empty()) {
        // Loops of the cut: edges of the plane met from both sides cancel, open chains
        // (from a mesh that is not closed) are left out.
        const std::size_t pointCount = capPoints.size();
        // Linked lists of the segments starting at each cap point: `head` holds the latest one and
        // `nextOut` leads to the one before. This finds continuations without searching all
        // segments.
        std::vector<std::uint32_t> head(pointCount, kNone), nextOut(segments.size(), kNone);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            nextOut[i] = head[segments[i].first];
            head[segments[i].first] = static_cast<std::uint32_t>(i);
        }
        std::vector<char> alive(segments.size(), 1);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (!alive[i]) continue;
            // Looks for a segment running exactly the other way, such as 5 to 3 for 3 to 5, and
            // removes both. Each segment cancels at most one other, so of three on the same line
            // one remains.
            for (std::uint32_t j = head[segments[i].second]; j != kNone; j = nextOut[j]) {
                if (alive[j] && segments[j].second == segments[i].first) {
                    alive[i] = alive[j] = 0;
                    break;
                }
            }
        }
        // The plane's own axes: u, v and the normal make a right-handed frame.
        const Vec3 u = Perpendicular(n);
        const Vec3 v = glm::cross(n, u);
        // Measuring from a point on the cap keeps the flat coordinates small, so floats lose less
        // when the mesh lies far from its local origin.
        const Vec3 origin = capPoints.front();
        std::vector<Vec2> flat(pointCount);
        for (std::size_t i = 0; i < pointCount; ++i) {
            const Vec3 p = capPoints[i] - origin;
            flat[i] = Vec2(glm::dot(p, u), glm::dot(p, v));
        }
        std::vector<std::vector<std::uint32_t>> loops;
        std::vector<std::uint32_t> loop;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (!alive[i]) continue;
            loop.clear();
            const std::uint32_t start = segments[i].first;
            std::uint32_t cur = static_cast<std::uint32_t>(i);
            bool closed = false;
            // Each segment is marked used as it is followed, so the walk ends even if it never
            // returns to its start. An open chain is dropped along with the segments it used.
            while (true) {
                alive[cur] = 0;
                loop.push_back(segments[cur].first);
                const std::uint32_t at = segments[cur].second;
                if (at == start) {
                    closed = true;
                    break;
                }
                // Where loops touch at a point (the plane through a saddle of the surface),
                // the sharpest left turn keeps each loop to itself.
                std::uint32_t next = kNone;
                // Below the range of atan2, so it marks a turn not yet computed. Angles are worked
                // out only once a second continuation turns up, which spares ordinary points the
                // cost.
                float bestTurn = -4;
                const Vec2 in = flat[at] - flat[segments[cur].first];
                for (std::uint32_t j = head[at]; j != kNone; j = nextOut[j]) {
                    if (!alive[j]) continue;
                    if (next == kNone) {
                        next = j;
                        continue;
                    }
                    if (bestTurn == -4) {
                        const Vec2 o = flat[segments[next].second] - flat[at];
                        bestTurn = std::atan2(in.x * o.y - in.y * o.x, glm::dot(in, o));
                    }
                    const Vec2 o = flat[segments[j].second] - flat[at];
                    // The signed angle from the incoming to the outgoing direction, positive to
                    // the left: arriving along (1, 0), leaving along (0, 1) gives +pi/2 and along
                    // (0, -1) gives -pi/2, so the first is chosen.
                    const float turn = std::atan2(in.x * o.y - in.y * o.x, glm::dot(in, o));
                    if (turn > bestTurn) {
                        bestTurn = turn;
                        next = j;
                    }
                }
                if (next == kNone) break;
                cur = next;
            }
            if (closed && loop.size() >= 3) loops.push_back(loop);
        }

        std::vector<std::uint32_t> tris;
        TriangulatePolygons(flat, loops, tris);

        // Each half gets its own cap vertices, facing out of it. Both read unmirrored
        // from outside: +u along the tangent, w = -1.
        auto addCap = [&](Half& h, bool isBack) {
            // Cap vertices are made on first use and kept apart from those of the cut sides even
            // at the same position, since the cap's flat normal would otherwise be shared with the
            // surface and soften the edge.
            std::vector<std::uint32_t> vertexOf(pointCount, kNone);
            std::vector<std::uint32_t>& out = h.mesh.submeshes.back().indices;
            const Vec3 facing = isBack ? n : -n;
            const Vec4 tangent(u, -1);
            // Follows from cross(normal, tangent) * w: with w = -1 the back cap, facing n, has its
            // texture v along -v of the plane, and the front cap, facing -n, has it along +v.
            const float vSign = isBack ? -1.0f : 1.0f;
            const float scale = style.uvScale;
            auto vertex = [&](std::uint32_t p) {
                if (vertexOf[p] == kNone) {
                    const Vec3 at = capPoints[p];
                    // Uses the position in mesh space, not the one relative to the cap's origin,
                    // so the texture does not shift with whichever cap point happened to come
                    // first.
                    const Vec2 uv(glm::dot(at, u) * scale, glm::dot(at, v) * vSign * scale);
                    vertexOf[p] = h.Add(at, facing, tangent, uv, style.color);
                }
                return vertexOf[p];
            };
            for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
                const std::uint32_t a = vertex(tris[i]), b = vertex(tris[i + 1]),
                                    c = vertex(tris[i + 2]);
                // The triangles are counter-clockwise in (u, v), so their geometric normal is n,
                // outward for the back half. The front half's cap faces -n and needs two corners
                // swapped.
                if (isBack) {
                    out.insert(out.end(), {a, b, c});
                } else {
                    out.insert(out.end(), {a, c, b});
                }
            }
        };
        if (front.mesh.submeshes.empty()) front.mesh.submeshes.emplace_back();
        if (back.mesh.submeshes.empty()) back.mesh.submeshes.emplace_back();
        addCap(back, true);
        addCap(front, false);
    }

    // Both halves have the source's submeshes in the same order with the cap triangles in the
    // last, so either can be split again.
    halves.front.mesh = std::move(front.mesh);
    halves.back.mesh = std::move(back.mesh);
    return halves;
}

}  // namespace tf
