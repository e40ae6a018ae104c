// What a model writes into a saved game after its record, and reads back
// in the load phases: its controllers, how long ago it was aged, its typed
// joints' own data and its sounds. The joint tree itself is built again by
// the type; the joints the save does not name are pruned.
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "tvx/framework/sound_services.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/models/model.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_type.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"
#include "vorn2/wire_world.h"

namespace {

// Whether the load's pruning removes the joint: a joint the saved game did
// not name, below the root, once every joint below it went.
bool prunedByLoad(ModelJoint* joint) {
    if (!joint->parent() || !ModelJoint::isLoadMarked(joint)) return false;
    const CSystemList& children = joint->children();
    for (int32_t i = 0; i < children.count(); ++i)
        if (!prunedByLoad(static_cast<ModelJoint*>(children.at(i)))) return false;
    return true;
}

int32_t frameOf(const qx_Model* model) {
    wire_World* world = model->getWorld();
    if (!world) world = qx_Game::getGame();
    return world && world->engine ? int32_t(wire_World_getFrameCount(world->world())) : 0;
}

}  // namespace

void qx_Model::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver) return;
    wire_GameSaver out(*saver);
    if (owningController_ && owningController_->isDead()) setOwningController(nullptr);
    out.writePointer(owningController_);
    // Frame numbers wrap: their difference is taken as the counter's.
    writeSavedVarInt(saver, int32_t(uint32_t(frameOf(this)) - uint32_t(lastAgedFrame_)));
    writeSavedVarUint(saver, uint32_t(controllers_.size()));
    for (const auto& c : controllers_) out.writePointer(c.get());
    std::vector<qx_Joint*> joints;
    collectTypedJoints(rootJoint_, joints);
    writeSavedVarUint(saver, uint32_t(joints.size()));
    for (qx_Joint* j : joints) {
        writeSavedVarInt(saver, j->id());
        if (j->id() >= 0) j->save(saver);
    }
    qx_SoundSystem sounds;
    writeSavedVarInt(saver, int32_t(heldSounds_.size()));
    for (qx_SoundInstanceRef* s : heldSounds_) sounds.writeSound(saver, s);
    writeSavedVarInt(saver, int32_t(sounds_.size()));
    for (qx_SoundInstanceRef* s : sounds_) sounds.writeSound(saver, s);
}

bool qx_Model::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase) || !loader) return false;
    if (phase == 2) {
        std::vector<qx_Joint*> joints;
        collectTypedJoints(rootJoint_, joints);
        for (qx_Joint* j : joints)
            if (!j->load(loader, 2)) return false;
        rebuildDrivenJoints();
        return true;
    }
    if (phase != 1) return true;
    wire_GameLoader in(*loader);
    visibility_ = kVisibilityUnknown;
    qx_Game* game = qx_Game::getGame();
    visibilityTestsOn_ = game && game->isClient();
    if (qx_ModelVersion* main = state()) main->effectsSuppressed = false;
    jointsChanged_ = controlsChanged_ = true;
    setRootJoint(nullptr);
    setOwningController(dynamic_cast<qx_ModelController*>(in.readObjectPointer().get()));
    lastAgedFrame_ = int32_t(uint32_t(frameOf(this)) - uint32_t(readSavedVarInt(loader)));
    controllers_.clear();
    // A count beyond what the rest of the file holds is damaged: controllers
    // and joint ids take a byte at least, sounds a 4-byte reference.
    uint32_t controllers = 0;
    if (!readSavedCount(loader, 1, controllers)) return false;
    for (uint32_t i = 0; i < controllers; ++i) {
        u_RefPtr<wire_Object> c = in.readObjectPointer();
        // Only a controller: any other object held here (the model itself)
        // would hold the model for good.
        if (dynamic_cast<qx_Controller*>(c.get())) controllers_.push_back(c);
    }
    if (auto* type = modelType()) type->buildModel(this, type->getMaterialMap(materialMapIndex()));
    std::vector<qx_Joint*> joints;
    collectTypedJoints(rootJoint_, joints);
    for (qx_Joint* j : joints) j->setJointFlags(j->jointFlags() | ModelJoint::kLoadMark);
    uint32_t saved = 0;
    if (!readSavedCount(loader, 1, saved)) return false;
    for (uint32_t i = 0; i < saved; ++i) {
        const int32_t id = readSavedVarInt(loader);
        if (id < 0) continue;
        qx_Joint* joint = findJointById(id);
        if (!joint || !joint->load(loader, 1)) {
            slog("^1A saved model names joint %d, which %s", int(id), joint ? "does not load" : "its type lacks");
            return false;
        }
        joint->setJointFlags(joint->jointFlags() & ~ModelJoint::kLoadMark);
    }
    if (rootJoint_) {
        // Links may name any joint of the tree: none may keep one that goes.
        joints.clear();
        collectTypedJoints(rootJoint_, joints);
        for (qx_Joint* j : joints) j->dropLinks(prunedByLoad);
        rootJoint_->pruneTree(ModelJoint::isLoadMarked);
    }
    qx_SoundSystem sounds;
    releaseSounds();
    uint32_t held = 0;
    if (!readSavedSignedCount(loader, 4, held)) return false;
    for (uint32_t i = 0; i < held; ++i)
        if (qx_SoundInstanceRef* s = sounds.readSound(loader)) {
            u_MTRefcount_ref(s);
            heldSounds_.push_back(s);
        }
    uint32_t following = 0;
    if (!readSavedSignedCount(loader, 4, following)) return false;
    for (uint32_t i = 0; i < following; ++i)
        if (qx_SoundInstanceRef* s = sounds.readSound(loader)) {
            u_MTRefcount_weakRef(s);
            sounds_.push_back(s);
        }
    return true;
}
