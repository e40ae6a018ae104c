// Model effects: the keys of a "ModelEffect" block; a client places a model
// of the named character type that follows the effect, blinks, fades and is
// culled once out of view; a server makes none; a model type that is not
// found is looked for once; the saved record and the mesh's point list
// come back as written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tvx/effects/model_effect.h"
#include "tvx/effects/tests/blob_model_world.h"
#include "tvx/effects/tests/memory_chunks.h"
#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/effect_track_controller.h"
#include "tvx/models/model_version.h"
#include "tvx/models/track_controller.h"

using namespace modeltest;

namespace {

const JointPose kAt(Quaternion{0, 0, 0, 1}, vec3{10, 20, 30}, 0, 0, 0);

// Reads the bit in the model's own state, which is separate from the effect's isHidden: an effect
// can be hidden by its type while its model shows.
bool hidden(qx_Model* m) { return (m->state()->state & qx_ModelVersion::kHidden) != 0; }

// Gives the first controller that is a T or derived from it, or null. The pointer is borrowed from
// the model's list and is good only as long as the controller stays there.
template <class T>
T* controllerOf(qx_Model* m) {
    for (const auto& c : m->controllers())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

}  // namespace

TEST(ModelEffectType, KeysStoreTheirValuesAndOthersGoToTheEffectType) {
    struct Case {
        const char* keys;
        std::uint8_t fade;
        std::int32_t flicker, cull;
        std::uint32_t flags;
    };
    // Times are given in seconds and kept in whole milliseconds, cut and not rounded: 3.0009
    // becomes 3000. A flicker time of -1 means none was set, and a quoted number leaves it so. Of
    // the two flag bits 0x10 is orient_to_camera and 0x20 is start_hidden, as clearing the latter
    // leaves 0x10. A value such as 7 sets a flag like 1 does.
    const Case cases[] = {
        {"", 0, -1, 0, 0},
        {"fade_out = \"sqrt\" fade_out = 0", 2, -1, 0, 0},
        {"fade_out = \"LiNeAr\"", 1, -1, 0, 0},
        {"fade_out = \"sqr\"", 3, -1, 0, 0},
        {"fade_out = \"sqrt\" fade_out = \"fast\"", 0, -1, 0, 0},
        {"fade_out = 2", 1, -1, 0, 0},
        {"flicker_time = 0.25 cull_hidden_time = 3.0009", 0, 250, 3000, 0},
        {"flicker_time = \"0.25\"", 0, -1, 0, 0},
        {"start_hidden = 1 orient_to_camera = 7", 0, -1, 0, 0x30},
        {"start_hidden = 1 orient_to_camera = 1 start_hidden = 0", 0, -1, 0, 0x10},
        // Matched with exact case: these go to the effect type, which has
        // no such keys either.
        {"Start_Hidden = 1 FLICKER_TIME = 1", 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh world for each case, as all of them use the same type name.
        ModelEffectWorld w;
        w.load(std::string("@ModelEffect \"e\" { life_span = 2 ") + c.keys + " }");
        auto* t = dynamic_cast<qx_ModelEffectType*>(w.type("e"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getTypeId(), 25);
        EXPECT_EQ(t->fadeFunction(), c.fade);
        EXPECT_EQ(t->flickerTime(), c.flicker);
        EXPECT_EQ(t->cullHiddenTime(), c.cull);
        // The mask leaves out the flags that other keys may set.
        EXPECT_EQ(t->flags() & 0x30u, c.flags);
        EXPECT_EQ(t->lifeSpan(), 2000);
    }
    ModelEffectWorld w;
    // The number given for animation after the name must not replace it.
    w.load("@ModelEffect \"e\" { model = \"blob\" animation = \"wave\" animation = 3 }");
    auto* t = dynamic_cast<qx_ModelEffectType*>(w.type("e"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->modelTypeName(), "blob");
    EXPECT_EQ(t->animation(), "wave");
    EXPECT_EQ(static_cast<qx_ModelType*>(t->resolveModelType()), w.blob.get());
}

TEST(ModelEffect, AClientPlacesAModelThatFollowsTheEffectUntilItEnds) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ModelEffect \"e\" { model = \"blob\" life_span = 2 fade_out = \"linear\" }");
    auto* e = w.spawn<qx_ModelEffect>("e", kAt);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getTypeId(), 29);
    ASSERT_TRUE(e->hasStarted());
    qx_Model* m = e->model();
    ASSERT_NE(m, nullptr);
    // The model is local to the client; the effect makes its own on each client instead of
    // receiving it.
    EXPECT_FALSE(m->isSynchronized());
    EXPECT_EQ(m->type(), w.blob.get());
    EXPECT_EQ(m->getFrame().position.y, 20.0f);
    EXPECT_FALSE(m->state()->state & qx_ModelVersion::kMoving);
    ASSERT_NE(m->mesh(), nullptr);
    EXPECT_EQ(v_Mesh_getLightingLevel(m->mesh()), 4);  // a fading model's ambient light is its opacity
    ASSERT_NE(e->trackController(), nullptr);
    EXPECT_EQ(controllerOf<qx_EffectTrackController>(m), e->trackController());
    // The track controller is for following a parent and this effect has none; the effect track
    // controller is there either way.
    EXPECT_EQ(controllerOf<qx_TrackController>(m), nullptr);  // no parent to follow
    EXPECT_EQ(e->flickerTimer(), qx_ModelEffect::kNotBlinking);
    EXPECT_FALSE(hidden(m));

    // Ages are counted from the time of the last update, so it is taken before the first step.
    const u_Time made = e->lastTime();
    ModelEffectWorld::ageTo(e, made, 1.0);
    EXPECT_EQ(e->model(), m);
    // Just past the life span of 2 seconds. The effect takes its model with it and clears both of
    // its pointers, so that neither is left dangling.
    ModelEffectWorld::ageTo(e, made, 2.1);
    EXPECT_TRUE(wire_Object_isDestroyed_const(e->object()));
    EXPECT_TRUE(wire_Object_isDestroyed_const(m->object()));
    EXPECT_EQ(e->model(), nullptr);
    EXPECT_EQ(e->trackController(), nullptr);
}

TEST(ModelEffect, OnAServerStartRefusesAndNoModelIsMade) {
    ModelEffectWorld w(true);
    w.load("@ModelEffect \"e\" { model = \"blob\" life_span = 2 }");
    auto* e = w.spawn<qx_ModelEffect>("e", kAt);
    ASSERT_NE(e, nullptr);
    // A further call is refused too, so the server cannot gain a model later on.
    EXPECT_FALSE(e->start());
    EXPECT_EQ(e->model(), nullptr);
    ModelEffectWorld::ageTo(e, e->lastTime(), 0.5);
    EXPECT_EQ(e->model(), nullptr);
    // The life still runs down without a model: 2 - 0.5 = 1.5. The server can thus end the effect
    // in time.
    EXPECT_NEAR(e->remainingLife(), 1.5, 1e-3);
}

TEST(ModelEffect, AModelTypeThatIsNotFoundIsLookedForOnce) {
    ModelEffectWorld w;
    // Capturing starts before the load because the message is printed while the types are
    // resolved.
    testing::internal::CaptureStderr();
    w.load("@ModelEffect \"lost\" { model = \"nowhere\" life_span = 2 }");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not find model type nowhere for effect lost\n");
    auto* t = dynamic_cast<qx_ModelEffectType*>(w.type("lost"));
    ASSERT_NE(t, nullptr);
    testing::internal::CaptureStderr();
    // Several effects of the type, to show that the failed search is remembered by the type and
    // not by the single effect.
    for (int i = 0; i < 3; ++i) {
        auto* e = w.spawn<qx_ModelEffect>("lost", kAt);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->hasStarted());  // it lives on without a body
        EXPECT_EQ(e->model(), nullptr);
    }
    // Looked for when the types were resolved: not again at each start.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A name given again is looked for again, once.
    testing::internal::CaptureStderr();
    v_GODValue value;
    value.text = "elsewhere";
    // Setting the name drops the remembered failure, so the next call searches again.
    t->setProperty("model", &value, kGodString);
    EXPECT_EQ(t->resolveModelType(), nullptr);
    // The second call has to answer from memory; the comparison below would otherwise find the
    // line twice.
    EXPECT_EQ(t->resolveModelType(), nullptr);
    const std::string again = testing::internal::GetCapturedStderr();
    const std::string line = "Could not find model type elsewhere for effect lost\n";
    EXPECT_EQ(again, line);
}

