// The bundled models as the model pipeline wrote them (models/*.py through
// scripts/make_models.sh): each loads, is made of many parts of different sizes and
// materials, and has every mesh its level names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/render/gltf.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

const fs::path kLevels = fs::path(TINKERFALL_SOURCE_DIR) / "levels";

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> ModelFiles() {
    std::vector<fs::path> out;
    for (const auto& level : fs::directory_iterator(kLevels)) {
        if (!level.is_directory()) continue;
        for (const auto& f : fs::directory_iterator(level.path())) {
            if (f.path().extension() == ".gltf") out.push_back(f.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BundledModelsTest, EachLoadsWithManyPartsOfDifferentSizesAndMaterials) {
    std::vector<fs::path> files = ModelFiles();
    ASSERT_GE(files.size(), 6u) << "the radio, the torch, the desk fan, the mixer and the rooms";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::string error, warnings;
        std::shared_ptr<const GltfModel> model = LoadGltf(file, &error, &warnings);
        ASSERT_TRUE(model) << error;
        EXPECT_EQ(warnings, "");
        // The rooms in common/ are furniture, and the crates a stack built to be smashed: a few
        // large pieces. The models taken apart by hand hold many pieces of many sizes.
        const std::string level = file.parent_path().filename().string();
        if (level == "common" || level == "crates") continue;
        EXPECT_GE(model->nodes.size(), 20u);
        EXPECT_LE(model->nodes.size(), 60u);
        std::set<std::tuple<float, float, float, float>> looks;
        float smallest = 1e9f, largest = 0;
        for (const GltfMesh& mesh : model->meshes) {
            ASSERT_TRUE(mesh.mesh);
            EXPECT_GT(mesh.mesh->VertexCount(), 0u) << mesh.name;
            float size = glm::length(mesh.mesh->Bounds().Size());
            smallest = std::min(smallest, size);
            largest = std::max(largest, size);
            for (const GltfMaterial& m : mesh.materials)
                looks.insert({m.baseColor.r, m.baseColor.g, m.baseColor.b, m.metallic});
        }
        EXPECT_GE(looks.size(), 5u) << "materials";
        EXPECT_GT(largest, 10 * smallest) << "from screws to the body";
    }
}

TEST(BundledModelsTest, EveryMeshALevelNamesIsInItsFile) {
    const std::regex ref("\"([A-Za-z0-9_]+\\.gltf)#([^\"]+)\"");
    int checked = 0;
    for (const auto& level : fs::directory_iterator(kLevels)) {
        fs::path scene = level.path() / "scene.json";
        if (!fs::exists(scene)) continue;
        std::string text = Slurp(scene);
        for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it) {
            fs::path file = level.path() / (*it)[1].str();
            std::string mesh = (*it)[2].str();
            std::string error;
            std::shared_ptr<const GltfModel> model = LoadGltf(file, &error);
            ASSERT_TRUE(model) << scene << ": " << error;
            EXPECT_TRUE(model->FindMesh(mesh)) << scene << " names " << mesh;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace tf
