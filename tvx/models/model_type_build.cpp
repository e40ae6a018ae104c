// How a model type builds its models: the model from the game's class, its
// mesh, and its joint tree from the folder's checked joint records.
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"
#include "tvx/models/typed_joint.h"

namespace {

// Brings every joint's world transform up to date, parents first.
void updateTree(CSystem* node) {
    node->updateWorld();
    const CSystemList& children = node->children();
    for (int32_t i = 0; i < children.count(); ++i) updateTree(children.at(i));
}

}  // namespace

u_RefPtr<qx_Model> qx_ModelType::allocateModel(const TransformRecord*) { return u_RefPtr<qx_Model>(); }

u_RefPtr<qx_Model> qx_ModelType::spawnModel(const TransformRecord* at) {
    u_RefPtr<qx_Model> model = allocateModel(at);
    if (model) model->applyGravity(scene());
    return model;
}

void qx_ModelType::releaseModelMesh(qx_Model* model) {
    if (!model || !model->mesh()) return;
    releaseMesh(model->mesh());
    model->setMesh(nullptr);
}

bool qx_ModelType::buildModel(qx_Model* model, const char* materialMap) {
    buildJoints(model, materialMap, false);
    return true;
}

bool qx_ModelType::buildModelAtOrigin(qx_Model* model, const char* materialMap) {
    buildJoints(model, materialMap, true);
    return true;
}

void qx_ModelType::buildJoints(qx_Model* model, const char* materialMap, bool atOrigin) {
    if (!model) return;
    building_ = model;
    model->setMesh(createMesh(materialMap));
    qx_ModelVersion* main = model->state();
    if (!jointBytes_.empty()) {
        if (atOrigin && main) {
            const vec3 position = main->position;
            const Quaternion orientation = main->orientation.quaternion;
            main->position = vec3{0, 0, 0};
            main->orientation.set(Quaternion{0, 0, 0, 1});
            createJoints(nullptr);
            main->position = position;
            main->orientation.set(orientation);
            main->resetMotion();
        } else {
            createJoints(nullptr);
        }
    }
    building_ = nullptr;
    if (ModelJoint* root = model->rootJoint()) {
        model->updateRootJoint();
        root->invalidate();
        updateTree(root);
    }
}

bool qx_ModelType::initModel(qx_Model* model, const char* materialMap) {
    if (!model || !isBound() || isDead()) return false;
    const bool built = buildModelAtOrigin(model, materialMap);
    qx_Game* game = qx_Game::getGame();
    const bool server = game && game->isServer();
    qx_SoundRef* create = record_.sounds[ModelTypeRecord::kSoundCreate].get();
    if (create && built && owner() && !server) model->givePlaySound(create);
    if (game && game->isClient()) {
        const int32_t autoPlay = animations_.find("auto_play", true);
        if (autoPlay >= 0) model->startAnimation(autoPlay, 1.0f);
        if (record_.randomBounceSpin != 0) model->setRandomBounce(true);
    }
    return built;
}

ModelJoint* qx_ModelType::createJoint(const JointRecord& record) {
    JointBuild build;
    build.model = building_;
    build.strings = &strings_;
    build.typeLight = [this](int32_t i) -> const Light* {
        return i >= 0 && i < int32_t(lights_.size()) ? lights_[size_t(i)] : nullptr;
    };
    return qx_Joint::create(build, record);
}

void qx_ModelType::createJoints(ModelJoint* parent) {
    if (!building_ || jointRecords_.count() == 0) return;
    std::vector<qx_Joint*> list;
    list.reserve(size_t(jointRecords_.count()));
    int32_t next = 0, number = 0;
    readJoint(next, number, parent, true, list);
    for (const JointRecords::Link& link : jointRecords_.links()) {
        qx_Joint* joint = link.joint < int32_t(list.size()) ? list[size_t(link.joint)] : nullptr;
        if (!joint) continue;
        for (int32_t target : link.targets)
            if (target >= 0) joint->addLink(target < int32_t(list.size()) ? list[size_t(target)] : nullptr);
    }
}

void qx_ModelType::readJoint(int32_t& next, int32_t& number, ModelJoint* parent, bool build,
                             std::vector<qx_Joint*>& list) {
    const JointRecord& record = jointRecords_.record(next++);
    ModelJoint* joint = build ? createJoint(record) : nullptr;
    auto* typed = dynamic_cast<qx_Joint*>(joint);
    list.push_back(typed);
    if (joint) {
        if (typed) typed->setId(number);
        ++number;
        if (parent) {
            joint->setParent(parent);
            joint->restoreBase();
        } else {
            building_->setRootJoint(joint);
            if (qx_ModelVersion* main = building_->state()) {
                Transform local;
                main->orientation.quaternion.toMatrix(local.rotation);
                local.position = main->position;
                joint->setLocal(local, true);
            }
        }
        joint->setName(strings_.get(record.nameIndex()).c_str());
    }
    for (int16_t c = 0; c < record.childCount(); ++c) readJoint(next, number, joint, joint != nullptr, list);
}
