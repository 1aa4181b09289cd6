/*
 * Turns a multi-part model file into a playable level in three stages that RunImport calls in
 * order: build everything in memory, write it to disk, then play it through. The build stage
 * brings the model to level size, bakes one mesh per distinct shape, asks the planner for the
 * order of removal and only then picks colliders, because that choice depends on the planned
 * steps. The parts of the level, their geometry and their plans sit in parallel vectors under one
 * index, that of the model's part list. The picture and the self-play run real scenes, so both
 * change process-wide settings and put the audio defaults back when they are done.
 */
#include "assembly/model_importer.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "camera/autoplay.h"
#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/display/egl_surface.h"
#include "platform/physics/convex_sweep.h"
#include "platform/render/renderer.h"
#include "platform/render/screen_capture.h"
#include "platform/scene/driver.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"
#include "platform/storage/storage.h"
#include "screens/level_ui.h"

namespace tf {

namespace fs = std::filesystem;

namespace {

// Used both as the file name in the level folder and as the first half of each mesh key, so the
// keys in the scene file match the file written beside it.
constexpr const char* kMeshFile = "model.gltf";

// Colours for models that give every part the same one.
constexpr Color kPalette[] = {{0.80f, 0.32f, 0.22f, 1}, {0.25f, 0.50f, 0.80f, 1},
                              {0.85f, 0.70f, 0.30f, 1}, {0.35f, 0.65f, 0.40f, 1},
                              {0.60f, 0.40f, 0.70f, 1}, {0.70f, 0.72f, 0.75f, 1},
                              {0.30f, 0.30f, 0.33f, 1}, {0.90f, 0.55f, 0.25f, 1}};

// Makes a part name usable as a reference from other parts. Slashes and control characters become
// '_', an empty name becomes "Part N" counted from 1, and a repeat gets the first free number: a
// second "Bolt" becomes "Bolt 2", a third "Bolt 3". The unsigned cast keeps bytes of UTF-8 letters
// from counting as control characters.
std::string UniqueName(std::string name, std::set<std::string>& taken, std::size_t index) {
    for (char& c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    if (name.empty()) name = "Part " + std::to_string(index + 1);
    std::string unique = name;
    for (int k = 2; taken.count(unique); ++k)
        unique = name + " " + std::to_string(k);
    taken.insert(unique);
    return unique;
}

// Derives a readable title from the file name without its extension: "tool_box-v2.gltf" gives
// "Tool box v2".
std::string Title(const fs::path& model) {
    std::string t = model.stem().string();
    for (char& c : t) {
        if (c == '_' || c == '-') c = ' ';
    }
    if (!t.empty()) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    return t.empty() ? "Imported model" : t;
}

// A slot of the saved results for the level, from its name: imported levels share slots 20
// to 35 with the demo levels below them.
int LevelIndex(const std::string& sceneName) {
    // FNV-1a over the bytes of the name; the unsigned product wraps by design. The result depends
    // on the name alone, so importing a level again under the same name keeps its slot, while two
    // different names may share one.
    unsigned h = 2166136261u;
    for (char c : sceneName)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return 20 + static_cast<int>(h % 16);
}

// The pieces of a mesh that share no vertex with each other (a part modelled as several
// closed shells), as meshes of their own; none when the mesh is one piece or falls into too
// many to collide with one by one.
std::vector<Mesh> SeparatePieces(const Mesh& mesh, std::size_t most, bool* onePiece) {
    *onePiece = false;
    // Union-find over vertex indices: each vertex starts as its own root, and the triangles then
    // join their corners. Only indices are compared, so two vertices at the same position do not
    // connect their triangles.
    std::vector<std::uint32_t> parent(mesh.positions.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto root = [&](std::uint32_t i) {
        // Halves the path while climbing, which keeps later lookups short without changing any
        // root.
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (const SubMesh& sm : mesh.submeshes) {
        // Written as k + 2 < size so that leftover indices that do not fill a triangle are
        // ignored, and an empty list does not wrap round below zero.
        for (std::size_t k = 0; k + 2 < sm.indices.size(); k += 3) {
            parent[root(sm.indices[k + 1])] = root(sm.indices[k]);
            parent[root(sm.indices[k + 2])] = root(sm.indices[k]);
        }
    }
    std::map<std::uint32_t, std::size_t> pieceOf;
    std::vector<Mesh> pieces;
    std::vector<std::map<std::uint32_t, std::uint32_t>> remap;
    for (const SubMesh& sm : mesh.submeshes) {
        for (std::size_t k = 0; k + 2 < sm.indices.size(); k += 3) {
            const std::uint32_t r = root(sm.indices[k]);
            // Pieces are numbered in the order their first triangle appears. The map offers the
            // next free number, which counts only if this root is new; pieces and remap grow
            // together so that one number serves both.
            auto [at, added] = pieceOf.emplace(r, pieces.size());
            if (added) {
                if (pieces.size() == most) return {};  // too many: not one piece either
                pieces.emplace_back().submeshes.resize(1);
                remap.emplace_back();
            }
            Mesh& piece = pieces[at->second];
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = sm.indices[k + c];
                // Each piece gets its own compact vertex list: a source vertex is copied the first
                // time the piece uses it, and later triangles find its new index here. With
                // vertices 7, 9, 12 first, they become 0, 1, 2.
                auto [slot, fresh] = remap[at->second].emplace(
                    v, static_cast<std::uint32_t>(piece.positions.size()));
                if (fresh) {
                    piece.positions.push_back(mesh.positions[v]);
                    if (v < mesh.normals.size()) piece.normals.push_back(mesh.normals[v]);
                }
                piece.submeshes[0].indices.push_back(slot->second);
            }
        }
    }
    // The caller tells the two empty results apart by the flag: true means one piece (or no
    // triangles at all), false means more than the limit.
    if (pieces.size() < 2) {
        *onePiece = true;
        return {};
    }
    return pieces;
}

// Values that would round to zero are set to plain zero first, so -0.004 prints as 0.00 and not
// -0.00. The build stage also uses this text to compare colours, so colours that agree to two
// decimals count as the same.
std::string VectorText(Vec3 v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.2f, %.2f, %.2f]", std::abs(v.x) < 5e-3f ? 0.0f : v.x,
                  std::abs(v.y) < 5e-3f ? 0.0f : v.y, std::abs(v.z) < 5e-3f ? 0.0f : v.z);
    return buf;
}

// The level as its camera first shows it, without the HUD, for the menu's button; nothing
// where no offscreen drawing is to be had.
void DrawLevelPicture(const fs::path& sceneFile, const fs::path& picture) {
    // Declared outside the block below so that it outlives the scene and the renderer that draws
    // on it.
    std::unique_ptr<HeadlessSurface> surface = HeadlessSurface::Create(640, 360);
    if (!surface) return;
    // The default audio options belong to the whole process. They are switched to silent before
    // the scene exists and restored after it is gone.
    const AudioOptions oldAudio = AudioSystem::DefaultOptions();
    AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
    {
        Scene scene;
        Renderer& renderer = scene.Service<Renderer>();
        renderer.SetSurface(surface.get());
        LoadSceneFile(scene, sceneFile);
        if (SceneObject* hud = scene.Find("/HUD")) hud->SetActive(false);
        DriverOptions run;
        run.frames = 3;
        RunFrames(scene, run);
        CaptureScreenshot(renderer, picture);
    }
    AudioSystem::SetDefaultOptions(oldAudio);
}

}  // namespace

// Fails before planning if the model or one of its parts cannot be used, so the planner sees only
// parts with triangles. The index of a part stays the same in the level, the geometry and the
// plan; the index of a mesh is separate, since parts may share one and collider pieces are stored
// in between.
std::optional<ImportedLevel> BuildImportedLevel(const ModelFile& model,
                                                const std::string& sceneName,
                                                const std::string& title, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<ImportedLevel> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (model.parts.size() < 2)
        return fail(model.parts.empty() ? "has no meshes"
                                        : "has only one part; there is nothing to take apart");

    // Scale to fit the camera and stand the model on the floor, centred.
    Vec3 lo(1e30f), hi(-1e30f);
    // The box is taken over transformed vertices, starting inside out so that the first point sets
    // both corners.
    for (const ModelPart& part : model.parts) {
        for (const Vec3& p : model.meshes[part.mesh].mesh->positions) {
            const Vec3 w(part.world * Vec4(p, 1));
            lo = glm::min(lo, w);
            hi = glm::max(hi, w);
        }
    }
    const float extent = std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
    // Written as !(extent > 0) so that NaN fails too. A model without vertices leaves the box
    // inside out, which gives a negative extent and fails here as well.
    if (!IsFinite(lo) || !IsFinite(hi) || !(extent > 0) || !std::isfinite(extent))
        return fail("has no extent (all its points in one place, or not numbers)");
    // The longest side becomes kImportedModelSize: 300 units give a scale of 0.002. The shift is
    // in the model's own units because the matrix below moves first and scales second. An x range
    // of 100 to 400 is shifted by -250 and ends up as -0.3 to 0.3, while the lowest point lands on
    // y = 0.
    const float scale = kImportedModelSize / extent;
    const Vec3 shift(-0.5f * (lo.x + hi.x), -lo.y, -0.5f * (lo.z + hi.z));
    const Mat4 normalise = glm::scale(Mat4(1), Vec3(scale)) * glm::translate(Mat4(1), shift);

    ImportedLevel out;
    out.level.sceneName = sceneName;
    out.level.title = title;
    out.level.levelIndex = LevelIndex(sceneName);
    std::set<std::string> taken;
    // Parts that share a mesh and differ only by where they stand share one centred mesh.
    std::map<std::pair<int, std::string>, int> shared;
    std::map<int, std::vector<std::string>> pieceKeys;  // collider pieces per written mesh
    std::vector<int> partMesh;                          // the written mesh of each part
    std::map<int, bool> onePiece;                       // written meshes of a single shell
    std::set<std::string> colours;
    for (std::size_t i = 0; i < model.parts.size(); ++i) {
        const ModelPart& part = model.parts[i];
        const ModelMesh& source = model.meshes[part.mesh];
        const Mesh& mesh = *source.mesh;
        const Mat4 world = normalise * part.world;
        const glm::mat3 linear(world);
        // The pivot is the average of the vertices, not the middle of the box. The divisor is at
        // least 1, so a mesh without vertices does not divide by zero.
        Vec3 centre(0);
        for (const Vec3& p : mesh.positions)
            centre += p;
        centre /= static_cast<float>(std::max<std::size_t>(1, mesh.positions.size()));
        const Vec3 pivot(world * Vec4(centre, 1));

        // Rotation, scale and mirroring make up the key; position does not. Five significant
        // digits let transforms that differ only by rounding share a mesh, so ten bolts standing
        // upright need one mesh, and a tilted one gets its own.
        char key[256];
        std::snprintf(key, sizeof key, "%.5g %.5g %.5g %.5g %.5g %.5g %.5g %.5g %.5g", linear[0][0],
                      linear[0][1], linear[0][2], linear[1][0], linear[1][1], linear[1][2],
                      linear[2][0], linear[2][1], linear[2][2]);
        auto found = shared.find({part.mesh, key});
        int meshIndex;
        if (found != shared.end()) {
            meshIndex = found->second;
        } else {
            Mesh baked;
            baked.submeshes = mesh.submeshes;
            // The inverse transpose keeps normals perpendicular to their surfaces when the scale
            // differs between axes.
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(linear));
            for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
                baked.positions.push_back(linear * (mesh.positions[v] - centre));
                baked.normals.push_back(Normalized(
                    normalMatrix * (v < mesh.normals.size() ? mesh.normals[v] : Vec3(0))));
            }
            // A negative determinant means the transform mirrors the mesh, which turns its
            // triangles inside out. Swapping two corners of each restores the winding.
            if (glm::determinant(linear) < 0) {
                for (SubMesh& sm : baked.submeshes) {
                    for (std::size_t k = 0; k + 2 < sm.indices.size(); k += 3)
                        std::swap(sm.indices[k + 1], sm.indices[k + 2]);
                }
            }
            for (const Vec3& p : baked.positions) {
                if (!IsFinite(p))
                    return fail("part \"" + part.name +
                                "\" cannot be placed (its transform is not usable)");
            }
            // Taken before the push, so it is the index the mesh is about to get. Pieces follow
            // their mesh in the same list: if Mesh0 has three pieces, they are Mesh0.1 to Mesh0.3
            // and the next shape is Mesh4.
            meshIndex = static_cast<int>(out.meshes.size());
            baked.name = "Mesh" + std::to_string(meshIndex);
            // The braces evaluate from left to right, so the name is read before the mesh is moved
            // from.
            out.meshes.push_back(
                {baked.name, std::make_shared<const Mesh>(std::move(baked)), source.baseColors});
            shared[{part.mesh, key}] = meshIndex;
            // A concave part made of separate pieces collides as the hulls of its pieces.
            std::vector<Mesh> pieces =
                SeparatePieces(*out.meshes[meshIndex].mesh, 48, &onePiece[meshIndex]);
            // A copy, because adding the pieces may reallocate the mesh list and leave a reference
            // dangling.
            const std::string base = out.meshes[meshIndex].name;
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                pieces[k].name = base + "." + std::to_string(k + 1);
                pieceKeys[meshIndex].push_back(std::string(kMeshFile) + "#" + pieces[k].name);
                out.meshes.push_back({pieces[k].name,
                                      std::make_shared<const Mesh>(std::move(pieces[k])),
                                      source.baseColors});
            }
        }
        const std::string name = UniqueName(part.name, taken, i);
        const Mesh& placed = *out.meshes[meshIndex].mesh;
        // Only a translation is needed here, since rotation and scale are already baked into the
        // mesh.
        PartGeometry g = MakePartGeometry(name, placed, glm::translate(Mat4(1), pivot));
        if (g.triangles.empty()) return fail("part \"" + part.name + "\" has no triangles");
        LevelPart lp;
        lp.name = name;
        lp.mesh = std::string(kMeshFile) + "#" + out.meshes[meshIndex].name;
        lp.position = pivot;
        if (!source.baseColors.empty()) lp.color = source.baseColors[0];
        colours.insert(VectorText(Vec3(lp.color.r, lp.color.g, lp.color.b)));
        const Vec3 size = g.hi - g.lo;
        // 500 kg per cubic metre of the part's bounding box, kept within limits that suit the
        // simulation of small parts: a 0.1 m cube weighs 0.5 kg, a 0.02 m cube would weigh 0.004
        // kg and is raised to 0.02.
        lp.mass = Clamp(500.0f * size.x * size.y * size.z, 0.02f, 5.0f);
        out.level.parts.push_back(std::move(lp));
        out.parts.push_back(std::move(g));
        partMesh.push_back(meshIndex);
    }
    // With one colour throughout, neighbouring parts would be hard to tell apart, so the palette
    // is dealt out in part order and starts again at the ninth part.
    if (colours.size() < 2) {
        for (std::size_t i = 0; i < out.level.parts.size(); ++i)
            out.level.parts[i].color = kPalette[i % std::size(kPalette)];
    }
    out.level.lo = Vec3(1e30f);
    out.level.hi = Vec3(-1e30f);
    for (const PartGeometry& g : out.parts) {
        out.level.lo = glm::min(out.level.lo, g.lo);
        out.level.hi = glm::max(out.level.hi, g.hi);
    }

    const auto started = std::chrono::steady_clock::now();
    out.plan = PlanDisassembly(out.parts);
    out.planSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (std::size_t i = 0; i < out.parts.size(); ++i) {
        // The plan refers to parts by index, the scene file by name; the unique names given above
        // make the translation unambiguous.
        const PartPlan& p = out.plan.parts[i];
        LevelPart& lp = out.level.parts[i];
        lp.direction = p.direction;
        lp.distance = p.distance;
        lp.turn = p.turn;
        lp.optional = p.interlocked;
        for (int j : p.prerequisites)
            lp.prerequisites.push_back(out.level.parts[j].name);
    }
    // A part whose hull would hide a part that comes off before it (a bolt head under a
    // cover's lug) collides as its separate pieces instead, or, when it is one piece, is
    // tapped through an exact copy, so that the earlier part can be tapped.
    std::set<std::string> usedPieces;
    // The pointers refer to meshes held by shared pointers, so they do not depend on where the
    // list entries are stored.
    std::map<std::string, const Mesh*> meshByKey;
    for (const ModelMesh& m : out.meshes)
        meshByKey[std::string(kMeshFile) + "#" + m.name] = m.mesh.get();
    // Whether `hull` covers the middle of a part that comes off before part i.
    auto hidesEarlier = [&](const ConvexHull& hull, std::size_t i) {
        for (std::size_t j = 0; j < out.parts.size(); ++j) {
            // Only parts with a later step are skipped; one with the same step is tested as well.
            if (j == i || out.plan.parts[j].step > out.plan.parts[i].step) continue;
            const Vec3 c = out.parts[j].centroid;
            const float r = 1e-3f * out.parts[j].Size();
            // A tiny tetrahedron centred on the part's centroid, a thousandth of the part's size,
            // stands in for a point because the sweep works on hulls. It is swept over no
            // distance, so a hit means that the hull covers that spot.
            const Vec3 dot[] = {c + Vec3(r, 0, 0), c + Vec3(0, r, 0), c + Vec3(0, 0, r),
                                c - Vec3(r, r, r)};
            if (SweepHull(ConvexHull(dot), Vec3(0), hull, 0)) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < out.parts.size(); ++i) {
        if (!hidesEarlier(out.parts[i].hull, i)) continue;
        const std::vector<std::string>& pieces = pieceKeys[partMesh[i]];
        // Too many pieces to collide one by one: it keeps its hull.
        if (pieces.empty() && !onePiece[partMesh[i]]) continue;
        // A part of one piece has no smaller hulls to try and goes straight to the pick shell.
        // Otherwise the pieces are tried until one still hides an earlier part.
        bool piecesHide = pieces.empty();
        for (std::size_t k = 0; k < pieces.size() && !piecesHide; ++k) {
            // Piece vertices are relative to the pivot, so the part's position is added to compare
            // them in level space.
            std::vector<Vec3> points;
            for (const Vec3& p : meshByKey[pieces[k]]->positions)
                points.push_back(p + out.level.parts[i].position);
            piecesHide = hidesEarlier(ConvexHull(points), i);
        }
        if (piecesHide) {
            // Tapped through an exact copy of its mesh instead.
            out.level.parts[i].pickShell = true;
            continue;
        }
        out.level.parts[i].colliderPieces = pieces;
        usedPieces.insert(pieces.begin(), pieces.end());
    }
    // Piece meshes that no part collides with are left out of the file. The dot tells them apart,
    // since the names of whole meshes have none. Indices in partMesh do not hold after this step.
    std::vector<ModelMesh> kept;
    for (ModelMesh& m : out.meshes) {
        const bool piece = m.name.find('.') != std::string::npos;
        if (!piece || usedPieces.count(std::string(kMeshFile) + "#" + m.name))
            kept.push_back(std::move(m));
    }
    out.meshes = std::move(kept);
    return out;
}

