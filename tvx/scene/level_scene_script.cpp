// The scene as the script object "BaseScene": its table, its values, its
// native methods, and the level script started in a thread of its own.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tvx/framework/game/qx_game.h"
#include "tvx/models/controller.h"
#include "tvx/scene/bound_owner.h"
#include "tvx/scene/level_scene.h"
#include "tvx/scene/scene_model.h"
#include "vorn2/refcount.h"
#include "vorn2/script.h"

namespace {

qx_Scene* sceneOf(v_ScriptObject* self) { return static_cast<qx_Scene*>(self); }

// Script handles hold the scene weakly.
void scriptWeakRef(v_ScriptObject* self) {
    if (void* e = sceneOf(self)->engine) u_Refcount_weakRef(e);
}
void scriptWeakDeref(v_ScriptObject* self) {
    if (void* e = sceneOf(self)->engine) u_Refcount_weakDeref(e);
}
bool scriptIsDead(v_ScriptObject* self) { return static_cast<wire_Object*>(sceneOf(self))->isDead(); }

void setNumber(v_ScriptThread** thread, float value) {
    if (!thread || !*thread) return;
    if (v_ScriptValue* result = v_ScriptThread_getResult(*thread)) result->setNumber(value);
}

bool nativeSetGravity(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread**) {
    if (count != 1 || !args || args[0].type != v_ScriptValue::Number) return false;
    sceneOf(self)->setGravityZ(args[0].payload.number);
    return true;
}

bool nativeGetGravity(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    setNumber(thread, sceneOf(self)->gravityZ());
    return true;
}

// start, end, an object to ignore, then flag numbers ORed (1 without any).
bool nativeCastRay(v_ScriptObject* self, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    qx_Scene* scene = sceneOf(self);
    if (!scene->collisionSystem() || static_cast<wire_Object*>(scene)->isDead()) return true;
    if (count < 3 || !args || args[0].type != v_ScriptValue::Vector || args[1].type != v_ScriptValue::Vector)
        return false;
    uint32_t flags = 1;
    if (count > 3) {
        flags = 0;
        for (int i = 3; i < count; ++i) {
            if (args[i].type != v_ScriptValue::Number) return false;
            // Cut toward zero into a 32-bit word, signed or not; a number no
            // word holds is no flag.
            const double number = std::trunc(double(args[i].payload.number));
            if (!(number >= double(INT32_MIN) && number <= double(UINT32_MAX))) return false;
            flags |= uint32_t(int64_t(number));
        }
    }
    // A live model controller given third is the one the ray passes.
    const BoundOwner* ignore = nullptr;
    if (args[2].type == v_ScriptValue::Handle)
        if (qx_Controller* c = qx_Controller::fromScriptObject(args[2].object);
            c && !c->isDead() && c->isKindOf("ModelController"))
            ignore = dynamic_cast<const BoundOwner*>(c);
    const float start[3] = {args[0].payload.v[0], args[0].payload.v[1], args[0].payload.v[2]};
    const float end[3] = {args[1].payload.v[0], args[1].payload.v[1], args[1].payload.v[2]};
    setNumber(thread, scene->castRay(start, end, flags, ignore) ? 1.0f : 0.0f);
    return true;
}

bool nativeGetModel(v_ScriptObject* self, int, v_ScriptValue*, v_ScriptThread** thread) {
    qx_SceneModel* model = sceneOf(self)->sceneModel();
    if (thread && *thread)
        if (v_ScriptValue* result = v_ScriptThread_getResult(*thread))
            result->setObject(model ? static_cast<v_ScriptObject*>(model) : nullptr);
    return true;
}

}  // namespace

const v_ScriptObjectTable qx_Scene::kScriptTable = {
    scriptWeakRef,
    scriptWeakDeref,
    scriptIsDead,
    [](v_ScriptObject* self, const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) {
        return sceneOf(self)->callScriptMethod(method, count, args, thread);
    },
    [](v_ScriptObject* self, v_ScriptValue* result, const char* name) {
        return sceneOf(self)->getScriptValue(name, result);
    },
    [](v_ScriptObject* self, const char* name, v_ScriptValue* value) {
        return sceneOf(self)->setScriptValue(name, value);
    },
    [](v_ScriptObject* self, const char* typeName) { return sceneOf(self)->isKindOf(typeName); },
};

void qx_Scene::registerScriptMethods() {
    v_ScriptObject_registerMethodFunction("BaseScene::castRay", nativeCastRay);
    v_ScriptObject_registerMethodFunction("BaseScene::setGravity", nativeSetGravity);
    v_ScriptObject_registerMethodFunction("BaseScene::getGravity", nativeGetGravity);
    v_ScriptObject_registerMethodFunction("BaseScene::getModel", nativeGetModel);
}

bool qx_Scene::callScriptMethod(const char* name, int count, v_ScriptValue* args, v_ScriptThread** thread) {
    return ::callScriptMethod(scriptNames_, this, name, count, args, thread);
}

bool qx_Scene::getScriptValue(const char* name, v_ScriptValue* value) {
    return v_ScriptObject__sGlobalGetValue(value, name);
}

bool qx_Scene::setScriptValue(const char* name, v_ScriptValue* value) {
    if (!name || !value || std::string_view(name) != "gravity" || value->type != v_ScriptValue::Number) return false;
    gravity_[2] = value->payload.number;
    return true;
}

bool qx_Scene::isKindOf(const char* className) { return className && std::string_view(className) == "BaseScene"; }

void qx_Scene::startScripts() {
    if (!sceneModel() || packPath_.empty()) return;
    releaseScriptThread(false);
    // The level script lies beside the pack: its folder, its base name and
    // ".tvx"; the entry is the function named like the pack.
    const size_t slash = packPath_.find_last_of("\\/:");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string folder = packPath_.substr(0, nameStart);
    if (folder.size() >= 2 && folder[1] == ':') folder.erase(0, 2);
    std::string base = packPath_.substr(nameStart);
    if (const size_t dot = base.find_last_of('.'); dot != std::string::npos) base.erase(dot);
    const std::string script = folder + base + ".tvx";
    if (game_) game_->compileScriptFile(script.c_str());
    v_ScriptThread** cell = v_ScriptKernel_newThread();
    scriptThread_ = cell ? *cell : nullptr;
    if (!scriptThread_) return;
    callScriptMethod(base.c_str(), 0, nullptr, &scriptThread_);
}
