// The scene file of an imported level: the level rig (camera framed on the model, lights,
// HUD, floor) and the model's parts with their slides, turns and prerequisites, in the
// format of docs/level-format.md, so that it can be edited by hand afterwards.
#pragma once

#include <string>
#include <vector>

#include "platform/scene/math.h"

namespace tf {

struct LevelPart {
    std::string name;  // unique among the parts, no '/'
    std::string mesh;  // the mesh key: "model.gltf#Name"
    // Mesh keys of the convex pieces that make up a concave part's collider (one child
    // collider each); empty: the hull of `mesh`.
    std::vector<std::string> colliderPieces;
    // Its hull collides but is not tapped; a static copy of its mesh beside the model is
    // tapped instead (see pick_shell.h).
    bool pickShell = false;
    Vec3 position{0};  // the part's pivot in the model (meshes are centred on it)
    Color color{0.8f, 0.8f, 0.8f, 1};
    float mass = 0.1f;                       // kilograms
    Vec3 direction{0, 1, 0};                 // slide, model axes
    float distance = 0.1f;                   // metres
    bool turn = false;                       // turns once about the slide axis first
    bool optional = false;                   // not needed to complete the level
    std::vector<std::string> prerequisites;  // names of parts that must be off first
};

struct LevelDescription {
    std::string sceneName;  // the level's folder name
    std::string title;      // shown on the HUD and in the menu
    int levelIndex = 0;     // slot of the saved results (0 to 35)
    Vec3 lo{0}, hi{0};      // the model's box; it stands on y = 0
    std::vector<LevelPart> parts;
};

// Where the camera goes to see the whole model: position and Euler degrees.
void FrameCamera(Vec3 lo, Vec3 hi, Vec3& position, Vec3& rotation);

// The scene file's text.
std::string SceneJson(const LevelDescription& level);

}  // namespace tf