// The target folder is left alone until the new level is written and has loaded without problems.
// The error_code overloads report failures through a value, so that the steps that matter can
// clean up and return a message.
bool WriteImportedLevel(const ImportedLevel& imported, const fs::path& folder,
                        const std::string& source, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
    const std::string name = folder.filename().string();
    std::error_code ec;
    if (!fs::is_directory(parent, ec))
        return fail("the folder " + parent.string() + " does not exist");
    const std::string tag = std::to_string(::getpid());
    // Beside the target, so that the final rename stays within one file system. For levels/gear
    // and process 4321 this is levels/.gear.import-4321.
    const fs::path temp = parent / ("." + name + ".import-" + tag);
    fs::remove_all(temp, ec);
    auto cleanUp = [&](std::string why) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        return fail(std::move(why));
    };
    if (!fs::create_directory(temp, ec)) return fail("cannot make " + temp.string());
    std::string why;
    if (!WriteGltfMeshes(temp / kMeshFile, imported.meshes, &why)) return cleanUp(why);
    if (!WriteFileAtomically(temp / "scene.json", SceneJson(imported.level)))
        return cleanUp("cannot write " + (temp / "scene.json").string());
    std::string notes = imported.level.title + "\nsource: " + source +
                        "\nparts: " + std::to_string(imported.parts.size()) + "\n";
    for (int i : imported.plan.interlocked)
        notes += "optional: " + imported.level.parts[i].name + ": " +
                 imported.plan.parts[i].reason + "\n";
    if (!WriteFileAtomically(temp / kImportedMarker, notes))
        return cleanUp("cannot write " + (temp / kImportedMarker).string());
    {
        // The level must load as it is before it goes into place.
        Scene scene;
        // Loads from the temporary folder, so both the scene file and the meshes must already be
        // written. The scene is destroyed at the end of the block, before the folder is renamed.
        const int problems = LoadSceneFile(scene, temp / "scene.json");
        if (problems > 0)
            return cleanUp("the written level has " + std::to_string(problems) +
                           " problems (listed above)");
    }
    DrawLevelPicture(temp / "scene.json", temp / kImportedPicture);
    const fs::path old = parent / ("." + name + ".old-" + tag);
    fs::remove_all(old, ec);
    const bool replacing = fs::exists(folder, ec);
    // A folder cannot be renamed onto one that has files in it, so the old level steps aside
    // first. It is deleted only once the new one is in place, and moved back if that rename fails.
    if (replacing) {
        fs::rename(folder, old, ec);
        if (ec) return cleanUp("cannot replace " + folder.string() + ": " + ec.message());
    }
    fs::rename(temp, folder, ec);
    if (ec) {
        std::error_code ignored;
        if (replacing) fs::rename(old, folder, ignored);
        return cleanUp("cannot move the level into " + folder.string() + ": " + ec.message());
    }
    fs::remove_all(old, ec);
    return true;
}

