/*
 * Builds a one-triangle glTF model in memory and checks that it loads correctly from text with
 * embedded data, from text with a separate buffer file, and from the binary form. The helpers make
 * the vertex bytes, wrap them in JSON or binary chunks, and the fixture writes the results to a
 * temporary folder of its own. Later tests place the model in scenes, through code, templates and
 * level files, and check the file cache. The last ones feed in bad references and an unsupported
 * primitive to see what is reported and what still loads.
 */
#include "platform/render/gltf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/assets.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// ---- a tiny model, built by hand: node "Base" (moved and turned 90 degrees about y in the
// file's right-handed space) with a child "Arm" carrying mesh "Tri", one triangle facing
// the file's +z, wound counter-clockwise as glTF wants, with a painted material.

std::string Bytes(const std::vector<float>& floats) {
    // Copies the floats in the machine's own byte order. glTF data is little-endian, so the bytes
    // are right on a little-endian machine.
    std::string out(floats.size() * 4, '\0');
    std::memcpy(out.data(), floats.data(), out.size());
    return out;
}

// positions, normals, tangents, uv (144 bytes), then indices 0, 1, 2 and two bytes padding.
std::string TriangleBuffer() {
    // The blocks take 36, 36, 48 and 24 bytes, so they start at 0, 36, 72 and 120. The accessors
    // in ModelJson repeat these offsets and must change together with this layout.
    std::string b = Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0});
    b += Bytes({0, 0, 1, 0, 0, 1, 0, 0, 1});
    b += Bytes({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1});
    b += Bytes({0, 0, 1, 0, 0, 1});
    // The fourth index is only padding: it brings 144 + 6 bytes up to 152, a multiple of four, as
    // a binary glTF chunk needs.
    const std::uint16_t indices[4] = {0, 1, 2, 0};
    b.append(reinterpret_cast<const char*>(indices), 8);
    return b;
}

// Three bytes become four characters of 6 bits, and a short last group is filled with "=". The 152
// bytes of the triangle make 50 full groups and one of two bytes, so 204 characters ending in a
// single "=".
std::string Base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        // The cast to an unsigned byte matters: a char of 128 or more could be negative, and its
        // sign bits would spill over the other bytes of the group.
        std::uint32_t n = static_cast<std::uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) n |= static_cast<std::uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) n |= static_cast<std::uint8_t>(in[i + 2]);
        out += abc[(n >> 18) & 63];
        out += abc[(n >> 12) & 63];
        out += i + 1 < in.size() ? abc[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? abc[n & 63] : '=';
    }
    return out;
}

// The JSON part; `buffer` is the whole "buffers" entry.
std::string ModelJson(const std::string& buffer) {
    // The rotation is a quaternion in x, y, z, w order; equal y and w parts of 0.7071 are a
    // quarter turn about y. The second buffer view covers the 6 bytes of real indices and leaves
    // the padding out.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [
    {"name": "Base", "translation": [1, 2, 3], "rotation": [0, 0.70710678, 0, 0.70710678],
     "children": [1]},
    {"name": "Arm", "translation": [0, 1, 0], "mesh": 0}],
  "meshes": [{"name": "Tri", "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1,
     "TANGENT": 2, "TEXCOORD_0": 3}, "indices": 4, "material": 0}]}],
  "materials": [{"name": "Paint", "pbrMetallicRoughness": {
     "baseColorFactor": [0.8, 0.2, 0.1, 1], "baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}], "images": [{"uri": "wood.png"}],
  "buffers": [)" +
           buffer +
           R"(],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 144},
                  {"buffer": 0, "byteOffset": 144, "byteLength": 6}],
  "accessors": [
    {"bufferView": 0, "byteOffset": 0, "componentType": 5126, "count": 3, "type": "VEC3",
     "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 0, "byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3"},
    {"bufferView": 0, "byteOffset": 72, "componentType": 5126, "count": 3, "type": "VEC4"},
    {"bufferView": 0, "byteOffset": 120, "componentType": 5126, "count": 3, "type": "VEC2"},
    {"bufferView": 1, "byteOffset": 0, "componentType": 5123, "count": 3, "type": "SCALAR"}]})";
}

std::string EmbeddedGltf() {
    // The raw string leaves the uri open, so its closing quote and brace are added after the
    // encoded bytes.
    return ModelJson(R"({"byteLength": 152, "uri": "data:application/octet-stream;base64,)" +
                     Base64(TriangleBuffer()) + "\"}");
}

