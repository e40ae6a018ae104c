#pragma once
// Collision files (".CM": a model folder's "HITMESH.CM", a level's
// "%03d.CM") from a readable description of convex bounds. Lines, "#" to
// the end of a line is a comment:
//
//   collision [fixed] [onecount]       (first line; fixed: the file's fixed
//                                       bit; onecount: the header form with
//                                       one bound count, no second bounds)
//   bound [NAME] [second] [category C] [touch T] [block B] [groups G]
//                                      (a bound; NAME goes into the text
//                                       block and is what the game finds the
//                                       bound by; second: one of the bounds
//                                       that collide but never stop a ray;
//                                       defaults: category 1, touch 0,
//                                       block 0, groups 0xFFFF)
//     box X0 Y0 Z0 X1 Y1 Z1 [material M]
//                                      (the box shape, every face's
//                                       material M, default none)
//     vertex X Y Z                     (a convex shape: its corners, then
//     face V0 V1 V2 ... [material M]    its faces as loops of corner
//                                       numbers, either way round; the
//                                       faces must close the shape)
//     text REST OF THE LINE            (the bound's property text, e.g.
//                                       "links 3,7")
//     without edges|faces|planes|materials ...
//                                      (leaves those tables out)
//   group BOUND ...                    (a group of bounds by name or by
//                                       number in the order written; the
//                                       first group line is group 0, which a
//                                       level's BSP hull 0 names, and so on)
//
// A bound of only `vertex` lines is a point set with no faces. First-count
// bounds are written before second-count ones, each in the order written.
// Numbers may be written in decimal or, with 0x, in hexadecimal.
//
// A level or model-folder description may hold a collision description as
// a section: its lines after a `collision` line are what this reader takes.
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

bool isCollisionDescription(const std::string& text);
// The file's bytes; false with "line N: what" in error on a fault.
bool buildCollisionMap(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildCollisionMapFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
