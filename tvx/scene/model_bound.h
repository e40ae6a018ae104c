#pragma once
// The convex collision shape of a moving model, of one part of a hit mesh
// or of one piece of level geometry: a broad-phase object with its vertex
// copies, its edge and face tables, its interactions and its links to
// collision maps. Positions it computes are multiples of 1/8 unit.
#include <cstdint>
#include <memory>
#include <vector>

#include "tvx/models/eighth_grid.h"
#include "tvx/scene/nbody_system.h"

class BoundOwner;
class qx_CollisionMap;
class qx_Joint;
class qx_ModelInteraction;
struct MapLink;
struct RayCastResult;

// Rotation rows, position, inverse rotation rows, inverse position: a world
// point is rotation·local + position.
struct BoundTransform {
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float position[3] = {0, 0, 0};
    float inverseRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float inversePosition[3] = {0, 0, 0};

    // Sets the position and the inverse position that follows from it.
    void setPosition(const float p[3]);
    // Sets the rotation (rows) and its inverse (the transpose).
    void setRotation(const float rows[9]);
    void toWorld(const float local[3], float out[3]) const;
    void toLocal(const float world[3], float out[3]) const;
};

class qx_ModelBound : public NBodyObject {
public:
    static constexpr uint32_t kMaySetOffTriggers = 1u << 8;
    static constexpr uint32_t kOwnsTransform = 1u << 9;
    static constexpr uint32_t kWantsCallbacks = 1u << 11;
    static constexpr uint32_t kNonSolid = 1u << 12;
    static constexpr uint32_t kSolidPending = 1u << 13;
    static constexpr uint32_t kTwoCopies = 1u << 14;
    static constexpr uint32_t kSweptValid = 1u << 15;
    static constexpr float kTouching = 0.5303301f;
    static constexpr float kTooClose = 0.125f;

    // The empty form, filled by the collision map reader.
    qx_ModelBound(uint32_t flags, uint32_t category, uint32_t touchMask, uint32_t blockMask);
    // A point set (at most 255 points), rounded to 1/8.
    qx_ModelBound(const std::vector<float>& points, uint32_t flags, uint32_t category, uint32_t touchMask,
                  uint32_t blockMask);
    // A box: minimum x, y, z, maximum x, y, z.
    qx_ModelBound(const float box[6], uint32_t flags, uint32_t category, uint32_t touchMask, uint32_t blockMask);
    ~qx_ModelBound() override;

    void update() override;
    NBodyInteraction* createInteraction(NBodyObject* first, NBodyObject* second) override;
    virtual void computeBox(float out[6]) const;

    // Transform.
    void setTransform(const BoundTransform* transform, bool copy, bool update);
    void clearTransform();
    void setPosition(const float p[3], bool update);
    bool getPosition(float out[3]) const;
    const BoundTransform* transform() const { return transform_; }

    void setOwner(BoundOwner* owner, bool notify);
    BoundOwner* owner() const { return owner_; }
    bool wantsCallbacks() const { return (flags & kWantsCallbacks) != 0; }
    void setNonSolid(bool on);
    void removeInteractions();

    // Stores the box given, or the computed one; updates the map links
    // (unless fixed) when asked; moves the bound in its systems.
    void refresh(const int32_t* box, bool links, bool updateInteractions);
    // Moves toward the target without passing into solid bounds; the
    // fraction of the move done.
    float translateTo(const float target[3], float step);
    qx_ModelInteraction* nearestSolidContact();
    qx_ModelInteraction* closestContact();
    // Recomputes the interactions of one list; with `hitMesh` this bound
    // asks, so that other bounds' links to its hit mesh follow it.
    void updateInteractions(bool solidList, bool hitMesh);
    void reportTouches();
    // The material of the face a world point (or direction) lies most
    // outside of; -1 without faces, planes or materials.
    int32_t faceMaterialAt(const float p[3], bool direction) const;

    // The ray test of the convex shape: false (not clear) with the hit in
    // the result; a bound without edge and face tables is always clear.
    bool castRay(RayCastResult& result, const float start[3], const float end[3]) const;

