#pragma once
// A level scene as model types see it: a replicated object that keeps the
// types registered with it by name, damage types by bit, effect types by
// name (probes), and a gravity; it notes the effect names it was asked for.
#include <map>
#include <string>
#include <vector>

#include "tvx/framework/tests/probe_class.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/model_type.h"

class ModelTestScene : public Probe, public ModelScene {
public:
    ModelTestScene() : Probe("scene") {}

    void registerModelType(qx_ModelType* type) override { types[type->name()] = u_RefPtr<qx_ModelType>(type); }
    qx_ModelType* findModelType(const char* name) override {
        auto it = types.find(name ? name : "");
        return it == types.end() ? nullptr : it->second.get();
    }
    uint32_t damageTypeMask(const char* names) override {
        uint32_t mask = 0;
        std::string list = names ? names : "";
        size_t at = 0;
        while (at <= list.size()) {
            const size_t bar = list.find('|', at);
            const std::string name = list.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
            if (!name.empty()) {
                size_t i = 0;
                while (i < damageTypes.size() && damageTypes[i] != name) ++i;
                if (i == damageTypes.size()) damageTypes.push_back(name);
                mask |= 1u << i;
            }
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        return mask ? mask : 0xFFFFFFFFu;
    }
    wire_Object* findEffectType(const char* name) override {
        asked.push_back(name ? name : "");
        auto it = effects.find(name ? name : "");
        return it == effects.end() ? nullptr : it->second.get();
    }
    float verticalGravity() const override { return gravity; }
    qx_Model* sceneModel() const override { return nullptr; }
    void addModel(qx_Model* model) override { added.push_back(model); }
    void removeModel(qx_Model* model) override { removed.push_back(model); }

    std::map<std::string, u_RefPtr<qx_ModelType>> types;
    std::vector<std::string> damageTypes;
    std::map<std::string, u_RefPtr<Probe>> effects;
    std::vector<std::string> asked;
    std::vector<qx_Model*> added, removed;
    float gravity = -800.0f;
};
