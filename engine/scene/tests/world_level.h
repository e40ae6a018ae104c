#pragma once
// The two-room level of the World tests: a hall (x 0..10) and a side room
// (x 10..20), each with a floor and walls, joined by a portal at x = 10;
// two fixed lights; a crate (an embedded mesh pack with a light of its
// own: a square across x, seen from both sides) as a map object in each
// room; fog and a sky block. Height is +y.
#include <string>

namespace worldlevel {

inline const std::string kRooms =
    "submesh 0 0 0\nsubmesh 0 0 0\n"
    "room hall submesh 0 box 0 0 0 10 4 10\n"
    "portal 1 : 10 0 4  10 4 4  10 4 6  10 0 6\n"
    "room side submesh 1 box 10 0 0 20 4 10\n"
    "portal 0 : 10 0 4  10 0 6  10 4 6  10 4 4\n";

// One call of a quad, every face drawn from both sides; each vertex has
// texture coordinates, a normal and a tangent pair for the lit passes.
inline std::string quadCall(const float (&corners)[4][3]) {
    std::string out = "call material 0\n";
    for (const auto& c : corners)
        out += "v " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) +
               " uv 0 0 n 0 1 0 t 1 0 0 0 0 1\n";
    return out + "run 0 1 2 0 2 3 0 2 1 0 3 2\n";
}

// A floor and three walls for a room from x0 to x1, the end wall at x = e.
inline std::string roomCalls(int submesh, float a, float b, float e, const std::string& material) {
    const std::string n = std::to_string(submesh);
    return "calls " + n + " scs\nmaterial " + material + "\n" +
           quadCall({{a, 0, 0}, {b, 0, 0}, {b, 0, 10}, {a, 0, 10}}) +
           quadCall({{a, 0, 10}, {b, 0, 10}, {b, 4, 10}, {a, 4, 10}}) +
           quadCall({{a, 0, 0}, {b, 0, 0}, {b, 4, 0}, {a, 4, 0}}) +
           quadCall({{e, 0, 0}, {e, 4, 0}, {e, 4, 10}, {e, 0, 10}}) +
           "end\n"
           "groups " + n + "\n"
           "face 0 1 0 0 first 0 runs 1\nface 0 0 -1 10 first 0 runs 1\nface 0 0 1 0 first 0 runs 1\n"
           "face 1 0 0 " + std::to_string(-e) + " first 0 runs 1\n"
           "group " + std::to_string(submesh + 1) + " box " + std::to_string(a) + " 0 0 " + std::to_string(b) +
           " 4 10\n"
           "entry 0 0 1\nentry 1 1 1\nentry 2 2 1\nentry 3 3 1\n"
           "end\n";
}

inline const std::string kLights =
    "light lamp at 5 3 5 radius 20\n"
    "light corner at 15 3 5 radius 20 flags 0\n";

inline std::string crate(const std::string& material) {
    return "meshpack crate.pak\n"
    "mesh\n"
    "submesh 0 0 0\n"
    "list scalls\n"
    "material " + material + "\n"
    "call material 0\n"
    "v 0 0 0 uv 0 0 n -1 0 0 t 0 0 1 0 1 0\n"
    "v 0 0 1 uv 1 0 n -1 0 0 t 0 0 1 0 1 0\n"
    "v 0 1 1 uv 1 1 n -1 0 0 t 0 0 1 0 1 0\n"
    "v 0 1 0 uv 0 1 n -1 0 0 t 0 0 1 0 1 0\n"
    "run 0 1 2 0 2 3 0 2 1 0 3 2\n"
    "modelinfo bounds 0 0 0 1 1 1 lighting 2\n"
    "light glow at 0.5 2 0.5 radius 8\n"
    "end\n";
}

inline const std::string kScenery =
    "mapobject crate.pak inlevel shadows\n"
    "instance room 0 at 6 0 4.5 extra 3\n"
    "instance room 1 at 14 0 4.5 noshadow\n"
    "fog near 10 far 90 colour 20 30 40 255\n"
    "skybox front sky_front up sky_up\n";

// The walls and floors drawn with one material, the crate with another.
inline std::string level(const std::string& walls = "Default", const std::string& crateMaterial = "Default") {
    return kRooms + roomCalls(0, 0, 10, 0, walls) + roomCalls(1, 10, 20, 20, walls) + kLights + crate(crateMaterial) +
           kScenery;
}

}  // namespace worldlevel
