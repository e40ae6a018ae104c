#pragma once
// A perspective camera for scene tests: at an eye, looking along a
// horizontal direction with +y up, its culling planes in world space.
#include <cmath>
#include <cstring>

#include "vorn2/engine.h"

struct SceneCamera {
    // `halfWidth` and `halfHeight` are the window edges at the view
    // distance, in window units (pixels).
    SceneCamera(const float* eye, const float* direction, float halfWidth = 32, float halfHeight = 32,
                float viewDistance = 32) {
        const float len = std::sqrt(direction[0] * direction[0] + direction[2] * direction[2]);
        const float f[3] = {direction[0] / len, 0, direction[2] / len};
        const float down[3] = {0, -1, 0};
        // right = down x forward, so that camera x, y, z are right, down, forward
        const float r[3] = {down[1] * f[2] - down[2] * f[1], down[2] * f[0] - down[0] * f[2],
                            down[0] * f[1] - down[1] * f[0]};
        float* fw = transforms;
        float* rv = transforms + 12;
        for (int i = 0; i < 3; ++i) {
            fw[3 * i + 0] = r[i];
            fw[3 * i + 1] = down[i];
            fw[3 * i + 2] = f[i];
            fw[9 + i] = eye[i];
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rv[3 * i + j] = fw[3 * j + i];
        for (int i = 0; i < 3; ++i) rv[9 + i] = -(rv[3 * i] * eye[0] + rv[3 * i + 1] * eye[1] + rv[3 * i + 2] * eye[2]);

        camera.kind = 0;
        camera.left = -halfWidth;
        camera.right = halfWidth;
        camera.top = -halfHeight;
        camera.bottom = halfHeight;
        camera.nearClip = 0.1f;
        camera.farClip = 1000;
        camera.viewDistance = viewDistance;
        camera.transforms = transforms;
        const float v = viewDistance, w = halfWidth, h = halfHeight;
        const float local[6][4] = {{-v, 0, -w, 0}, {v, 0, -w, 0}, {0, v, -h, 0},
                                   {0, -v, -h, 0}, {0, 0, -1, camera.nearClip}, {0, 0, 1, -camera.farClip}};
        for (int p = 0; p < 6; ++p) {
            const float n = std::sqrt(local[p][0] * local[p][0] + local[p][1] * local[p][1] + local[p][2] * local[p][2]);
            float* out = camera.cullPlanes[p];
            for (int i = 0; i < 3; ++i)
                out[i] = (fw[3 * i] * local[p][0] + fw[3 * i + 1] * local[p][1] + fw[3 * i + 2] * local[p][2]) / n;
            out[3] = local[p][3] / n - (out[0] * eye[0] + out[1] * eye[1] + out[2] * eye[2]);
        }
    }
    float transforms[24];
    EngineCamera camera;
};
