// The glTF writer of the assembly import: game-space meshes out as one right-handed glTF
// file, mirrored on x the way the level loader mirrors them back.
#include <nlohmann/json.hpp>

#include <cstring>

#include "platform/scenes/model_import.h"
#include "platform/storage/base64.h"
#include "platform/storage/storage.h"

namespace tf {

namespace {

// Appends the elements as raw bytes and returns where they start. Zeros first fill the buffer up
// to a multiple of four, because glTF wants float and 32-bit index data aligned: at 6 bytes, two
// zeros are added and the data starts at 8.
template <class T>
std::size_t Put(std::vector<unsigned char>& buffer, const T* data, std::size_t count) {
    while (buffer.size() % 4)
        buffer.push_back(0);
    const std::size_t offset = buffer.size();
    buffer.resize(offset + count * sizeof(T));
    // An empty vector may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (count) std::memcpy(buffer.data() + offset, data, count * sizeof(T));
    return offset;
}

}  // namespace

// Builds the glTF tables side by side: bytes go into the buffer, a view covers them, an accessor
// describes the view and a primitive names the accessors. Entries refer to each other by index, so
// nothing may be inserted ahead of entries already made. A failed write is the one case that
// returns false; error may be null.
bool WriteGltfMeshes(const std::filesystem::path& file, std::span<const ModelMesh> meshes,
                     std::string* error) {
    using nlohmann::json;
    std::vector<unsigned char> buffer;
    json views = json::array();
    json accessors = json::array();
    json materials = json::array();
    json outMeshes = json::array();
    auto view = [&](std::size_t offset, std::size_t length, int target) {
        views.push_back(
            {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}, {"target", target}});
        return views.size() - 1;
    };
    for (const ModelMesh& entry : meshes) {
        const Mesh& mesh = *entry.mesh;
        std::vector<float> positions;
        std::vector<float> normals;
        // Start inside out, so that the first vertex sets both bounds.
        Vec3 lo(1e30f), hi(-1e30f);
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            // The bounds are taken after the mirroring, since they must match the stored data: (1,
            // 2, 3) is written and measured as (-1, 2, 3).
            const Vec3 p(-mesh.positions[i].x, mesh.positions[i].y, mesh.positions[i].z);
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
            positions.insert(positions.end(), {p.x, p.y, p.z});
            // A vertex without a normal gets straight up, which keeps both accessors at the same
            // count.
            const Vec3 n = i < mesh.normals.size() ? mesh.normals[i] : Vec3(0, 1, 0);
            normals.insert(normals.end(), {-n.x, n.y, n.z});
        }
        // Without vertices the starting bounds would be written as they are.
        if (mesh.positions.empty()) lo = hi = Vec3(0);
        const std::size_t count = mesh.positions.size();
        accessors.push_back({{"bufferView", view(Put(buffer, positions.data(), positions.size()),
                                                 positions.size() * 4, 34962)},
                             {"componentType", 5126},
                             {"count", count},
                             {"type", "VEC3"},
                             {"min", {lo.x, lo.y, lo.z}},
                             {"max", {hi.x, hi.y, hi.z}}});
        // Kept now because the accessors added below move the end of the list, while all
        // primitives of this mesh share these vertices.
        const std::size_t positionAccessor = accessors.size() - 1;
        accessors.push_back({{"bufferView", view(Put(buffer, normals.data(), normals.size()),
                                                 normals.size() * 4, 34962)},
                             {"componentType", 5126},
                             {"count", count},
                             {"type", "VEC3"}});
        const std::size_t normalAccessor = accessors.size() - 1;
        json primitives = json::array();
        for (std::size_t s = 0; s < mesh.submeshes.size(); ++s) {
            // A copy, because the mesh is shared and must not have its winding changed.
            std::vector<std::uint32_t> indices = mesh.submeshes[s].indices;
            // Triangle 0, 1, 2 becomes 0, 2, 1. Leftover indices that make no full triangle are
            // not swapped.
            for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
                std::swap(indices[i + 1], indices[i + 2]);  // mirroring turns the winding round
            accessors.push_back({{"bufferView", view(Put(buffer, indices.data(), indices.size()),
                                                     indices.size() * 4, 34963)},
                                 {"componentType", 5125},
                                 {"count", indices.size()},
                                 {"type", "SCALAR"}});
            // Submeshes beyond the list of colours get a light grey.
            const Color c =
                s < entry.baseColors.size() ? entry.baseColors[s] : Color{0.8f, 0.8f, 0.8f, 1};
            materials.push_back({{"name", entry.name + " " + std::to_string(s)},
                                 {"pbrMetallicRoughness",
                                  {{"baseColorFactor", {c.r, c.g, c.b, c.a}},
                                   {"metallicFactor", 0.1},
                                   {"roughnessFactor", 0.6}}}});
            primitives.push_back(
                {{"attributes", {{"POSITION", positionAccessor}, {"NORMAL", normalAccessor}}},
                 {"indices", accessors.size() - 1},
                 {"material", materials.size() - 1},
                 {"mode", 4}});
        }
        outMeshes.push_back({{"name", entry.name}, {"primitives", primitives}});
    }
    json nodes = json::array();
    json sceneNodes = json::array();
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        // Meshes were written in input order, so node i shows mesh i. The nodes carry no transform
        // and leave the meshes at the origin.
        nodes.push_back({{"name", meshes[i].name}, {"mesh", i}});
        sceneNodes.push_back(i);
    }
    // The extra braces around the scene and the buffer make arrays of one object; with one pair
    // less the JSON library would build plain objects.
    json doc = {{"asset", {{"version", "2.0"}, {"generator", "Tinkerfall 3D import"}}},
                {"scene", 0},
                {"scenes", {{{"nodes", sceneNodes}}}},
                {"nodes", nodes},
                {"meshes", outMeshes},
                {"materials", materials},
                {"accessors", accessors},
                {"bufferViews", views},
                {"buffers",
                 {{{"byteLength", buffer.size()},
                   {"uri", "data:application/octet-stream;base64," + EncodeBase64(buffer)}}}}};
    if (!WriteFileAtomically(file, doc.dump(1))) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace tf