// The layout is a 12-byte header of magic, version and total length, then two chunks, each with an
// 8-byte header of length and type.
std::string Glb() {
    // The buffer has no uri, which in a binary file means that its bytes are in the chunk after
    // the JSON.
    std::string json = ModelJson(R"({"byteLength": 152})");
    // Chunks must end on a multiple of four bytes. Spaces are harmless after JSON, and the padding
    // has to be done before the lengths below are taken.
    while (json.size() % 4)
        json += ' ';
    std::string bin = TriangleBuffer();
    auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    std::string out = "glTF" + u32(2) + u32(12 + 8 + json.size() + 8 + bin.size());
    out += u32(json.size()) + "JSON" + json;
    // The length is given because the chunk type ends in a zero byte; built from the bare literal,
    // the string would stop before it and have three bytes.
    out += u32(bin.size()) + std::string("BIN\0", 4) + bin;
    return out;
}

void ExpectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

class GltfTest : public testing::Test {
protected:
    GltfTest() {
        Log::SetEcho(false);
        Log::Clear();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        // The process id and the test's name keep tests that run side by side out of each other's
        // files.
        folder_ =
            fs::path(testing::TempDir()) / ("tf-gltf-" + std::to_string(::getpid()) + "-" + name);
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~GltfTest() override {
        std::error_code ec;
        // The overload with an error code does not throw on a failed delete, which would be fatal
        // inside a destructor.
        fs::remove_all(folder_, ec);
        Log::SetEcho(true);
    }
    void Write(const std::string& name, const std::string& bytes) {
        // A failed assertion returns from this helper only; the calling test is marked as failed
        // but carries on.
        ASSERT_TRUE(WriteFileAtomically(folder_ / name, bytes));
    }
    // Joins the error lines of the whole log since it was last cleared, so warnings and other
    // levels do not show up.
    std::string Errors() {
        std::string out;
        for (const LogLine& line : Log::Lines()) {
            if (line.level == LogLevel::Error) out += line.text + "\n";
        }
        return out;
    }

    fs::path folder_;
    Scene scene_;
};

// Everything the file says, in the game's left-handed space.
void ExpectRobot(const GltfModel& model) {
    // The assertions guard the indexing below, but they leave only this function and not the test
    // that called it.
    ASSERT_EQ(model.nodes.size(), 2u);
    ASSERT_EQ(model.roots, std::vector<int>{0});
    const GltfNode& base = model.nodes[0];
    EXPECT_EQ(base.name, "Base");
    // Going from right-handed to left-handed space flips the sign of x: the file has 1, 2, 3.
    ExpectNear(base.position, {-1, 2, 3});
    // In the file +z turns to +x; mirrored, +z turns to -x: a turn of 270 degrees here.
    ExpectNear(base.rotation * kForward, {-1, 0, 0});
    EXPECT_NEAR(EulerAngles(base.rotation).y, 270, 1e-3f);
    EXPECT_EQ(base.children, std::vector<int>{1});
    EXPECT_EQ(model.nodes[1].name, "Arm");
    EXPECT_EQ(model.nodes[1].mesh, 0);

    ASSERT_EQ(model.meshes.size(), 1u);
    const GltfMesh& tri = model.meshes[0];
    EXPECT_EQ(tri.name, "Tri");
    const Mesh& mesh = *tri.mesh;
    std::string why;
    EXPECT_TRUE(mesh.Validate(&why)) << why;
    ASSERT_EQ(mesh.VertexCount(), 3u);
    ExpectNear(mesh.positions[1], {-1, 0, 0});
    ExpectNear(mesh.positions[2], {0, 1, 0});
    ASSERT_EQ(mesh.submeshes.size(), 1u);
    const auto& idx = mesh.submeshes[0].indices;
    ASSERT_EQ(idx.size(), 3u);
    // The front still faces the stored normals (+z) after the mirror.
    Vec3 a = mesh.positions[idx[0]], b = mesh.positions[idx[1]], c = mesh.positions[idx[2]];
    // Mirroring x turns the triangle inside out. In the file's order 0, 1, 2 the cross product
    // would now be (0, 0, -1), against the normals; with two corners swapped it is (0, 0, 1). The
    // test asks for the facing and not for one particular index order.
    Vec3 geometric = glm::cross(b - a, c - a);
    EXPECT_GT(glm::dot(geometric, mesh.normals[idx[0]]), 0);
    ExpectNear(mesh.normals[0], {0, 0, 1});
    // Tangent +x with w = +1 in the file: -x and w = -1 here, so +v stays +y.
    ExpectNear(Vec3(mesh.tangents[0]), {-1, 0, 0});
    EXPECT_EQ(mesh.tangents[0].w, -1);
    // The cross product of (0, 0, 1) and (-1, 0, 0) is (0, -1, 0), and w = -1 turns it back to +y.
    ExpectNear(glm::cross(mesh.normals[0], Vec3(mesh.tangents[0])) * mesh.tangents[0].w, {0, 1, 0});
    // The second coordinate stays 0, so v is taken as the file has it and is not turned into 1 -
    // v.
    EXPECT_EQ(mesh.uv[1], Vec2(1, 0));

    ASSERT_EQ(tri.materials.size(), 1u);
    EXPECT_EQ(tri.materials[0].name, "Paint");
    EXPECT_EQ(tri.materials[0].baseColor, (Color{0.8f, 0.2f, 0.1f, 1}));
    EXPECT_EQ(tri.materials[0].baseColorTexture, "wood.png");
}

TEST_F(GltfTest, EmbeddedExternalAndBinaryFilesLoadTheSameModel) {
    Write("embedded.gltf", EmbeddedGltf());
    // The buffer lies beside external.gltf, whose bare file name is looked up in the model's own
    // folder.
    Write("robot.bin", TriangleBuffer());
    Write("external.gltf", ModelJson(R"({"byteLength": 152, "uri": "robot.bin"})"));
    Write("binary.glb", Glb());
    for (const char* file : {"embedded.gltf", "external.gltf", "binary.glb"}) {
        SCOPED_TRACE(file);
        std::string error;
        std::shared_ptr<const GltfModel> model = LoadGltf(folder_ / file, &error);
        ASSERT_TRUE(model) << error;
        ExpectRobot(*model);
    }
}

TEST_F(GltfTest, ModelNodesBecomeChildrenWithMeshesAndColours) {
    std::string error;
    // The folder is the base for relative names. The image wood.png is not created by these tests,
    // so a texture is only carried as a name at this stage.
    auto model = ParseGltf(EmbeddedGltf(), folder_, &error);
    ASSERT_TRUE(model) << error;
    SceneObject& holder = scene_.CreateObject("Holder");
    holder.GetTransform().SetLocalPosition({10, 0, 0});
    std::vector<SceneObject*> roots = AddModelNodes(holder, *model);
    ASSERT_EQ(roots.size(), 1u);
    SceneObject* arm = scene_.Find("/Holder/Base/Arm");
    ASSERT_NE(arm, nullptr);
    // The holder's 10, 0, 0 plus Base's -1, 2, 3 gives 9, 2, 3. Arm adds 1 in y, which Base's turn
    // about y leaves unchanged.
    ExpectNear(arm->GetTransform().Position(), {9, 3, 3});
    // Comparing pointers shows that the object shares the model's mesh and has no copy of it.
    EXPECT_EQ(arm->SharedMesh(), model->meshes[0].mesh);
    EXPECT_EQ(scene_.Find("/Holder/Base")->SharedMesh(), nullptr);
    ModelMaterial* material = arm->GetBehaviour<ModelMaterial>();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->baseColors, std::vector<Color>{(Color{0.8f, 0.2f, 0.1f, 1})});
    EXPECT_EQ(material->baseColorTextures, std::vector<std::string>{"wood.png"});

