// What a client connection makes of its peer's viewpoint: the pose it views
// from, how much each model and each effect creation matters to the peer,
// and the point rule.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/effects/tests/effect_world.h"
#include "tvx/framework/api_clock.h"
#include "tvx/framework/game/qx_client.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/model.h"

namespace {

u_RefPtr<qx_Model> modelAt(const vec3& p, const Quaternion& q = Quaternion{0, 0, 0, 1}) {
    auto model = u_RefPtr<qx_Model>::adopt(new qx_Model(nullptr, false, nullptr, true));
    model->setTransform(q, p);
    return model;
}

// A connection whose viewpoint is not its own object's frame, as the game's
// connection class places it at the player's eye.
class EyeClient : public qx_Client {
public:
    using qx_Client::qx_Client;
    bool getViewpoint(JointPose& pose) override {
        pose = JointPose(Quaternion{0, 0, 0, 1}, eye, 0, 0, 0);
        return true;
    }
    vec3 eye{0, 0, 0};
};

struct ClientRelevanceTest : ::testing::Test {
    EffectWorld world{true};
    u_RefPtr<qx_Client> client = u_RefPtr<qx_Client>::adopt(new qx_Client(world.game.get()));
};

TEST_F(ClientRelevanceTest, ViewpointIsTheOwnModelsFrameOnly) {
    ASSERT_TRUE(client->isBound());
    const JointPose marker(Quaternion{0, 0, 0, 1}, vec3{-7, -7, -7}, 0, 0, 0);
    JointPose pose = marker;
    EXPECT_FALSE(client->getViewpoint(pose));
    EXPECT_EQ(pose.position.x, -7.0f);

    // A camera has no replicated pose to view from.
    auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
    client->setOwnObject(camera.get());
    EXPECT_FALSE(client->getViewpoint(pose));
    EXPECT_EQ(pose.position.y, -7.0f);

    const float h = std::sqrt(0.5f);
    auto own = modelAt(vec3{12, -3, 40}, Quaternion{0, 0, h, h});
    client->setOwnObject(own.get());
    ASSERT_TRUE(client->getViewpoint(pose));
    EXPECT_FLOAT_EQ(pose.position.x, 12);
    EXPECT_FLOAT_EQ(pose.position.y, -3);
    EXPECT_FLOAT_EQ(pose.position.z, 40);
    EXPECT_NEAR(pose.q.z, h, 1e-3);
    EXPECT_NEAR(pose.q.w, h, 1e-3);
    EXPECT_EQ(client->getClientValue(), 0.0f);
}

TEST_F(ClientRelevanceTest, ModelsCountByDistanceInEveryDirection) {
    const vec3 view{100, -50, 10};
    auto own = modelAt(view);
    struct Case {
        vec3 offset;
        float relevance;
    };
    const Case cases[] = {
        {{10, 0, 0}, 1.0f},    {{40, 0, 0}, 1.0f},    {{-80, 0, 0}, 0.5f}, {{0, 80, 0}, 0.5f},
        {{0, 0, -160}, 0.25f}, {{48, 64, 0}, 0.5f},   {{0, -60, 80}, 0.4f}, {{0, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        auto model = modelAt(vec3{view.x + c.offset.x, view.y + c.offset.y, view.z + c.offset.z});
        // Without an own object every model counts alike.
        client->setOwnObject(nullptr);
        EXPECT_EQ(model->getRelevance(client.get(), 0), 1.0f);
        EXPECT_EQ(client->getObjectWeight(model.get()), 1.0f);
        client->setOwnObject(own.get());
        EXPECT_NEAR(model->getRelevance(client.get(), 0), c.relevance, 1e-5)
            << c.offset.x << " " << c.offset.y << " " << c.offset.z;
        EXPECT_EQ(client->getObjectWeight(model.get()), 1.0f);
    }
    EXPECT_EQ(own->getRelevance(client.get(), 0), 8.0f);
    EXPECT_EQ(client->getObjectWeight(own.get()), 3.0f);

    // What has no position, and what has ended, count fully.
    auto camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
    EXPECT_EQ(client->getRelevance(camera.get(), 0), 1.0f);
    auto gone = modelAt(vec3{view.x + 400, view.y, view.z});
    EXPECT_NEAR(gone->getRelevance(client.get(), 0), 0.1f, 1e-6);
    gone->destroy();
    ASSERT_TRUE(gone->isDead());
    EXPECT_EQ(client->getRelevance(gone.get(), 0), 1.0f);
}

TEST_F(ClientRelevanceTest, RelevanceMeasuresFromTheViewpointAndPointsFromTheOwnModel) {
    auto eyeClient = u_RefPtr<EyeClient>::adopt(new EyeClient(world.game.get()));
    auto own = modelAt(vec3{0, 0, 0});
    eyeClient->setOwnObject(own.get());
    eyeClient->eye = vec3{0, 200, 0};
    auto near = modelAt(vec3{0, 210, 0});
    auto far = modelAt(vec3{0, 0, 10});
    EXPECT_FLOAT_EQ(near->getRelevance(eyeClient.get(), 0), 1.0f);
    EXPECT_FLOAT_EQ(far->getRelevance(eyeClient.get(), 0), 40.0f / std::sqrt(200.0f * 200 + 100));

    struct Case {
        vec3 point;
        float relevance;
    };
    const Case cases[] = {
        {{0, 0, 0}, 4.0f}, {{0.1f, 0, 0}, 4.0f}, {{0, 0.5f, 0}, 2.0f}, {{3, 4, 0}, 0.2f}, {{0, 200, 0}, 0.005f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(eyeClient->getPointRelevance(c.point), c.relevance, 1e-6) << c.point.x << " " << c.point.y;
    eyeClient->setOwnObject(nullptr);
    EXPECT_EQ(eyeClient->getPointRelevance(vec3{3, 4, 0}), 1.0f);
}

TEST(ClientRelevance, EffectCreationsByRangeAndRemainingLife) {
    struct Case {
        const char* keys;
        float distance;
        double lived;  // seconds since the creation
        float relevance;
    };
    const Case cases[] = {
        {"life_span = 1 importance = HIGH", 20, 0.0, 1.0f},
        {"life_span = 1 importance = MEDIUM", 80, 0.1, 0.3f},
        {"life_span = 1 importance = HIGH", 20, 0.21, -1.0f},
        {"life_span = 1 importance = HIGH max_creation_distance = 100", 99, 0.0, 40.0f / 99},
        {"life_span = 1 importance = HIGH max_creation_distance = 100", 100, 0.0, -1.0f},
        // No life span: distance alone decides.
        {"life_span = 0 importance = LOW", 160, 0.0, 0.075f},
        {"life_span = 0 max_creation_distance = 50", 50, 0.0, -1.0f},
    };
    const vec3 view{30, 30, 5};
    auto own = modelAt(view);
    for (const Case& c : cases) {
        EffectWorld w(true);
        w.load(std::string("@Effect \"t\" { ") + c.keys + " }");
        w.type("t")->spawnAt(JointPose(Quaternion{0, 0, 0, 1}, vec3{view.x, view.y - c.distance, view.z}, 0, 0, 0),
                             false, nullptr, false);
        w.game->commit();
        auto made = w.game->objectsOf<qx_EffectCreation>();
        ASSERT_EQ(made.size(), 1u) << c.keys;
        qx_EffectCreation* creation = made[0];
        creation->ageTo(gameClock().sample() + u_Time(std::llround(c.lived * gameClock().ticksPerSecond)));
        auto peer = u_RefPtr<qx_Client>::adopt(new qx_Client(w.game.get()));
        // Without a viewpoint, and for anything but a first offer, it is sent.
        EXPECT_EQ(creation->getRelevance(peer.get(), 0), 1.0f);
        peer->setOwnObject(own.get());
        EXPECT_EQ(creation->getRelevance(peer.get(), 1), 1.0f);
        EXPECT_NEAR(creation->getRelevance(peer.get(), 0), c.relevance, 1e-5) << c.keys << " " << c.distance;
    }
}

}  // namespace
