// The trigger joints a bound carries and the events a touch of them makes.
#include <cctype>
#include <climits>
#include <cstring>

#include "tvx/models/bounded_controller.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/model_interaction.h"
#include "tvx/scene/trigger_event.h"

namespace {

qx_Joint* jointWithId(CSystem* node, int32_t id) {
    if (!node) return nullptr;
    if (auto* j = dynamic_cast<qx_Joint*>(node); j && j->id() == id) return j;
    const CSystemList& children = node->children();
    for (int32_t i = 0; i < children.count(); ++i)
        if (qx_Joint* found = jointWithId(children.at(i), id)) return found;
    return nullptr;
}

// The ids after "links": decimal numbers, each comma followed at once by
// the next; reading stops at anything else.
std::vector<int32_t> linkedIds(const char* links) {
    std::vector<int32_t> ids;
    const char* p = links + 5;
    while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        int64_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            if (n <= INT32_MAX) n = n * 10 + (*p - '0');
            ++p;
        }
        if (n <= INT32_MAX) ids.push_back(int32_t(n));
        if (*p != ',' || !std::isdigit(static_cast<unsigned char>(p[1]))) break;
        ++p;
    }
    return ids;
}

}  // namespace

void qx_ModelBound::attachTriggers(const char* text) {
    if (!text || !*text || !owner_) return;
    auto* controller = dynamic_cast<qx_Controller*>(owner_);
    qx_Model* model = controller ? controller->getModel() : nullptr;
    const char* links = std::strstr(text, "links");
    if (!model || !links) return;
    if (triggers_)
        triggers_->clear();
    else
        triggers_ = std::make_unique<std::vector<qx_Joint*>>();
    for (int32_t id : linkedIds(links)) {
        qx_Joint* joint = jointWithId(model->rootJoint(), id);
        if (joint && joint->getJointType() == qx_Joint::kTrigger) triggers_->push_back(joint);
    }
    // Touches already under way register as new ones do.
    for (bool solidList : {true, false}) {
        auto list = snapshot(solidList);
        for (qx_ModelInteraction* i : list) {
            if (!i->a || !i->touching) continue;
            for (qx_ModelBound* x : {i->a, i->b}) {
                qx_ModelBound* o = i->other(x);
                if (x->hasTriggers() && (o->flags & kMaySetOffTriggers) && x->owner()) x->owner()->addInteraction(i, x);
            }
        }
        releaseSnapshot(list);
    }
}

void qx_ModelBound::fireTriggers(BoundOwner* toucher, qx_ModelInteraction* interaction, const float extra[3]) {
    if (!toucher || !triggers_) return;
    // The list as it stands, and the interaction held: a script started
    // here may change the bound's list or end the touch.
    const std::vector<qx_Joint*> joints = *triggers_;
    WeakRef<qx_ModelInteraction> touch;
    touch.set(interaction);
    for (qx_Joint* joint : joints) {
        if (joint->jointFlags() & ModelJoint::kDisabled) continue;
        if (auto* live = dynamic_cast<qx_TriggerEvent*>(toucher->findTouchForJoint(joint))) {
            live->addToucher(touch.get());
            continue;
        }
        auto* event = new qx_TriggerEvent(joint, owner_, toucher, touch.get(), extra);
        event->ref();
        if (!event->isFinished()) toucher->addTouch(event);
        event->deref();
    }
}
