// A model's motion state: integration from the base state, rotation by
// spin, the 1/8 grid, the difference weights, the groups on the wire, the
// state byte's effects and the saved record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/binding_doubles.h"
#include "tvx/framework/tests/constructed_world.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/model.h"
#include "vorn2/refcount.h"
#include "vorn2/wire_world.h"

namespace {

// Counts the collision effects and the pickups it is told of.
class CountingModel : public qx_Model {
public:
    using qx_Model::qx_Model;
    void onCollide() override { ++collisions; }
    void togglePickup() override {
        ++pickups;
        qx_Model::togglePickup();
    }
    int collisions = 0;
    int pickups = 0;
};

struct ModelWorld : ConstructedWorld {
    ModelWorld() {
        type = u_RefPtr<Probe>::adopt(new Probe("a model type"));
    }
    ~ModelWorld() {
        for (auto& m : models) m->destroy();
        models.clear();
        type->destroy();
        type.reset();
    }
    template <class M = qx_Model>
    M* adopt(wire_Object* made) {
        if (!made) return nullptr;
        models.push_back(u_RefPtr<qx_Model>::adopt(static_cast<qx_Model*>(made)));
        return static_cast<M*>(models.back().get());
    }
    CountingModel* make(bool autoface = false, const TransformRecord* at = nullptr) {
        return adopt<CountingModel>(new CountingModel(type.get(), autoface, at, true));
    }
    u_RefPtr<Probe> type;
    std::vector<u_RefPtr<qx_Model>> models;
};

u_Time ticksAfter(u_Time t, double seconds) { return t + u_Time(std::llround(seconds * gameClock().ticksPerSecond)); }

bool bitEqual(const vec3& a, const vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(ModelMotion, IntegratesFromTheBaseStateOntoTheEighthGrid) {
    ModelWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* m = w.make();
    qx_ModelVersion* v = m->state();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->state, qx_ModelVersion::kMoving);
    v->basePosition = vec3{1, 2, 3};
    v->baseVelocity = vec3{4, 0, 8};
    v->acceleration = vec3{0, 0, -16};
    const u_Time t = ticksAfter(v->baseTime, 0.5);
    v->ageTo(t);
    const double dt = double(u_Time_diff(t, v->baseTime)) * gameClock().secondsPerTick;
    vec3 expected{float(1 + 4 * dt), 2.0f, float(3 + 8 * dt - 8 * dt * dt)};
    snapToEighth(expected);
    EXPECT_TRUE(bitEqual(v->position, expected));
    EXPECT_FLOAT_EQ(v->velocity.z, float(8 - 16 * dt));
    // The same time again, or an earlier one, changes nothing.
    const vec3 held = v->position;
    v->basePosition = vec3{100, 100, 100};
    v->ageTo(t);
    v->ageTo(t - 5);
    EXPECT_TRUE(bitEqual(v->position, held));
    // Halves round up, on every component.
    vec3 halves{0.0625f, -0.0625f, 2.1875f};
    snapToEighth(halves);
    EXPECT_TRUE(bitEqual(halves, vec3{0.125f, 0.0f, 2.25f}));
}

TEST(ModelMotion, SpinTurnsTheModelAboutItsOwnAxes) {
    ModelWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* m = w.make();
    qx_ModelVersion* v = m->state();
    const Quaternion before = v->orientation.quaternion;
    v->ageTo(ticksAfter(v->ageTime, 1.0));
    EXPECT_EQ(std::memcmp(&v->orientation.quaternion, &before, sizeof before), 0);
    // A quarter turn about Z for the base, then 0.5 rad/s about the model's
    // own X axis (world +Y after the base turn).
    const float h = 0.70710678f;
    v->baseOrientation.set(Quaternion{0, 0, h, h});
    v->spin = vec3{5.0f, 0, 0};
    const u_Time t = ticksAfter(v->ageTime, 1.0);
    v->ageTo(t);
    const double angle = 0.5 * double(u_Time_diff(t, v->baseTime)) * gameClock().secondsPerTick;
    mat3 r;
    v->orientation.quaternion.toMatrix(r);
    // The model's X axis stays world +Y; its Z axis tips away from +Z by the angle.
    EXPECT_NEAR(r.column(0).y, 1.0f, 2e-3f);  // 14-bit components
    EXPECT_NEAR(r.column(2).z, float(std::cos(angle)), 2e-3f);  // 14-bit components
    EXPECT_NEAR(std::fabs(r.column(2).x), float(std::sin(angle)), 2e-3f);  // 14-bit components
}

TEST(ModelMotion, DifferenceWeightsPerGroup) {
    ModelWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* a = w.make();
    qx_Model* b = w.make();
    struct Case {
        const char* what;
        void (*change)(qx_ModelVersion&, qx_ModelVersion&);
        unsigned group;
        double weight;
    };
    const Case cases[] = {
        {"spin from none", [](qx_ModelVersion& x, qx_ModelVersion& y) { x.spin = {1, 0, 0}, y.spin = {0, 0, 0}; },
         qx_ModelVersion::kGroupSpin, 1.0},
        {"spin a right angle", [](qx_ModelVersion& x, qx_ModelVersion& y) { x.spin = {1, 0, 0}, y.spin = {0, 1, 0}; },
         qx_ModelVersion::kGroupSpin, 0.5},
        {"two state bits", [](qx_ModelVersion& x, qx_ModelVersion& y) { x.state = 0x02, y.state = 0x26; },
         qx_ModelVersion::kGroupState, 2.0},
        {"position", [](qx_ModelVersion& x, qx_ModelVersion& y) { x.position = {3, 4, 0}, y.position = {0, 0, 0}; },
         qx_ModelVersion::kGroupPosition, 0.5},
        {"velocity", [](qx_ModelVersion& x, qx_ModelVersion& y) { x.velocity = {0, 0, 10}, y.velocity = {0, 0, 0}; },
         qx_ModelVersion::kGroupVelocity, 1.0},
        {"equal", [](qx_ModelVersion&, qx_ModelVersion&) {}, 0, 0.0},
    };
    for (const Case& c : cases) {
        auto held = [](qx_Model* m) {
            return u_RefPtr<qx_ModelVersion>::adopt(static_cast<qx_ModelVersion*>(m->state()->clone()));
        };
        u_RefPtr<qx_ModelVersion> px = held(a), py = held(b);
        qx_ModelVersion& x = *px;
        qx_ModelVersion& y = *py;
        x.setGroupMask(0);
        c.change(x, y);
        const double base = x.wire_Version::diff(&y);
        x.setGroupMask(0);
        EXPECT_NEAR(x.diff(&y) - base, c.weight, 1e-9) << c.what;
        EXPECT_EQ(x.groupMask(), c.group) << c.what;
    }
}

TEST(ModelMotion, CreationDataCarriesTheBaseStateBitForBit) {
    ModelWorld w;
    ASSERT_TRUE(w.ok);
    const TransformRecord at{Quaternion{0, 0, 0.6f, 0.8f}, vec3{10.3f, -2.2f, 5.01f}};
    qx_Model* sent = w.make(false, &at);
    qx_ModelVersion* s = sent->state();
    s->velocity = vec3{3.3f, 0.2f, 1.0f};
    s->acceleration = vec3{0, 0, -9.8f};
    s->spin = vec3{0, 0, 2.5f};
    s->ageTime = s->baseTime;
    sent->state()->resetMotion();
    // The sender keeps exactly what the wire carries.
    for (const vec3* v : {&s->basePosition, &s->baseVelocity})
        for (float c : {v->x, v->y, v->z}) EXPECT_EQ(c * 8, std::floor(c * 8)) << c;
    std::vector<char> record = creationRecord(sent);
    qx_ObjectFactory factory;
    const char* cursor = record.data();
    qx_Model* got = w.adopt(factory.createObject(27, &cursor, record.data() + record.size(), false));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->type(), w.type.get());
    EXPECT_EQ(got->orientationKind(), 4);
    qx_ModelVersion* r = got->state();
    EXPECT_TRUE(bitEqual(r->basePosition, s->basePosition));
    EXPECT_TRUE(bitEqual(r->baseVelocity, s->baseVelocity));
    EXPECT_TRUE(bitEqual(r->acceleration, s->acceleration));
    EXPECT_TRUE(bitEqual(r->spin, s->spin));
    EXPECT_EQ(std::memcmp(&r->baseOrientation.quaternion, &s->baseOrientation.quaternion, sizeof(Quaternion)), 0);
    EXPECT_EQ(r->state, s->state);
    // Integrated over the same time from their own base times, both peers
    // hold the same position.
    const u_Time ts = ticksAfter(s->baseTime, 0.75), tr = r->baseTime + (ts - s->baseTime);
    s->ageTo(ts);
    r->ageTo(tr);
    EXPECT_TRUE(bitEqual(r->position, s->position));
    EXPECT_EQ(std::memcmp(&r->orientation.quaternion, &s->orientation.quaternion, sizeof(Quaternion)), 0);
    // Every cut of the record builds nothing.
    for (size_t n = 1; n < record.size(); ++n) {
        cursor = record.data();
        EXPECT_EQ(factory.createObject(27, &cursor, record.data() + n, false), nullptr) << n;
    }
}

