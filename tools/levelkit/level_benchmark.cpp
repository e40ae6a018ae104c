#include "tools/levelkit/level_benchmark.h"

#include <cmath>
#include <sstream>

namespace levelkit {
namespace {

constexpr float kSize = 10, kHeight = 4;
// The opening towards a neighbour spans this much of the wall's middle.
constexpr float kOpenFrom = 2, kOpenTo = 8;

// A quad from four corners; its front is the side from which the corners
// run anticlockwise. Its vertices carry texture coordinates, the front's
// normal and a tangent pair, as the lit passes need.
void quad(std::ostringstream& out, int& vertices, const float (&c)[4][3]) {
    float u[3], w[3], n[3], t[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = c[1][k] - c[0][k];
        w[k] = c[2][k] - c[0][k];
    }
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int k = 0; k < 3; ++k) {
        n[k] /= nl;
        u[k] /= ul;
    }
    t[0] = n[1] * u[2] - n[2] * u[1];
    t[1] = n[2] * u[0] - n[0] * u[2];
    t[2] = n[0] * u[1] - n[1] * u[0];
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        out << "v " << c[i][0] << ' ' << c[i][1] << ' ' << c[i][2] << " uv " << uv[i][0] << ' ' << uv[i][1] << " n "
            << n[0] << ' ' << n[1] << ' ' << n[2] << " t " << u[0] << ' ' << u[1] << ' ' << u[2] << ' ' << t[0] << ' '
            << t[1] << ' ' << t[2] << '\n';
    const int b = vertices;
    out << "run " << b << ' ' << b + 2 << ' ' << b + 1 << ' ' << b << ' ' << b + 3 << ' ' << b + 2 << '\n';
    vertices += 4;
}

// The wall along x at z (facing +z when `towardsPlusZ`) from x0 to x1, with
// the middle left open when `open`.
void wallAlongX(std::ostringstream& out, int& n, float x0, float x1, float z, bool towardsPlusZ, bool open) {
    auto piece = [&](float a, float b) {
        const float lo[4][3] = {{a, 0, z}, {a, kHeight, z}, {b, kHeight, z}, {b, 0, z}};
        const float hi[4][3] = {{b, 0, z}, {b, kHeight, z}, {a, kHeight, z}, {a, 0, z}};
        quad(out, n, towardsPlusZ ? hi : lo);
    };
    if (!open) return piece(x0, x1);
    piece(x0, x0 + kOpenFrom);
    piece(x0 + kOpenTo, x1);
}

void wallAlongZ(std::ostringstream& out, int& n, float z0, float z1, float x, bool towardsPlusX, bool open) {
    auto piece = [&](float a, float b) {
        const float lo[4][3] = {{x, 0, b}, {x, kHeight, b}, {x, kHeight, a}, {x, 0, a}};
        const float hi[4][3] = {{x, 0, a}, {x, kHeight, a}, {x, kHeight, b}, {x, 0, b}};
        quad(out, n, towardsPlusX ? hi : lo);
    };
    if (!open) return piece(z0, z1);
    piece(z0, z0 + kOpenFrom);
    piece(z0 + kOpenTo, z1);
}

}  // namespace

