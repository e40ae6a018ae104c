#include "tvx/models/camera_object.h"

#include <bit>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/saved_game.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_saved_game.h"

namespace {

void putFloat(std::uint8_t*& p, float v) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) *p++ = std::uint8_t(u >> (8 * b));
}

float takeFloat(const std::uint8_t*& p) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= std::uint32_t(*p++) << (8 * b);
    return std::bit_cast<float>(u);
}

}  // namespace

qx_Camera::qx_Camera(bool makeVersion) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    constructReceivedVersion(this, new qx_CameraVersion(this));
}

qx_Camera::qx_Camera(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : wire_Object(cursor, end, fromSave, makeVersion) {
    if (!isBound()) return;
    if (fromSave) {
        if (!cursor || !*cursor || *cursor >= end) return;
        active_ = **cursor != 0;
        ++*cursor;
    }
    if (!makeVersion) return;
    if (fromSave) {
        // The view comes with the chunk, in the first load phase.
        constructSavedVersion(this, new qx_CameraVersion(this, cursor, end));
    } else {
        constructObject();
        constructReceivedVersion(this, new qx_CameraVersion(this, 0.0f, cursor, end));
    }
}

int qx_Camera::getTypeId() { return kClassCamera; }

void qx_Camera::makeView() {
    releaseView();
    view_ = new CameraView(new PerspectiveProjection);
    view_->setFov(CameraView::kDefaultFov);
    view_->recomputeViewDistance();
}

void qx_Camera::releaseView() {
    if (!view_) return;
    delete view_->projection();
    delete view_;
    view_ = nullptr;
}

void qx_Camera::constructObject() {
    wire_Object::constructObject();
    wire_Object_shouldAge_bool(object(), true);
    active_ = false;
    makeView();
}

void qx_Camera::finalize() {
    releaseView();
    wire_Object::finalize();
}

void qx_Camera::setActive(bool active) {
    active_ = active;
    if (!active) return;
    if (qx_Game* game = qx_Game::getGame()) game->updateDisplaySize();
}

void qx_Camera::setFovDegrees(float degrees) {
    if (!view_) return;
    view_->setFov(float(double(degrees) * 0.017453292519943295));
    view_->recomputeViewDistance();
}

double qx_Camera::getFovDegrees() const {
    return view_ ? double(view_->fov()) * 180.0 * 0.3183098861837907 : 0.0;
}

void qx_Camera::setTransform(const TransformRecord& record) {
    if (!view_ || !view_->projection()) return;
    mat3 m;
    record.rotation.toMatrix(m);
    const vec3 z = m.column(2);
    view_->projection()->setAxes(m.column(0), vec3{-z.x, -z.y, -z.z}, m.column(1));
    view_->projection()->setPosition(record.position);
}

void qx_Camera::writeChunk(const Projection& projection, std::uint8_t* out) {
    const Transform& local = projection.local().forward;
    std::uint8_t* p = out;
    for (float v : local.rotation.m) putFloat(p, v);
    putFloat(p, local.position.x);
    putFloat(p, local.position.y);
    putFloat(p, local.position.z);
    *p = (projection.flags() & CSystem::kOrthonormal) ? 1 : 0;
}

bool qx_Camera::applyChunk(Projection& projection, const std::uint8_t* bytes, int length) {
    if (!bytes || length < kChunkBytes) return false;
    Transform local;
    const std::uint8_t* p = bytes;
    for (float& v : local.rotation.m) v = takeFloat(p);
    local.position.x = takeFloat(p);
    local.position.y = takeFloat(p);
    local.position.z = takeFloat(p);
    projection.setLocal(local, *p != 0);
    return true;
}

void qx_Camera::postSave(wire_SavedGame* saver) {
    wire_Object::postSave(saver);
    if (!saver || !view_ || !view_->projection()) return;
    std::uint8_t chunk[kChunkBytes];
    writeChunk(*view_->projection(), chunk);
    wire_GameSaver_beginChunk(saver->saved(), kChunkId);
    saver->write(chunk, kChunkBytes);
    wire_GameSaver_endChunk(saver->saved(), kChunkId);
}

bool qx_Camera::postLoad(wire_SavedGame* loader, int phase) {
    if (!wire_Object::postLoad(loader, phase)) return false;
    if (phase != 1) return true;
    makeView();
    char* begin = nullptr;
    const char* end = nullptr;
    if (!loader || !wire_GameLoader_readChunk_rpchar_crpchar(loader->saved(), &begin, &end) || !begin || end < begin)
        return false;
    return applyChunk(*view_->projection(), reinterpret_cast<const std::uint8_t*>(begin), int(end - begin));
}

int qx_Camera::_saveFixupCount() { return wire_Object::_saveFixupCount(); }
int qx_Camera::_saveSerializeLength() { return wire_Object::_saveSerializeLength() + 1; }
bool qx_Camera::_saveSerialize(char** cursor, char*** fixups) {
    if (!wire_Object::_saveSerialize(cursor, fixups)) return false;
    *(*cursor)++ = active_ ? 1 : 0;
    return true;
}

wire_Object* createCameraObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_Camera>(cursor, end, fromSave);
}
