#pragma once
// The class ids of the framework's replicated classes (each class's
// getTypeId), and the table through which qx_ObjectFactory builds them: a
// class joins the table with its line once it is built. Ids below 16 are the
// engine's (a command is 5) and build nothing here; ids from 65 up are the
// game's own.

class wire_Object;

enum FrameworkClassId {
    kFirstFrameworkClassId = 16,
    kClassModelController = 20,
    kClassAnimController = 21,
    kClassCamera = 22,
    kClassCharacterModel = 23,
    kClassEffectType = 24,
    kClassModelEffectType = 25,
    kClassJSModelPSystem = 26,
    kClassModel = 27,
    kClassExplosionType = 28,
    kClassModelEffect = 29,
    kClassScene = 30,
    kClassSceneModel = 31,
    kClassTrackController = 32,
    kClassMultiTrackController = 33,
    kClassVSModelPSystem = 34,
    kClassCharacterModelType = 35,
    kClassSceneModelType = 36,
    kClassExplosion = 37,
    kClassMMParticleEffect = 38,
    kClassParticleEffectController = 39,
    kClassJSModelPSystemType = 40,
    kClassVSModelPSystemType = 41,
    kClassMMParticleEffectType = 42,
    kClassExpParticleSystemType = 43,
    kClassEffect = 44,
    kClassEffectLauncherType = 45,
    kClassEffectLauncher = 46,
    kClassEffectCreation = 47,
    kClassEffectTrackController = 48,
    kClassBoundedController = 49,
    kClassLightParticleSystemEffectType = 50,
    kClassLightParticleSystemEffect = 51,
    kClassMapObjectModelType = 52,
    kClassMapEntityController = 53,
    kClassDynamicMapEntityController = 54,
    kClassPuppetController = 55,
    kClassMessage = 56,
    kClassSceneControllerMessage = 57,
    kFirstGameClassId = 65,
};

struct FrameworkClass {
    int typeId;
    wire_Object* (*create)(const char** cursor, const char* end, bool fromSave);
};

wire_Object* createExpParticleSystemTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createLightParticleSystemEffectTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createLightParticleSystemEffectObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createParticleEffectControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createCameraObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createModelObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createMessageObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createCharacterModelObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createCharacterModelTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createBoundedControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createModelControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createSceneObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createSceneModelObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createSceneModelTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createTrackControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createMultiTrackControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createPuppetControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createMapEntityControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createDynamicMapEntityControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createAnimControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createEffectTrackControllerObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createEffectTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createEffectObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createEffectCreationObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createEffectLauncherTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createEffectLauncherObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createSceneControllerMessageObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createMapObjectModelTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createMMParticleEffectTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createMMParticleEffectObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createModelEffectTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createModelEffectObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createExplosionTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createExplosionObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createJSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createJSModelPSystemObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createVSModelPSystemTypeObject(const char** cursor, const char* end, bool fromSave);
wire_Object* createVSModelPSystemObject(const char** cursor, const char* end, bool fromSave);

// Built classes, by id; each is made with createFromStream<T>. The size is
// the list's own, so a class joins with its line alone.
inline constexpr FrameworkClass kFrameworkClasses[] = {
    {kClassExpParticleSystemType, createExpParticleSystemTypeObject},
    {kClassLightParticleSystemEffectType, createLightParticleSystemEffectTypeObject},
    {kClassLightParticleSystemEffect, createLightParticleSystemEffectObject},
    {kClassParticleEffectController, createParticleEffectControllerObject},
    {kClassCamera, createCameraObject},
    {kClassModel, createModelObject},
    {kClassCharacterModel, createCharacterModelObject},
    {kClassCharacterModelType, createCharacterModelTypeObject},
    {kClassScene, createSceneObject},
    {kClassSceneModel, createSceneModelObject},
    {kClassSceneModelType, createSceneModelTypeObject},
    {kClassMessage, createMessageObject},
    {kClassBoundedController, createBoundedControllerObject},
    {kClassModelController, createModelControllerObject},
    {kClassTrackController, createTrackControllerObject},
    {kClassMultiTrackController, createMultiTrackControllerObject},
    {kClassPuppetController, createPuppetControllerObject},
    {kClassMapEntityController, createMapEntityControllerObject},
    {kClassDynamicMapEntityController, createDynamicMapEntityControllerObject},
    {kClassAnimController, createAnimControllerObject},
    {kClassEffectTrackController, createEffectTrackControllerObject},
    {kClassEffectType, createEffectTypeObject},
    {kClassEffect, createEffectObject},
    {kClassEffectCreation, createEffectCreationObject},
    {kClassEffectLauncherType, createEffectLauncherTypeObject},
    {kClassEffectLauncher, createEffectLauncherObject},
    {kClassSceneControllerMessage, createSceneControllerMessageObject},
    {kClassMapObjectModelType, createMapObjectModelTypeObject},
    {kClassMMParticleEffectType, createMMParticleEffectTypeObject},
    {kClassMMParticleEffect, createMMParticleEffectObject},
    {kClassModelEffectType, createModelEffectTypeObject},
    {kClassModelEffect, createModelEffectObject},
    {kClassExplosionType, createExplosionTypeObject},
    {kClassExplosion, createExplosionObject},
    {kClassJSModelPSystemType, createJSModelPSystemTypeObject},
    {kClassJSModelPSystem, createJSModelPSystemObject},
    {kClassVSModelPSystemType, createVSModelPSystemTypeObject},
    {kClassVSModelPSystem, createVSModelPSystemObject},
};
