// The camera's weapon half: the preview that hangs in front of it and placing weapons on
// the model.
#include <cmath>
#include <string>

#include "camera/mouse_orbit.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/concave_rehit.h"
#include "platform/physics/capsule_mover.h"
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/render/camera.h"
#include "platform/render/water.h"
#include "platform/scene/log.h"
#include "weapons/projectile.h"
#include "weapons/weapon.h"

namespace tf {

namespace {
constexpr float kEyeHeight = 1.7f;  // metres below the camera that give scale 1
constexpr float kLookAhead = 1000;  // metres to the point the weapon faces

// Off while the weapon is a preview, so that the rays which look for a surface do not meet the
// preview itself; PlaceBomb turns them on again.
void SetColliders(SceneObject& o, bool on) {
    for (Collider* c : o.GetBehavioursInChildren<Collider>(true))
        c->SetEnabled(on);
}

bool IsTool(std::string_view tag) {
    return tag == Weapon::kHandTag || tag == Weapon::kEyeTag;
}
}  // namespace

void MouseOrbit::ReflectWeapons(TypeBuilder& t) {
    t.Field<&MouseOrbit::bombGroundOffset>("bombGroundOffset");
    t.Field<&MouseOrbit::listeners>("listeners");
    t.Handler<&MouseOrbit::OnSetBombPrefab>(msg::OnSetBombPrefab);
    t.Handler<&MouseOrbit::OnSetBombOffset>(msg::OnSetBombOffset);
    t.Handler<&MouseOrbit::OnSetBombCameraOffset>(msg::OnSetBombCameraOffset);
}

// Swaps the tool in hand: the old preview is destroyed before the new one is made, and a null
// template just leaves the hand empty. A weapon refused because the camera is off returns before
// that, so the current tool stays.
void MouseOrbit::OnSetBombPrefab(SceneObject* weaponTemplate) {
    if (!Enabled() && weaponTemplate && !IsTool(WeaponTag(*weaponTemplate))) return;
    if (SceneObject* old = weaponClone.Get()) GetScene().Destroy(*old);
    weaponClone = {};
    if (!weaponTemplate) return;
    Log::Trace("setbombprefab: " + weaponTemplate->Name());
    SceneObject& clone =
        GetScene().Instantiate(*weaponTemplate, GetTransform().Position(), Identity(), &Owner());
    // In the player's size, like the weapon it places: on a table-top model the preview
    // hangs just as large on the screen, and in front of the model rather than inside it.
    clone.GetTransform().SetLocalScale(Vec3(PlayerScale()));
    clone.SetActive(true);
    SetColliders(clone, false);
    weaponClone = &clone;
    // Every tool but the hand drops the selection. The message goes out first because target is
    // also its receiver.
    if (WeaponTag(clone) != Weapon::kHandTag && target) {
        Send(target, msg::OnDeselected);
        target = {};
    }
}

// The offset adds to where the preview already is, so repeated calls accumulate. At a player scale
// of 0.5 an offset of (0, 0, 2) moves it 1 unit along the camera's forward axis.
void MouseOrbit::OnSetBombCameraOffset(Vec3 offset) {
    if (SceneObject* clone = weaponClone.Get())
        clone->GetTransform().Translate(GetTransform().Rotation() * offset * PlayerScale(),
                                        Space::World);
}

void MouseOrbit::UpdateWeaponPreview() {
    SceneObject* clone = weaponClone.Get();
    if (!clone) return;
    Transform& tr = clone->GetTransform();
    tr.LookAt(GetTransform().Position() + GetTransform().Forward() * kLookAhead);
    // Turns the preview's up axis back to world up, so it stands upright however far the camera is
    // pitched.
    tr.SetRotation(FromToRotation(tr.Up(), kUp) * tr.Rotation());
}

bool CanHoldWeapon(const SceneObject& hit) {
    // Parents are searched too, since the collider hit may sit on a child of a weapon.
    return !hit.GetBehaviour<Weapon>() && !hit.GetBehaviourInParent<Weapon>() &&
           !hit.GetBehaviour<Camera>() && !IsWater(hit);
}

float MouseOrbit::PlayerScale() const {
    const CapsuleMover* capsule = GetBehaviour<CapsuleMover>();
    if (!capsule) return 1;
    // Half the height less the centre's y is how far the capsule reaches below the camera: height
    // 0.34 with centre 0 gives 0.17 / 1.7 = 0.1.
    const float k = (capsule->height * 0.5f - capsule->center.y) / kEyeHeight;
    return std::isfinite(k) && k > 0 ? k : 1;
}

float MouseOrbit::WeaponScale() const {
    if (!GetBehaviour<CapsuleMover>())
        Log::Error("MouseOrbit on " + Owner().Path() +
                   " has no CapsuleMover: weapons are placed at full size");
    return PlayerScale();
}

void MouseOrbit::PlaceByTap(Vec2 tapPoint) {
    SceneObject* clone = weaponClone.Get();
    if (!clone || IsTool(WeaponTag(*clone))) return;
    const Ray ray = FindCameraScreenPointToRay(Vec3(tapPoint, 0));
    const auto hit = GetScene().Service<PhysicsWorld>().Raycast(ray.origin, ray.direction,
                                                                weaponRaycastDistance, TapMask());
    if (hit) PlaceBomb(ray, *hit);
}

void MouseOrbit::DoPlaceBomb() {
    SceneObject* clone = weaponClone.Get();
    if (!clone) return;
    const Vec3 from = clone->GetTransform().Position();
    // The ray starts at the preview, not the camera, and runs straight down in world space; a miss
    // leaves the weapon in hand unchanged.
    const auto hit =
        GetScene().Service<PhysicsWorld>().Raycast(from, -kUp, weaponRaycastDistance, TapMask());
    if (!hit) return;
    // A dropped weapon fires straight: its rounds are not scattered.
    for (Projectile* p : clone->GetBehavioursInChildren<Projectile>(true)) {
        p->randomForce = Vec3(0);
        p->randomSpin = Vec3(0);
        p->randomVelocity = Vec3(0);
    }
    PlaceBomb(Ray{from, -kUp}, *hit);
}

// Turns the preview into a placed weapon: it is posed without a parent, attached to its host,
// given its colliders back and released from weaponClone before anyone is told.
void MouseOrbit::PlaceBomb(const Ray&, const RaycastHit& hit) {
    SceneObject* clone = weaponClone.Get();
    SceneObject* hitObject = hit.object;
    if (!clone || !hitObject || !CanHoldWeapon(*hitObject)) return;
    const float k = WeaponScale();
    SceneObject* host = hitObject;
    if (const ConcaveRehit* rehit = hitObject->GetBehaviour<ConcaveRehit>())
        host = rehit->parentObject.Get();

    Transform& tr = clone->GetTransform();
    // Detached first, so that the local scale set below is the world scale and the camera's own
    // scale plays no part.
    clone->SetParent(nullptr, true);
    tr.SetPosition(hit.point + hit.normal * (k * bombGroundOffset));
    tr.SetLocalScale(Vec3(k));
    tr.LookAt(GetTransform().Position() + GetTransform().Forward() * kLookAhead);
    // Multiplied in place, so this may run only once per clone; clearing weaponClone below ensures
    // that.
    for (CharacterJoint* j : clone->GetBehavioursInChildren<CharacterJoint>(true))
        j->anchor *= k;
    // Tilts the weapon from its own up axis onto the surface normal; the LookAt before it needs
    // the final position.
    tr.SetRotation(FromToRotation(tr.Up(), hit.normal) * tr.Rotation());
    clone->SetParent(host, true);
    SetColliders(*clone, true);
    // Cleared before the messages: OnSetBombPrefab destroys whatever weaponClone holds, so a
    // listener choosing the next weapon would otherwise delete the one just placed.
    weaponClone = {};

    // Held by Ref because a listener may destroy the weapon; the checks below then skip it.
    const Ref<SceneObject> placed(clone);
    SendToListeners(listeners, msg::OnBombPlaced, MessageValue(placed));
    if (SceneObject* t = cameraTarget.Get(); t && placed)
        t->GetTransform().SetPosition(placed->GetTransform().Position());
    if (placed) Send(placed, msg::OnBombPlaced, MessageValue(placed));
    GameManager::GetInstance().EnableTimer(true);
}

}  // namespace tf
