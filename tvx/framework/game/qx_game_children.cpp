// What the game object keeps of its children: the fonts and the level scene
// that description text creates under it, the current scene and camera
// that the world's additions and deletions make and end.
#include <cmath>
#include <map>
#include <string_view>

#include "tvx/effects/effect.h"
#include "tvx/effects/effect_creation.h"
#include "tvx/effects/effect_kinds.h"
#include "tvx/effects/effect_type.h"
#include "tvx/effects/particle_system_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/scene_info.h"
#include "tvx/interface/font_object.h"
#include "tvx/models/bounded_controller.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/character_model.h"
#include "tvx/models/model.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/script.h"

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

v_GODFileObject* qx_Game::createChild(const char* typeName, const char* label) {
    if (!typeName) return nullptr;
    const char* name = label ? label : "";
    if (sameIgnoringCase(typeName, "Font")) {
        auto* font = new qx_FontObject(name);
        font->ref();
        qx_FontObject*& entry = fonts_[name];
        if (entry) entry->deref();
        entry = font;
        return font;
    }
    // A particle-system type is the world's; it registers with the current
    // scene as it is made.
    if (qx_ParticleSystemType* type = createParticleSystemType(typeName, name, getScene())) {
        giveObject(u_RefPtr<wire_Object>(type));
        return type;
    }
    if (std::string_view(typeName) == "Scene") {
        u_RefPtr<qx_Scene> scene = createScene(levelFile_.c_str());
        if (!scene) return nullptr;
        giveObject(u_RefPtr<wire_Object>(scene.get()));
        return scene.get();
    }
    // An effect type is the world's and, with a current scene, the scene's.
    if (qx_EffectType* type = createEffectTypeOfKind(typeName, name, getScene(), nullptr)) {
        // A plain reference: a type that registered with the scene as it
        // was made has no construction count left to take over.
        u_RefPtr<qx_EffectType> held(type);
        giveObject(u_RefPtr<wire_Object>(type));
        if (qx_Scene* scene = getScene()) scene->registerEffectType(type);
        return type;
    }
    return nullptr;
}

u_RefPtr<qx_Scene> qx_Game::createScene(const char* name) {
    auto* scene = new qx_Scene(this, name, true);
    if (!scene->isBound()) {
        delete scene;
        return {};
    }
    return u_RefPtr<qx_Scene>::adopt(scene);
}

qx_Scene* qx_Game::getScene() {
    if (scene_ && scene_->isDead()) scene_.reset();
    return scene_.get();
}

void qx_Game::objectAdded(u_RefPtr<wire_Object> object) {
    wire_World::objectAdded(object);
    if (auto* camera = dynamic_cast<qx_Camera*>(object.get()))
        onCameraAdded(camera);
    else if (auto* scene = dynamic_cast<qx_Scene*>(object.get()))
        onSceneAdded(scene);
    else if (auto* character = dynamic_cast<qx_CharacterModel*>(object.get()))
        onCharacterModelAdded(character);
    if (u_RefPtr<qx_Scene> owner = getModelOwner(object.get()))
        owner->addModel(static_cast<qx_Model*>(object.get()));
    if (qx_Scene* scene = getScene())
        if (auto* controller = dynamic_cast<qx_BoundedController*>(object.get())) scene->registerObject(controller);
    if (auto* creation = dynamic_cast<qx_EffectCreation*>(object.get()))
        creation->addedToWorld();
    else if (auto* effect = dynamic_cast<qx_Effect*>(object.get()))
        effect->addedToWorld();
}

void qx_Game::objectDeleted(u_RefPtr<wire_Object> object) {
    if (object && object.get() == scene_.get()) onSceneRemoved();
    if (auto* camera = dynamic_cast<qx_Camera*>(object.get()))
        onCameraDeleted(camera);
    else if (auto* character = dynamic_cast<qx_CharacterModel*>(object.get()))
        onCharacterModelDeleted(character);
    wire_World::objectDeleted(object);
}

