#pragma once
// Model folders: the "BIGF" archive a model type names, from a readable
// description whose first statement is `modelfolder`. '#' starts a comment
// (so a joint's text holds none). Statements:
//
//   strings TEXT ...                  (STRINGS.BIN, first; names and texts
//                                      below are added as they come)
//   joint NAME [under PARENT] [kind K] [flags F] [value V] [rotation CODE]
//         [base R0..R8 TX TY TZ] [at X Y Z] [data WORD ...]
//         [children N] [size S] [nameindex I] [textindex I] [text TEXT...]
//                                     (JOINTS2.BIN: the first joint is the
//                                      root, a joint without `under` hangs
//                                      from it; records in pre-order, children
//                                      in the order written; a data WORD is a
//                                      number, s:TEXT the string's index or
//                                      s1:TEXT its index + 1; children, size
//                                      and the two indexes override what the
//                                      record would say; text takes the rest
//                                      of the line)
//   links [flag F] [count N]          (the link section after the tree; none
//                                      without this line)
//   link JOINT : TARGET ...           (joint names, or pre-order numbers, -1
//                                      for none)
//   anims ... end                     (ANIMS.TXT, the lines as written)
//   materials ... end                 (COLLISION.MAT, the text as written)
//   load ... end                      (VORN_LOAD.GOD; after a mesh's material
//                                      maps when the mesh has some)
//   light NAME ...                    (LIGHTS2.BIN: a level's light line)
//   hitmesh ... end                   (HITMESH.CM from a collision file's
//                                      statements, collision_map_file.h)
//   hitmesh FILE                      (or the bytes of a file, relative to
//                                      the description's folder)
//   mesh ... end                      (a mesh pack's statements,
//                                      mesh_description.h; its entries join
//                                      the folder)
//   entry NAME [BYTE ...]             (any other entry)
//   omit NAME                         (leaves a written entry out)
//   cut NAME LENGTH                   (cuts an entry to its first bytes)
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

bool isModelFolderDescription(const std::string& text);
// The archive's bytes; `folder` is where relative file names start. False
// with "line N: what" in error.
bool buildModelFolder(const std::string& text, const std::string& folder, std::vector<uint8_t>& out,
                      std::string& error);
bool buildModelFolderFile(const std::string& text, const char* descriptionPath, const char* path,
                          std::string& error);

}  // namespace levelkit