// Runs the game's own level loading against a throwaway data folder. The statements after the
// inner block run whether or not the level loaded, and the block ends first so that the scene is
// gone before the game manager is reset and the data removed.
SelfPlayResult SelfPlayLevel(const fs::path& levelsFolder, const std::string& sceneName,
                             int maxFrames) {
    SelfPlayResult result;
    const fs::path oldLevels = LevelsFolder();
    const AudioOptions oldAudio = AudioSystem::DefaultOptions();
    // Process number and level name keep runs in different processes apart; anything left under
    // the same name is removed first.
    const fs::path data = fs::temp_directory_path() /
                          ("tinkerfall-selfplay-" + std::to_string(::getpid()) + "-" + sceneName);
    std::error_code ec;
    fs::remove_all(data, ec);
    SetLevelsFolder(levelsFolder);
    Log::SetEcho(false);  // the run's own lines are not the import's
    AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
    const StorageFolders folders = ResolveStorageFolders(data);
    EnsureFolder(folders.config);
    OpenPreferences(folders.config / "preferences.json");
    GameManager::ResetInstance();
    {
        Scene scene;
        scene.Service<GameFolders>().folders = folders;
        bool parsed = false;
        LoadLevel(scene, sceneName, &parsed);
        result.loaded = parsed;
        if (parsed) {
            // Collected before play starts, so the total still includes parts that are destroyed
            // during the run. A handle that has become empty by the end counts as a part that is
            // off.
            std::vector<Ref<Disassemble>> parts;
            for (Disassemble* d : scene.FindAll<Disassemble>(true))
                parts.emplace_back(d);
            result.partsTotal = static_cast<int>(parts.size());
            Autoplay player(scene);
            DriverOptions run;
            run.frames = maxFrames;
            // Play stops when the player has finished or after maxFrames, whichever comes first.
            run.keepGoing = [&] { return !player.Finished(); };
            RunFrames(scene, run);
            // Both the player and the game must agree that the level is complete.
            result.completed = player.Completed() && GameManager::GetInstance().IsLevelCompleted();
            result.summary = player.Summary();
            // A part that fell out of the world is gone, and was off.
            for (const Ref<Disassemble>& d : parts)
                result.partsOff += !d || d->GetDisassembled() ? 1 : 0;
        }
    }
    GameManager::ResetInstance();
    fs::remove_all(data, ec);
    AudioSystem::SetDefaultOptions(oldAudio);
    SetLevelsFolder(oldLevels);
    Log::SetEcho(true);
    return result;
}

