// Flare records: reading, bounds and the polygon's normal.
#include "engine/scene/flare.h"

#include <cmath>
#include <new>

#include "engine/render/frame_arena.h"
#include "engine/render/renderer.h"
#include "engine/runtime/generic_io.h"
#include "engine/scene/entry_bytes.h"
#include "engine/scene/render_queue.h"
#include "engine/scene/triangle_mesh.h"

namespace {

// A colour channel of 0..1 as its byte; values outside the range (and NaN)
// are held to it, since converting them would be undefined.
uint8_t channelByte(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    // The cast cuts off the fraction: 0.5 scales to 127.5 and is stored as 127.
    return uint8_t(scaled);
}

}  // namespace

r_PolyFlare::r_PolyFlare(MeshInstanceData* d) : data(d) {
    material = rcore::findMaterial("flare", false);
    rcore::refMaterial(material);
}

r_PolyFlare::~r_PolyFlare() { rcore::derefMaterial(material); }

bool r_PolyFlare::read(MultiFile& /*archive*/) { return false; }

Geometry* r_PolyFlare::getSubMesh(int32_t index) {
    // A mesh flare has null data and so answers null here; its submesh is looked up in the drawing
    // instance's data when it is drawn.
    if (index != 0 || !data || submesh < 0 || size_t(submesh) >= data->submeshes.size()) return nullptr;
    return data->submeshes[size_t(submesh)];
}

// A record holds the submesh number at byte 0, four colour floats from 4, size at 20, intensity at
// 24, the point count at 28, and then 12 bytes per point. Neither `at` nor the flare is changed
// until both the submesh and the count have passed their checks.
bool r_PolyFlare::readRecord(const uint8_t*& at, const uint8_t* end, int32_t submeshCount, std::string& error) {
    const size_t left = size_t(end - at);
    if (left < kRecordHead) {
        error = "a flare record is cut short";
        return false;
    }
    const uint32_t number = loadU32(at);
    // Compared as unsigned, so a number with its top bit set is refused here instead of becoming a
    // negative index.
    if (number >= uint32_t(submeshCount)) {
        error = "a flare names submesh " + std::to_string(number) + " of " + std::to_string(submeshCount);
        return false;
    }
    const uint32_t count = loadU32(at + 28);
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing. With 80 bytes left, (80 - 32) / 12 allows 4 points.
    if (count > (left - kRecordHead) / kPointSize) {
        error = "a flare's " + std::to_string(count) + " points run past the entry";
        return false;
    }
    submesh = int32_t(number);
    for (int i = 0; i < 4; ++i) colour[i] = channelByte(loadF32(at + 4 + 4 * i));
    size = loadF32(at + 20);
    intensity = loadF32(at + 24);
    at += kRecordHead;
    points.resize(size_t(count) * 3);
    for (float& f : points) {
        f = loadF32(at);
        at += 4;
    }
    // Newell's normal of the polygon, zero when it spans no area.
    normal[0] = normal[1] = normal[2] = 0.0f;
    // The modulo joins the last corner to the first. For the unit square (0,0,0), (1,0,0),
    // (1,1,0), (0,1,0) the sums are (0, 0, 2), twice the area, so corners running anticlockwise as
    // seen from +z give a normal of +z.
    for (uint32_t i = 0; i < count; ++i) {
        const float* a = &points[3 * i];
        const float* b = &points[3 * ((i + 1) % count)];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (length > 0.0f)
        for (float& c : normal) c /= length;
    else
        normal[0] = normal[1] = normal[2] = 0.0f;
    if (count == 0) {
        for (int i = 0; i < 3; ++i) box[i] = 0.0f, box[3 + i] = 0.0f;
    } else {
        // Elements 0 to 2 are the minimum and 3 to 5 the maximum, both started from the first
        // point.
        for (int i = 0; i < 3; ++i) box[i] = box[3 + i] = points[size_t(i)];
        for (uint32_t p = 1; p < count; ++p)
            for (int i = 0; i < 3; ++i) {
                const float v = points[3 * p + size_t(i)];
                if (v < box[i]) box[i] = v;
                if (v > box[3 + i]) box[3 + i] = v;
            }
    }
    // Widened by size because the fringe reaches that far beyond the points.
    for (int i = 0; i < 3; ++i) box[i] -= size, box[3 + i] += size;
    return true;
}

void r_PolyFlare::ambientPass(MeshInstanceData* owner) {
    // The call is built in place in the frame arena; when the arena has no room, the flare is
    // simply left out of this frame.
    void* memory = frameArena.take(sizeof(FogFlareShaderCall));
    if (memory) renderqueue::queueAmbient(new (memory) FogFlareShaderCall(this, owner ? owner : data));
}

bool readFlareEntry(const std::vector<uint8_t>& bytes, MeshInstanceData* data, int32_t submeshCount,
                    std::vector<std::unique_ptr<r_PolyFlare>>& out, std::string& error) {
    if (bytes.size() < 4) {
        error = "the flare count is cut short";
        return false;
    }
    const uint8_t* at = bytes.data() + 4;
    const uint8_t* end = bytes.data() + bytes.size();
    const uint32_t count = loadU32(bytes.data());
    // Checked before the reserve, so a damaged count cannot ask for a huge block. A 100-byte entry
    // has 96 bytes after the count and can hold at most 96 / 32 = 3 flares; readRecord then checks
    // the points of each one.
    if (count > size_t(end - at) / r_PolyFlare::kRecordHead) {
        error = std::to_string(count) + " flares do not fit the entry";
        return false;
    }
    std::vector<std::unique_ptr<r_PolyFlare>> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto flare = std::make_unique<r_PolyFlare>(data);
        if (!flare->readRecord(at, end, submeshCount, error)) {
            error = "flare " + std::to_string(i) + ": " + error;
            return false;
        }
        read.push_back(std::move(flare));
    }
    // Moved over only once the last record has been read, so a failure halfway leaves nothing
    // behind in out.
    for (auto& flare : read) out.push_back(std::move(flare));
    return true;
}