    // The trigger joints of the owner's model that the "links" of a
    // property text name ("links 3,7": the joints of ids 3 and 7); the
    // touching interactions then register with the owner.
    void attachTriggers(const char* text);
    // A toucher's touch: each enabled trigger joint it has no live event
    // for starts one, handed to the toucher; a live one takes the
    // interaction.
    void fireTriggers(BoundOwner* toucher, qx_ModelInteraction* interaction, const float extra[3]);
    bool hasTriggers() const { return triggers_ && !triggers_->empty(); }
    const std::vector<qx_Joint*>* triggerJoints() const { return triggers_.get(); }

    // Links to collision maps.
    void addMapLink(qx_CollisionMap* map, bool compute);
    void updateMapLink(qx_CollisionMap* map, bool update);
    void removeMapLink(qx_CollisionMap* map);
    MapLink* findMapLink(const qx_CollisionMap* map) const;

    // Geometry.
    int vertexCount() const { return vertexCount_; }
    int edgeCount() const { return numEdges; }
    int faceCount() const { return numFaces; }
    const float* localVertices() const { return vertices_.data(); }
    float* localVertices() { return vertices_.data(); }
    // World vertices: the local ones for a fixed bound or one without
    // transform.
    const float* worldVertices() const;
    const float* previousVertices() const;
    bool hasTopology() const { return !edges.empty() && !edgeFaces.empty() && !faceEdgeCounts.empty() && !faceEdges.empty(); }
    const int32_t* integerBox() const { return box_; }

    // Sets the vertex count and makes room for its copies (the reader).
    void setVertexCount(int n);
    // Brings the world copy up to date with the transform.
    void updateWorldVertices();

    uint16_t nameOffset = 0xFFFF;
    uint16_t groupBits = 0xFFFF;
    int16_t index = -1;
    const char* text = nullptr;
    qx_CollisionMap* hitMesh = nullptr;  // one strong reference
    std::vector<uint8_t> edges;           // two vertex indices per edge
    std::vector<uint8_t> edgeFaces;       // two face indices per edge, 255 none
    std::vector<uint8_t> faceEdgeCounts;  // per face
    std::vector<uint8_t> faceEdges;       // each face's edges in turn
    std::vector<float> planes;            // n x, y, z, d per face, local
    std::vector<uint8_t> faceMaterials;   // per face, 255 none
    std::vector<uint16_t> vertexValues;   // kept, not used
    std::vector<uint16_t> faceValues;     // kept, not used
    uint8_t numEdges = 0, numFaces = 0;

    // The interaction lists (solid, non-solid).
    qx_ModelInteraction* solid = nullptr;
    qx_ModelInteraction* nonSolid = nullptr;
    // The interactions of one list, each held by a strong reference while
    // the caller walks them, so that callbacks may end any of them.
    std::vector<qx_ModelInteraction*> snapshot(bool solidList) const;

protected:
    int copies() const;

    BoundTransform* transform_ = nullptr;
    BoundOwner* owner_ = nullptr;
    MapLink* links_ = nullptr;
    uint8_t vertexCount_ = 0;
    std::vector<float> vertices_;  // local, world, previous copies
    int32_t box_[6] = {0, 0, 0, 0, 0, 0};
    bool boxSet_ = false;
    std::unique_ptr<std::vector<qx_Joint*>> triggers_;

private:
    void initFlags(uint32_t constructionFlags);
    // After a move from `start`: the non-solid contacts, with the parts of
    // this bound's hit mesh where other bounds meet them.
    void processNonSolid(const float start[3]);
    void moveHitMeshParts(const float start[3], const std::vector<qx_ModelInteraction*>& interactions);
    void emptyLink(MapLink* link);
};

// A bound whose broad-phase box ignores its rotation: players, opponents,
// items and projectiles.
class qx_ModelIsotheticBound : public qx_ModelBound {
public:
    using qx_ModelBound::qx_ModelBound;
    void computeBox(float out[6]) const override;
};

// Releases a snapshot's references.
void releaseSnapshot(std::vector<qx_ModelInteraction*>& list);
