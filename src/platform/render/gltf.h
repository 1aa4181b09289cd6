// glTF 2.0 models (.gltf with its buffers, or .glb): meshes, the node hierarchy and the
// base colour of each primitive's material.
//
// glTF is right-handed (y up, +z forward, -x right); the game is left-handed (y up, +z
// forward, +x right). Loading mirrors x: positions, normals, tangent directions and node
// translations have x negated, rotations have their y and z parts negated, tangent w flips
// and every triangle's winding is reversed, so fronts stay as mesh.h describes them. UVs are
// kept as the file has them: (0, 0) is the top-left pixel of the picture.
//
// Every buffer a file names must be a bare file name in the file's own folder; embedded
// (data URI and .glb) buffers need no files. Pictures are never read here: a material keeps
// the name of its base colour picture for the renderer.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/render/mesh.h"
#include "platform/scene/scene.h"

namespace tf {

// What the engine reads of a glTF material.
struct GltfMaterial {
    std::string name;
    Color baseColor{1, 1, 1, 1};   // the base colour factor, linear
    std::string baseColorTexture;  // the picture's URI as written in the file; "" for none
    float metallic = 1;            // the metallic-roughness factors as glTF gives them
    float roughness = 1;
    Color emissive{0, 0, 0, 1};  // linear
};

struct GltfMesh {
    std::string name;  // "Mesh<index>" when the file gives none
    std::shared_ptr<const Mesh> mesh;
    std::vector<GltfMaterial> materials;  // one per submesh, in submesh order
};

struct GltfNode {
    std::string name;  // "Node<index>" when the file gives none; '/' becomes '_'
    Vec3 position{0};  // local, converted to the game's space
    Quat rotation = Identity();
    Vec3 scale{1};
    int mesh = -1;  // index into GltfModel::meshes, -1 for none
    std::vector<int> children;
};

struct GltfModel {
    std::vector<GltfMesh> meshes;  // in file order
    std::vector<GltfNode> nodes;   // in file order
    std::vector<int> roots;        // the root nodes of the file's default scene

    // The first mesh of this name, or null.
    const GltfMesh* FindMesh(std::string_view name) const;
};

// Reads a whole model. Returns null with the reason in `error` when the file is missing or
// not a readable glTF file; a primitive that cannot be used (not triangles, bad indices) is
// left out with its reason appended to `warnings`.
std::shared_ptr<const GltfModel> LoadGltf(const std::filesystem::path& file, std::string* error,
                                          std::string* warnings = nullptr);
// The same from the file's bytes; `folder` is where its buffers are.
std::shared_ptr<const GltfModel> ParseGltf(std::string_view bytes,
                                           const std::filesystem::path& folder, std::string* error,
                                           std::string* warnings = nullptr);

// The models a scene has loaded, by file; a file changed on disk since is read again.
class GltfCache : public SceneService {
public:
    explicit GltfCache(Scene&) {}
    // Errors and warnings as for LoadGltf; a failed read is not cached.
    std::shared_ptr<const GltfModel> Load(const std::filesystem::path& file, std::string* error,
                                          std::string* warnings = nullptr);
    std::size_t Size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        std::string key;  // the normalised absolute path
        std::filesystem::file_time_type stamp;
        std::uintmax_t size = 0;
        std::shared_ptr<const GltfModel> model;
    };
    std::vector<Entry> entries_;
};

// The materials of the mesh on its object, one entry per submesh, for the renderer. Made
// by the level keys below; level files may give it too. A MeshRenderer with
// `modelMaterials` draws these looks (colours are linear, as glTF writes them).
class ModelMaterial : public Behaviour {
public:
    std::vector<Color> baseColors;
    std::vector<std::string> baseColorTextures;  // picture names, "" for none
    std::vector<float> metallics;                // per submesh; missing entries are 0
    std::vector<float> roughnesses;              // per submesh; missing entries are 0.5
    std::vector<Color> emissiveColors;           // per submesh; missing entries are black

    static void Reflect(TypeBuilder& t);
};

// Adds one child under `parent` per root node of the model, with their descendants: names,
// local poses, meshes (shared) and a ModelMaterial on each object that has a mesh. Under a
// template the new objects are templates too. Returns the new root children.
std::vector<SceneObject*> AddModelNodes(SceneObject& parent, const GltfModel& model);

// ---- level files (file names are bare names in the level file's folder)

// True for a mesh name that refers to a glTF file: "file.gltf", "file.glb" or either
// followed by "#MeshName".
bool IsGltfMeshName(std::string_view name);
// "file.gltf#MeshName", or "file.gltf" for a file with exactly one mesh. Problems go to the
// context; null then. Loads through the context's scene's GltfCache when it has a scene.
std::shared_ptr<const GltfMesh> LoadGltfMesh(std::string_view name, LoadContext& context);
// The object key "model": the file's node hierarchy as children of `object`.
void LoadModelKey(SceneObject& object, std::string_view fileName, LoadContext& context);
// The object key "mesh" with a glTF name: the mesh and its ModelMaterial.
void LoadGltfMeshKey(SceneObject& object, std::string_view name, LoadContext& context);

}  // namespace tf
