#pragma once
// What controllers use of the level scene their model is in. The level
// scene implements it.
class NBodySystem;
class qx_BoundedController;
class qx_ModelController;

class ControllerScene {
public:
    // The collision system that moving bounds join.
    virtual NBodySystem* collisionSystem() = 0;
    // Puts the controller (weakly) at the end of the scene's pending-touch
    // list, which asks it each frame to drop finished trigger events.
    virtual void addPendingTouch(qx_BoundedController* controller) = 0;
    // The scene's own controller, whose pending contacts model controllers
    // process between their motion steps; null when there is none.
    virtual qx_ModelController* sceneController() = 0;

protected:
    ~ControllerScene() = default;
};