TEST(ModelEffect, ABlinkingModelStartsHiddenAndItsParentsVisibilityLeavesItAlone) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ModelEffect \"blink\" { model = \"blob\" life_span = 5 flicker_time = 0.25 start_hidden = 1 "
           "orient_option = \"random_z\" }\n"
           "@ModelEffect \"still\" { model = \"blob\" life_span = 5 start_hidden = 1 }");
    // The parent exists and is committed before the effects are made, since they attach to it as
    // they start.
    u_RefPtr<qx_Model> parent = w.scene->newModelAt(w.blob.get(), kAt);
    w.game->commit();
    auto* e = w.spawn<qx_ModelEffect>("blink", kAt, parent.get());
    ASSERT_NE(e, nullptr);
    qx_Model* m = e->model();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(e->isHidden());
    EXPECT_TRUE(hidden(m));
    // The timer starts with the full interval and counts down to the next change.
    EXPECT_FLOAT_EQ(e->flickerTimer(), 0.25f);
    // The type's track options (hidden and first person) lose "hidden".
    auto* follow = controllerOf<qx_TrackController>(m);
    ASSERT_NE(follow, nullptr);
    // Were the hidden option left in, the parent's visibility and the blinking would both set the
    // same bit of the model.
    EXPECT_EQ(follow->options(), std::uint32_t(kTrackFirstPerson));

    const u_Time made = e->lastTime();
    const Quaternion before = e->orientationOffset();
    // 0.2 is short of the first change at 0.25, and 0.26 is just past it. 0.52 is past the second
    // one whether the interval is counted from 0.25 or from the step at 0.26.
    ModelEffectWorld::ageTo(e, made, 0.2);
    EXPECT_TRUE(hidden(m));
    ModelEffectWorld::ageTo(e, made, 0.26);
    EXPECT_FALSE(hidden(m));
    EXPECT_FALSE(e->isHidden());
    EXPECT_FALSE(sameQuaternion(before, e->orientationOffset()));  // drawn anew as it shows
    const Quaternion shown = e->orientationOffset();
    ModelEffectWorld::ageTo(e, made, 0.52);
    EXPECT_TRUE(hidden(m));
    // The random turn is drawn when the model appears and kept when it vanishes, so a change of
    // direction is not seen.
    EXPECT_TRUE(sameQuaternion(shown, e->orientationOffset()));

    // Without a flicker time the hidden start does nothing to the model, and
    // the parent's visibility is followed.
    auto* s = w.spawn<qx_ModelEffect>("still", kAt, parent.get());
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->model(), nullptr);
    EXPECT_FALSE(hidden(s->model()));
    ASSERT_NE(controllerOf<qx_TrackController>(s->model()), nullptr);
    EXPECT_EQ(controllerOf<qx_TrackController>(s->model())->options(),
              std::uint32_t(kTrackFirstPerson | kTrackHidden));
    parent->destroy();
}

