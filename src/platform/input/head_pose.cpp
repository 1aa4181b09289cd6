/*
 * Converts the orientation sensor's attitude into a head rotation and supplies Input's default
 * pose source.
 */
#include "platform/input/head_pose.h"

#include <cmath>

#include "platform/input/input.h"

namespace tf {

Quat SensorAttitudeToRotation(Quat g) {
    const float length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z + g.w * g.w);
    // The negated test also catches NaN.
    if (!(length > 1e-6f) || !std::isfinite(length)) return Identity();
    g = Quat(g.w / length, g.x / length, g.y / length, g.z / length);
    // Quat takes w first.
    const Quat device(-g.w, g.x, g.y, -g.z);  // (x, y, -z, -w)
    return AngleAxis(-90, kUp) * AngleAxis(90, kRight) * device;
}

bool SensorHeadPose::Available() const {
    return sensor_.available;
}

void SensorHeadPose::SetTracking(bool on) {
    sensor_.enabled = on;
}

bool SensorHeadPose::Tracking() const {
    return sensor_.enabled;
}

std::optional<Quat> SensorHeadPose::Rotation() const {
    if (!sensor_.available || !sensor_.enabled) return std::nullopt;
    // Normalised again to remove the rounding of the products.
    return glm::normalize(SensorAttitudeToRotation(sensor_.attitude));
}

HeadPoseSource& Input::HeadPose() {
    // Made on first use, unless a source is already in place.
    if (!headPose_) headPose_ = std::make_unique<SensorHeadPose>(sensor_);
    return *headPose_;
}

}  // namespace tf
