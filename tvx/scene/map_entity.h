#pragma once
// A movable map section (a door, a lift): level scripts drive it through
// the script class "MapEntity". Every update its movement script, a method
// of the entity, is called with the seconds since its movement started and
// sets the target frame; the joint, and with it the section's collision,
// goes to that frame, unless the move makes a new contact: then the
// collision handler is called and the frame is taken one update later.
// Clients run the same script from the replicated start, so they move in
// step without frames being sent; the use and collision handlers run only
// where the entity was made.
#include <string>

#include "engine/runtime/shared/script_value.h"
#include "tvx/scene/map_section.h"
#include "vorn2/clock.h"

class qx_DynamicMapEntityControllerVersion : public qx_MapEntityControllerVersion {
public:
    enum : unsigned { kGroupStart = 1, kGroupScript = 2 };

    explicit qx_DynamicMapEntityControllerVersion(wire_Object* object);
    qx_DynamicMapEntityControllerVersion(wire_Object* object, float time, const char** cursor, const char* end);
    qx_DynamicMapEntityControllerVersion(wire_Object* object, const char** cursor, const char* end);
    qx_DynamicMapEntityControllerVersion(const qx_DynamicMapEntityControllerVersion& other) = default;
    wire_Version* clone() override { return new qx_DynamicMapEntityControllerVersion(*this); }

    double diff(wire_Version* other) override;
    bool _serializeVersion(wire_Version* source, char** cursor, char*** fixups, wire_Version* second,
                           unsigned forcedGroups) override;
    int serializeLength(wire_Version* source, unsigned forcedGroups) override;
    bool unserialize(int first, const char** cursor, const char* end, unsigned groups) override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;

    // Fields present are read; those of the groups given are kept.
    bool readFields(const char** cursor, const char* end, unsigned groups);
    int fieldsLength(unsigned groups) const;
    void writeFields(char** cursor, unsigned groups) const;

    u_Time movementStart = 0;
    std::string movementScript;
    v_ScriptValue movementState;
    // The version was read from a stream cut inside its fields.
    bool damaged = false;
};

class qx_DynamicMapEntityController : public qx_MapEntityController {
public:
    // Rotation (x, y, z, w) and position relative to the joint's base; all
    // zero is the base itself.
    struct Frame {
        float rotation[4] = {0, 0, 0, 0};
        float position[3] = {0, 0, 0};
        bool operator==(const Frame& o) const;
    };

    qx_DynamicMapEntityController(int32_t hullIndex, bool makeVersion);
    qx_DynamicMapEntityController(const char** cursor, const char* end, bool fromSave, bool makeVersion);
    ~qx_DynamicMapEntityController() override;

    void ageTo(const u_Time& time) override { time_ = time; }
    int getTypeId() override;
    const char* getTypeName() override { return "qx_DynamicMapEntityController"; }
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    void constructObject() override;
    void finalize() override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    bool callMethod(const char* method, int count, v_ScriptValue* args, v_ScriptThread** thread) override;
    bool isKindOf(const char* className) override;
    void updateMotion() override;
    bool use(qx_BoundedController* user, int32_t amount, const vec3& vector) override;
    void setPaused(bool) override {}
    void updateJoints(qx_CollisionMap* map) override;
    bool isDynamic() override;
    void setJoint(qx_MapEntityJoint* joint) override;

    void setTargetFrame(const float rotation[4], const float position[3]);
    // Seconds `offset` already run; an empty name returns the target to
    // the joint's base.
    void setMovementScript(const char* name, float offset);
    void setUseHandler(const char* name) { useHandler_ = name ? name : ""; }
    void setCollisionHandler(const char* name) { collisionHandler_ = name ? name : ""; }
    const std::string& useHandler() const { return useHandler_; }
    const std::string& collisionHandler() const { return collisionHandler_; }
    const Frame& currentFrame() const { return current_; }
    const Frame& targetFrame() const { return target_; }
    qx_DynamicMapEntityControllerVersion* state();
    double secondsMoving();

    static void registerScriptMethods();

private:
    // A method of the entity on a thread of its own.
    bool callOwn(const char* name, int count, v_ScriptValue* args);
    void onJointAttached();
    void releaseMovementThread();

    u_Time time_ = 0;
    v_ScriptThread** movementThread_ = nullptr;  // the last call of the movement script
    bool restoring_ = false;
    std::string useHandler_, collisionHandler_;
    Frame current_, target_;
};

inline void registerMapEntityScriptMethods() { qx_DynamicMapEntityController::registerScriptMethods(); }
