// A model folder from arbitrary bytes: the input is cut into STRINGS.BIN,
// LIGHTS2.BIN and COLLISION.MAT (each after a 16-bit length) and
// JOINTS2.BIN (the rest), those that are not empty written as an archive and loaded by a type. A
// folder is taken or refused whole, and what is taken answers its queries
// within its own bytes; each joint's name finds the last record of that name.
// The type then builds a model of what it read: its joint tree of typed
// joints, whose ids, names, kinds, links and lights the model's queries
// find within the tree.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/shared/light.h"
#include "fuzz/tvx_fuzz_streams.h"
#include "fuzz/tvx_run_world.h"
#include "platform/process.h"
#include "tvx/models/collision_material.h"
#include "tvx/models/text_case.h"
#include "tvx/framework/tests/binding_doubles.h"
// The probe class of the framework's tests, whose factory the test world has.
#include "tvx/framework/tests/probe_class.h"
#include "tvx/models/character_model_type.h"
#include "tvx/models/model.h"
#include "tvx/models/typed_joint.h"
#include "vorn2/multifile.h"
#include "vorn2/refcount.h"

namespace {

const std::string& folderPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/tvx-model-folder-" + std::to_string(plat::processId()) +
               ".mf";
    }();
    return path;
}

void removeFolder() { std::remove(folderPath().c_str()); }

// An empty part is a missing entry.
void putEntry(MultiFileRef* archive, const char* name, const uint8_t* data, size_t size) {
    if (size == 0) return;
    GenericIORef* entry = MultiFile_WriteFile(archive, name, 0);
    if (!entry) return;
    if (size) GenericOI_write(entry, data, int32_t(size));
    MultiFile_CloseFile(archive, entry);
}

