// The saved records of the joint-level controllers: each is read back by
// the framework's factory into an object that writes the same bytes, and
// no cut of a record builds anything.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tvx/framework/object_factory.h"
#include "tvx/framework/tests/record_checks.h"
#include "tvx/models/effect_track_controller.h"
#include "tvx/models/puppet_controller.h"
#include "tvx/models/tests/controller_fixture.h"
#include "tvx/models/track_controller.h"

namespace {

}  // namespace

TEST(ControllerRecords, JointLevelControllersComeBackAsTheyWereSaved) {
    ControllerWorld w;
    ASSERT_TRUE(w.ok);
    qx_Model* model = w.model();
    qx_Model* target = w.model(vec3{1, 2, 3});
    const mat3 turn{{0, -1, 0, 1, 0, 0, 0, 0, 1}};
    const vec3 shift{0.5f, -2, 300};
    struct Case {
        const char* what;
        int typeId;
        std::function<wire_Object*()> make;
    };
    const std::vector<Case> cases = {
        {"track", 32,
         [&] { return new qx_TrackController(model, "", target, "", &turn, &shift, 58 | 4, true); }},
        {"multi-track", 33, [&] { return new qx_MultiTrackController(model, target, 2, true); }},
        {"effect track", 48, [&] { return new qx_EffectTrackController(model, nullptr, true); }},
        {"puppet", 55,
         [&] {
             auto* p = new qx_PuppetController(model);
             p->input = -0.75f;
             return p;
         }},
    };
    qx_ObjectFactory factory;
    for (const Case& k : cases) {
        wire_Object* made = k.make();
        w.keep(static_cast<qx_Controller*>(made));
        EXPECT_EQ(made->getTypeId(), k.typeId) << k.what;
        const std::vector<char> saved = savedRecord(made);
        const char* cursor = saved.data();
        wire_Object* back = factory.createObject(k.typeId, &cursor, saved.data() + saved.size(), true);
        ASSERT_NE(back, nullptr) << k.what;
        w.keep(static_cast<qx_Controller*>(back));
        EXPECT_EQ(cursor, saved.data() + saved.size()) << k.what;
        EXPECT_EQ(savedRecord(back), saved) << k.what;
        for (size_t n = 0; n + 1 < saved.size(); ++n) {
            cursor = saved.data();
            EXPECT_EQ(factory.createObject(k.typeId, &cursor, saved.data() + n, true), nullptr) << k.what << " " << n;
        }
    }
}