TEST(ModelEffect, PastItsCullAgeAnEffectEndsOnceItsModelIsOutOfView) {
    struct Case {
        const char* name;
        bool camera;
        float modelY;
        bool culled;
    };
    // The camera stands at the origin and looks along +y, so the sign of y decides. With no camera
    // at all the model counts as out of view.
    const Case cases[] = {
        {"no camera", false, 20, true},
        {"in front of the camera", true, 200, false},
        {"behind the camera", true, -200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelEffectWorld w;
        ASSERT_TRUE(w.built);
        w.load("@ModelEffect \"e\" { model = \"blob\" life_span = 10 cull_hidden_time = 3 }");
        u_RefPtr<qx_Camera> camera;
        if (c.camera) {
            camera = u_RefPtr<qx_Camera>::adopt(new qx_Camera(true));
            camera->setTransform(TransformRecord{Quaternion{0, 0, 0, 1}, vec3{0, 0, 0}});  // looking along +y
            // Announced after it has been placed, so the game knows it with its transform already
            // set.
            w.game->onCameraAdded(camera.get());
        }
        const JointPose at(Quaternion{0, 0, 0, 1}, vec3{0, c.modelY, 0}, 0, 0, 0);
        auto* e = w.spawn<qx_ModelEffect>("e", at);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->model(), nullptr);
        const u_Time made = e->lastTime();
        // Below the cull time the effect stays even when its model is out of view.
        ModelEffectWorld::ageTo(e, made, 2.9);
        EXPECT_FALSE(wire_Object_isDestroyed_const(e->object()));
        // Past the 3 seconds of the cull time but far from the life span of 10, so an end here
        // comes from culling.
        ModelEffectWorld::ageTo(e, made, 3.1);
        EXPECT_EQ(wire_Object_isDestroyed_const(e->object()), c.culled);
        // The camera is a local of the loop, so the game has to forget it before the reference
        // goes.
        if (camera) w.game->onCameraDeleted(camera.get());
    }
}

