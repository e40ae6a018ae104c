#include "tvx/scene/scene_model.h"

#include <cstdio>
#include <cstring>

#include "tvx/framework/framework_classes.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/model_type.h"
#include "tvx/scene/level_scene.h"
#include "vorn2/engine.h"
#include "vorn2/multifile.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"

namespace {

// The motion bit off: the level never moves.
void holdStill(qx_ModelVersion& v) { v.state = std::uint8_t(v.state & ~qx_ModelVersion::kMoving); }

// An entry's stream reports the rest of its archive as its size: read to
// its end instead.
bool readAll(GenericIORef* entry, std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint8_t block[4096];
    int32_t got = 0;
    // A short block is the last one.
    do {
        got = 0;
        GenericOI_read(entry, block, int32_t(sizeof block), &got);
        if (got > 0) bytes.insert(bytes.end(), block, block + got);
    } while (got == int32_t(sizeof block));
    return true;
}

float floatAt(const uint8_t* p) {
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

qx_SceneModelVersion::qx_SceneModelVersion(qx_SceneModel* model) : qx_ModelVersion(model, nullptr) {
    holdStill(*this);
}

qx_SceneModelVersion::qx_SceneModelVersion(qx_SceneModel* model, float time, const char** cursor, const char* end)
    : qx_ModelVersion(model, time, cursor, end) {
    holdStill(*this);
}

qx_SceneModelVersion::qx_SceneModelVersion(qx_SceneModel* model, const char** cursor, const char* end)
    : qx_ModelVersion(model, cursor, end) {}

qx_SceneModel::qx_SceneModel(wire_Object* type, bool makeVersion) : qx_Model(type, false, nullptr, false) {
    if (!makeVersion || !isBound()) return;
    constructObject();
    constructReceivedVersion(this, new qx_SceneModelVersion(this));
    attach();
}

void qx_SceneModel::attach() {
    if (!getMainVersion()) return;
    u_Refcount_createLock(engine);
    if (qx_ModelVersion* main = state()) {
        main->position = main->basePosition;
        main->orientation = main->baseOrientation;
    }
    if (auto* type = dynamic_cast<qx_ModelType*>(this->type())) {
        type->initModel(this, nullptr);
        if (auto* scene = dynamic_cast<qx_Scene*>(type->owner())) scene->setSceneModel(this);
    }
    u_Refcount_createUnlock(engine);
}

qx_SceneModel::qx_SceneModel(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Model(cursor, end, fromSave, false) {
    if (!makeVersion || !isBound() || !cursor || !*cursor) return;
    if (fromSave) {
        constructSavedVersion(this, new qx_SceneModelVersion(this, cursor, end));
        return;
    }
    constructObject();
    auto* v = new qx_SceneModelVersion(this, 0.0f, cursor, end);
    constructReceivedVersion(this, v->readOk ? v : nullptr);
    attach();
}

qx_SceneModel::~qx_SceneModel() { releaseSubMeshes(); }

bool qx_SceneModel::postLoad(wire_SavedGame* loader, int phase) {
    if (!qx_Model::postLoad(loader, phase)) return false;
    auto* type = dynamic_cast<qx_ModelType*>(this->type());
    if (phase != 1 || !type) return true;
    setPackPath(type->filename().c_str());
    qx_Game* game = qx_Game::getGame();
    if (game && game->isServer() && !loadSubMeshes(type->filename().c_str())) return false;
    // Before the objects saved after it, the map sections among them, need
    // the level's collision.
    if (auto* scene = dynamic_cast<qx_Scene*>(type->owner())) scene->rebuildStructures(this);
    return true;
}

int qx_SceneModel::getTypeId() { return kClassSceneModel; }

float qx_SceneModel::getRelevance(wire_Observer* observer, int mode) {
    return wire_Object::getRelevance(observer, mode);
}

void qx_SceneModel::destroy() {
    if (isDead() || wire_Object_isDestroyed_const(object())) return;
    // The engine scene is the level scene's by now.
    setMesh(nullptr);
    qx_Model::destroy();
    releaseSubMeshes();
}

void qx_SceneModel::releaseSubMeshes() {
    for (GeometryRef* g : geometry_) delete_Geometry(g);
    for (BSP_TreeRef* t : trees_)
        if (t) delete_BSP_Tree(t);
    // The capacity stays: a smaller count read later reuses it.
    geometry_.clear();
    trees_.clear();
}

int32_t qx_SceneModel::numSubMeshes() const {
    return mesh() ? v_Mesh_numSubMeshes(mesh()) : int32_t(geometry_.size());
}

GeometryRef* qx_SceneModel::getSubMesh(int32_t index) const {
    if (index < 0) return nullptr;
    if (mesh()) return v_Mesh_getSubMesh(mesh(), index);
    return size_t(index) < geometry_.size() ? geometry_[size_t(index)] : nullptr;
}

bool qx_SceneModel::loadSubMeshes(const char* packPath) {
    setPackPath(packPath);
    releaseSubMeshes();
    if (packPath_.empty()) return false;
    GenericIORef* file = new_FileIO(packPath_.c_str(), 0);
    if (!file || GenericOI_Status(file) != 0) {
        slog("Error - could not load scene model %s", packPath_.c_str());
        if (file) delete_GenericIO(file);
        return false;
    }
    MultiFileRef* archive = new_MultiFile_GenericIO(file, 0);
    GenericIORef* entry = archive ? MultiFile_ReadFile(archive, "S_MESHES.BIN") : nullptr;
    if (!entry) {
        slog("Error - could not load scene sub-meshes. (%s)", packPath_.c_str());
        if (archive) delete_MultiFile(archive);
        delete_GenericIO(file);
        return false;
    }
    std::vector<uint8_t> bytes;
    const bool read = readAll(entry, bytes);
    MultiFile_CloseFile(archive, entry);
    uint32_t count = 0;
    if (read && bytes.size() >= 4)
        count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (!read || bytes.size() < 4 || count > (bytes.size() - 4) / kPlacementBytes) {
        slog("^1Error - damaged scene sub-meshes. (%s)", packPath_.c_str());
        delete_MultiFile(archive);
        delete_GenericIO(file);
        return false;
    }
    if (geometry_.capacity() < count) geometry_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes.data() + 4 + size_t(i) * kPlacementBytes;
        float forward[12], reverse[12];
        for (int k = 0; k < 12; ++k) {
            forward[k] = floatAt(p + 4 * k);
            reverse[k] = floatAt(p + 48 + 4 * k);
        }
        GeometryRef* g = new_Geometry();
        if (!g) break;
        Geometry_SetTransform(g, forward, reverse);
        geometry_.push_back(g);
        trees_.push_back(nullptr);
    }
    for (size_t i = 0; i < geometry_.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.BSP", int(i));
        GenericIORef* inner = MultiFile_ReadFile(archive, name);
        if (!inner) continue;
        // The entry is an archive of its own.
        MultiFileRef* nested = new_MultiFile_GenericIO(inner, 0);
        BSP_TreeRef* tree = new_BSP_Tree();
        if (nested && tree && BSP_Tree_read(tree, nested)) {
            Geometry_setBSP(geometry_[i], tree);
            trees_[i] = tree;
        } else if (tree) {
            slog("^1Error - damaged scene tree %s. (%s)", name, packPath_.c_str());
            delete_BSP_Tree(tree);
        }
        if (nested) delete_MultiFile(nested);
        MultiFile_CloseFile(archive, inner);
    }
    delete_MultiFile(archive);
    delete_GenericIO(file);
    return true;
}

wire_Object* createSceneModelObject(const char** cursor, const char* end, bool fromSave) {
    return createFromStream<qx_SceneModel>(cursor, end, fromSave);
}
