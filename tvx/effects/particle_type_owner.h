#pragma once
// What a particle-system type asks of the level scene that owns it: to be
// registered under its name, the scene's gravity, and the collision system
// its particles' rays go through.
class qx_ScenePS;
class wire_Object;

class ParticleTypeOwner {
public:
    virtual void registerParticleSystemType(wire_Object* type) = 0;
    virtual const float* gravity() const = 0;
    // Null when the level has none.
    virtual qx_ScenePS* collisionSystem() const = 0;

protected:
    ~ParticleTypeOwner() = default;
};