TEST(ModelMotion, ReceivedStateBytesRunTheirEffects) {
    ModelWorld w;
    ASSERT_TRUE(w.ok);
    CountingModel* m = w.make();
    qx_ModelVersion* v = m->state();
    v->applyStateByte(0x02 | 0x20);
    EXPECT_EQ(m->collisions, 1);
    EXPECT_EQ(v->state, 0x22);
    v->applyStateByte(0x22 | qx_ModelVersion::kHidden | qx_ModelVersion::kPickedUp);
    EXPECT_EQ(m->collisions, 1);
    EXPECT_EQ(m->pickups, 1);
    EXPECT_EQ(v->state, 0x22 | qx_ModelVersion::kHidden | qx_ModelVersion::kPickedUp);
    // Only the counter differs: bits 0-4 stay as they are.
    v->applyStateByte(0xE0 | (v->state & 0x1F));
    EXPECT_EQ(m->collisions, 2);
    EXPECT_EQ(v->state & 0x1F, 0x02 | qx_ModelVersion::kHidden | qx_ModelVersion::kPickedUp);
}

TEST(ModelMotion, ASavedModelContinuesItsFallAMinuteLater) {
    ModelWorld w;
    ASSERT_TRUE(w.ok);
    // Facing where it goes and bouncing at random: its two flag bytes differ.
    qx_Model* m = w.make(true);
    m->spareValue = 1.5f;
    m->spareWord = 77;
    m->setRandomBounce(true);
    ASSERT_NE(m->modelFlags(), m->behaviourFlags());
    qx_ModelVersion* v = m->state();
    v->basePosition = vec3{0, 0, 100};
    v->baseVelocity = vec3{1, 0, 0};
    v->acceleration = vec3{0, 0, -8};
    // It has been falling for two seconds.
    const u_Time now = gameClock().sample();
    v->baseTime = now - u_Time(std::llround(2.0 * gameClock().ticksPerSecond));
    v->ageTo(now);
    std::vector<char> saved = savedRecord(m);
    qx_ObjectFactory factory;
    const char* cursor = saved.data();
    qx_Model* back = w.adopt(factory.createObject(27, &cursor, saved.data() + saved.size(), true));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cursor, saved.data() + saved.size());
    EXPECT_EQ(back->spareValue, 1.5f);
    EXPECT_EQ(back->spareWord, 77u);
    EXPECT_EQ(back->modelFlags(), m->modelFlags());
    EXPECT_EQ(back->behaviourFlags(), m->behaviourFlags());
    qx_ModelVersion* b = back->state();
    EXPECT_TRUE(bitEqual(b->position, v->position));
    EXPECT_TRUE(bitEqual(b->velocity, v->velocity));
    // The times come back relative to the moment of loading.
    const double tolerance = 0.05 * gameClock().ticksPerSecond;
    EXPECT_NEAR(double(u_Time_diff(b->ageTime, b->baseTime)), double(u_Time_diff(v->ageTime, v->baseTime)), tolerance);
    const u_Time later = ticksAfter(b->ageTime, 1.0);
    b->ageTo(later);
    const double fall = double(u_Time_diff(later, b->baseTime)) * gameClock().secondsPerTick;
    EXPECT_NEAR(b->position.z, 100 - 4 * fall * fall, 0.13);
    // A cut record keeps what it read, never more.
    for (size_t n = 0; n < saved.size(); ++n) {
        cursor = saved.data();
        wire_Object* cut = factory.createObject(27, &cursor, saved.data() + n, true);
        if (cut) w.adopt(cut);
        EXPECT_LE(cursor, saved.data() + n);
    }
}