TEST(ModelEffect, TheSavedRecordCarriesModelBlinkAndControllerAndRefusesEveryCut) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ModelEffect \"e\" { model = \"blob\" life_span = 5 flicker_time = 0.25 start_hidden = 1 }");
    auto* e = w.spawn<qx_ModelEffect>("e", kAt);
    ASSERT_NE(e, nullptr);
    ModelEffectWorld::ageTo(e, e->lastTime(), 0.1);
    ASSERT_NE(e->model(), nullptr);
    const ObjectRecord record = recordOf(e, true);
    ASSERT_TRUE(record.whole);
    EXPECT_TRUE(record.slotsFilled);

    qx_ObjectFactory factory;
    auto back = remake(factory, 29, record, true);
    auto* loaded = dynamic_cast<qx_ModelEffect*>(back.get());
    ASSERT_NE(loaded, nullptr);
    // The model and the controller are stored as references, so the loaded effect must point at
    // the same objects.
    EXPECT_EQ(loaded->model(), e->model());
    EXPECT_EQ(loaded->trackController(), e->trackController());
    // A tenth of a second has passed of the 0.25, which leaves 0.15 until the next change.
    EXPECT_NEAR(loaded->flickerTimer(), 0.15f, 1e-4);
    EXPECT_TRUE(loaded->isHidden());
    // Each length short of the whole is tried, from the empty record to one lacking its last byte,
    // and none may give an object.
    for (size_t length = 0; length < record.bytes.size(); ++length)
        EXPECT_EQ(remake(factory, 29, record, length, true).get(), nullptr) << length;
    loaded->destroy();

    // From the network the blink starts afresh from the type.
    auto received = remake(factory, 29, recordOf(e, false), false);
    auto* replica = dynamic_cast<qx_ModelEffect*>(received.get());
    ASSERT_NE(replica, nullptr);
    // The network form carries neither the running timer nor the model, so the received effect
    // starts without both.
    EXPECT_EQ(replica->flickerTimer(), qx_ModelEffect::kNotBlinking);
    EXPECT_TRUE(replica->isHidden());
    EXPECT_EQ(replica->model(), nullptr);
    replica->destroy();
}

