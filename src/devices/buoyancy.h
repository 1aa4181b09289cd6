// Floating: water lifts a body at sample points spread through its collider's bounds, each
// by the share of the displaced water's weight that its depth gives, and slows it there.
#pragma once

#include <limits>
#include <utility>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Collider;
struct Mesh;

class Buoyancy : public Behaviour {
public:
    // ---- settings (level data)
    std::vector<Ref<SceneObject>> waterColliders;  // the water volumes; none: waterLevel
    float density = 500;     // kg/m³; the body's volume is its mass / density
    int slicesPerAxis = 2;   // the sampling grid's cells along each axis of the bounds
    bool isConcave = false;  // keep only the points inside a concave mesh collider
    int voxelsLimit = 16;    // the most sample points kept
    float waterLevel = 0;    // the water's height without water volumes

    static constexpr float DAMPFER = 0.1f;
    static constexpr float WATER_DENSITY = 1000;

    // ---- run-time state
    float voxelHalfHeight = 0;
    Vec3 localArchimedesForce{0};  // the lift of one sample point fully under water
    std::vector<Vec3> voxels;      // the sample points, body space
    bool isMeshCollider = false;
    std::vector<std::pair<Vec3, Vec3>> forces;  // (point, force) of the last step
    bool isInit = false;

    // The height of the water at a world point, minus infinity where it is dry.
    float GetWaterLevel(Vec3 point) const;

    void Start() override;
    void FixedUpdate() override;
    static void Reflect(TypeBuilder& t);

private:
    void SetUp();
    std::vector<Vec3> InsideMesh(const std::vector<Vec3>& points, const Collider& collider,
                                 const Mesh& mesh) const;
};

// The closest pair of points (the first pair in order among equals) becomes its midpoint,
// in the first one's place, until at most `limit` points are left; nothing when `limit` is
// below 2 or there are fewer than 3 points.
void ThinSamples(std::vector<Vec3>& points, int limit);

// Whether a point (in the mesh's own space) is closed in by the mesh: rays towards it from
// 1000 m away along each of the six axis directions all meet a triangle on their way.
bool InsideMesh(const Mesh& mesh, Vec3 point);

}  // namespace tf
