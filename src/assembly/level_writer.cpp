/*
 * Builds the text of a level's scene file by joining strings, so each piece has to leave its
 * commas and brackets right for the next. SceneJson writes the camera, lights, HUD and floor,
 * mostly sized from the model's bounding box, then a Model object with one child per part, then a
 * root object for each part that has a pick shell. Objects refer to each other by paths such as
 * "/Model/" plus the part's name, so names and paths must stay in step across these functions.
 */
#include "assembly/level_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/storage/json_text.h"

namespace tf {

namespace {

// Sets the camera's distance in FrameCamera and is also written to the level, so that the framing
// matches the view.
constexpr float kFieldOfView = 45;  // vertical degrees of the level's camera

// Six significant digits, so 0.1f is written as 0.1. Tiny values become plain 0, which also
// removes the sign of a negative zero, as when a direction is negated. x must be finite, since
// JSON has no NaN or infinity.
std::string Number(float x) {
    if (std::abs(x) < 1e-7f) x = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", x);
    return buf;
}

std::string Vector(Vec3 v) {
    return "[" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + "]";
}

std::string ColorText(Color c) {
    return "[" + Number(c.r) + ", " + Number(c.g) + ", " + Number(c.b) + "]";
}

// The tap target of a part with a pick shell, a root object of its own.
std::string PickObject(const LevelPart& part) {
    // JsonText supplies the quotes, so the path is inserted below as a complete JSON string. The
    // Model object is written without a position, so the part's position is used unchanged for
    // this root object.
    const std::string path = JsonText("/Model/" + part.name);
    return "  { \"name\": " + JsonText(part.name + " pick") +
           ", \"layer\": \"ConcaveRehit\", \"position\": " + Vector(part.position) +
           ", \"mesh\": " + JsonText(part.mesh) +
           ",\n    \"behaviours\": [ { \"type\": \"MeshCollider\" }, { \"type\": \"ConcaveRehit\", "
           "\"parentObject\": " +
           path + " },\n      { \"type\": \"PickShell\", \"part\": " + path + " } ] }";
}

std::string PartObject(const LevelPart& part) {
    const std::string path = JsonText("/Model/" + part.name);
    // Prerequisites are part names, turned into paths here; with none the list is written as [].
    std::string prerequisites;
    for (const std::string& p : part.prerequisites)
        prerequisites += (prerequisites.empty() ? "" : ", ") + JsonText("/Model/" + p);
    // The sliding constraint goes to one of two places: straight into Disassemble for a plain
    // part, or into Reconstrain for one that turns first. It ends without a comma, which the user
    // adds.
    std::string slide = "\"constrainDirection\": " + Vector(part.direction) +
                        ", \"constrainDistance\": " + Number(part.distance) +
                        ", \"constrainMandatory\": true";
    // With a pick shell the layer is left to the object from PickObject, so the part itself goes
    // without it.
    std::string s = "    { \"name\": " + JsonText(part.name) +
                    (part.pickShell ? "" : ", \"layer\": \"ConcaveRehit\"") +
                    ",\n      \"position\": " + Vector(part.position) +
                    ", \"mesh\": " + JsonText(part.mesh) + ",\n      \"behaviours\": [\n";
    s += "        { \"type\": \"MeshRenderer\", \"color\": " + ColorText(part.color) +
         ", \"smoothness\": 0.45 },\n";
    // A part has either one convex collider around its own mesh or, when pieces are given, a child
    // with a convex collider for each piece.
    if (part.colliderPieces.empty())
        s += "        { \"type\": \"MeshCollider\", \"convex\": true },\n";
    s += "        { \"type\": \"TouchAnim\" },\n";
    s += "        { \"type\": \"PrepRigidbody\", \"mass\": " + Number(part.mass) + " },\n";
    s += "        { \"type\": \"Disassemble\", ";
    if (part.turn) {
        // Unscrews: anticlockwise seen from the head, then slides out.
        s += "\"rotationDirection\": " + Vector(-part.direction) +
             ", \"rotationAngle\": 360, \"rotationMandatory\": true, "
             "\"disassembleOnExceedConstraint\": false,\n          \"listeners\": [" +
             path + "], ";
    } else {
        s += slide + ",\n          ";
    }
    if (part.optional) s += "\"isOptional\": true, ";
    s += "\"prerequisites\": [" + prerequisites + "], \"rigidbodyDieTime\": 3 }";
    // The second stage of a turning part: Disassemble above holds only the rotation and does not
    // let go when it is exceeded, and the slide written here carries the flag that does.
    if (part.turn) {
        s += ",\n        { \"type\": \"Reconstrain\", \"constraints\": [\n"
             "          { \"constrainCondition\": \"Disassembled\", " +
             slide + ", \"disassembleOnExceedConstraint\": true } ] }";
    }
    s += "\n      ]";
    if (!part.colliderPieces.empty()) {
        s += ",\n      \"children\": [\n";
        for (std::size_t i = 0; i < part.colliderPieces.size(); ++i) {
            s += "        { \"name\": \"Collider " + std::to_string(i + 1) +
                 "\", \"layer\": \"ConcaveRehit\", \"mesh\": " + JsonText(part.colliderPieces[i]) +
                 ", \"behaviours\": [{ \"type\": \"MeshCollider\", \"convex\": true }] }" +
                 (i + 1 < part.colliderPieces.size() ? ",\n" : "\n");
        }
        s += "      ]";
    }
    s += " }";
    return s;
}

}  // namespace

void FrameCamera(Vec3 lo, Vec3 hi, Vec3& position, Vec3& rotation) {
    const Vec3 centre = (lo + hi) * 0.5f;
    // Half the diagonal is the radius of a sphere around the box; the minimum keeps the camera off
    // a tiny or empty model.
    const float radius = std::max(0.05f, 0.5f * glm::length(hi - lo));
    // A sphere fits the view's height when its radius over the distance equals the sine of half
    // the angle. With the 15% margin, a radius of 1 gives a distance of about 3.
    const float distance = 1.15f * radius / std::sin(0.5f * kFieldOfView * kDegToRad);
    const float pitch = 28;  // looking down on the model
    // The unit vector that a pitch of 28 degrees gives, so position and rotation must use the same
    // angle. For a distance of 3 the camera sits about 1.41 above the centre and 2.65 towards -z.
    const Vec3 forward(0, -std::sin(pitch * kDegToRad), std::cos(pitch * kDegToRad));
    position = centre - forward * distance;
    rotation = Vec3(pitch, 0, 0);
}

std::string SceneJson(const LevelDescription& level) {
    Vec3 cameraPosition, cameraRotation;
    FrameCamera(level.lo, level.hi, cameraPosition, cameraRotation);
    // The whole diagonal, the measure for clip planes, strafe speed, fill light and floor. Its
    // minimum keeps the near plane at 0.001 or more.
    const float size = std::max(0.05f, glm::length(level.hi - level.lo));
    const Vec3 centre = (level.lo + level.hi) * 0.5f;
    // The model stands on the floor: the camera's height above it is the player's, so that
    // weapons are scaled to the model (a switched-off capsule only measures; the camera
    // flies free).
    const float drop = std::max(0.2f, cameraPosition.y);
    std::string s =
        "{\n  \"layers\": { \"8\": \"ConcaveRehit\" },\n"
        "  \"include\": [ { \"file\": \"common/level_rig.json\" } ],\n  \"objects\": [\n";
    s += "  { \"name\": \"Main Camera\", \"tag\": \"MainCamera\", \"position\": " +
         Vector(cameraPosition) + ", \"rotation\": " + Vector(cameraRotation) +
         ",\n    \"behaviours\": [\n"
         "      { \"type\": \"Camera\", \"fieldOfView\": " +
         Number(kFieldOfView) + ", \"nearClipPlane\": " + Number(0.02f * size) +
         ", \"farClipPlane\": " + Number(100 * size) +
         " },\n"
         "      { \"type\": \"AudioListener\" },\n"
         "      { \"type\": \"CapsuleMover\", \"enabled\": false, \"height\": 0.2, "
         "\"radius\": 0.1, \"center\": " +
         Vector(Vec3(0, 0.1f - drop, 0)) +
         " },\n"
         "      { \"type\": \"MouseOrbit\", \"strafeSpeed\": " +
         Number(0.25f * size) +
         ", \"listeners\": [\"/HUD\", \"/WeaponUI\"] },\n"
         "      { \"type\": \"GlowController\" },\n"
         "      { \"type\": \"GlowComposite\" } ] },\n";
    s += "  { \"name\": \"Sun\", \"rotation\": [50, -30, 0], \"behaviours\": [\n"
         "      { \"type\": \"Light\", \"lightType\": \"Directional\", \"color\": [1, 0.96, 0.88],"
         " \"intensity\": 1.2, \"shadows\": \"Soft\" } ] },\n";
    s +=
        "  { \"name\": \"Fill light\", \"position\": " + Vector(centre + Vec3(-size, size, -size)) +
        ", \"behaviours\": [\n"
        "      { \"type\": \"Light\", \"lightType\": \"Point\", \"color\": [0.8, 0.85, 1],"
        " \"intensity\": 0.5, \"range\": " +
        Number(4 * size) + " } ] },\n";
    s += "  { \"name\": \"HUD\", \"behaviours\": [\n      { \"type\": \"LevelUI\", \"level\": " +
         std::to_string(level.levelIndex) + ", \"levelName\": " + JsonText(level.title) +
         ", \"sceneName\": " + JsonText(level.sceneName) + " } ] },\n";
    // The floor's side in metres, divided by 10 for the scale because its collider is 10 wide
    // before scaling: a size of 1 gives a side of 20 and a scale of 2. The collider's centre at
    // -0.05 and thickness of 0.1 put its top at height 0.
    const float floor = std::max(10.0f, 20 * size);
    s +=
        "  { \"name\": \"Floor\", \"mesh\": \"plane\", \"scale\": " +
        Vector(Vec3(floor / 10, 1, floor / 10)) +
        ", \"behaviours\": [\n"
        "      { \"type\": \"BoxCollider\", \"center\": [0, -0.05, 0], \"size\": [10, 0.1, 10] },\n"
        "      { \"type\": \"MeshRenderer\", \"color\": [0.45, 0.45, 0.42], \"smoothness\": 0.1 } "
        "] },\n";
    s += "  { \"name\": \"Model\", \"behaviours\": [ { \"type\": \"Rigidbody\", \"isKinematic\": "
         "true, \"mass\": 1 } ],\n    \"children\": [\n";
    for (std::size_t i = 0; i < level.parts.size(); ++i)
        s += PartObject(level.parts[i]) + (i + 1 < level.parts.size() ? ",\n" : "\n");
    s += "    ] }";
    // Model ends without a comma and each pick object brings its own in front, so the list is
    // valid with or without them.
    for (const LevelPart& part : level.parts) {
        if (part.pickShell) s += ",\n" + PickObject(part);
    }
    s += "\n  ]\n}\n";
    return s;
}

}  // namespace tf
