#include "messaging/linked_values.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/log.h"

namespace tf {

void LinkedAngleAxis(Quat q, float& degrees, Vec3& axis) {
    q = glm::normalize(q);
    float w = Clamp(q.w, -1.0f, 1.0f);
    degrees = 2.0f * std::acos(w) * kRad2Deg;
    float s = std::sqrt(std::max(0.0f, 1.0f - w * w));
    axis = s < 1e-6f ? kRight : Vec3(q.x, q.y, q.z) / s;
}

void RefuseLinkedValue(const Behaviour& self, bool& refusing, std::string_view what,
                       std::string_view why) {
    if (refusing) return;
    refusing = true;
    Log::Error(self.Type().Name() + " on " + self.Owner().Path() + ": " + std::string(what) +
               " refused: " + std::string(why));
}

std::string LinkedNumberText(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace tf
