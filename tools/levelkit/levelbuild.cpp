// levelbuild DESCRIPTION OUT: builds game content from a readable text
// description; its first word says what OUT becomes:
//   modelfolder  a model folder in the directory OUT (levelkit/model_folder.h)
//   levelpack    a level pack folder in the level directory OUT (levelkit/level_pack.h)
//   animation    a ".dan" animation file (levelkit/animation_file.h)
//   collision    a ".CM" collision file (levelkit/collision_map_file.h)
//   mesh         a mesh pack (levelkit/mesh_description.h)
//   navmap       a navigation map entry "000.RAW" (levelkit/navigation_map_file.h)
//   fontsheet    a bitmap font's glyph sheet, a ".tga" (levelkit/font_sheet.h)
//   texture      a patterned surface texture, a ".tga" (levelkit/texture_pattern.h)
//   sound        a sound of tones and noise, a ".wav" (levelkit/sound_wave.h)
//   anything else: a "BIGF" level archive (levelkit/level_description.h)
// levelbuild --benchmark OUT writes the scene benchmark's level description
// (levelkit/level_benchmark.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/levelkit/animation_file.h"
#include "tools/levelkit/collision_map_file.h"
#include "tools/levelkit/font_sheet.h"
#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/level_benchmark.h"
#include "tools/levelkit/level_pack.h"
#include "tools/levelkit/mesh_pack.h"
#include "tools/levelkit/model_folder.h"
#include "tools/levelkit/navigation_map_file.h"
#include "tools/levelkit/sound_wave.h"
#include "tools/levelkit/texture_pattern.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: levelbuild DESCRIPTION OUT | levelbuild --benchmark OUT\n");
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
                       : levelkit::isFontSheetDescription(text.str()) ? levelkit::buildFontSheetFile(text.str(), argv[2], error)
                       : levelkit::isTextureDescription(text.str())   ? levelkit::buildTextureFile(text.str(), argv[2], error)
                       : levelkit::isSoundDescription(text.str())     ? levelkit::buildSoundFile(text.str(), argv[2], error)
                                                                    : levelkit::buildLevelFile(text.str(), argv[2], error);
    if (!built) {
        std::fprintf(stderr, "levelbuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