std::string benchmarkLevel(const BenchmarkLevelShape& shape) {
    std::ostringstream out;
    const int rooms = shape.columns * shape.rows;
    for (int r = 0; r < rooms; ++r) out << "submesh 0 0 0\n";
    // Rooms and their portals, each portal facing away from its room.
    for (int j = 0; j < shape.rows; ++j)
        for (int i = 0; i < shape.columns; ++i) {
            const int r = j * shape.columns + i;
            const float x0 = kSize * float(i), z0 = kSize * float(j), x1 = x0 + kSize, z1 = z0 + kSize;
            out << "room r" << r << " submesh " << r << " box " << x0 << " 0 " << z0 << ' ' << x1 << ' ' << kHeight
                << ' ' << z1 << '\n';
            const float a = kOpenFrom, b = kOpenTo, h = kHeight;
            if (i + 1 < shape.columns)
                out << "portal " << r + 1 << " : " << x1 << " 0 " << z0 + a << "  " << x1 << ' ' << h << ' ' << z0 + a
                    << "  " << x1 << ' ' << h << ' ' << z0 + b << "  " << x1 << " 0 " << z0 + b << '\n';
            if (i > 0)
                out << "portal " << r - 1 << " : " << x0 << " 0 " << z0 + a << "  " << x0 << " 0 " << z0 + b << "  "
                    << x0 << ' ' << h << ' ' << z0 + b << "  " << x0 << ' ' << h << ' ' << z0 + a << '\n';
            if (j + 1 < shape.rows)
                out << "portal " << r + shape.columns << " : " << x0 + b << " 0 " << z1 << "  " << x0 + b << ' ' << h
                    << ' ' << z1 << "  " << x0 + a << ' ' << h << ' ' << z1 << "  " << x0 + a << " 0 " << z1 << '\n';
            if (j > 0)
                out << "portal " << r - shape.columns << " : " << x0 + a << " 0 " << z0 << "  " << x0 + a << ' ' << h
                    << ' ' << z0 << "  " << x0 + b << ' ' << h << ' ' << z0 << "  " << x0 + b << " 0 " << z0 << '\n';
        }
    // Per room: the floor, the ceiling and the walls as three calls, one
    // group drawing one face of each.
    for (int j = 0; j < shape.rows; ++j)
        for (int i = 0; i < shape.columns; ++i) {
            const int r = j * shape.columns + i;
            const float x0 = kSize * float(i), z0 = kSize * float(j), x1 = x0 + kSize, z1 = z0 + kSize;
            int n = 0;
            out << "calls " << r << " scs\nmaterial " << shape.roomMaterial << "\ncall material 0\n";
            const float floor[4][3] = {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}};
            quad(out, n, floor);
            out << "call material 0\n";
            n = 0;
            const float ceiling[4][3] = {{x0, kHeight, z0}, {x1, kHeight, z0}, {x1, kHeight, z1}, {x0, kHeight, z1}};
            quad(out, n, ceiling);
            out << "call material 0\n";
            n = 0;
            wallAlongX(out, n, x0, x1, z0, true, j > 0);
            wallAlongX(out, n, x0, x1, z1, false, j + 1 < shape.rows);
            wallAlongZ(out, n, z0, z1, x0, true, i > 0);
            wallAlongZ(out, n, z0, z1, x1, false, i + 1 < shape.columns);
            // The walls' face draws every piece, one run each.
            out << "end\ngroups " << r << '\n'
                << "face 0 1 0 0 first 0 runs 1\nface 0 -1 0 " << kHeight << " first 0 runs 1\n"
                << "face 0 1 0 0 first 0 runs " << n / 4 << '\n'
                << "group " << r + 1 << " box " << x0 << " 0 " << z0 << ' ' << x1 << ' ' << kHeight << ' ' << z1
                << "\nentry 0 0 1\nentry 1 1 1\nentry 2 2 1\nend\n";
        }
    // Lights along the room's diagonal, reaching into the neighbours.
    for (int r = 0; r < rooms; ++r) {
        const float x0 = kSize * float(r % shape.columns), z0 = kSize * float(r / shape.columns);
        for (int l = 0; l < shape.lightsPerRoom; ++l) {
            const float t = float(l + 1) / float(shape.lightsPerRoom + 1);
            out << "light " << shape.lightName << " at " << x0 + kSize * t << ' ' << kHeight - 1 << ' ' << z0 + kSize * t
                << " radius 12\n";
        }
    }
    // A unit crate, each side facing out.
    out << "meshpack crate.pak\nmesh\nsubmesh 0 0 0\nlist scalls\nmaterial " << shape.crateMaterial
        << "\ncall material 0\n";
    const float sides[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
    int n = 0;
    for (const auto& side : sides) quad(out, n, side);
    out << "modelinfo bounds 0 0 0 1 1 1 lighting 2\nend\nmapobject crate.pak inlevel shadows\n";
    for (int r = 0; r < rooms; ++r) {
        const float x0 = kSize * float(r % shape.columns), z0 = kSize * float(r / shape.columns);
        for (int c = 0; c < shape.cratesPerRoom; ++c)
            out << "instance room " << r << " at " << x0 + 2 + float(c % 2) * 5 << " 0 " << z0 + 2 + float(c / 2 % 2) * 5
                << '\n';
    }
    return out.str();
}

}  // namespace levelkit
