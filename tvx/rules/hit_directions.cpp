#include "tvx/rules/hit_directions.h"

#include <string_view>

#include "tvx/models/text_case.h"

namespace {

struct Letter {
    char letter;
    uint8_t bit;
};
constexpr Letter kLetters[] = {{'f', kHitFront}, {'l', kHitLeft}, {'r', kHitRight}, {'u', kHitUp},
                               {'d', kHitDown},  {'b', kHitBack}, {'n', kHitNone}};

constexpr const char* kBodyParts[] = {"body", "head", "left leg", "right leg", "left arm", "right arm"};

}  // namespace

uint8_t parseDirectionMask(const char* text) {
    uint8_t mask = 0;
    std::string_view rest = text ? text : "";
    while (true) {
        const size_t bar = rest.find('|');
        const std::string_view part = rest.substr(0, bar);
        if (part.size() == 1) {
            for (const Letter& l : kLetters) {
                if ((part[0] | 0x20) == l.letter) {
                    mask |= l.bit;
                    break;
                }
            }
        }
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return mask ? mask : 255;
}

void directionMaskToString(uint32_t mask, std::string& out) {
    std::string text;
    for (const Letter& l : kLetters) {
        if (!(mask & 0xff & l.bit)) continue;
        if (!text.empty()) text += '|';
        text += l.letter;
    }
    out += text.empty() ? "none" : text;
}

uint8_t classifyHitDirection(const vec3& direction, const vec3& forward, const vec3& right, const vec3& up) {
    const float f = direction.dot(forward), r = direction.dot(right), u = direction.dot(up);
    const struct {
        float product;
        uint8_t bit;
    } candidates[] = {{r, kHitRight}, {u, kHitUp}, {-f, kHitBack}, {-r, kHitLeft}, {-u, kHitDown}};
    // Forward counts only above -1, so the first real candidate beats it
    // then.
    float best = f > -1.0f ? f : -1.0f;
    uint8_t bit = kHitFront;
    bool haveBest = f > -1.0f;
    for (const auto& c : candidates) {
        if (!haveBest || c.product > best) {
            best = c.product;
            bit = c.bit;
            haveBest = true;
        }
    }
    return bit;
}

int32_t parseBodyPart(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < int32_t(std::size(kBodyParts)); ++i)
        if (textcase::compare(name, kBodyParts[i]) == 0) return i;
    return -1;
}
