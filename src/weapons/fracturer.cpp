/*
 * Cuts an object's mesh along planes and replaces the object with loose pieces. A blast picks
 * random planes through the point of the object's box nearest the bomb, while a Split message
 * brings its own; both end in Split. There the children are folded in or let go, the planes are
 * carried into the object's frame, and each plane divides the hulls left by the one before.
 * CreatePieces then clones the object once per remaining hull and gives each clone its mesh,
 * collider, mass and motion. The clones are handed back through newPieces, which OnExplode uses to
 * pass the blast on, so pieces can shatter again until the generation limit.
 */
#include "weapons/fracturer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "camera/touch_anim.h"
#include "messaging/messages.h"
#include "parts/demolish.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/physics/collider.h"
#include "platform/physics/convex_hull.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "weapons/bomb.h"
#include "weapons/weapon.h"

namespace tf {

TF_BEHAVIOUR(Fracturer);

namespace {

// A direction drawn uniformly from the unit sphere.
Vec3 RandomDirection(std::minstd_rand& random) {
    // Three independent normal draws favour no direction, whereas uniform ones would crowd towards
    // the corners of a cube. A zero result is drawn again, and after eight failures up is used, so
    // the caller gets a usable normal.
    std::normal_distribution<float> gauss(0, 1);
    for (int tries = 0; tries < 8; ++tries) {
        const Vec3 d = Normalized(Vec3(gauss(random), gauss(random), gauss(random)));
        if (d != Vec3(0)) return d;
    }
    return kUp;
}

// Gives every submesh of the mesh a material slot of its own (a missing one is drawn with
// the last anyway), so that a submesh added after them lines up with its material.
void PadMaterials(MeshRenderer& renderer, Mesh& mesh) {
    // Three submeshes with one material end with that material three times; one submesh with three
    // materials gains two empty submeshes. A renderer without materials has none to repeat and is
    // left alone.
    while (renderer.MaterialCount() > 0 && renderer.MaterialCount() < mesh.submeshes.size())
        renderer.SetSharedMaterial(renderer.SharedMaterial(renderer.MaterialCount() - 1),
                                   renderer.MaterialCount());
    if (mesh.submeshes.size() < renderer.MaterialCount())
        mesh.submeshes.resize(renderer.MaterialCount());
}

// The points a piece's collider is the hull of: one per cell of a grid of about 12 cells
// across the piece (the first point met in each), which keeps the corners that matter and
// drops the many that a smooth surface adds. The hull shrinks by about a cell at most.
std::vector<Vec3> ColliderPoints(const Mesh& mesh) {
    const Bounds box = mesh.Bounds();
    // Extents are half sizes, so a sixth of the largest is a twelfth of the full length: a piece
    // 1.2 long gets cells of 0.1.
    const float cell = std::max({box.extents.x, box.extents.y, box.extents.z}) / 6;
    // A mesh of no size, or with broken bounds, would make the division below meaningless, so its
    // points are returned unthinned.
    if (!(cell > 0) || !std::isfinite(cell)) return mesh.positions;
    std::vector<std::uint64_t> seen;
    seen.reserve(mesh.positions.size());
    std::vector<Vec3> points;
    const Vec3 low = box.Min();
    for (const Vec3& p : mesh.positions) {
        // Adding a half rounds to the nearest grid point. Along the longest side the numbers run
        // from 0 to 12, far inside the 20 bits each axis has in the key.
        const glm::ivec3 c(glm::floor((p - low) / cell + 0.5f));
        const std::uint64_t key = (static_cast<std::uint64_t>(c.x & 0xfffff) << 40) |
                                  (static_cast<std::uint64_t>(c.y & 0xfffff) << 20) |
                                  static_cast<std::uint64_t>(c.z & 0xfffff);
        // A plain search will do, as there can be at most 13 x 13 x 13 different keys.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        points.push_back(p);
    }
    return points;
}

// The rotation part of a frame change, for directions that follow the surface (normals
// take the inverse transpose, tangents the matrix itself).
struct DirectionMaps {
    // Scaling by (2, 1, 1) turns the tangent (1, -1, 0) into (2, -1, 0). The inverse transpose
    // turns the normal (1, 1, 0) into (0.5, 1, 0), still at right angles to it; the plain matrix
    // would give (2, 1, 0), which is not.
    glm::mat3 normals;
    glm::mat3 tangents;
};

}  // namespace

void Fracturer::Reflect(TypeBuilder& t) {
    t.Field<&Fracturer::generation>("generation");
    t.Field<&Fracturer::generationLimit>("generationLimit");
    t.Field<&Fracturer::cuts>("cuts");
    t.Field<&Fracturer::fillCut>("fillCut");
    t.Field<&Fracturer::sendPreSplitMessage>("sendPreSplitMessage");
    t.Field<&Fracturer::sendPostSplitMessage>("sendPostSplitMessage");
    t.Field<&Fracturer::internalHullType>("internalHullType");
    t.Field<&Fracturer::BrokenMaterial>("BrokenMaterial");
    t.Handler<&Fracturer::OnExplode>(msg::OnExplode);
    t.Handler<&Fracturer::Split>(msg::Split);
}

void Fracturer::OnExplode(Bomb* bomb) {
    if (!bomb) return;
    // An object with hit points left withstands the blast; one without a HitPointsBase shatters at
    // the first.
    if (const HitPointsBase* points = GetBehaviour<HitPointsBase>();
        points && points->hitPoints > 0)
        return;
    const Vec3 at = bomb->GetTransform().Position();
    Vec3 point = GetTransform().Position();
    if (const MeshRenderer* renderer = GetBehaviour<MeshRenderer>()) {
        const Bounds box = renderer->WorldBounds();
        // Clamping gives the point of the box nearest the bomb: with the box from 0 to 2 on x and
        // the bomb at 5, x becomes 2. A bomb inside the box keeps its own position. Without a
        // renderer the object's origin serves.
        point = glm::clamp(at, box.Min(), box.Max());
    }
    // Shatter can return without cutting, and a list left from before would then be sent the blast
    // again.
    newPieces.clear();
    Shatter(point);
    // By copy: a piece's own shattering must not change the list walked here.
    const std::vector<Ref<SceneObject>> pieces = newPieces;
    const Ref<Bomb> blast(bomb);
    for (const Ref<SceneObject>& piece : pieces) {
        if (piece && blast) Send(piece, msg::OnExplode, blast);
    }
}

void Fracturer::Shatter(Vec3 point) {
    if (generation >= generationLimit) return;
    if (TouchAnim* highlight = GetBehaviour<TouchAnim>()) highlight->OnDeselected();
    // Raised before Split so that the clones carry the higher count. With a limit of 2, an object
    // at 0 gives pieces at 1, those give pieces at 2, and these stay whole.
    generation += 1;
    std::vector<Plane> planes;
    for (int i = 0; i < cuts; ++i) {
        const Vec3 n = RandomDirection(random_);
        // A plane holds the points where dot(normal, p) + distance is 0, so this distance puts it
        // through the point: normal (0, 1, 0) and height 3 give -3.
        planes.push_back(Plane{n, -glm::dot(n, point)});
    }
    Split(planes);
}

// The order matters: bodies are freed and children removed before cloning, because each clone
// copies the object as it then stands. The object itself is destroyed last, after its messages
// have gone out.
void Fracturer::Split(std::span<const Plane> planes) {
    if (planes.empty() || !isIntact) return;
    Scene& scene = GetScene();
    SceneObject& self = Owner();
    if (!self.SharedMesh()) {
        Log::Error("Fracturer on " + self.Path() + " has no mesh to cut");
        return;
    }
    // The span does not own its planes; the copy keeps them valid and unchanged while messages and
    // part handlers run.
    const std::vector<Plane> cutPlanes(planes.begin(), planes.end());

    for (Rigidbody* body : self.GetBehavioursInChildren<Rigidbody>()) {
        body->isKinematic = false;
        body->useGravity = true;
        body->SetFreezePosition(false, false, false);
        body->SetFreezeRotation(false, false, false);
        body->WakeUp();
    }
    // Weapons placed on the object stay in the scene.
    for (Weapon* weapon : self.GetBehavioursInChildren<Weapon>(true)) {
        if (&weapon->Owner() != &self) weapon->Owner().SetParent(nullptr, true);
    }

    // The first cut of an object's line: its children are folded in or freed, and the cut
    // faces get their material. Pieces arrive with their hull made.
    const bool firstCut = !hull;
    // A copy, because unparenting changes the child list during the walk. References let the loop
    // skip a child that an earlier step removed.
    std::vector<Ref<SceneObject>> children(self.Children().begin(), self.Children().end());
    for (const Ref<SceneObject>& entry : children) {
        SceneObject* child = entry.Get();
        if (!child) continue;
        // Unparented before anything else, so that the child is not cloned along with the object
        // into each piece.
        child->SetParent(nullptr, true);
        // A child with a Disassemble anywhere in it is taken off as a part and lives on. Others
        // are destroyed, and only their TouchAnimLinked meshes are kept, merged into this one.
        if (Disassemble* part = child->GetBehaviourInChildren<Disassemble>(true)) {
            const Ref<Disassemble> held(part);
            if (held) held->OnDisassemble();
            if (held) held->OnDisassemble();
            continue;
        }
        if (firstCut) {
            for (TouchAnimLinked* linked : child->GetBehavioursInChildren<TouchAnimLinked>(true))
                MergeTouchAnimLinked(*linked);
        }
        scene.Destroy(*child);
    }
    // Comes after the merging, which can add submeshes and materials. The cut material must take
    // the slot after all of those, and the hull must be made from the finished mesh.
    if (firstCut) {
        AddCutMaterial();
        InitHull();
    }

    Disassemble* part = GetBehaviour<Disassemble>();
    if (part) part->StopDrag();
    self.SetParent(nullptr, true);
    if (TouchAnim* highlight = GetBehaviour<TouchAnim>()) highlight->OnDeselected();
    if (sendPreSplitMessage) Send(self, msg::PreSplit, std::span<const Plane>(cutPlanes));

    // The planes in the object's own frame: a point on each, and its normal carried by the
    // transpose of the frame's linear part (exact under non-uniform scale).
    const Transform& frame = GetTransform();
    // Putting p = M x + t into the plane equation leaves transpose(M) n as the local normal. It
    // need not have unit length: a scale of (2, 1, 1) turns (1, 0, 0) into (2, 0, 0).
    const glm::mat3 linear(frame.LocalToWorld());
    std::vector<CutHull> hulls;
    hulls.push_back(*hull);
    for (const Plane& plane : cutPlanes) {
        const float len2 = glm::dot(plane.normal, plane.normal);
        // Tested as a negated comparison so that NaN fails too. A bad plane is skipped and the
        // others still cut.
        if (!(len2 > 0) || !IsFinite(plane.normal) || !std::isfinite(plane.distance)) continue;
        // The plane's point nearest the world origin, for normals of any length: normal (0, 2, 0)
        // with distance -6 gives (0, 3, 0), and 2 * 3 - 6 is 0.
        const Vec3 onPlane = -plane.normal * (plane.distance / len2);
        const Vec3 point = frame.InverseTransformPoint(onPlane);
        const Vec3 normal = glm::transpose(linear) * plane.normal;
        std::vector<CutHull> next;
        next.reserve(hulls.size() * 2);
        // Each plane meets all the hulls made so far, so three planes give up to eight. A hull
        // that lies wholly on one side yields an empty half, which is dropped.
        for (const CutHull& h : hulls) {
            CutHalves halves = SplitHull(h, point, normal, fillCut);
            if (!halves.front.Empty()) next.push_back(std::move(halves.front));
            if (!halves.back.Empty()) next.push_back(std::move(halves.back));
        }
        hulls = std::move(next);
    }
    // Moves the hulls into the clones, so the list must not be read for its contents afterwards.
    CreatePieces(hulls);
    Log::Trace(self.Name() + " shattered into " + std::to_string(newPieces.size()) + " pieces");
    if (sendPostSplitMessage)
        Send(self, msg::PostSplit, std::span<const Ref<SceneObject>>(newPieces));

    // A counted part cut while still on the model comes off first, so that the level can
    // still be finished without it.
    if (part && !part->GetDisassembled()) {
        const Ref<Disassemble> held(part);
        if (held) held->OnDisassemble();
        if (held) held->OnDisassemble();
    }
    // A further Split that arrives before the object is gone now returns at once.
    isIntact = false;
    scene.Destroy(self);
}

// Works in two passes, because a piece's share of the mass needs the total volume of the pieces
// kept.
void Fracturer::CreatePieces(std::vector<CutHull>& hulls) {
    Scene& scene = GetScene();
    SceneObject& self = Owner();
    const Vec3 scale = glm::abs(GetTransform().LossyScale());
    const Bounds whole = self.SharedMesh()->Bounds();
    const float largest =
        std::max({whole.Size().x * scale.x, whole.Size().y * scale.y, whole.Size().z * scale.z});
    // A flat piece still has a little volume, so that its mass share is never 0 or NaN.
    const float floor = std::max(1e-4f, 1e-3f * largest);

    // The index points back into hulls; it can differ from the position in pieces, since small
    // hulls are left out.
    struct Piece {
        std::size_t hull;
        std::shared_ptr<const Mesh> mesh;
        std::shared_ptr<const Mesh> collision;
        float volume;
    };
    std::vector<Piece> pieces;
    float total = 0;
    for (std::size_t i = 0; i < hulls.size(); ++i) {
        auto mesh = std::make_shared<Mesh>(hulls[i].mesh);
        const Vec3 size = mesh->Bounds().Size() * scale;
        // Judged by the longest side in world scale, so a thin but long splinter stays. Pieces
        // dropped here are not in the total, and their mass goes to the rest.
        if (std::max({size.x, size.y, size.z}) < kMinPieceSize) continue;
        auto collision = std::make_shared<Mesh>();
        collision->name = mesh->name;
        if (std::optional<HullPoints> convex = ComputeHullPoints(ColliderPoints(*mesh))) {
            collision->positions = std::move(convex->vertices);
        } else {
            collision->positions = mesh->positions;  // flat: collides with the physics margin
        }
        // The volume is that of the bounding box, not of the mesh; the floor keeps each side above
        // 0, and with it the total that is divided by below.
        const float volume =
            std::max(size.x, floor) * std::max(size.y, floor) * std::max(size.z, floor);
        total += volume;
        pieces.push_back({i, std::move(mesh), std::move(collision), volume});
    }

    const Rigidbody* sourceBody = GetBehaviour<Rigidbody>();
    const PrepRigidbody* sourcePrep = GetBehaviour<PrepRigidbody>();
    const float sourceMass = sourceBody ? sourceBody->mass.Get() : 0;
    const Vec3 spin = sourceBody ? sourceBody->AngularVelocity() : Vec3(0);
    const int layer = scene.LayerIndex("Fracturer");
    if (layer < 0 && !pieces.empty())
        Log::Error("Fracturer on " + self.Path() + ": the scene has no layer \"Fracturer\"");

    newPieces.clear();
    for (Piece& piece : pieces) {
        SceneObject& clone = scene.Instantiate(self);
        if (layer >= 0) clone.SetLayer(layer);
        Fracturer* own = clone.GetBehaviour<Fracturer>();
        if (own) {
            // Having a hull marks the piece as already prepared: when it is cut again, Split
            // neither merges children nor adds a second cut material.
            own->hull = std::move(hulls[piece.hull]);
            // Each piece draws its own planes when it is cut again.
            own->random_.seed(random_());
        }

        // Solid colliders of other shapes still describe the whole object and would make the
        // pieces push each other apart. Triggers stay.
        for (Collider* c : clone.GetBehaviours<Collider>()) {
            if (!dynamic_cast<MeshCollider*>(c) && !c->isTrigger) scene.Destroy(*c);
        }
        MeshCollider* collider = clone.GetBehaviour<MeshCollider>();
        if (!collider) collider = &clone.AddBehaviour<MeshCollider>();
        collider->convex = true;
        collider->mesh = piece.collision;
        clone.SetSharedMesh(piece.mesh);

        // Boxes of 2, 1 and 1 out of a mass of 8 give pieces of 4, 2 and 2.
        const float share = piece.volume / total;
        if (PrepRigidbody* prep = clone.GetBehaviour<PrepRigidbody>(); prep && sourcePrep)
            prep->mass = sourcePrep->mass * share;
        if (Rigidbody* body = clone.GetBehaviour<Rigidbody>()) {
            if (sourceMass > 0) body->mass = sourceMass * share;
            // Must come before the velocity, which is taken at the piece's own centre of mass. A
            // piece of a spinning object thus flies off with the speed its place had in the whole.
            body->ResetCenterOfMass();
            if (!body->isKinematic) {
                const Vec3 v =
                    sourceBody ? sourceBody->GetPointVelocity(body->WorldCenterOfMass()) : Vec3(0);
                body->SetVelocity(v);
                body->SetAngularVelocity(spin);
                body->angularDrag = 0.05f;
                body->drag = 0;
            }
        }
        // A piece of a structure has no supports left to stand on: it never collapses again.
        if (Demolish* structure = clone.GetBehaviour<Demolish>())
            structure->demolishState = DemolishState::Demolished;
        if (Disassemble* part = clone.GetBehaviour<Disassemble>()) {
            part->isOptional = true;
            part->WakeUp();
            part->OnDisassemble();
            part->OnDisassemble();
        }
        // Needs the piece's mesh, which was set above; before that it would find the centre of the
        // whole object.
        if (own) own->CalculateCenter();
        newPieces.emplace_back(&clone);
    }
}

void Fracturer::AddCutMaterial() {
    MeshRenderer* renderer = GetBehaviour<MeshRenderer>();
    if (!renderer) return;
    Mesh* mesh = Owner().MutableMesh();
    if (!mesh) return;
    // The cut faces' submesh comes right after the mesh's own.
    PadMaterials(*renderer, *mesh);
    // Without a BrokenMaterial the cut faces look like the object's first material. Two submeshes
    // with two materials put it in slot 2.
    std::shared_ptr<const Material> cut =
        BrokenMaterial ? BrokenMaterial.data : renderer->SharedMaterial(0);
    renderer->SetSharedMaterial(std::move(cut), renderer->MaterialCount());
}

// Keeps a hull that is already there. Split reads the hull straight after this, and can do so
// because it has turned away objects without a mesh.
void Fracturer::InitHull() {
    if (hull) return;
    if (const auto& mesh = Owner().SharedMesh()) hull = MakeCutHull(*mesh);
}

void Fracturer::CalculateCenter() {
    const auto& mesh = Owner().SharedMesh();
    center = mesh ? mesh->Bounds().center : Vec3(0);
}

// Vertices go in first, since the triangles need to know where they begin. An object without a
// renderer or mesh adds nothing.
void Fracturer::MergeTouchAnimLinked(TouchAnimLinked& linked) {
    SceneObject& object = linked.Owner();
    const MeshRenderer* renderer = object.GetBehaviour<MeshRenderer>();
    const std::shared_ptr<const Mesh> mesh = object.SharedMesh();
    if (!renderer || !mesh) return;
    const int first = MergeChildMesh(*mesh, object.GetTransform());
    for (std::size_t k = 0; k < mesh->submeshes.size(); ++k)
        MergeSubmesh(mesh->submeshes[k].indices, first, renderer->SharedMaterial(k));
}

// Appends the child's vertices in this object's frame and returns the index of the first one.
// Triangles are left to MergeSubmesh.
int Fracturer::MergeChildMesh(const Mesh& child, const Transform& childFrame) {
    Mesh* mesh = Owner().MutableMesh();
    if (!mesh) {
        Owner().SetSharedMesh(std::make_shared<const Mesh>());
        mesh = Owner().MutableMesh();
    }
    const std::size_t before = mesh->positions.size();
    const std::size_t count = child.positions.size();
    // From the child's frame to the world, then into this object's: the origin of an unrotated
    // child one unit along x lands at x = 1 when this object has no rotation or scale.
    const Mat4 toOwn = GetTransform().WorldToLocal() * childFrame.LocalToWorld();
    const glm::mat3 linear(toOwn);
    DirectionMaps maps{glm::transpose(glm::inverse(linear)), linear};
    // Arrays that one side lacks are padded, so that every array stays as long as the
    // positions; directions turn with the child's frame.
    auto pad = [&](auto& array, std::size_t size, auto value) {
        if (array.size() < size) array.resize(size, value);
    };
    // An optional array is written only if one of the two meshes has it. The other side's share is
    // then filled with a default.
    const bool normals = !mesh->normals.empty() || !child.normals.empty();
    const bool tangents = !mesh->tangents.empty() || !child.tangents.empty();
    const bool uv = !mesh->uv.empty() || !child.uv.empty();
    const bool colors = !mesh->colors.empty() || !child.colors.empty();
    for (std::size_t i = 0; i < count; ++i)
        mesh->positions.push_back(Vec3(toOwn * Vec4(child.positions[i], 1)));
    if (normals) {
        // Filling up to the old vertex count first makes the child's entries start at the same
        // index as its positions.
        pad(mesh->normals, before, kUp);
        for (std::size_t i = 0; i < count; ++i)
            mesh->normals.push_back(
                i < child.normals.size() ? Normalized(maps.normals * child.normals[i]) : kUp);
    }
    if (tangents) {
        pad(mesh->tangents, before, Vec4(1, 0, 0, -1));
        for (std::size_t i = 0; i < count; ++i) {
            const Vec4 t = i < child.tangents.size() ? child.tangents[i] : Vec4(1, 0, 0, -1);
            // The w part is a sign, not a direction, so it is carried over without being turned.
            mesh->tangents.emplace_back(Normalized(maps.tangents * Vec3(t)), t.w);
        }
    }
    if (uv) {
        pad(mesh->uv, before, Vec2(0));
        for (std::size_t i = 0; i < count; ++i)
            mesh->uv.push_back(i < child.uv.size() ? child.uv[i] : Vec2(0));
    }
    if (colors) {
        pad(mesh->colors, before, Color{1, 1, 1, 1});
        for (std::size_t i = 0; i < count; ++i)
            mesh->colors.push_back(i < child.colors.size() ? child.colors[i] : Color{1, 1, 1, 1});
    }
    return static_cast<int>(before);
}

// Adds triangles to the submesh drawn with the same material, or opens a new slot for them. The
// padding comes first so that a new slot has the same number in both lists.
void Fracturer::MergeSubmesh(const std::vector<std::uint32_t>& triangles, int firstVertex,
                             const std::shared_ptr<const Material>& material) {
    MeshRenderer* renderer = GetBehaviour<MeshRenderer>();
    Mesh* mesh = Owner().MutableMesh();
    if (!mesh) return;
    if (renderer) PadMaterials(*renderer, *mesh);
    std::size_t slot = renderer ? renderer->MaterialCount() : mesh->submeshes.size();
    bool found = false;
    if (renderer) {
        for (std::size_t i = 0; i < renderer->MaterialCount(); ++i) {
            // Materials are compared as pointers: equal looking but separate ones get separate
            // slots.
            if (renderer->SharedMaterial(i) == material) {
                slot = i;
                found = true;
                break;
            }
        }
        if (!found) renderer->SetSharedMaterial(material, slot);
    }
    if (mesh->submeshes.size() <= slot) mesh->submeshes.resize(slot + 1);
    std::vector<std::uint32_t>& out = mesh->submeshes[slot].indices;
    // Indices left over after the last full triangle are dropped, so 8 become 6. With firstVertex
    // 100, the child's index 2 is stored as 102.
    const std::size_t whole = triangles.size() - triangles.size() % 3;
    for (std::size_t i = 0; i < whole; ++i)
        out.push_back(triangles[i] + static_cast<std::uint32_t>(firstVertex));
}

}  // namespace tf
