// An object that an explosion breaks into fragments cut from its own mesh: a few random
// planes through the point of it nearest to the bomb cut it into convex-collider pieces,
// each a loose, optional part with its share of the mass and the object's motion, which
// the same blast throws and may cut once more. Before the first cut it folds the meshes of
// its linked highlights into its own and frees the parts and weapons that hang on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_cut.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Bomb;
class TouchAnimLinked;

class Fracturer : public Behaviour {
public:
    // ---- settings (copied to the pieces)
    int generation = 1;       // cuts in this object's line so far; a piece has its source's
    int generationLimit = 3;  // cut only while generation is below this
    int cuts = 2;             // planes per shattering
    bool fillCut = true;      // cap the cut faces
    bool sendPreSplitMessage = false;
    bool sendPostSplitMessage = false;
    int internalHullType = 0;           // 0 fast, 1 legacy: both cut the same way here
    AssetRef<Material> BrokenMaterial;  // cut faces; none: the renderer's first material

    // Pieces smaller than this (metres, their largest size in the world) are dropped: they
    // would make no collider worth having.
    static constexpr float kMinPieceSize = 0.01f;

    // "OnExplode": unless hit points still hold it, shatter at the point of the object's
    // bounds nearest to the bomb, then pass the blast on to the pieces.
    void OnExplode(Bomb* bomb);
    // Cuts with `cuts` random planes through the world point.
    void Shatter(Vec3 point);
    // "Split": cuts by the world planes, replaces the object by its pieces and destroys it.
    void Split(std::span<const Plane> planes);
    // Makes the hull from the object's mesh if there is none yet.
    void InitHull();
    void CalculateCenter();
    Vec3 Center() const { return center; }
    // Folds a linked highlight's mesh into this object's mesh, submesh by submesh.
    void MergeTouchAnimLinked(TouchAnimLinked& linked);
    // Appends the child's vertices, brought from the child's frame into this object's;
    // returns this mesh's vertex count before.
    int MergeChildMesh(const Mesh& child, const Transform& childFrame);
    // Appends triangles (indices of the child mesh) to the submesh drawn with `material`,
    // adding both when the renderer has no such material.
    void MergeSubmesh(const std::vector<std::uint32_t>& triangles, int firstVertex,
                      const std::shared_ptr<const Material>& material);

    bool IsIntact() const { return isIntact; }
    bool HasHull() const { return hull.has_value(); }
    const std::vector<Ref<SceneObject>>& NewPieces() const { return newPieces; }

    static void Reflect(TypeBuilder& t);

private:
    void CreatePieces(std::vector<CutHull>& hulls);
    // Makes sure the renderer has a material for every submesh, then adds the cut faces'.
    void AddCutMaterial();

    bool isIntact = true;
    std::optional<CutHull> hull;
    Vec3 center{0};
    std::vector<Ref<SceneObject>> newPieces;
    std::minstd_rand random_;
};

}  // namespace tf
