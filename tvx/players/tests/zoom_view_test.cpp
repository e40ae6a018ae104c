// The zoom of a client's view on the game's camera: holding the zoom key
// narrows the field of view at 360 degrees a second and slows the mouse by
// the ratio of the half angles' tangents; the zoomed field of view stays
// within 1 and 179 degrees, and so does the normal one it is measured by.
#include <gtest/gtest.h>

#include <cmath>

#include "tvx/players/tests/view_level.h"

namespace {

struct Zoom : view_level::ViewLevel {
    void SetUp() override {
        ViewLevel::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // A spectator zooms without a weapon, to 30 degrees.
        controller = controllerAt(vec3{0, 0, 0});
        controller->movementMode = tvx_PlayerController::kFreeSpectator;
        view = camera(controller->getModel(), tvx_FPCamera::kFirstPerson);
        game->giveObject(u_RefPtr<wire_Object>(view));
        wire_World_commitAddDel(game->world());
        ASSERT_EQ(game->getCamera(), view);
        game->settings().fov = 90.0f;
        view->setFovDegrees(90.0f);
    }
    static float tanHalf(float degrees) { return float(std::tan(degrees * M_PI / 360.0)); }
    tvx_PlayerController* controller = nullptr;
    tvx_FPCamera* view = nullptr;
};

}  // namespace

TEST_F(Zoom, HoldingTheKeyNarrowsTheViewAndSlowsTheMouse) {
    game->action(kActionZoom).value = 1;
    controller->updateHoldZoom(0.05f);
    EXPECT_NEAR(view->getFovDegrees(), 72.0, 1e-3);
    for (int i = 0; i < 4; ++i) controller->updateHoldZoom(0.05f);
    EXPECT_NEAR(view->getFovDegrees(), 30.0, 1e-3);
    EXPECT_NEAR(game->mouseScale(), tanHalf(30) / tanHalf(90), 1e-5);
    game->action(kActionZoom).value = 0;
    controller->updateHoldZoom(0.05f);
    EXPECT_NEAR(view->getFovDegrees(), 48.0, 1e-3);
}

TEST_F(Zoom, TheFieldOfViewNeverReachesAStraightAngle) {
    struct Case {
        float normal, target, fov;
    };
    for (const Case& k : {Case{90, 500, 179}, Case{90, -5, 1}, Case{180, 90, 90}, Case{0, 90, 90}}) {
        SCOPED_TRACE(testing::Message() << k.normal << " " << k.target);
        game->settings().fov = k.normal;
        controller->stepFov(1000.0f, k.target);
        EXPECT_NEAR(view->getFovDegrees(), k.fov, 1e-3);
        const float normal = std::fmin(std::fmax(k.normal, 1.0f), 179.0f);
        EXPECT_NEAR(game->mouseScale(), tanHalf(k.fov) / tanHalf(normal), 1e-3 * tanHalf(k.fov) / tanHalf(normal));
        EXPECT_TRUE(std::isfinite(game->mouseScale()));
    }
}
