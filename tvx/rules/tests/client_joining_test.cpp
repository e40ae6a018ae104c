// The client side of joining: when its link to the server is up a client
// makes its own player controller, named by its playername, and its
// first-person camera, which stays local; when the link goes both go, with
// every other object this process made, and the next scene is populated
// afresh.
#include <gtest/gtest.h>

#include "tvx/players/controller/tvx_player_controller.h"
#include "tvx/players/view/fp_camera.h"
#include "tvx/rules/tests/message_doubles.h"
#include "vorn2/wire_object.h"
#include "vorn2/wire_observer.h"

TEST(Joining, AClientMakesItsControllerAndCameraWhenItsLinkIsUpAndDropsThemWhenItGoes) {
    auto g = u_RefPtr<MessageGame>::adopt(new MessageGame(false));
    ASSERT_TRUE(g->construct());
    g->installCommandLists();
    g->executeCommand("playername Tester");
    wire_Observer* link = g->addConnection();
    ASSERT_NE(link, nullptr);
    const auto controllers = g->objectsOf<tvx_PlayerController>();
    ASSERT_EQ(controllers.size(), 1u);
    tvx_PlayerController* controller = controllers[0];
    ASSERT_NE(controller->state(), nullptr);
    EXPECT_EQ(controller->state()->playerName, "Tester");
    EXPECT_EQ(g->localController(), controller);
    const auto cameras = g->objectsOf<tvx_FPCamera>();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(g->viewCamera(), cameras[0]);
    // The camera is this client's only; the controller goes to the server.
    EXPECT_TRUE(wire_Object_isNonSynchronized(cameras[0]->object()));
    EXPECT_FALSE(wire_Object_isNonSynchronized(controller->object()));
    EXPECT_EQ(cameras[0]->jointName(), "Camera");

    u_WeakPtr<wire_Object> heldController(controller), heldCamera(cameras[0]);
    wire_Observer_disconnect(link->observer());
    for (int i = 0; i < 50 && wire_World_hasObservers(g->world()); ++i) g->update();
    wire_World_commitAddDel(g->world());
    EXPECT_TRUE(heldController.isDead());
    EXPECT_TRUE(heldCamera.isDead());
    EXPECT_EQ(g->localController(), nullptr);
    EXPECT_EQ(g->viewCamera(), nullptr);
    EXPECT_TRUE(g->populatePending());
    EXPECT_TRUE(g->objectsOf<tvx_PlayerController>().empty());
    g->close();
}