TEST(ModelMotion, AxisVelocityAndAutoface) {
    ModelWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* m = w.make();
    m->state()->velocity = vec3{1, 2, 3};
    vec3 out;
    EXPECT_TRUE(m->getAxisVelocity(out, 8 | 16 | 32));
    EXPECT_TRUE(bitEqual(out, vec3{1, 2, 3}));
    EXPECT_FALSE(m->getAxisVelocity(out, 0));
    EXPECT_TRUE(bitEqual(out, vec3{0, 0, 0}));
    EXPECT_TRUE(m->getAxisVelocity(out, 8));
    EXPECT_TRUE(bitEqual(out, vec3{0, 2, 0}));

    qx_Model* a = w.make(true);
    EXPECT_TRUE(a->isAutoface());
    EXPECT_EQ(a->orientationKind(), 0);
    qx_ModelVersion* v = a->state();
    const Quaternion before = v->orientation.quaternion;
    v->velocity = vec3{0.005f, 0, 0};
    v->applyAutoface();
    EXPECT_EQ(std::memcmp(&v->orientation.quaternion, &before, sizeof before), 0);
    // Moving backwards turns the model about its up axis.
    v->velocity = vec3{0, -5, 0};
    v->applyAutoface();
    mat3 r;
    v->orientation.quaternion.toMatrix(r);
    EXPECT_NEAR(r.column(1).y, -1.0f, 1e-5f);
    EXPECT_NEAR(r.column(2).z, 1.0f, 1e-5f);
}