bool writeFolder(const uint8_t* data, size_t size) {
    GenericIORef* bytes = new_ArrayIO(true, 64);
    MultiFileRef* archive = new_MultiFile_GenericIO(bytes, 2);
    if (!archive) {
        delete_GenericIO(bytes);
        return false;
    }
    static const char* const kNames[] = {"STRINGS.BIN", "LIGHTS2.BIN", "COLLISION.MAT"};
    for (const char* name : kNames) {
        if (size < 2) break;
        size_t n = size_t(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
        if (n > size) n = size;
        putEntry(archive, name, data, n);
        data += n;
        size -= n;
    }
    putEntry(archive, "JOINTS2.BIN", data, size);
    MultiFile_Close(archive);
    delete_MultiFile(archive);
    GenericIORef* file = new_FileIO(folderPath().c_str(), 0x302);
    const bool ok = file && GenericOI_Status(file) == 0;
    if (ok) GenericOI_write(file, ArrayIO_buffer(bytes), GenericOI_Size(bytes));
    delete_GenericIO(file);
    delete_GenericIO(bytes);
    return ok;
}

// Builds a model of the type and checks its joint tree against the queries.
void buildAndQuery(qx_ModelType* type) {
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(type, false, nullptr, true));
    if (!type->buildModel(model.get(), nullptr)) std::abort();
    std::vector<qx_Joint*> joints;
    qx_Model::collectTypedJoints(model->rootJoint(), joints);
    if (!model->rootJoint() && !joints.empty()) std::abort();
    const std::set<const qx_Joint*> tree(joints.begin(), joints.end());
    std::set<const Light*> lights;
    for (size_t i = 0; i < joints.size(); ++i) {
        qx_Joint* j = joints[i];
        // Ids count the joints in pre-order, and the search by id finds each.
        if (j->id() != int32_t(i) || model->findJointById(j->id()) != j) std::abort();
        // A name finds the first joint of that name.
        const char* name = j->name().c_str() ? j->name().c_str() : "";
        ModelJoint* named = model->findJoint(name);
        size_t first = 0;
        while (first < i && std::string(joints[first]->name().c_str() ? joints[first]->name().c_str() : "") != name)
            ++first;
        if (named != joints[first]) std::abort();
        Quaternion q;
        vec3 at;
        if (!model->getJointWorldTransform(name, q, at)) std::abort();
        const int32_t kind = j->getJointType();
        if (!j->isJointType(kind) || !j->isJointType(qx_Joint::kPlain)) std::abort();
        if (auto* mesh = dynamic_cast<qx_MeshJoint*>(j)) {
            ModelJoint* found = model->findMeshJoint(mesh->meshIndex());
            auto* typed = dynamic_cast<qx_MeshJoint*>(found);
            if (mesh->meshIndex() >= 0 && (!typed || typed->meshIndex() != mesh->meshIndex())) std::abort();
        }
        // Links lead to joints of the same tree or to none.
        for (int32_t k = 0; k < j->numLinks(); ++k)
            if (const qx_Joint* to = j->getLink(k); to && !tree.count(to)) std::abort();
        // Only a waypoint answers for its links as a waypoint.
        const bool waypoint = kind == qx_Joint::kWaypoint;
        if (qx_Model::numWaypointLinks(j) != (waypoint ? j->numLinks() : -1)) std::abort();
        for (int32_t k = 0; k <= j->numLinks(); ++k)
            if (qx_Model::getWaypointLink(j, k) != (waypoint ? j->getLink(k) : nullptr)) std::abort();
        if (auto* light = dynamic_cast<qx_LightJoint*>(j); light && light->light() && (j->jointFlags() & ModelJoint::kDriven))
            lights.insert(light->light());
    }
    // The driven light joints' lights are the model's entries.
    model->rebuildDrivenJoints();
    if (size_t(model->numEntries()) != lights.size() || model->getEntry(model->numEntries())) std::abort();
    for (int32_t k = 0; k < model->numEntries(); ++k)
        if (!lights.count(model->getEntry(k))) std::abort();
    model->applyJointTransforms();
    if (!joints.empty()) {
        vec3 at;
        joints.back()->getWorldPosition(at);
        if (!model->findNearestJoint(at)) std::abort();
    }
    model->destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (std::atexit(removeFolder), true);
    (void)registered;
    TestWorld* world = runWorld<TestWorld>();
    if (size > (1u << 20) || !writeFolder(data, size)) return 0;
    auto* type = new qx_CharacterModelType("fuzzed", nullptr, true);
    if (std::string(u_Refcount_stateName(type->engine)) == "born") u_Refcount_ref(type->engine);
    type->record().filename = folderPath();
    const bool loaded = type->loadModelFolder();
    if (!loaded && (type->hasJoints() || type->strings().count() || !type->collisionMaterials().empty())) std::abort();
    const JointRecords& records = type->jointRecords();
    for (int32_t i = 0; i < records.count(); ++i) {
        const JointRecord& r = records.record(i);
        if (r.size() < jointRecordMinimumSize(r.kind())) std::abort();
        float base[12];
        r.base(base);
        // A name finds the last record that bears it ("Root" is always 0).
        const RefString name = type->strings().get(r.nameIndex());
        const char* text = name.c_str() ? name.c_str() : "";
        const int32_t id = type->findJointId(text);
        if (textcase::compare(text, "Root") != 0 &&
            (id < i || type->strings().get(records.record(id).nameIndex()) != RefString(text)))
            std::abort();
        if (i == 0 && type->getJointName(0) && type->findJointId(type->getJointName(0)) < 0) std::abort();
        (void)type->strings().get(r.textIndex()).length();
        (void)r.i32(80);
    }
    for (const JointRecords::Link& link : records.links()) {
        if (link.joint < 0 || link.joint >= records.count()) std::abort();
        for (int32_t t : link.targets)
            if (t >= records.count()) std::abort();
    }
    for (qx_CollisionMat* m : type->collisionMaterials()) (void)m->getEventEffect(~0u);
    type->loadLights(folderPath().c_str());
    (void)type->lights().size();
    if (loaded) buildAndQuery(type);
    type->destroy();
    u_Refcount_deref(type->engine);
    wire_World_delDeadObjects(world->world());
    wire_World_commitAddDel(world->world());
    return 0;
}
