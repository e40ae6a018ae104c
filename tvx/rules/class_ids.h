#pragma once
// The class ids of the game's replicated classes. A creation record or a
// saved object names its class by one of these; lower ids are the
// framework's. 0x43 and 0x50 to 0x58 are not used.
#include <cstdint>

enum tvx_ClassId : int32_t {
    kFirstGameClassId = 0x41,
    kPlayerClassId = 0x41,
    kPrivatePlayerClassId = 0x42,
    kFPCameraClassId = 0x44,
    kPlayerModelClassId = 0x45,
    kPlayerModClassId = 0x46,
    kDeadBodyControllerClassId = 0x47,
    kItemControllerClassId = 0x48,
    kPlayerControllerClassId = 0x49,
    kProjectileControllerClassId = 0x4a,
    kProjectileModelTypeClassId = 0x4b,
    kArmourModelTypeClassId = 0x4c,
    kWeaponModelTypeClassId = 0x4d,
    kSceneClassId = 0x4e,
    kPlayerModelTypeClassId = 0x4f,
    kIndexMessageClassId = 0x59,
    kPlayerMessageClassId = 0x5a,
    kPlayerIndexMessageClassId = 0x5b,
    kPlayersIndexMessageClassId = 0x5c,
    kSceneControllerClassId = 0x5d,
    kCommandMessageClassId = 0x5e,
    kHandleCommandMessageClassId = 0x5f,
    kInterfaceCommandMessageClassId = 0x60,
    kPlaySoundMessageClassId = 0x61,
    kLastGameClassId = 0x61,
};

// The framework's text message, which clients send to a server.
constexpr int32_t kFrameworkMessageClassId = 0x38;