void qx_Game::onSceneAdded(qx_Scene* scene) {
    if (!scene || scene == scene_.get()) return;
    u_RefPtr<qx_Scene> previous = std::move(scene_);
    if (previous) previous->destroy();
    scene_ = u_RefPtr<qx_Scene>(scene);
    for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
         i = wire_World_objectsNext(world(), i))
        if (auto* controller = dynamic_cast<qx_BoundedController*>(getObject(i)); controller && !controller->isDead())
            scene->registerObject(controller);
}

void qx_Game::onSceneRemoved() {
    scene_.reset();
    v_ScriptKernel_reset();
    std::vector<u_RefPtr<wire_Object>> effects;
    for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
         i = wire_World_objectsNext(world(), i))
        if (auto* effect = dynamic_cast<qx_Effect*>(getObject(i))) effects.emplace_back(effect);
    for (auto& effect : effects)
        if (!effect->isDead()) effect->destroy();
}

void qx_Game::onCameraAdded(qx_Camera* camera) {
    if (!client_ || !camera) return;
    camera_ = u_RefPtr<qx_Camera>(camera);
    if (camera->isActive()) updateDisplaySize();
}

void qx_Game::onCameraDeleted(qx_Camera* camera) {
    if (camera && camera == camera_.get()) camera_.reset();
}

void qx_Game::onCharacterModelAdded(qx_CharacterModel* model) {
    if (!model) return;
    characterModels_.emplace_back(model);
    model->spawnAttachedEffects();
}

void qx_Game::onCharacterModelDeleted(qx_CharacterModel* model) {
    for (auto it = characterModels_.begin(); it != characterModels_.end(); ++it)
        if (!*it || (*it)->isDead() || it->get() == model) {
            characterModels_.erase(it);
            return;
        }
}

u_RefPtr<qx_Scene> qx_Game::getModelOwner(wire_Object* object) {
    auto* model = dynamic_cast<qx_Model*>(object);
    auto* type = model ? dynamic_cast<qx_ModelType*>(model->type()) : nullptr;
    if (!type) return {};
    return u_RefPtr<qx_Scene>(dynamic_cast<qx_Scene*>(type->owner()));
}

void qx_Game::dumpObjects() {
    wire_World::dumpObjects();
    std::map<std::string, int> inUse;
    for (unsigned i = wire_World_objectsBegin(world()); i < wire_World_objectsEnd(world());
         i = wire_World_objectsNext(world(), i))
        if (auto* model = dynamic_cast<qx_Model*>(getObject(i)))
            if (auto* type = dynamic_cast<qx_ModelType*>(model->type())) ++inUse[type->name()];
    slog("Model types in-use:");
    for (const auto& [name, count] : inUse) slog("%7d: %40s", count, name.c_str());
}

void qx_Game::orientToCamera(Quaternion& orientation, const vec3& position) {
    CameraView* view = camera_ ? camera_->view() : nullptr;
    Projection* node = view ? view->projection() : nullptr;
    if (!node) return;
    const mat3& m = node->world().forward.rotation;
    vec3 a{m.m[0], m.m[3], m.m[6]};
    vec3 u{-m.m[1], -m.m[4], -m.m[7]};
    u.normalize();
    const vec3& c = node->local().forward.position;
    vec3 d{position.x - c.x, position.y - c.y, position.z - c.z};
    if (d.lengthSquared() <= 0.001f) {
        orientation.fromMatrix(m);
        return;
    }
    vec3 f = d;
    f.normalize();
    vec3 r, s;
    if (std::fabs(f.dot(u)) < 0.999f) {
        r = f.cross(u);
        s = r.cross(f);
    } else {
        a.normalize();
        s = a.cross(f);
        r = f.cross(s);
    }
    r.normalize();
    s.normalize();
    mat3 turn;
    turn.setColumns(r, f, s);
    orientation.fromMatrix(turn);
}
