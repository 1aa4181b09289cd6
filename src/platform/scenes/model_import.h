// Multi-part model files for the assembly import: glTF 2.0 (through the engine's glTF
// reader) and OBJ, FBX, COLLADA, STL, PLY and 3DS (through assimp, which only
// model_import.cpp sees). A file becomes a flat list of parts: every node that carries
// geometry is one part, placed by its node's world transform; nodes that name the same mesh
// share it (instances). Everything is in the game's space (left-handed, y up, metres as the
// file has them), so right-handed files are mirrored on x as the level loader does.
//
// The writer puts meshes into one glTF file that the level loader reads back unchanged.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/render/mesh.h"
#include "platform/scene/math.h"

namespace tf {

struct ModelMesh {
    std::string name;
    std::shared_ptr<const Mesh> mesh;  // game space, triangles only, normals filled in
    std::vector<Color> baseColors;     // one per submesh
};

struct ModelPart {
    std::string name;  // the node's name ("Part<index>" when it has none)
    int mesh = -1;     // index into ModelFile::meshes
    Mat4 world{1};     // node to model, game space
};

struct ModelFile {
    std::vector<ModelMesh> meshes;
    std::vector<ModelPart> parts;  // in the file's node order
};

// Reads `file` by its extension (.gltf, .glb, .obj, .fbx, .dae, .stl, .ply, .3ds). On
// failure returns nothing and sets `error` to what is wrong, without the file name: an
// unreadable or truncated file, no meshes, positions that are not numbers, indices out of
// range, a cyclic node graph. A model of a single part is not an error here.
std::optional<ModelFile> ReadModelFile(const std::filesystem::path& file, std::string* error);

// The extensions ReadModelFile takes, for help texts: ".gltf .glb .obj ...".
std::string ModelFileExtensions();

// Writes `meshes` (game space) as one glTF 2.0 file with its buffer embedded, one glTF mesh
// per entry named as the entry, one primitive per submesh with a material of its base
// colour. The level loader reads it back as the same meshes. Written atomically.
bool WriteGltfMeshes(const std::filesystem::path& file, std::span<const ModelMesh> meshes,
                     std::string* error);

}  // namespace tf
