#pragma once
// The navigation map entry "000.RAW" from a readable list of walkable
// rectangles. Lines, "#" to the end of a line is a comment:
//
//   navmap
//   node MINX MINY MAXX MAXY FLOOR CEILING   (numbered from 0 in order)
//   link SIDE END TARGET [ledge]             (belongs to the node above)
//   ledge A B                                (the edge A and B share is a ledge)
//   apart A B                                (A and B share an edge but no link)
//
// Bounds are whole numbers (below 2^30 in size), MIN below MAX. A node
// without `link` lines gets its outline from its neighbours: every stretch
// of a side that another node's opposite side runs along leads into it,
// the rest is wall. `link` lines give a node's outline by hand instead, in
// outline order from the corner (MINX, MINY): SIDE 0 runs along y = MINY
// toward +x, 1 along x = MAXX toward +y, 2 along y = MAXY toward -x, 3 along
// x = MINX toward -y; END is where the piece ends along its side and
// TARGET the node it leads into, -1 for a wall. The 2-D tree that finds
// the nodes under a point is built from the rectangles (each taken with its
// minimum edges and without its maximum ones).
#include <cstdint>
#include <string>
#include <vector>

namespace levelkit {

bool isNavigationDescription(const std::string& text);
// The entry's bytes; false with a message naming the line on a fault.
bool buildNavigationMap(const std::string& text, std::vector<uint8_t>& out, std::string& error);
bool buildNavigationMapFile(const std::string& text, const char* path, std::string& error);

}  // namespace levelkit
