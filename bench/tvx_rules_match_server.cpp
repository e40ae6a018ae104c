// A dedicated server's frame of the game on its own level: the game folder
// (tools/game-tvx, built into a scratch folder by its make-folder.sh), the
// level "level1" with 16 bots asked for with "addbot", as tools/match.sh
// plays it, the game run in this process through the module's entry
// points. The goal is a budget and a limit: under 2 ms a frame, and within
// twice a plain loop that makes the same collision queries those frames
// made straight against the level.
//
// The queries are taken where the game makes them: this program is linked
// with the level's ray test, a bound's swept move and the level's contact
// query wrapped (the linker's --wrap), so each call is counted and its
// arguments kept while the timed frames run, then passed on. The plain loop
// then makes, per frame, the same rays through the level's ray test (with
// the same segment and flags, without the game's owner and filter) and,
// for each sweep and contact query, the query of its box against each of
// the level's collision maps (the hulls the box meets):
// the collision work those frames could not do without. Its row reports
// the ratio to the frame.
//
// The frames keep the game's tick of 20 ms by waiting outside the timing,
// so that each frame moves the bots as far as one of a real server's does.
// The bots come back after they die (the console's bots stay dead), so
// that the fight goes on at full strength; they spawn at the level's free
// starts as those clear. "bots" says how many players the server holds
// (what the game's "addbot" made of the lines), "in_play" how many of them
// had a body on average over the timed frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/match_game_folder.h"
#include "platform/std_streams.h"
#include "tests/support/working_folder.h"
#include "tvx/players/tvx_player.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/scene/collision_map.h"
#include "tvx/scene/model_bound.h"
#include "tvx/scene/ray_cast.h"
#include "tvx/scene/scene_collision.h"
#include "vorn2/wire_world.h"

namespace {

const bool kStreamsBack = (plat::restoreStandardStreams(), true);

constexpr int kBots = 16;
constexpr double kBudgetMs = 2.0, kLimitRatio = 2.0;

using Clock = std::chrono::steady_clock;
double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ---- the queries the frames make

struct Ray {
    qx_ScenePS* system;
    float start[3], end[3];
    uint32_t flags;
};
struct BoxQuery {
    qx_ScenePS* system;  // null for a sweep: its bound's own system is not at hand
    int32_t box[6];
};

struct Queries {
    bool recording = false;
    int64_t rays = 0, sweeps = 0, boxes = 0;
    std::vector<Ray> rayList;
    std::vector<BoxQuery> boxList;
    qx_ScenePS* level = nullptr;  // the system the level's rays go to
    void clear() {
        rays = sweeps = boxes = 0;
        rayList.clear();
        boxList.clear();
    }
};
Queries gQueries;

}  // namespace

// The wrapped entry points (mangled names of the game's own functions).
extern "C" {
bool __real__ZN10qx_ScenePS7castRayER13RayCastResultPKfS3_jbPK10BoundOwnerPFbP13qx_ModelBoundPvES9_(
    qx_ScenePS*, RayCastResult&, const float*, const float*, uint32_t, bool, const BoundOwner*,
    qx_ScenePS::BoundFilter, void*);
bool __wrap__ZN10qx_ScenePS7castRayER13RayCastResultPKfS3_jbPK10BoundOwnerPFbP13qx_ModelBoundPvES9_(
    qx_ScenePS* self, RayCastResult& result, const float* start, const float* end, uint32_t flags, bool wantBound,
    const BoundOwner* ignore, qx_ScenePS::BoundFilter filter, void* context) {
    if (gQueries.recording) {
        ++gQueries.rays;
        Ray r{self, {start[0], start[1], start[2]}, {end[0], end[1], end[2]}, flags};
        gQueries.rayList.push_back(r);
        gQueries.level = self;
    }
    return __real__ZN10qx_ScenePS7castRayER13RayCastResultPKfS3_jbPK10BoundOwnerPFbP13qx_ModelBoundPvES9_(
        self, result, start, end, flags, wantBound, ignore, filter, context);
}

float __real__ZN13qx_ModelBound11translateToEPKff(qx_ModelBound*, const float*, float);
float __wrap__ZN13qx_ModelBound11translateToEPKff(qx_ModelBound* self, const float* target, float step) {
    if (gQueries.recording) {
        ++gQueries.sweeps;
        // The box the move can reach, as the move itself takes it.
        BoxQuery q{nullptr, {}};
        const int32_t* box = self->integerBox();
        const float* at = self->transform() ? self->transform()->position : nullptr;
        for (int k = 0; k < 3; ++k) {
            const double d = at ? double(target[k]) - double(at[k]) : 0.0;
            q.box[k] = int32_t(std::clamp(double(box[k]) + std::min(0.0, std::floor(d)), -2e9, 2e9));
            q.box[k + 3] = int32_t(std::clamp(double(box[k + 3]) + std::max(0.0, std::ceil(d)), -2e9, 2e9));
        }
        gQueries.boxList.push_back(q);
    }
    return __real__ZN13qx_ModelBound11translateToEPKff(self, target, step);
}

void __real__ZN10qx_ScenePS15collectContactsERSt6vectorI13ContactRecordSaIS1_EEP13qx_ModelBoundPKij(
    qx_ScenePS*, std::vector<ContactRecord>&, qx_ModelBound*, const int32_t*, uint32_t);
void __wrap__ZN10qx_ScenePS15collectContactsERSt6vectorI13ContactRecordSaIS1_EEP13qx_ModelBoundPKij(
    qx_ScenePS* self, std::vector<ContactRecord>& list, qx_ModelBound* bound, const int32_t* box, uint32_t flags) {
    if (gQueries.recording) {
        ++gQueries.boxes;
        BoxQuery q{self, {}};
        std::memcpy(q.box, box, sizeof q.box);
        gQueries.boxList.push_back(q);
    }
    __real__ZN10qx_ScenePS15collectContactsERSt6vectorI13ContactRecordSaIS1_EEP13qx_ModelBoundPKij(self, list, bound,
                                                                                                    box, flags);
}
}