    // Under a template the nodes are templates, and clones carry the colours along.
    SceneObject& kit = scene_.CreateTemplate("Kit");
    AddModelNodes(kit, *model);
    ASSERT_NE(scene_.FindTemplate("Kit/Base/Arm"), nullptr);
    // Templates are kept apart from the live objects, so an ordinary Find does not see them.
    EXPECT_EQ(scene_.Find("/Kit"), nullptr);
    SceneObject& copy = scene_.Instantiate(kit);
    SceneObject* copiedArm = copy.FindChild("Base/Arm");
    ASSERT_NE(copiedArm, nullptr);
    ASSERT_NE(copiedArm->GetBehaviour<ModelMaterial>(), nullptr);
    EXPECT_EQ(copiedArm->GetBehaviour<ModelMaterial>()->baseColors[0].g, 0.2f);
}

TEST_F(GltfTest, LevelFilesPlaceModelsAndSingleMeshesFromTheirFolder) {
    Write("robot.gltf", EmbeddedGltf());
    Write("scene.json", R"({"objects": [
        {"name": "Robot", "position": [0, 0, 5], "model": "robot.gltf",
         "children": [{"name": "Hat", "mesh": "box"}]},
        {"name": "Plate", "mesh": "robot.gltf#Tri"},
        {"name": "Only", "mesh": "robot.gltf"}]})");
    EXPECT_EQ(LoadSceneFile(scene_, folder_ / "scene.json"), 0) << Errors();
    SceneObject* arm = scene_.Find("/Robot/Base/Arm");
    ASSERT_NE(arm, nullptr);
    // Robot's 0, 0, 5 plus Base's -1, 2, 3 plus Arm's 0, 1, 0.
    ExpectNear(arm->GetTransform().Position(), {-1, 3, 8});
    ASSERT_NE(scene_.Find("/Robot/Hat"), nullptr);
    ASSERT_NE(arm->GetBehaviour<ModelMaterial>(), nullptr);
    // A name after "#" picks one mesh out of the file. The object gets the mesh and its material
    // directly, with no child nodes.
    SceneObject* plate = scene_.Find("/Plate");
    ASSERT_NE(plate->GetBehaviour<ModelMaterial>(), nullptr);
    EXPECT_EQ(plate->GetBehaviour<ModelMaterial>()->baseColors[0].r, 0.8f);
    // One read of the file serves every use.
    EXPECT_EQ(plate->SharedMesh(), arm->SharedMesh());
    // Without a "#" part the file name alone gives the mesh, here the only one in the file.
    EXPECT_EQ(scene_.Find("/Only")->SharedMesh(), arm->SharedMesh());
    EXPECT_EQ(scene_.Service<GltfCache>().Size(), 1u);

    // A behaviour's mesh field takes the same names.
    LoadContext context((folder_ / "scene.json").string(), &scene_);
    EXPECT_EQ(AssetLoader<Mesh>::Load("robot.gltf#Tri", context), arm->SharedMesh());
    EXPECT_EQ(context.Errors(), 0);

    // A file changed since is read again.
    std::string changed = EmbeddedGltf();
    // The first "Tri" in the text is the mesh's name. Asking for "Cover" can succeed only if the
    // file is read again.
    changed.replace(changed.find("\"Tri\""), 5, "\"Cover\"");
    Write("robot.gltf", changed);
    EXPECT_NE(AssetLoader<Mesh>::Load("robot.gltf#Cover", context), nullptr);
    EXPECT_EQ(context.Errors(), 0);
    // The new content takes the place of the old entry, so the cache still holds one file.
    EXPECT_EQ(scene_.Service<GltfCache>().Size(), 1u);
}

