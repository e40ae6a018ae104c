#pragma once
// The game's scene controller in the test modules: the framework's under a
// class id of the game's, so that a client builds it and its map sections,
// and the factory that makes it.
#include "tvx/framework/object_factory.h"
#include "tvx/scene/scene_controller.h"

constexpr int kClassGameSceneController = 65;

class GameSceneController : public qx_SceneController {
public:
    using qx_SceneController::qx_SceneController;
    int getTypeId() override { return kClassGameSceneController; }
    const char* getTypeName() override { return "GameSceneController"; }
};

class GameFactory : public qx_ObjectFactory {
public:
    wire_Object* createObject(int typeId, const char** cursor, const char* end, bool fromSave) override {
        if (typeId == kClassGameSceneController) return createFromStream<GameSceneController>(cursor, end, fromSave);
        return qx_ObjectFactory::createObject(typeId, cursor, end, fromSave);
    }
};
