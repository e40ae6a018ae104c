#include "tvx/effects/model_in_view.h"

#include <algorithm>

#include "tvx/framework/mat3.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/models/camera_object.h"
#include "tvx/models/model.h"

bool isModelInCameraView(qx_Model* model) {
    qx_Game* game = qx_Game::getGame();
    qx_Camera* camera = game ? game->getCamera() : nullptr;
    Projection* projection = camera && camera->view() ? camera->view()->projection() : nullptr;
    if (!projection || !model) return false;
    const float* bounds = model->getViewBounds();
    if (!bounds) return false;
    vec3 centre{(bounds[0] + bounds[3]) * 0.5f, (bounds[1] + bounds[4]) * 0.5f, (bounds[2] + bounds[5]) * 0.5f};
    const float extent = std::max({bounds[3] - bounds[0], bounds[4] - bounds[1], bounds[5] - bounds[2]});
    Quaternion q;
    vec3 p;
    // The model's own frame: its root joint is placed only when it ages.
    if (model->getTransform(q, p)) {
        mat3 turn;
        q.toMatrix(turn);
        centre = vec3{p.x + turn.m[0] * centre.x + turn.m[1] * centre.y + turn.m[2] * centre.z,
                      p.y + turn.m[3] * centre.x + turn.m[4] * centre.y + turn.m[5] * centre.z,
                      p.z + turn.m[6] * centre.x + turn.m[7] * centre.y + turn.m[8] * centre.z};
    }
    projection->updateWorld();
    // Outside a culling plane is its positive side: behind the near plane.
    const plane3& near = projection->planes()[Projection::kNear];
    return near.a * centre.x + near.b * centre.y + near.c * centre.z + near.d < extent;
}
