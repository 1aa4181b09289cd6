/*
 * Keeps an object's world matrix, rotation and position in step with its local pose. The setters
 * store local values and then call UpdateWorld, which combines them with the parent's cached world
 * values and goes on to the children, so a reader finds finished results and nothing is computed
 * late. World-space setters first convert into the parent's space and then use the local setters.
 * Local Euler angles are kept beside the quaternion and count only while eulerValid_ is set.
 */
#include <glm/gtc/matrix_transform.hpp>

#include "platform/scene/scene.h"

namespace tf {
namespace {

// Scaling the columns of the rotation matrix gives translation * rotation * scale, so the scale
// acts along the object's own axes.
Mat4 Compose(Vec3 p, Quat r, Vec3 s) {
    Mat4 m = glm::mat4_cast(r);
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = Vec4(p, 1);
    return m;
}

}  // namespace

// Relies on the parent's world values being current, so the walk goes from parent to child.
// Watchers hear of this object before its children have been moved.
void Transform::UpdateWorld() {
    Mat4 local = Compose(localPosition_, localRotation_, localScale_);
    if (SceneObject* parent = owner_->Parent()) {
        const Transform& pt = parent->GetTransform();
        localToWorld_ = pt.localToWorld_ * local;
        // Normalizing here keeps rounding errors from building up down a long chain of parents.
        worldRotation_ = glm::normalize(pt.worldRotation_ * localRotation_);
    } else {
        localToWorld_ = local;
        worldRotation_ = localRotation_;
    }
    worldPosition_ = Vec3(localToWorld_[3]);
    owner_->TellWatchers();
    for (SceneObject* child : owner_->Children())
        child->GetTransform().UpdateWorld();
}

void Transform::SetLocalPosition(Vec3 p) {
    localPosition_ = p;
    UpdateWorld();
}

void Transform::SetLocalRotation(Quat q) {
    localRotation_ = glm::normalize(q);
    // The kept angles no longer describe this rotation.
    eulerValid_ = false;
    UpdateWorld();
}

void Transform::SetLocalScale(Vec3 s) {
    localScale_ = s;
    UpdateWorld();
}

void Transform::SetLocalPose(Vec3 position, Quat rotation) {
    localPosition_ = position;
    localRotation_ = glm::normalize(rotation);
    eulerValid_ = false;
    UpdateWorld();
}

Vec3 Transform::LossyScale() const {
    // The world matrix with the world rotation taken out; its diagonal is the scale.
    glm::mat3 m = glm::mat3_cast(glm::inverse(worldRotation_)) * glm::mat3(localToWorld_);
    // Skew from a turned child under an unevenly scaled parent lies off the diagonal and is
    // dropped.
    return Vec3(m[0][0], m[1][1], m[2][2]);
}

Vec3 Transform::InverseTransformPoint(Vec3 p) const {
    return Vec3(glm::inverse(localToWorld_) * Vec4(p, 1));
}

Vec3 Transform::InverseTransformVector(Vec3 v) const {
    return Vec3(glm::inverse(localToWorld_) * Vec4(v, 0));
}

void Transform::SetPosition(Vec3 p) {
    SceneObject* parent = owner_->Parent();
    SetLocalPosition(parent ? parent->GetTransform().InverseTransformPoint(p) : p);
}

void Transform::SetRotation(Quat q) {
    SceneObject* parent = owner_->Parent();
    SetLocalRotation(parent ? glm::inverse(parent->GetTransform().worldRotation_) * q : q);
}

// Sets both parts through SetLocalPose, so the subtree is updated and the watchers told once, not
// twice.
void Transform::SetPose(Vec3 position, Quat rotation) {
    SceneObject* parent = owner_->Parent();
    if (!parent) {
        SetLocalPose(position, rotation);
        return;
    }
    const Transform& pt = parent->GetTransform();
    SetLocalPose(pt.InverseTransformPoint(position), glm::inverse(pt.worldRotation_) * rotation);
}

void Transform::SetPose(Vec3 position, Quat rotation, const void* writer) {
    const void* before = owner_->writer_;
    // The mark stands while the watchers are told; the earlier one is put back afterwards, so
    // nested writes keep theirs.
    owner_->writer_ = writer;
    SetPose(position, rotation);
    owner_->writer_ = before;
}

Vec3 Transform::LocalEulerAngles() const {
    if (eulerValid_) return localEuler_;
    return tf::EulerAngles(localRotation_);
}

void Transform::SetLocalEulerAngles(Vec3 degrees) {
    localRotation_ = Euler(degrees);
    localEuler_ = Vec3(Repeat360(degrees.x), Repeat360(degrees.y), Repeat360(degrees.z));
    eulerValid_ = true;
    UpdateWorld();
}

void Transform::Translate(Vec3 offset, Space space) {
    // The offset is turned but not scaled.
    if (space == Space::Self) offset = worldRotation_ * offset;
    SetPosition(worldPosition_ + offset);
}

void Transform::Rotate(Vec3 eulerDegrees, Space space) {
    Quat q = Euler(eulerDegrees);
    if (space == Space::Self) {
        // Multiplying on the right turns about the object's own axes, on the left about the
        // world's.
        SetLocalRotation(localRotation_ * q);
    } else {
        SetRotation(q * worldRotation_);
    }
}

void Transform::Rotate(Vec3 axis, float degrees, Space space) {
    Quat q = AngleAxis(degrees, axis);
    if (space == Space::Self) {
        SetLocalRotation(localRotation_ * q);
    } else {
        SetRotation(q * worldRotation_);
    }
}

void Transform::RotateAround(Vec3 worldPoint, Vec3 worldAxis, float degrees) {
    Quat q = AngleAxis(degrees, worldAxis);
    // A half turn about y around the origin takes (1, 0, 0) to (-1, 0, 0).
    SetPose(worldPoint + q * (worldPosition_ - worldPoint), q * worldRotation_);
}

void Transform::LookAt(Vec3 worldTarget, Vec3 worldUp) {
    Vec3 d = worldTarget - worldPosition_;
    // A target at the object's own position gives no direction, so the rotation stays.
    if (Normalized(d) == Vec3(0)) return;
    SetRotation(LookRotation(d, worldUp));
}

}  // namespace tf
