// Hit meshes ("HITMESH.CM") from arbitrary bytes, as a model controller
// binds them to its model's joints: a mesh is read or refused, and a mesh
// that was read places its bounds at their joints, answers its lookups and
// meets another moving bound without reaching outside what it holds.
#include <cstdint>
#include <cstdlib>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/tests/probe_class.h"
#include "tvx/models/model_controller.h"
#include "tvx/models/model_joint.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/scene/collision_map.h"

namespace {

// One world, one walker with a main bound and a small skeleton, and one
// bound beside it, for the whole run.
struct Walker {
    Walker() {
        if (!w.ok) std::abort();
        c = w.keep(new qx_ModelController(true));
        c->setModel(w.model());
        if (!c->setBound(boxBound(c, vec3{0, 0, 0}))) std::abort();
        other = w.keep(new qx_ModelController(true));
        other->setModel(w.model(vec3{3, 0, 0}));
        if (!other->setBound(boxBound(other, vec3{3, 0, 0}))) std::abort();
        root.setName("root");
        head.setName("head");
        hand.setName("hand");
        head.setParent(&root);
        hand.setParent(&head);
        Transform t = Transform::kIdentity;
        t.position.set(0, 0, 1.5f);
        head.setLocal(t, true);
        t.position.set(0.5f, 0, 0);
        hand.setLocal(t, true);
    }
    ControllerWorld w;
    qx_ModelController* c = nullptr;
    qx_ModelController* other = nullptr;
    ModelJoint root, head, hand;
};

Walker& walker() {
    static Walker* made = new Walker;
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Walker& k = walker();
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, data, int32_t(size));
    GenericOI_Seek(io, 0, 0);
    const bool ok = k.c->loadHitMesh(io, &k.root, "fuzzed");
    delete_GenericIO(io);
    qx_CollisionMap* mesh = k.c->bound()->hitMesh;
    if (ok != (mesh != nullptr && k.c->hitJoints().size() <= mesh->bounds.size())) std::abort();
    if (!ok) return 0;
    for (const auto& h : k.c->hitJoints())
        if (k.c->findJointById(h.boundId) == nullptr) std::abort();
    for (int32_t i = -2; i < int32_t(mesh->bounds.size()) + 1; ++i) {
        (void)k.c->getBound(i);
        (void)k.c->getSubBound(i);
    }
    mesh->invalidateBox();
    mesh->recomputeBox();
    // The other walker steps up to the mesh and back.
    const float near[3] = {0.75f, 0, 0}, back[3] = {3, 0, 0};
    qx_ModelBound* b = k.other->bound();
    b->addMapLink(mesh, true);
    b->translateTo(near, 0.5f);
    b->translateTo(back, 1.0f);
    b->removeMapLink(mesh);
    // A mesh may hold it fast: it is put back for the next input.
    b->setPosition(back, true);
    // The next input starts without a mesh.
    k.c->removeBound();
    if (!k.c->setBound(boxBound(k.c, vec3{0, 0, 0}))) std::abort();
    return 0;
}
