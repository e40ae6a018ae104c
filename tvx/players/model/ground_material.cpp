/*
 * Finds the collision material underfoot by bringing two sources of contacts into one list form
 * and making the same choice over both. One source is the chain of interactions hanging on the
 * bound, the other a query of the level with a lowered box. The player controller's getter uses
 * the chain alone. A null result means that no contact was floor with a material.
 */
#include "tvx/players/model/ground_material.h"

#include <cfloat>
#include <cmath>

#include "tvx/models/bounded_controller.h"
#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/scene_collision.h"

namespace {

// Least z of the unit vector, the cosine of about 45.5 degrees: steeper contacts are not floor.
constexpr float kFloorSlope = 0.7012f;
constexpr int32_t kStepDown = 4;

}  // namespace

qx_CollisionMat* nearestGround(const std::vector<GroundContact>& contacts) {
    qx_CollisionMat* found = nullptr;
    float nearest = FLT_MAX;
    for (const GroundContact& c : contacts) {
        const float length = std::sqrt(c.away[0] * c.away[0] + c.away[1] * c.away[1] + c.away[2] * c.away[2]);
        // The length is tested before anything is divided by it, and the negated comparisons also
        // drop values that are not numbers. A vector of (3, 0, 4) gives 4 / 5 = 0.8 and passes;
        // (4, 0, 3) gives 0.6 and does not. At equal distance the earlier contact stays.
        if (!c.other || !(length > 0) || !(c.away[2] / length >= kFloorSlope) || !(c.distance < nearest)) continue;
        auto* owner = dynamic_cast<qx_BoundedController*>(c.other->owner());
        const float up[3] = {c.away[0] / length, c.away[1] / length, c.away[2] / length};
        const int32_t face = c.other->faceMaterialAt(up, true);
        // The nearest distance moves only with a material found, so a closer face without one does
        // not hide a farther face that has one.
        if (qx_CollisionMat* material = owner && face >= 0 ? owner->getBoundMaterial(c.other, face) : nullptr) {
            found = material;
            nearest = c.distance;
        }
    }
    return found;
}

qx_CollisionMat* groundOfInteractions(qx_ModelBound* bound) {
    if (!bound) return nullptr;
    std::vector<GroundContact> contacts;
    for (qx_ModelInteraction* i = bound->solid; i; i = i->nextIn(bound)) {
        // The normal points away from b; turned when this bound is b.
        const float sign = i->b == bound ? -1.0f : 1.0f;
        contacts.push_back({{sign * i->normal[0], sign * i->normal[1], sign * i->normal[2]}, i->distance,
                            i->other(bound)});
    }
    return nearestGround(contacts);
}

qx_CollisionMat* groundBelow(qx_ScenePS* collision, qx_ModelBound* bound) {
    if (!collision || !bound) return nullptr;
    const int32_t* b = bound->integerBox();
    const int32_t box[6] = {b[0], b[1], b[2] - kStepDown, b[3], b[4], b[5] - kStepDown};
    std::vector<ContactRecord> records;
    collision->collectContacts(records, bound, box, 1);
    std::vector<GroundContact> contacts;
    contacts.reserve(records.size());
    for (const ContactRecord& r : records) {
        const float length =
            std::sqrt(r.vector[0] * r.vector[0] + r.vector[1] * r.vector[1] + r.vector[2] * r.vector[2]);
        // The record's vector serves as both direction and distance; one of zero length is dropped
        // by nearestGround.
        contacts.push_back({{r.vector[0], r.vector[1], r.vector[2]}, length, r.bound});
    }
    return nearestGround(contacts);
}

qx_CollisionMat* tvx_PlayerController::getGroundMaterial() { return groundOfInteractions(bound()); }
