/*
 * Builds the log texts for refused linked values and holds a run of refusals down to one line.
 */
#include "messaging/linked_values.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/scene/log.h"

namespace tf {

void RefuseLinkedValue(const Behaviour& self, bool& refusing, std::string_view what,
                       std::string_view why) {
    if (refusing) return;
    refusing = true;
    Log::Error(self.Type().Name() + " on " + self.Owner().Path() + ": " + std::string(what) +
               " refused: " + std::string(why));
}

// Default stream formatting keeps six significant digits, so 0.1234567 is shown as 0.123457.
std::string LinkedNumberText(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

}  // namespace tf
