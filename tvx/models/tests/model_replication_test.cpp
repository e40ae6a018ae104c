// A model served in one process and watched from another over the local
// transport: its type reference, its base state bit for bit, and the same
// integrated position on both peers once the motion changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/peer_world.h"
#include "tvx/models/model.h"
#include "tvx/models/model_controller.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

constexpr const char* kApp = "tvxmodel";
const TransformRecord kStart{Quaternion{0, 0, 0.6f, 0.8f}, vec3{10.3f, -2.21f, 50.01f}};
const vec3 kVelocity{3.3f, 0.2f, 1.04f};
const vec3 kFirstAcceleration{0, 0, -9.8f};
const vec3 kSecondAcceleration{0.5f, 0, -4.0f};

// The position the version's motion reaches a second after its base time,
// on the grid, as the bits of its three floats.
std::string positionASecondOn(qx_ModelVersion* v) {
    auto copy = u_RefPtr<qx_ModelVersion>::adopt(static_cast<qx_ModelVersion*>(v->clone()));
    copy->integrateMotion(copy->baseTime + u_Time(std::llround(gameClock().ticksPerSecond)));
    snapToEighth(copy->position);
    char text[32];
    std::uint32_t bits[3];
    std::memcpy(bits, &copy->position, sizeof bits);
    std::snprintf(text, sizeof text, "%08x%08x%08x", bits[0], bits[1], bits[2]);
    return text;
}

bool bitEqual(const vec3& a, const vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A model controller that notes what it is told of its model's hiding.
class HidingController : public qx_ModelController {
public:
    HidingController() : qx_ModelController(true) {}
    void onHiddenChanged(bool hidden) override { told.push_back(hidden); }
    std::vector<bool> told;
};

}  // namespace

// The peer of the two-process test: serves a type and a falling model of
// it; after 30 frames of a connected client changes the model's
// acceleration and tells, in the type's label, where the new motion is a
// second on.
TEST(ModelPeer, Server) {
    if (!peerPort()) GTEST_SKIP() << "runs only as the peer of ModelReplication";
    PeerWorld w(kApp);
    ASSERT_TRUE(w.ok);
    wire_AddressRecord at;
    ASSERT_TRUE(listenForOne(*w.world, kApp, at));
    auto type = u_RefPtr<Probe>::adopt(new Probe("model type"));
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(type.get(), false, &kStart, true));
    model->state()->velocity = kVelocity;
    model->setAcceleration(kFirstAcceleration);
    w.world->giveObject(type);
    w.world->giveObject(model);
    w.objects.push_back(type);
    w.objects.push_back(model);
    int connectedFrames = 0;
    EXPECT_TRUE(serveOneClient(*w.world, at, w.observer, [&] {
        if (++connectedFrames == 30) {
            model->setHidden(true);
            model->setAcceleration(kSecondAcceleration);
            type->state()->label = positionASecondOn(model->state());
        }
    }));
}

TEST(ModelReplication, BaseStatesArriveBitForBitAndIntegrateAlike) {
    PeerServer server("ModelPeer.Server");
    ASSERT_TRUE(server.started());
    {
        PeerWorld w(kApp);
        ASSERT_TRUE(w.ok);
        qx_Model* m = nullptr;
        bool firstChecked = false;
        vec3 firstBase{0, 0, 0}, firstVelocity{0, 0, 0};
        // The client's own controller moves the model it watches.
        auto owner = u_RefPtr<HidingController>::adopt(new HidingController);
        bool arrived = joinUntil(*w.world, kApp, server.port(), w.observer, [&] {
            std::vector<qx_Model*> models = w.all<qx_Model>();
            m = models.empty() ? nullptr : models.front();
            if (!m || !m->state()) return false;
            if (owner->heldModel() != m) owner->setModel(m);
            if (!firstChecked && bitEqual(m->state()->acceleration, kFirstAcceleration)) {
                firstChecked = true;
                firstBase = m->state()->basePosition;
                firstVelocity = m->state()->baseVelocity;
            }
            Probe* type = dynamic_cast<Probe*>(m->type());
            return type && !type->state()->label.empty() &&
                   bitEqual(m->state()->acceleration, kSecondAcceleration) &&
                   (m->state()->state & qx_ModelVersion::kHidden);
        });
        ASSERT_TRUE(arrived) << "model " << (m != nullptr);
        ASSERT_TRUE(firstChecked);
        // The first motion arrived as the server's sender held it: on the grid.
        vec3 p = kStart.position, v = kVelocity;
        snapToEighth(p);
        snapToEighth(v);
        EXPECT_TRUE(bitEqual(firstBase, p));
        EXPECT_TRUE(bitEqual(firstVelocity, v));
        EXPECT_EQ(m->orientationKind(), 4);
        EXPECT_EQ(m->getOwner(), w.observer.get());
        // The second motion, integrated here, reaches the server's position.
        EXPECT_EQ(positionASecondOn(m->state()), static_cast<Probe*>(m->type())->state()->label);
        // The hiding the server sent reached the model's owning controller.
        EXPECT_EQ(owner->told, (std::vector<bool>{true}));
        owner->setModel(nullptr);
        owner->destroy();
        leave(*w.world, w.observer.get());
    }
    EXPECT_EQ(server.wait(), 0);
}