namespace {

// The plain loop over one frame's worth of the kept queries.
void plainQueries(const Queries& q, size_t rayFirst, size_t rayEnd, size_t boxFirst, size_t boxEnd,
                  int64_t& found) {
    RayCastResult result;
    for (size_t i = rayFirst; i < rayEnd; ++i) {
        const Ray& r = q.rayList[i];
        result.reset();
        found += __real__ZN10qx_ScenePS7castRayER13RayCastResultPKfS3_jbPK10BoundOwnerPFbP13qx_ModelBoundPvES9_(
            r.system, result, r.start, r.end, r.flags, false, nullptr, nullptr, nullptr);
    }
    qx_ScenePS* level = q.level;
    for (size_t i = boxFirst; i < boxEnd; ++i) {
        qx_ScenePS* system = q.boxList[i].system ? q.boxList[i].system : level;
        if (!system) continue;
        for (const qx_ScenePS::MapRecord& m : system->records()) {
            if (!m.map) continue;
            found += int64_t(m.map->hullsInBox(q.boxList[i].box).size());
        }
    }
}

void BM_MatchServerFrame(benchmark::State& state) {
    MatchGameFolder& f = matchGameFolder();
    if (!f.built) return state.SkipWithError("the game folder does not build");
    InFolder in(f.folder);
    if (!rules_init(matchOptions(true).c_str())) return state.SkipWithError("the server does not start");
    tvx_Game* game = tvx_Game::get();
    game->executeCommand("map level1");
    // Soldiers and raiders in turn: they fight the other side.
    for (int i = 1; i <= kBots; ++i)
        game->executeCommand(("addbot bot" + std::to_string(i) + (i % 2 ? ",player" : ",Raider") + ",hunter").c_str());
    // The world's own wait for its next tick is off; the frames keep the
    // game's tick by waiting here, outside the timing.
    wire_World_setTimer(game->world(), 0, true);
    Clock::time_point next = Clock::now();
    auto frame = [&] {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(20);
        const Clock::time_point start = Clock::now();
        rules_run();
        return msBetween(start, Clock::now());
    };
    // Every bot respawns; the count of those with a body.
    auto inPlay = [&] {
        int n = 0;
        for (auto& p : game->players())
            if (auto* player = dynamic_cast<tvx_Player*>(p.get()); player && !p.isDead()) {
                player->respawnOnDeath = 1;
                n += player->liveModel() != nullptr;
            }
        return n;
    };
    // The level in and the bots under way.
    for (int i = 0; i < 100; ++i) {
        frame();
        inPlay();
    }
    gQueries.clear();
    std::vector<size_t> rayEnds, boxEnds;
    double ms = 0;
    int64_t bodies = 0;
    gQueries.recording = true;
    for (auto _ : state) {
        const double took = frame();
        ms += took;
        state.SetIterationTime(took / 1000);
        rayEnds.push_back(gQueries.rayList.size());
        boxEnds.push_back(gQueries.boxList.size());
        bodies += inPlay();
    }
    gQueries.recording = false;
    const double frames = double(std::max<int64_t>(1, state.iterations()));
    size_t bots = 0;
    for (auto& p : game->players()) bots += !p.isDead();

    // The same queries, a frame's worth at a time, straight against the
    // level, while it is still there.
    int64_t found = 0;
    const Clock::time_point plainStart = Clock::now();
    size_t rayFirst = 0, boxFirst = 0;
    for (size_t i = 0; i < rayEnds.size(); ++i) {
        plainQueries(gQueries, rayFirst, rayEnds[i], boxFirst, boxEnds[i], found);
        rayFirst = rayEnds[i];
        boxFirst = boxEnds[i];
    }
    const double plainMs = msBetween(plainStart, Clock::now()) / frames;
    benchmark::DoNotOptimize(found);

    state.counters["frame_ms"] = ms / frames;
    state.counters["budget_ms"] = kBudgetMs;
    state.counters["plain_queries_ms"] = plainMs;
    // Without a query there is nothing to compare with.
    state.counters["ratio_to_plain"] = found || gQueries.rays ? ms / frames / plainMs : 0;
    state.counters["ratio_limit"] = kLimitRatio;
    state.counters["bots"] = double(bots);
    state.counters["in_play"] = double(bodies) / frames;
    state.counters["rays"] = double(gQueries.rays) / frames;
    state.counters["sweeps"] = double(gQueries.sweeps) / frames;
    state.counters["box_queries"] = double(gQueries.boxes) / frames;
    rules_uninit();
}
// One call of a fixed number of frames: the set-up is not repeated.
BENCHMARK(BM_MatchServerFrame)->Unit(benchmark::kMillisecond)->Iterations(500)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
