#pragma once
// The collision material of the floor a bound stands on, whose footstep
// sound a running player's step makes: among the bound's contacts that lie
// below it — the unit vector from the other bound to this one points up
// by at least 0.7012 — the nearest whose face has a material.
#include <vector>

class qx_CollisionMat;
class qx_ModelBound;
class qx_ScenePS;

struct GroundContact {
    float away[3];   // from the other bound towards this one, any length
    float distance;  // between the two
    qx_ModelBound* other;
};

qx_CollisionMat* nearestGround(const std::vector<GroundContact>& contacts);
// From the interactions the collision system keeps for the bound.
qx_CollisionMat* groundOfInteractions(qx_ModelBound* bound);
// From the level's collision maps, within the bound's box moved 4 units
// down (a bound that interacts with nothing, as a replica's proxy).
qx_CollisionMat* groundBelow(qx_ScenePS* collision, qx_ModelBound* bound);
