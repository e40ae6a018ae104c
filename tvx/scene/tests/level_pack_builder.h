#pragma once
// Level packs for the tests, written by the content tool into a level
// directory of the test's own: `levelpack NAME` and the lines given.
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

struct LevelPacks {
    explicit LevelPacks(const char* tag) : scratch(tag), directory(scratch.file("levels")) {}

    // False when the tool refused the description.
    bool build(const std::string& name, const std::string& lines) {
        const std::string description = scratch.file(name + ".txt");
        std::ofstream(description) << "levelpack " << name << "\n" << lines;
        const std::string command =
            std::string(VORN_BIN_DIR) + "/levelbuild " + description + " " + directory + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }
    std::string pack(const std::string& name) const { return directory + "/" + name + "/" + name + ".tv"; }

    ScratchFolder scratch;
    std::string directory;
};

// Two sub-meshes in one room, a tree and a collision map under the first:
// a level the server can build its geometry, room graph and collision
// system from.
inline const char* kTwoRoomLevel =
    "submesh 0 0 0\n"
    "submesh 20 0 0\n"
    "room hall submesh 0 box 0 0 0 10 4 10\n"
    "bsp 0\n"
    "  plane 1 0 0 -3\n"
    "  node 0 plane 0 front hull 0 back hull 1\n"
    "end\n"
    "collision 0 fixed\n"
    "bound pillar\n"
    "  box 4 4 0 6 6 4\n"
    "group pillar\n"
    "end\n";
