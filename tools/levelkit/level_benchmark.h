#pragma once
// The description of the scene benchmark's level: a grid of rooms, each
// with a floor, a ceiling and walls opened by a wide portal towards every
// neighbour, lights near two corners and crates (a map object) on the
// floor. The default grid is 10 by 5: 50 rooms, 100 lights, 200 crates.
#include <string>

namespace levelkit {

struct BenchmarkLevelShape {
    int columns = 10;
    int rows = 5;
    int lightsPerRoom = 2;
    int cratesPerRoom = 4;
    // Materials of the rooms' surfaces and of the crates; the lights are
    // named `lightName`, so that is their filter's material.
    std::string roomMaterial = "Default";
    std::string crateMaterial = "Default";
    std::string lightName = "Default";
};

std::string benchmarkLevel(const BenchmarkLevelShape& shape = {});

}  // namespace levelkit
