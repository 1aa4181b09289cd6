// The head's rotation for the head-mounted camera, behind one small interface: the device's
// orientation sensor gives it today; a headset runtime can give it later through the same
// calls (Input::SetHeadPoseSource).
#pragma once

#include <optional>

#include "platform/scene/math.h"

namespace tf {

struct OrientationSensor;

class HeadPoseSource {
public:
    virtual ~HeadPoseSource() = default;
    // The device can report a pose at all.
    virtual bool Available() const = 0;
    // Switches tracking on (entering head-mounted mode) or off (leaving it).
    virtual void SetTracking(bool on) = 0;
    virtual bool Tracking() const = 0;
    // The head's world rotation in the game's convention (left-handed, y up, looking along
    // +z), unit length; none while unavailable or not tracking.
    virtual std::optional<Quat> Rotation() const = 0;
};

// A sensor's attitude (x, y, z, w as the device reports it, right-handed with z up) as a
// rotation of the game: rotation by -90 degrees about up, then 90 about right, then the
// attitude with z and w negated. The attitude is normalised first; a zero one is none.
Quat SensorAttitudeToRotation(Quat attitude);

// The pose from an orientation sensor (which outlives the source).
class SensorHeadPose : public HeadPoseSource {
public:
    explicit SensorHeadPose(OrientationSensor& sensor) : sensor_(sensor) {}
    bool Available() const override;
    void SetTracking(bool on) override;
    bool Tracking() const override;
    std::optional<Quat> Rotation() const override;

private:
    OrientationSensor& sensor_;
};

}  // namespace tf
