/*
 * Reads a model file into shared meshes and a flat list of placed parts, in game space.
 * ReadModelFile picks a reader by extension: glTF arrives already converted from the engine's
 * reader, while the assimp reader mirrors positions, winding and transforms itself. Both readers
 * walk down the node tree, multiply transforms on the way and add a part for a node with geometry,
 * which points at its mesh by index. The first problem ends the read: Fail stores the message and
 * the reader returns nothing.
 */
#include "platform/scenes/model_import.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <map>
#include <set>

#include "platform/render/gltf.h"

namespace tf {

namespace fs = std::filesystem;

namespace {

// Lower case and with the dot, because they are compared with the lowered extension of the path.
constexpr const char* kAssimpExtensions[] = {".obj", ".fbx", ".dae", ".stl", ".ply", ".3ds"};

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which a plain char may hold, hence the step
    // through unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns false so that a caller can report and give up in one statement. A null error drops the
// message.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Positions and indices a part can be planned and drawn with.
bool CheckMesh(const Mesh& mesh, std::string* error) {
    for (const Vec3& p : mesh.positions) {
        if (!IsFinite(p))
            return Fail(error, "mesh \"" + mesh.name + "\" has positions that are not numbers");
    }
    for (const SubMesh& sm : mesh.submeshes) {
        for (std::uint32_t i : sm.indices) {
            // With 3 positions the valid indices are 0 to 2, so 3 is refused.
            if (i >= mesh.positions.size())
                return Fail(error, "mesh \"" + mesh.name + "\" has indices out of range");
        }
    }
    return true;
}

// Translation * rotation * scale, the order in which a node's parts combine in glTF.
Mat4 Compose(Vec3 position, Quat rotation, Vec3 scale) {
    Mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vec4(position, 1);
    return m;
}

// ---- glTF: the engine's reader already converts to the game's space.

std::optional<ModelFile> ReadGltfModel(const fs::path& file, std::string* error) {
    // The reader's warnings come as lines of text. They are sorted by their wording below, so a
    // change of wording in the reader changes which files are refused.
    std::string why;
    std::string warnings;
    std::shared_ptr<const GltfModel> model = LoadGltf(file, &why, &warnings);
    if (!model) {
        Fail(error, why);
        return std::nullopt;
    }
    // A primitive of points or lines is left out quietly; anything else wrong is an error.
    for (std::size_t start = 0; start < warnings.size();) {
        std::size_t end = warnings.find('\n', start);
        // The last line may lack a line break; start then passes the end of the text and the loop
        // stops.
        if (end == std::string::npos) end = warnings.size();
        std::string line = warnings.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.find("is not made of triangles") != std::string::npos) continue;
        if (line.find("index past its vertices") != std::string::npos) {
            // Keeps the text before " primitive", or the whole line when that is not in it.
            Fail(error, line.substr(0, line.find(" primitive")) + " has indices out of range");
        } else if (line.find("not finite") != std::string::npos) {
            Fail(error,
                 line.substr(0, line.find(" primitive")) + " has positions that are not numbers");
        } else {
            Fail(error, line);
        }
        return std::nullopt;
    }
    ModelFile out;
    for (const GltfMesh& m : model->meshes) {
        if (!CheckMesh(*m.mesh, error)) return std::nullopt;
        ModelMesh mesh{m.name, m.mesh, {}};
        for (const GltfMaterial& mat : m.materials)
            mesh.baseColors.push_back(mat.baseColor);
        out.meshes.push_back(std::move(mesh));
    }
    // Walk the node tree from the roots; a node met twice on one path is a cycle.
    std::vector<int> state(model->nodes.size(), 0);  // 0 unseen, 1 on the path, 2 done
    bool cyclic = false;
    // A lambda cannot name itself, so it is handed to itself as the first argument.
    auto walk = [&](auto&& self, int index, const Mat4& parent) -> void {
        if (cyclic) return;
        if (state[index] == 1) {
            cyclic = true;
            return;
        }
        if (state[index] == 2) return;  // reached twice through a shared child: once is enough
        state[index] = 1;
        const GltfNode& node = model->nodes[index];
        const Mat4 world = parent * Compose(node.position, node.rotation, node.scale);
        // A node without a mesh, or with an empty one, gives no part, but its children are still
        // walked with its transform.
        if (node.mesh >= 0 && !model->meshes[node.mesh].mesh->positions.empty())
            out.parts.push_back({node.name, node.mesh, world});
        for (int child : node.children)
            self(self, child, world);
        // Marked done only after the children, so state 1 means exactly the nodes on the current
        // path.
        state[index] = 2;
    };
    for (int root : model->roots)
        walk(walk, root, Mat4(1));
    // Nodes no root reaches are not in the model, but a cycle among them is still an error.
    const std::size_t reached = out.parts.size();
    for (std::size_t i = 0; i < model->nodes.size() && !cyclic; ++i) {
        if (state[i] == 0) walk(walk, static_cast<int>(i), Mat4(1));
    }
    // Drops what the sweep over unreached nodes added: with 3 parts from the roots and 2 from the
    // sweep, the first 3 stay.
    out.parts.resize(reached);
    if (cyclic) {
        Fail(error, "the node graph is cyclic");
        return std::nullopt;
    }
    return out;
}

// ---- assimp: right-handed y-up files, converted by mirroring x.

Mat4 ToGame(const aiMatrix4x4& m) {
    // assimp indexes by row first and glm by column first, so the indices change places.
    Mat4 r(1);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col)
            r[col][row] = m[row][col];
    }
    // Mirror on x on both sides: S * M * S with S = diag(-1, 1, 1, 1).
    for (int col = 0; col < 4; ++col)
        r[col][0] = -r[col][0];
    // The loop negated the first row, this negates the first column. A move of 5 along x becomes
    // -5, while the corner element, negated twice, keeps its sign.
    r[0] = -r[0];
    return r;
}

