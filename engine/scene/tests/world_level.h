#pragma once
// The two-room level of the World tests: a hall (x 0..10) and a side room
// (x 10..20), each with a floor and walls, joined by a portal in the wall
// at x = 10; two fixed lights; a crate (an embedded mesh pack with a light
// of its own: a square across x, seen from both sides) as a map object; fog and a sky block. Height is +y.
#include <string>

namespace worldlevel {

inline const std::string kRooms =
    "submesh 0 0 0\nsubmesh 0 0 0\n"
    "room hall submesh 0 box 0 0 0 10 4 10\n"
    "portal 1 : 10 0 4  10 4 4  10 4 6  10 0 6\n"
    "room side submesh 1 box 10 0 0 20 4 10\n"
    "portal 0 : 10 0 4  10 0 6  10 4 6  10 4 4\n";

// A floor facing up and three walls facing in, for a room from x0 to x1.
inline std::string roomCalls(int submesh, float x0, float x1, const std::string& material) {
    auto f = [](float v) { return std::to_string(v); };
    const std::string a = f(x0), b = f(x1);
    return "calls " + std::to_string(submesh) +
           " scs\nmaterial " + material + "\n"
           "call material 0\n"
           "v " + a + " 0 0\nv " + b + " 0 0\nv " + b + " 0 10\nv " + a + " 0 10\nrun 0 2 1 0 3 2\n"
           "call material 0\n"
           "v " + a + " 0 10\nv " + b + " 0 10\nv " + b + " 4 10\nv " + a + " 4 10\nrun 0 1 2 0 2 3\n"
           "call material 0\n"
           "v " + a + " 0 0\nv " + b + " 0 0\nv " + b + " 4 0\nv " + a + " 4 0\nrun 0 2 1 0 3 2\n"
           "call material 0\n"
           "v " + a + " 0 0\nv " + a + " 4 0\nv " + a + " 4 10\nv " + a + " 0 10\nrun 0 2 1 0 3 2\n"
           "end\n"
           "groups " + std::to_string(submesh) +
           "\n"
           "face 0 1 0 0 first 0 runs 1\nface 0 0 -1 10 first 0 runs 1\nface 0 0 1 0 first 0 runs 1\n"
           "face 1 0 0 " + f(-x0) + " first 0 runs 1\n"
           "group " + std::to_string(submesh + 1) + " box " + a + " 0 0 " + b + " 4 10\n"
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
    return kRooms + roomCalls(0, 0, 10, walls) + roomCalls(1, 10, 20, walls) + kLights + crate(crateMaterial) +
           kScenery;
}

}  // namespace worldlevel
