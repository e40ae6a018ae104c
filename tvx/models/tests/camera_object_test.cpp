// The replicated camera: what travels (nothing of its placement), its field
// of view, its placement from a transform record, and its saved record and
// chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/constructed_world.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/camera_object.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

struct CameraWorld : ConstructedWorld {
    ~CameraWorld() {
        for (auto& c : cameras) c->destroy();
        cameras.clear();
    }
    qx_Camera* adopt(wire_Object* made) {
        if (!made) return nullptr;
        cameras.push_back(u_RefPtr<qx_Camera>::adopt(static_cast<qx_Camera*>(made)));
        return cameras.back().get();
    }
    std::vector<u_RefPtr<qx_Camera>> cameras;
};

// The camera's creation record, which may be empty, inside a buffer that is
// not.
std::vector<char> withRoom(std::vector<char> record) {
    record.reserve(record.size() + 1);
    return record;
}

void expectNear(const vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

}  // namespace

TEST(CameraObject, ACameraFromTheNetworkIsInactiveWithTheDefaultView) {
    CameraWorld w;
    ASSERT_TRUE(w.ok);
    qx_Camera* sent = w.adopt(new qx_Camera);
    ASSERT_NE(sent->view(), nullptr);
    sent->setFovDegrees(60.0f);
    TransformRecord placed{Quaternion{0.0f, 0.0f, 0.7071068f, 0.7071068f}, vec3{5.0f, 6.0f, 7.0f}};
    sent->setTransform(placed);
    std::vector<char> record = withRoom(creationRecord(sent));
    qx_ObjectFactory factory;
    const char* cursor = record.data();
    qx_Camera* got = w.adopt(factory.createObject(22, &cursor, record.data() + record.size(), false));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(cursor, record.data() + record.size());
    EXPECT_STREQ(got->getTypeName(), "qx_Camera");
    EXPECT_FALSE(got->isActive());
    ASSERT_NE(got->view(), nullptr);
    EXPECT_EQ(got->view()->fov(), CameraView::kDefaultFov);
    expectNear(got->view()->projection()->local().forward.position, 0, 0, 0);
}

TEST(CameraObject, FieldOfViewInDegrees) {
    CameraWorld w;
    ASSERT_TRUE(w.ok);
    qx_Camera* c = w.adopt(new qx_Camera);
    c->setFovDegrees(90.0f);
    EXPECT_EQ(c->view()->fov(), float(3.14159265358979323846 / 2));
    EXPECT_NEAR(c->getFovDegrees(), 90.0, 1e-5);
    const float before = c->view()->projection()->viewDistance();
    c->view()->setViewport(640, 480);
    c->setFovDegrees(45.0f);
    EXPECT_NEAR(c->getFovDegrees(), 45.0, 1e-5);
    // A narrower view sees farther at the same image size.
    EXPECT_GT(c->view()->projection()->viewDistance(), before);
}

TEST(CameraObject, TransformRecordsLookAlongTheirYWithZUp) {
    CameraWorld w;
    ASSERT_TRUE(w.ok);
    qx_Camera* c = w.adopt(new qx_Camera);
    struct Case {
        Quaternion rotation;
        vec3 forward, up;
    };
    const float h = 0.70710678f;
    const Case cases[] = {
        {Quaternion{0, 0, 0, 1}, {0, 1, 0}, {0, 0, 1}},
        {Quaternion{0, 0, h, h}, {-1, 0, 0}, {0, 0, 1}},  // a quarter turn left about Z
        {Quaternion{h, 0, 0, h}, {0, 0, 1}, {0, -1, 0}},  // pitched straight up
    };
    for (const Case& k : cases) {
        c->setTransform(TransformRecord{k.rotation, vec3{1, 2, 3}});
        const mat3& r = c->view()->projection()->local().forward.rotation;
        // The view's Z looks forward and its Y runs down the image.
        expectNear(r.column(2), k.forward.x, k.forward.y, k.forward.z);
        expectNear(r.column(1), -k.up.x, -k.up.y, -k.up.z);
        expectNear(c->view()->projection()->local().forward.position, 1, 2, 3);
    }
}

TEST(CameraObject, SavedRecordKeepsTheActiveFlagAndTheChunkThePlacement) {
    CameraWorld w;
    ASSERT_TRUE(w.ok);
    qx_Camera* c = w.adopt(new qx_Camera);
    c->setActive(true);
    std::vector<char> saved = savedRecord(c);
    qx_ObjectFactory factory;
    const char* cursor = saved.data();
    qx_Camera* back = w.adopt(factory.createObject(22, &cursor, saved.data() + saved.size(), true));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isActive());
    // A record cut before the flag builds nothing.
    cursor = saved.data();
    EXPECT_EQ(factory.createObject(22, &cursor, saved.data() + saved.size() - 1, true), nullptr);

    c->setTransform(TransformRecord{Quaternion{0, 0, 0.6f, 0.8f}, vec3{-3, 4.5f, 100}});
    Projection& from = *c->view()->projection();
    std::uint8_t chunk[qx_Camera::kChunkBytes];
    qx_Camera::writeChunk(from, chunk);
    PerspectiveProjection to;
    EXPECT_FALSE(qx_Camera::applyChunk(to, chunk, qx_Camera::kChunkBytes - 1));
    expectNear(to.local().forward.position, 0, 0, 0);
    ASSERT_TRUE(qx_Camera::applyChunk(to, chunk, qx_Camera::kChunkBytes));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(to.local().forward.rotation.m[i], from.local().forward.rotation.m[i]) << i;
    expectNear(to.local().forward.position, -3, 4.5f, 100);
    EXPECT_EQ(to.flags() & CSystem::kOrthonormal, from.flags() & CSystem::kOrthonormal);
    chunk[48] = 0;
    ASSERT_TRUE(qx_Camera::applyChunk(to, chunk, qx_Camera::kChunkBytes));
    EXPECT_EQ(to.flags() & CSystem::kOrthonormal, 0u);
}
