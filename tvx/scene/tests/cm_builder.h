#pragma once
// Collision files (".CM") assembled byte by byte for tests: box-shaped
// bounds with every table, and a header whose fields a test may spoil.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tvx/scene/model_bound.h"
#include "vorn2/streams.h"

struct CmBound {
    float box[6] = {0, 0, 0, 1, 1, 1};
    uint32_t category = 1, touch = 1, block = 1;
    uint32_t name = 0xFFFF;
    int32_t text = -1;
    uint32_t groups = 0xFFFF;
    uint32_t sections = (1u << 2) | (1u << 4) | (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11);
    uint16_t material = 3;
};

struct CmFile {
    std::vector<CmBound> first, second;
    std::string text;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> groupSizes;
    uint32_t fileFlags = 0;
    uint32_t countWords = 2;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(132, 0);
        put(out, 0, 4);
        put(out, 64, uint32_t(text.size()));
        put(out, 72, uint32_t(indices.size()));
        put(out, 76, uint32_t(groupSizes.size()));
        put(out, 112, fileFlags);
        put(out, 128, countWords);
        push(out, uint32_t(first.size()));
        if (countWords == 2) push(out, uint32_t(second.size()));
        out.insert(out.end(), text.begin(), text.end());
        for (uint32_t i : indices) push(out, i);
        for (uint32_t g : groupSizes) push(out, g);
        for (const auto* list : {&first, &second})
            for (const CmBound& b : *list) bound(out, b);
        return out;
    }

    static void put(std::vector<uint8_t>& o, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) o[at + size_t(k)] = uint8_t(v >> (8 * k));
    }
    static void push(std::vector<uint8_t>& o, uint32_t v) {
        for (int k = 0; k < 4; ++k) o.push_back(uint8_t(v >> (8 * k)));
    }
    static void pushFloat(std::vector<uint8_t>& o, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        push(o, v);
    }
    static void push16(std::vector<uint8_t>& o, uint32_t v) {
        o.push_back(uint8_t(v));
        o.push_back(uint8_t(v >> 8));
    }
    static void bound(std::vector<uint8_t>& o, const CmBound& b) {
        // The box form's own topology.
        qx_ModelBound shape(b.box, 0, 1, 1, 0);
        size_t h = o.size();
        o.resize(h + 80, 0);
        put(o, h + 0, b.sections);
        put(o, h + 4, b.category);
        put(o, h + 8, b.touch);
        put(o, h + 12, b.block);
        put(o, h + 16, 8);
        put(o, h + 20, 12);
        put(o, h + 24, 6);
        put(o, h + 28, 24);
        put(o, h + 32, b.name);
        put(o, h + 36, uint32_t(b.text));
        put(o, h + 64, b.groups);
        for (int k = 0; k < 24; ++k) pushFloat(o, shape.localVertices()[k]);
        if (b.sections & (1u << 2))
            for (uint8_t v : shape.edges) push16(o, v);
        if (b.sections & (1u << 4))
            for (uint8_t v : shape.edgeFaces) push16(o, v);
        if (b.sections & (1u << 7))
            for (uint8_t v : shape.faceEdgeCounts) push16(o, v);
        if (b.sections & (1u << 9))
            for (uint8_t v : shape.faceEdges) push16(o, v);
        if (b.sections & (1u << 10)) {
            // Faces: maximum z, maximum x, maximum y, minimum x, minimum y,
            // minimum z; n·p + d = 0.
            const float planes[6][4] = {{0, 0, 1, -b.box[5]}, {1, 0, 0, -b.box[3]}, {0, 1, 0, -b.box[4]},
                                        {-1, 0, 0, b.box[0]}, {0, -1, 0, b.box[1]}, {0, 0, -1, b.box[2]}};
            for (const auto& p : planes)
                for (float f : p) pushFloat(o, f);
        }
        if (b.sections & (1u << 11))
            for (int f = 0; f < 6; ++f) push16(o, uint32_t(b.material + f));
    }
};

// A readable stream over the bytes; the caller deletes it.
inline GenericIORef* streamOf(const std::vector<uint8_t>& bytes) {
    GenericIORef* io = new_ArrayIO(true, 64);
    GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
    GenericOI_Seek(io, 0, 0);
    return io;
}
