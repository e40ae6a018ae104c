#pragma once
// A whole level as the game finds it: `levelbuild DESCRIPTION LEVELDIR`
// with a description whose first line is `levelpack NAME` writes the folder
// LEVELDIR/NAME with the pack NAME.tv (and the same as NAME.tvs, the
// name the game loads its scene from) and, when the description has a
// script, the level script NAME.tvx beside it. The pack holds the level
// archive of the rest of the description (level_description.h), the game's
// "GAME.CFG" and the load description "VORN_LOAD.GOD" (the scene block,
// then the engine's fog and sky box blocks). The statements of a pack:
//
//   levelpack NAME                 (first line; letters, digits, '_', '-')
//   gamemode N NAME                (GAME.CFG's "gamemodeN NAME", N 0-11)
//   scene [gravity G] [name TEXT]  (the load description's "@Scene" block;
//                                   TEXT, the rest of the line, becomes
//                                   its "level_name"; without a scene
//                                   line the pack has no scene block and
//                                   the game makes its plain scene)
//   script                         (the level script, lines up to `end`)
//     ...
//   end
//   collision N [fixed] [onecount] ("%03d.CM" of sub-mesh N: the lines up to
//     bound ...                     `end` are a collision description,
//   end                             collision_map_file.h)
//   joints                         (the scene model's "JOINTS2.BIN" and
//     joint ...                     "STRINGS.BIN": the lines up to `end` are
//   end                             a model folder's strings, joint and link
//                                   statements, model_folder.h)
//   navmap                         ("000.RAW": the lines up to `end` are a
//     node ...                      navigation map description,
//   end                             navigation_map_file.h)
//   datafile FILE                  (the level's own copy of a description
//     ...                           file of the game, "name.ext": the lines
//   end                             up to `end`, beside the pack)
#include <string>

namespace levelkit {

bool isLevelPackDescription(const std::string& text);
// False with "line N: what" (or the file that could not be written) in error.
bool buildLevelPack(const std::string& text, const char* levelDirectory, std::string& error);

}  // namespace levelkit
