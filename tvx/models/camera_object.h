#pragma once
// The replicated camera a client looks through. Only its existence travels:
// every peer places its camera itself, and a saved game keeps the active
// flag (object record) and the view's local placement (a chunk).
#include <cstdint>

#include "tvx/framework/object_binding.h"
#include "tvx/models/camera_view.h"
#include "tvx/models/transform_record.h"

class wire_SavedGame;

// The camera's version carries nothing of its own.
class qx_CameraVersion : public wire_Version {
public:
    explicit qx_CameraVersion(wire_Object* object) : wire_Version(object) {}
    qx_CameraVersion(wire_Object* object, float time, const char** cursor, const char* end)
        : wire_Version(object, time, cursor, end) {}
    qx_CameraVersion(wire_Object* object, const char** cursor, const char* end) : wire_Version(object, cursor, end) {}
    qx_CameraVersion(const qx_CameraVersion& other) = default;

    wire_Version* clone() override { return new qx_CameraVersion(*this); }
};

class qx_Camera : public wire_Object {
public:
    // The saved chunk: the local rotation (9 floats, row-major), the local
    // position (3 floats), the orthonormal flag (1 byte).
    static constexpr int kChunkId = 0;
    static constexpr int kChunkBytes = 49;

    explicit qx_Camera(bool makeVersion = true);
    qx_Camera(const char** cursor, const char* end, bool fromSave, bool makeVersion);

    int getTypeId() override;
    const char* getTypeName() override { return "qx_Camera"; }
    void constructObject() override;
    void postSave(wire_SavedGame* saver) override;
    bool postLoad(wire_SavedGame* loader, int phase) override;
    void finalize() override;
    int _saveFixupCount() override;
    int _saveSerializeLength() override;
    bool _saveSerialize(char** cursor, char*** fixups) override;
    virtual bool isActive() { return active_; }

    // Making a camera active sizes its view to the window.
    void setActive(bool active);
    void setFovDegrees(float degrees);
    double getFovDegrees() const;
    // The record's +Y is the viewing direction and its +Z the image's up.
    void setTransform(const TransformRecord& record);
    CameraView* view() const { return view_; }

    // The chunk's bytes from the view's projection, and back; false (the
    // projection unchanged) for fewer than kChunkBytes.
    static void writeChunk(const Projection& projection, std::uint8_t* out);
    static bool applyChunk(Projection& projection, const std::uint8_t* bytes, int length);

private:
    void makeView();
    void releaseView();

    bool active_ = false;
    CameraView* view_ = nullptr;
};
