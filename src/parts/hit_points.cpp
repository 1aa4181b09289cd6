#include "parts/hit_points.h"

#include "messaging/messages.h"

namespace tf {

TF_BEHAVIOUR(HitPoints);

void HitPoints::Reflect(TypeBuilder& t) {
    t.Field<&HitPoints::hitPoints>("hitPoints");
    t.Handler<&HitPoints::OnExplode>(msg::OnExplode);
}

void HitPoints::OnExplode(Bomb* bomb) {
    if (!bomb || hitPoints <= 0 || lastBomb_.Get() == bomb) return;
    lastBomb_ = Ref<Bomb>(bomb);
    hitPoints -= bomb->power;
    if (hitPoints > 0) return;
    hitPoints = 0;
    // Heard again by every behaviour here, this one included (it has nothing left to take).
    Send(Owner(), msg::OnExplode, Ref<Bomb>(bomb));
}

}  // namespace tf
