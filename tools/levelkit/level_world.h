#pragma once
// The statements of a level description that place things in the scene
// around the static geometry:
//
//   submesh X Y Z                       (S_MESHES.BIN: one static submesh,
//                                        placed by a translation, in order)
//   mapobject MESH [inlevel] [shadows]  (MAPOBJECTS.BIN: a type; with
//                                        inlevel the mesh is the pack held
//                                        in the level's entry MESH)
//   instance [room R] [at X Y Z] [rotation R0..R8] [point X Y Z]
//            [noshadow] [joint J] [collision SECTION HULL BOUND]...
//            [extra N]                  (of the last type; `at` places it,
//                                        turned first by `rotation`, nine
//                                        numbers by rows, p -> R·p + at;
//                                        `point` is its room-lookup point;
//                                        `joint` the id of the scene model's
//                                        start joint it stands at; each
//                                        `collision` one record of where its
//                                        collision goes, `extra` N records
//                                        of zeros after them)
//   meshpack ENTRY                      (a mesh description up to `end`,
//     ...                                written as the entry ENTRY)
//   end
//   fog near N far F colour R G B [A]   (VORN_LOAD.GOD's Fog block)
//   skybox [front M] [left M] [back M] [right M] [up M] [down M]
//                                       (VORN_LOAD.GOD's Skybox block)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class MultiFile;

namespace levelkit {

class Line;

struct MapInstanceDesc {
    int32_t room = -1;
    float at[3] = {0, 0, 0};
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::optional<std::vector<float>> point;
    uint32_t flags = 0;
    int32_t joint = 0;
    std::vector<int32_t> collisions;  // section, hull, bound each
    uint32_t extra = 0;
};

struct MapTypeDesc {
    std::string mesh;
    uint32_t flags = 0;
    std::vector<MapInstanceDesc> instances;
};

struct EmbeddedPackDesc {
    std::string entry;
    std::string body;
};

struct FogDesc {
    float nearDistance = 0, farDistance = 0;
    float colour[4] = {0, 0, 0, 255};
};

struct WorldDesc {
    std::vector<std::vector<float>> submeshes;  // a translation each
    std::vector<MapTypeDesc> mapTypes;
    bool hasMapObjects = false;
    std::vector<EmbeddedPackDesc> packs;
    std::optional<FogDesc> fog;
    std::vector<std::pair<std::string, std::string>> skybox;  // face, material
    bool hasSkybox = false;

    // The statement parser's state: the pack whose lines are taken raw.
    EmbeddedPackDesc* capturing = nullptr;
};

// Whether the keyword starts one of these statements.
bool isWorldStatement(const std::string& keyword);
// One statement after its keyword; false with the reason in `what`.
bool worldStatement(const std::string& keyword, Line& line, WorldDesc& out, std::string& what);
// A raw line while a meshpack section is open; false at its `end`.
bool captureWorldLine(const std::string& raw, WorldDesc& out);

// S_MESHES.BIN, MAPOBJECTS.BIN, the embedded packs and VORN_LOAD.GOD.
bool writeWorldEntries(const WorldDesc& world, MultiFile& archive, std::string& error);

}  // namespace levelkit