int RunImport(const ImportOptions& options, std::FILE* out, std::FILE* err) {
    const std::string file = options.model.string();
    auto failed = [&](const std::string& what) {
        std::fprintf(err, "tinkerfall import: %s: %s\n", file.c_str(), what.c_str());
        return 1;
    };
    // The last part of the path serves as folder name, scene name and source of the results slot.
    // A leading dot is refused; the importer's own temporary folders use such names.
    const std::string name = options.out.filename().string();
    if (!IsBareFileName(name) || name[0] == '.')
        return failed("--out must name a level folder, e.g. levels/mymodel (got \"" +
                      options.out.string() + "\")");
    std::string why;
    std::optional<ModelFile> model = ReadModelFile(options.model, &why);
    if (!model) return failed(why);
    const std::string title = options.title.empty() ? Title(options.model) : options.title;
    std::optional<ImportedLevel> level = BuildImportedLevel(*model, name, title, &why);
    if (!level) return failed(why);
    if (!WriteImportedLevel(*level, options.out, options.model.filename().string(), &why))
        return failed(why);

    const AssemblyPlan& plan = level->plan;
    std::fprintf(out, "Imported %s as \"%s\": %zu parts, planned in %.2f s\n", file.c_str(),
                 title.c_str(), level->parts.size(), level->planSeconds);
    // Lists the parts in the order they come off, with steps counted from 1, for example "3.
    // Cover: slide 0.120 m along [0.00, 1.00, 0.00] after Bolt, Bolt 2".
    for (int i : plan.order) {
        const PartPlan& p = plan.parts[i];
        std::string line = std::to_string(p.step + 1) + ". " + level->level.parts[i].name + ": ";
        line += p.turn ? "turn, then slide " : "slide ";
        char dist[32];
        std::snprintf(dist, sizeof dist, "%.3f m", p.distance);
        line += std::string(dist) + " along " + VectorText(p.direction);
        if (!p.prerequisites.empty()) {
            line += " after ";
            for (std::size_t k = 0; k < p.prerequisites.size(); ++k)
                line += (k ? ", " : "") + level->level.parts[p.prerequisites[k]].name;
        }
        if (p.interlocked) line += " (optional)";
        std::fprintf(out, "  %s\n", line.c_str());
    }
    for (int i : plan.interlocked) {
        std::fprintf(out, "Interlocked, made optional: %s: %s\n",
                     level->level.parts[i].name.c_str(), plan.parts[i].reason.c_str());
    }
    std::fprintf(out, "Wrote %s (scene.json, %s, %s)\n", options.out.string().c_str(), kMeshFile,
                 kImportedMarker);
    // The level is in place by now, so the status is 0 from here on, even if the self-play does
    // not complete; its outcome is only printed.
    if (!options.selfPlay) return 0;
    const fs::path levels =
        options.out.parent_path().empty() ? fs::path(".") : options.out.parent_path();
    const SelfPlayResult played = SelfPlayLevel(levels, name);
    if (!played.loaded) {
        std::fprintf(out, "Self-play: the level did not load\n");
    } else {
        std::fprintf(out, "Self-play: %s, %d of %d parts off%s%s\n",
                     played.completed ? "completes" : "does not complete", played.partsOff,
                     played.partsTotal, played.completed ? "" : "; ",
                     played.completed ? "" : played.summary.c_str());
    }
    if (plan.interlocked.empty()) {
        std::fprintf(out, "Optional parts: none\n");
    } else {
        for (int i : plan.interlocked)
            std::fprintf(out, "Optional part: %s (interlocked: %s)\n",
                         level->level.parts[i].name.c_str(), plan.parts[i].reason.c_str());
    }
    return 0;
}

}  // namespace tf
