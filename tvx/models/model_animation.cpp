// The animations of a model: started by name or index from its type's
// table, each a qx_AnimController attached to the model, made on every peer
// and never replicated; layered ones join their class in step.
#include <cstdio>
#include <cstring>

#include "tvx/framework/game/qx_game.h"
#include "tvx/models/anim_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/framework/world_binding.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/wire_object.h"

namespace {

// A phase that stands for none.
constexpr float kNoPhase = 3.37e38f;
constexpr float kLeastRate = 0.3f;

}  // namespace

Animation* qx_Model::animationAt(int32_t index) const {
    qx_ModelType* t = modelType();
    return t && index >= 0 ? t->animations().get(index) : nullptr;
}

int32_t qx_Model::animationIndex(const char* name) const {
    qx_ModelType* t = modelType();
    return t && name && *name ? t->animations().find(name, true) : -1;
}

int32_t qx_Model::findAnimationVariant(const char* name, const char* suffix) const {
    if (!name) return -1;
    char joined[512];
    std::snprintf(joined, sizeof joined, "%s%s", name, suffix ? suffix : "");
    const int32_t found = animationIndex(joined);
    if (found >= 0 || !suffix || !*suffix) return found;
    return animationIndex(name);
}

void qx_Model::resetMeshJoints() {
    if (!rootJoint_) return;
    std::vector<ModelJoint*> meshes;
    rootJoint_->collectByType(meshes, qx_Joint::kMesh);
    for (ModelJoint* joint : meshes) joint->restoreBase();
}

namespace {

// The anim controllers of a model, by their type id.
qx_AnimController* animOf(const u_RefPtr<wire_Object>& c) {
    if (!c || c->isDead()) return nullptr;
    return dynamic_cast<qx_AnimController*>(c.get());
}

bool playing(const qx_AnimController* c) {
    return c->state() == qx_AnimController::kSwitchIn || c->state() == qx_AnimController::kRunning;
}

}  // namespace

float qx_Model::animationRate(const Animation* animation, float speed) {
    if (animation->speed == 0) return 1.0f;
    const float rate = float(speed / animation->speed);
    return rate < kLeastRate ? kLeastRate : rate;
}

qx_AnimController* qx_Model::startAnimationAt(int32_t index, float speed, bool layered) {
    if (index < 0 || isDead()) return nullptr;
    qx_ModelType* t = modelType();
    Animation* animation = animationAt(index);
    if (!t || !animation) return nullptr;
    const float rate = animationRate(animation, speed);
    qx_AnimController* same = nullptr;
    float phase = kNoPhase;
    // The walk may finish controllers; it runs over a copy of the list.
    const std::vector<u_RefPtr<wire_Object>> list = controllers_;
    for (const auto& entry : list) {
        qx_AnimController* c = animOf(entry);
        if (!c || !c->animation()) continue;
        const Animation* a = c->animation();
        if (animation->group != 0 && a != animation && (a->group & animation->group)) c->finish();
        const bool sameClass = animation->animClass != 0 && animation->animClass == a->animClass;
        if (a == animation || sameClass) c->setSpeed(rate);
        if (layered && phase == kNoPhase && sameClass && playing(c)) phase = c->getPhase();
        if (a == animation && !same) same = c;
    }
    if (layered && phase == kNoPhase && same) phase = same->getPhase();
    if (same) {
        if (layered)
            same->setPhase(phase);
        else
            same->restart();
        return same;
    }
    auto* made = new qx_AnimController(this, t->animations().nameAt(index).c_str(), rate,
                                       layered && phase != kNoPhase ? phase : 0.0f, true);
    u_RefPtr<qx_AnimController> hold = u_RefPtr<qx_AnimController>::adopt(made);
    if (made->isBound()) wire_Object_setNonSynchronized(made->object());
    wire_World* world = qx_Game::getGame();
    if (!world) world = getWorld();
    if (world) world->giveObject(hold);
    addController(made);
    return made;
}

qx_AnimController* qx_Model::startAnimation(int32_t index, float speed) { return startAnimationAt(index, speed, false); }
qx_AnimController* qx_Model::startLayeredAnimation(int32_t index, float speed) {
    return startAnimationAt(index, speed, true);
}
qx_AnimController* qx_Model::playAnimation(const char* name, float speed) {
    return startAnimation(animationIndex(name), speed);
}
qx_AnimController* qx_Model::playLayeredAnimation(const char* name, float speed) {
    return startLayeredAnimation(animationIndex(name), speed);
}
void qx_Model::playAnimationAuto(const char* name, float speed) { startAnimationAuto(animationIndex(name), speed); }

void qx_Model::startAnimationAuto(int32_t index, float speed) {
    const Animation* animation = animationAt(index);
    if (!animation) return;
    if (animation->group != 0)
        startLayeredAnimation(index, speed);
    else
        startAnimation(index, speed);
}

bool qx_Model::isAnimationIndexPlaying(int32_t index) const {
    const Animation* animation = animationAt(index);
    if (!animation) return false;
    for (const auto& entry : controllers_)
        if (qx_AnimController* c = animOf(entry); c && c->animation() == animation && playing(c)) return true;
    return false;
}
bool qx_Model::isAnimationPlaying(const char* name) const { return isAnimationIndexPlaying(animationIndex(name)); }

void qx_Model::stopAnimations(const Animation* only, uint32_t mask, bool all, bool destroyNow) {
    const std::vector<u_RefPtr<wire_Object>> list = controllers_;
    for (const auto& entry : list) {
        qx_AnimController* c = animOf(entry);
        if (!c) continue;
        const Animation* a = c->animation();
        const bool chosen = all || (only && a == only) || (mask && a && (a->group & mask));
        if (!chosen) continue;
        if (destroyNow)
            c->destroy();
        else
            c->finish();
    }
}
void qx_Model::stopAnimationIndex(int32_t index, bool destroyNow) {
    if (const Animation* animation = animationAt(index)) stopAnimations(animation, 0, false, destroyNow);
}
void qx_Model::stopAnimation(const char* name, bool destroyNow) { stopAnimationIndex(animationIndex(name), destroyNow); }
void qx_Model::stopAnimationsByMask(uint32_t mask, bool destroyNow) { stopAnimations(nullptr, mask, false, destroyNow); }
void qx_Model::stopAllAnimations(bool destroyNow) { stopAnimations(nullptr, 0, true, destroyNow); }

void qx_Model::dumpAnimations() const {
    for (const auto& entry : controllers_) {
        qx_AnimController* c = animOf(entry);
        if (!c) continue;
        const Animation* a = c->animation();
        std::printf("Class:%u Group:%u State:%s (%s)\n", a ? a->animClass : 0u, a ? a->group : 0u, c->getStateName(),
                    a ? a->name.c_str() : "");
    }
}