TEST_F(GltfTest, ProblemsAreReportedAndLoadingCarriesOn) {
    Write("robot.gltf", EmbeddedGltf());
    Write("broken.gltf", "{\"asset\": ");
    Write("secret.bin", TriangleBuffer());
    fs::create_directories(folder_ / "level");
    // The buffer it points to does exist one folder up, so the expected refusal is about the path
    // and not about a missing file.
    Write("level/escape.gltf", ModelJson(R"({"byteLength": 152, "uri": "../secret.bin"})"));
    Write("level/robot.gltf", EmbeddedGltf());
    struct Case {
        // A piece of JSON pasted into object "A"; the error beside it only has to appear somewhere
        // in the logged text.
        std::string object;
        std::string error;
    };
    const Case cases[] = {
        {R"("model": "missing.gltf")", "/A: model: model \"missing.gltf\": no such file"},
        {R"("model": "broken.gltf")", "/A: model: model \"broken.gltf\": "},
        {R"("model": "../robot.gltf")", "/A: model: model file \"../robot.gltf\" must be a bare"},
        {R"("model": 3)", "/A: model: expected a model file name, got a number"},
        {R"("mesh": "robot.gltf#Nope")",
         "/A: mesh: model \"robot.gltf\" has no mesh \"Nope\" (it has: Tri)"},
        {R"("model": "escape.gltf")", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // Errors reads the whole log, so a message from the case before could otherwise satisfy
        // this one.
        Log::Clear();
        Scene scene;
        // escape.gltf lives in level/, the others beside the scene file.
        fs::path file = folder_ / (c.object.find("escape") != std::string::npos ? "level/scene.json"
                                                                                : "scene.json");
        ASSERT_TRUE(WriteFileAtomically(
            file, R"({"objects": [{"name": "A", )" + c.object + R"(}, {"name": "B"}]})"));
        // One problem is counted, and loading goes on: "B" exists, and "A" exists too but without
        // model nodes below it.
        EXPECT_EQ(LoadSceneFile(scene, file), 1);
        EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
        EXPECT_NE(scene.Find("/B"), nullptr);
        EXPECT_TRUE(scene.Find("/A")->Children().empty());
    }
}

TEST_F(GltfTest, PrimitivesThatAreNotTrianglesAreLeftOut) {
    std::string json = EmbeddedGltf();
    std::size_t at = json.find("\"indices\": 4");
    // Inserted in front of the indices entry, so it becomes a member of the mesh's one primitive.
    json.insert(at, "\"mode\": 1, ");  // lines
    std::string error;
    std::string warnings;
    auto model = ParseGltf(json, folder_, &error, &warnings);
    ASSERT_TRUE(model) << error;
    // The mesh entry stays, with no triangles. Materials go with the primitives that are kept, so
    // that list is empty too, and the reason arrives in the warnings while the parse still
    // succeeds.
    EXPECT_EQ(model->meshes[0].mesh->TriangleCount(), 0u);
    EXPECT_TRUE(model->meshes[0].materials.empty());
    EXPECT_NE(warnings.find("mesh \"Tri\" primitive 0 is not made of triangles"), std::string::npos)
        << warnings;
}

}  // namespace
}  // namespace tf