// A missing material or one without a diffuse colour gives the default grey. The alpha is 1 in
// either case; the file's own is not taken.
Color BaseColor(const aiScene& scene, unsigned materialIndex) {
    Color c{0.75f, 0.75f, 0.78f, 1};
    if (materialIndex >= scene.mNumMaterials) return c;
    aiColor4D diffuse;
    if (aiGetMaterialColor(scene.mMaterials[materialIndex], AI_MATKEY_COLOR_DIFFUSE, &diffuse) ==
        AI_SUCCESS)
        c = {diffuse.r, diffuse.g, diffuse.b, 1};
    return c;
}

// One game mesh from the assimp meshes a node lists, a submesh each.
bool ConvertMeshes(const aiScene& scene, const std::vector<unsigned>& list, ModelMesh& out,
                   std::string* error) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = out.name;
    for (unsigned index : list) {
        const aiMesh& src = *scene.mMeshes[index];
        if (!(src.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        // Indices in the source count from its own first vertex. After a source of 8 vertices,
        // index 0 of the next one becomes 8.
        const std::uint32_t base = static_cast<std::uint32_t>(mesh->positions.size());
        for (unsigned v = 0; v < src.mNumVertices; ++v) {
            const aiVector3D& p = src.mVertices[v];
            mesh->positions.push_back({-p.x, p.y, p.z});
        }
        SubMesh sm;
        for (unsigned f = 0; f < src.mNumFaces; ++f) {
            const aiFace& face = src.mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (int k = 0; k < 3; ++k) {
                // Checked against the source before the base is added, since a bad index could
                // otherwise land on another source's vertex and pass CheckMesh.
                if (face.mIndices[k] >= src.mNumVertices)
                    return Fail(error, "mesh \"" + out.name + "\" has indices out of range");
            }
            // Mirroring turns the winding round.
            sm.indices.insert(sm.indices.end(), {base + face.mIndices[0], base + face.mIndices[2],
                                                 base + face.mIndices[1]});
        }
        // Leaving before both lists grow keeps one base colour per submesh.
        if (sm.indices.empty()) continue;
        mesh->submeshes.push_back(std::move(sm));
        out.baseColors.push_back(BaseColor(scene, src.mMaterialIndex));
    }
    if (!CheckMesh(*mesh, error)) return false;
    // Normals in the file are not read. CheckMesh comes first, so the indices are known to be in
    // range here.
    mesh->RecalculateNormals();
    out.mesh = std::move(mesh);
    return true;
}

std::optional<ModelFile> ReadAssimpModel(const fs::path& file, std::string* error) {
    // The importer owns the scene it returns, so all that is kept must be copied into the result
    // before this function ends.
    Assimp::Importer importer;
    // Keep the nodes (no pre-transforming) and each mesh as it is; only make triangles.
    const aiScene* scene = importer.ReadFile(
        file.string(), aiProcess_Triangulate | aiProcess_SortByPType |
                           aiProcess_ValidateDataStructure | aiProcess_JoinIdenticalVertices);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        std::string why = importer.GetErrorString();
        Fail(error, why.empty() ? "cannot be read" : "cannot be read: " + why);
        return std::nullopt;
    }
    ModelFile out;
    std::map<std::vector<unsigned>, int> made;  // a node's mesh list -> the mesh made of it
    int unnamed = 0;
    bool ok = true;
    auto walk = [&](auto&& self, const aiNode& node, const Mat4& parent, int depth) -> void {
        if (!ok) return;
        // Nodes carry no visited mark here; a path deeper than 1000 is taken for a cycle, which
        // also bounds the recursion.
        if (depth > 1000) {
            ok = Fail(error, "the node graph is cyclic");
            return;
        }
        const Mat4 world = parent * ToGame(node.mTransformation);
        std::vector<unsigned> list;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            // Mesh indices out of range are left out of the list without an error.
            if (node.mMeshes[i] < scene->mNumMeshes) list.push_back(node.mMeshes[i]);
        }
        if (!list.empty()) {
            auto found = made.find(list);
            int meshIndex = -1;
            if (found != made.end()) {
                meshIndex = found->second;
            } else {
                ModelMesh mesh;
                // A mesh made from one named source keeps that name; merged or unnamed ones are
                // numbered by their place, as in Mesh0.
                mesh.name = list.size() == 1 && scene->mMeshes[list[0]]->mName.length > 0
                                ? scene->mMeshes[list[0]]->mName.C_Str()
                                : "Mesh" + std::to_string(out.meshes.size());
                if (!ConvertMeshes(*scene, list, mesh, error)) {
                    ok = false;
                    return;
                }
                if (!mesh.mesh->submeshes.empty()) {
                    meshIndex = static_cast<int>(out.meshes.size());
                    out.meshes.push_back(std::move(mesh));
                }
                // A list that gave no triangles is remembered as -1, so other nodes with the same
                // list do not convert it again.
                made[list] = meshIndex;
            }
            if (meshIndex >= 0) {
                std::string name = node.mName.C_Str();
                // Counts only unnamed nodes that give a part, from Part0.
                if (name.empty()) name = "Part" + std::to_string(unnamed++);
                out.parts.push_back({name, meshIndex, world});
            }
        }
        for (unsigned c = 0; c < node.mNumChildren; ++c)
            self(self, *node.mChildren[c], world, depth + 1);
    };
    walk(walk, *scene->mRootNode, Mat4(1), 0);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

std::string ModelFileExtensions() {
    std::string out = ".gltf .glb";
    for (const char* e : kAssimpExtensions)
        out += std::string(" ") + e;
    return out;
}

std::optional<ModelFile> ReadModelFile(const fs::path& file, std::string* error) {
    // With an error code a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        Fail(error, "no such file");
        return std::nullopt;
    }
    const std::string ext = Lower(file.extension().string());
    std::optional<ModelFile> model;
    if (ext == ".gltf" || ext == ".glb") {
        model = ReadGltfModel(file, error);
    } else if (std::find(std::begin(kAssimpExtensions), std::end(kAssimpExtensions), ext) !=
               std::end(kAssimpExtensions)) {
        model = ReadAssimpModel(file, error);
    } else {
        Fail(error, "not a model file this import reads (" + ModelFileExtensions() + ")");
        return std::nullopt;
    }
    // A reader that failed has set its own message, which must not be replaced here.
    if (model && model->parts.empty()) {
        Fail(error, "has no meshes");
        return std::nullopt;
    }
    return model;
}

}  // namespace tf