TEST(ModelEffect, ThePointListComesBackIntoAMeshOfItsCountAndIsPassedOverOtherwise) {
    ModelEffectWorld w;
    ASSERT_TRUE(w.built);
    w.load("@ModelEffect \"e\" { model = \"blob\" life_span = 5 }");
    auto* e = w.spawn<qx_ModelEffect>("e", kAt);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->model(), nullptr);
    void* mesh = e->model()->mesh();
    std::vector<float> written = pointsOf(mesh);
    // Four points of four floats each.
    ASSERT_EQ(written.size(), 16u);
    float* points = nullptr;
    int32_t count = 0;
    ASSERT_TRUE(v_Mesh_getPointList(mesh, &count, &points));
    // The values run from -3 to 4.5 and all differ, so a shifted or swapped point would be
    // noticed.
    for (int i = 0; i < 16; ++i) points[i] = float(i) * 0.5f - 3;
    written = pointsOf(mesh);

    MemoryChunks saved;
    e->savePointList(saved);
    const std::uint8_t marker = 0xA5;
    saved.write(&marker, 1);
    // One byte for the count, 16 floats of 4 bytes and the marker: 66 in all. The count is in
    // points, 4, and not in floats.
    EXPECT_EQ(saved.bytes.size(), 1u + 64u + 1u);
    EXPECT_EQ(saved.bytes[0], 4);

    // Clearing sets the floats to 0 and switches the mesh off, so that the values compared after
    // loading can only come from the saved list.
    e->clearPointList();
    EXPECT_EQ(pointsOf(mesh), std::vector<float>(16, 0.0f));
    EXPECT_FALSE(v_Mesh_isEnabled(mesh, 1));
    saved.rewind();
    ASSERT_TRUE(e->loadPointList(saved));
    EXPECT_EQ(pointsOf(mesh), written);
    std::uint8_t after = 0;
    ASSERT_TRUE(saved.read(&after, 1));
    EXPECT_EQ(after, marker);

    // Five stored points for a mesh of four: passed over, the mesh untouched.
    e->clearPointList();
    MemoryChunks five;
    const std::uint8_t count5 = 5;
    five.write(&count5, 1);
    // Five points take 5 * 16 = 80 bytes. The filler is not zero, so anything copied into the
    // cleared mesh would show.
    std::vector<std::uint8_t> body(80, 0x40);
    five.write(body.data(), 80);
    five.write(&marker, 1);
    // A count that does not fit the mesh is no failure: the bytes are skipped and the marker
    // behind them is the next one read.
    ASSERT_TRUE(e->loadPointList(five));
    EXPECT_EQ(pointsOf(mesh), std::vector<float>(16, 0.0f));
    ASSERT_TRUE(five.read(&after, 1));
    EXPECT_EQ(after, marker);

    // A list cut short, or a count past what is left, fails.
    for (size_t length : {size_t(1), size_t(40), size_t(64)}) {
        MemoryChunks cut(saved.bytes.data(), length);
        EXPECT_FALSE(e->loadPointList(cut)) << length;
    }
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    MemoryChunks big(huge, sizeof huge);
    // The size has to be checked against what is left before anything is reserved or copied for
    // such a count.
    EXPECT_FALSE(e->loadPointList(big));
    // No count at all, or a count of 0: nothing to read.
    MemoryChunks empty;
    EXPECT_TRUE(e->loadPointList(empty));

    // An effect without a model still writes its count, 0, which its load
    // reads back, so what follows stays in its place.
    w.load("@ModelEffect \"bare\" { life_span = 5 }");
    auto* bare = w.spawn<qx_ModelEffect>("bare", kAt);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->model(), nullptr);
    MemoryChunks none;
    bare->savePointList(none);
    none.write(&marker, 1);
    // A single 0 and no points, followed directly by the marker.
    EXPECT_EQ(none.bytes, (std::vector<std::uint8_t>{0, marker}));
    none.rewind();
    ASSERT_TRUE(bare->loadPointList(none));
    ASSERT_TRUE(none.read(&after, 1));
    EXPECT_EQ(after, marker);
}
