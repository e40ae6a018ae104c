#include "tvx/models/model_scene.h"

#include "tvx/framework/object_binding.h"

ModelScene* ModelScene::of(wire_Object* owner) { return dynamic_cast<ModelScene*>(owner); }
