// levelbuild DESCRIPTION ARCHIVE: builds a "BIGF" level archive from a
// readable level description (see levelkit/level_description.h), or a mesh
// pack from a description that starts with `mesh` (levelkit/mesh_description.h),
// or a ".dan" animation file from one that starts with `animation`
// (levelkit/animation_file.h), or a ".CM" collision file from one that
// starts with `collision` (levelkit/collision_map_file.h), or a whole level
// pack folder in the level directory ARCHIVE from one that starts with
// `levelpack` (levelkit/level_pack.h), or a model folder from one that
// starts with `modelfolder` (levelkit/model_folder.h).
// levelbuild --benchmark DESCRIPTION writes the scene benchmark's level
// description (levelkit/level_benchmark.h).
// A description that starts with `navmap` gives a navigation map entry
// "000.RAW" (levelkit/navigation_map_file.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/levelkit/animation_file.h"
#include "tools/levelkit/collision_map_file.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/level_benchmark.h"
#include "tools/levelkit/level_pack.h"
#include "tools/levelkit/mesh_pack.h"
#include "tools/levelkit/model_folder.h"
#include "tools/levelkit/navigation_map_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: levelbuild DESCRIPTION ARCHIVE | levelbuild --benchmark DESCRIPTION\n");
        return 2;
    }
    if (std::string(argv[1]) == "--benchmark") {
        std::ofstream out(argv[2], std::ios::binary);
        out << levelkit::benchmarkLevel();
        if (!out.flush()) {
            std::fprintf(stderr, "levelbuild: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "levelbuild: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const bool built = levelkit::isModelFolderDescription(text.str()) ? levelkit::buildModelFolderFile(text.str(), argv[1], argv[2], error)
                       : levelkit::isLevelPackDescription(text.str()) ? levelkit::buildLevelPack(text.str(), argv[2], error)
                       : levelkit::isAnimationDescription(text.str()) ? levelkit::buildAnimationFile(text.str(), argv[2], error)
                       : levelkit::isCollisionDescription(text.str()) ? levelkit::buildCollisionMapFile(text.str(), argv[2], error)
                       : levelkit::isMeshDescription(text.str())    ? levelkit::buildMeshPackFile(text.str(), argv[2], error)
                       : levelkit::isNavigationDescription(text.str()) ? levelkit::buildNavigationMapFile(text.str(), argv[2], error)
                                                                    : levelkit::buildLevelFile(text.str(), argv[2], error);
    if (!built) {
        std::fprintf(stderr, "levelbuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
