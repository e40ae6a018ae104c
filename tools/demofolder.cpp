// demofolder SOURCE OUT: builds the demo game module's folder from the
// files in SOURCE (tools/demo): the level archive "demo.lvl" from
// level.txt, sounds.god and demo.mat copied, a looping tone
// "sounds/hum.wav" and solid-colour textures made here.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/levelkit/level_archive.h"
#include "tools/levelkit/sound_wave.h"

namespace {

// One second of a soft 220 Hz tone at 22050 Hz, whole cycles so that it
// loops without a click.
const char* kHum = "sound\nrate 22050\ntone 220 1 0.122\n";

// An 8 x 8 24-bit TGA of one colour with a darker border.
std::vector<uint8_t> texture(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    out[12] = 8, out[14] = 8, out[16] = 24;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool edge = x == 0 || y == 0 || x == 7 || y == 7;
            out.insert(out.end(), {uint8_t(edge ? b / 2 : b), uint8_t(edge ? g / 2 : g), uint8_t(edge ? r / 2 : r)});
        }
    return out;
}

bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demofolder SOURCE OUT\n");
        return 2;
    }
    const std::filesystem::path source = argv[1], out = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(out / "sounds", ec);
    std::filesystem::create_directories(out / "textures", ec);
    std::ifstream in(source / "level.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    if (!in || !levelkit::buildLevelFile(text.str(), (out / "demo.lvl").string().c_str(), error)) {
        std::fprintf(stderr, "demofolder: level.txt: %s\n", error.empty() ? "cannot be read" : error.c_str());
        return 1;
    }
    for (const char* name : {"sounds.god", "demo.mat"})
        std::filesystem::copy_file(source / name, out / name, std::filesystem::copy_options::overwrite_existing, ec);
    std::vector<uint8_t> hum;
    if (!levelkit::buildSound(kHum, hum, error)) {
        std::fprintf(stderr, "demofolder: the hum: %s\n", error.c_str());
        return 1;
    }
    const bool ok = !ec && write(out / "sounds" / "hum.wav", hum) &&
                    write(out / "textures" / "demo_wall.tga", texture(150, 150, 140)) &&
                    write(out / "textures" / "demo_crate.tga", texture(230, 120, 30)) &&
                    write(out / "textures" / "demo_sky.tga", texture(90, 140, 220));
    if (!ok) {
        std::fprintf(stderr, "demofolder: cannot write into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
