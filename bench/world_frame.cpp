// One replicated world of 10,000 objects with one observer; a tenth of the
// objects change each frame and the observer sends their new state. Reports
// the time of each frame phase, beside a baseline that touches the same
// objects and copies the same bytes with nothing else around it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/runtime/clock.h"
#include "engine/wire/shared/varint.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_version.h"
#include "engine/wire/wire_world.h"

namespace {

// Two benchmarks run here. In BM_WorldFrame, changeObjects edits the main version of some
// BenchObjects, then the world's update drives the phases that TimedWorld wraps with a clock. In
// the outbound phase BenchObserver compares the version it holds for an object with the main one,
// serializes the main one if they differ, and holds that instead. The held reference is what ties
// the steps together: it keeps the old state for the next comparison. BM_PlainLoopBaseline shares
// only the constants and the varint writers.
constexpr int kObjects = 10000;
constexpr int kChanging = kObjects / 10;

class BenchVersion : public wire_Version {
public:
    explicit BenchVersion(wire_Object* o) : wire_Version(o) {}
    BenchVersion(const BenchVersion&) = default;
    wire_Version* clone() override { return new BenchVersion(*this); }
    // Bit 1 stands for x, bit 2 for y and bit 4 for target, so a change of x and y gives groups 3
    // and a result of 10. Zero means equal, and syncOutbound then skips the object.
    float diff(wire_Version* other) override {
        auto* o = static_cast<BenchVersion*>(other);
        groups = (o->x != x ? 1u : 0u) | (o->y != y ? 2u : 0u) | (o->target != target ? 4u : 0u);
        return groups ? 10.0f : 0.0f;
    }
    // Must stay in step with write(): the varint sizes follow the current values of x and y, and
    // the last 4 bytes are for the target reference. The full state is counted, whatever r holds.
    int serializeLength(wire_Version* r, uint32_t extra) override {
        return wire_Version::serializeLength(r, extra) + signedVarint32Size(x) +
               signedVarint32Size(y) + 4;
    }
    // One fixup for the single object reference that write() emits; another reference there would
    // need a higher count.
    int fixupCount(wire_Version*, uint32_t) override { return 1; }
    void write(uint8_t** c, wire_FixupCursor* f) {
        writeSignedVarint32(c, x);
        writeSignedVarint32(c, y);
        wire_writeObjectRef(c, f, target);
    }
    bool _serializeObject(wire_Version*, uint8_t** c, wire_FixupCursor* f, wire_Version*) override {
        write(c, f);
        return true;
    }
    bool _serializeVersion(wire_Version*, uint8_t** c, wire_FixupCursor* f, wire_Version* main,
                           uint32_t) override {
        // The main version adds no state here, whereas _serializeObject writes it unconditionally.
        if (main != this) write(c, f);
        return true;
    }
    int x = 0, y = 0;
    // A plain pointer on which this class takes no reference.
    wire_Object* target = nullptr;
};

class BenchObject : public wire_Object {
public:
    BenchObject() { constructVersion(new BenchVersion(this)); }
    int getType() override { return 1; }
    bool hasGroups() override { return true; }
    bool isNetStatic() override { return false; }
    // The cast is unchecked and relies on the constructor and clone() both making a BenchVersion.
    // Fetch the pointer again after lock(), which may put a copy in place of the main version.
    BenchVersion* state() { return static_cast<BenchVersion*>(mainVersion); }
};

// Keeps the last version sent of every object, as a peer's record would.
class BenchObserver : public wire_WorldObserver {
public:
    wire_ObserverStatus getStatus() const override { return wire_status::OK; }
    int getId() const override { return id_; }
    void setId(int id) override { id_ = id; }
    void disconnect() override {}
    void beginFrame(double) override {}
    void syncInbound() override {}
    void doUpdate() override {}
    // Like an observer's live records: each frame the version last sent is
    // compared with the main version, and a changed state is sent.
    void syncOutbound() override {
        for (size_t i = 0; i < objects_.size(); ++i) {
            wire_Object* o = objects_[i];
            wire_Version* main = o->getMainVersion();
            wire_Version* last = sent_[i];
            // Null means the object was never sent: the comparison is skipped and the state is
            // serialized without a base.
            if (last) {
                // A negative difference is treated as not yet computed; zero after that leaves the
                // held version in place.
                if (last->getDifference() < 0) {
                    lists_->touchVersion(last);
                    last->computeDifference();
                }
                if (last->getDifference() <= 0) continue;
            }
            lists_->touchVersion(main);
            main->serialize(last, 0);
            bytes += main->getImageLength();
            // The new reference is taken before the old one is dropped, so the count could not
            // reach zero in between if both were the same version.
            main->ref();
            if (last) last->deref();
            sent_[i] = main;
            o->clearChanged();
            lists_->objectSent(o);
        }
    }
    void endFrame(double) override {}
    void keepAlive() override {}
    void setSyncLists(wire_SyncLists* l) override { lists_ = l; }
    // Both vectors grow together, because syncOutbound uses one index for the object and its sent
    // version.
    bool objectAdded(wire_Object* o) override {
        objects_.push_back(o);
        sent_.push_back(nullptr);
        return true;
    }
    void objectDeleted(wire_Object*) override {}
    void forceGroups(wire_Object*, uint32_t) override {}
    void onGamePaused() override {}
    void onGameResumed() override {}
    void onGameReset() override {}
    void requestRemotePauseGame() override {}
    void requestRemoteResumeGame() override {}
    void requestRemoteResetGame() override {}
    bool isGamePaused() const override { return false; }
    bool isRemoteGamePaused() const override { return false; }
    bool fullySyncedAnnounced() const override { return false; }
    bool isPeerFullySynced() const override { return false; }
    bool isLocal() const override { return true; }
    int getPeerIncomingBandwidth() const override { return 0; }
    int getPeerOutgoingBandwidth() const override { return 0; }
    void setBandwidth(int, int) override {}
    // Gives back the references taken in syncOutbound. Since sent_ is emptied but objects_ is not,
    // syncOutbound must not run afterwards.
    void finalize() override {
        for (wire_Version* v : sent_)
            if (v) v->deref();
        sent_.clear();
    }
    size_t bytes = 0;

private:
    int id_ = 0;
    wire_SyncLists* lists_ = nullptr;
    std::vector<wire_Object*> objects_;  // the world keeps them alive
    std::vector<wire_Version*> sent_;
};

using Clock = std::chrono::steady_clock;

// Times every phase of the frame.
class TimedWorld : public wire_World {
public:
    // The order must match names in BM_WorldFrame, which is indexed by these values; kPhases stays
    // last as the count.
    enum Phase { kObservers, kInbound, kAge, kDead, kUpdate, kOutbound, kPhases };
    wire_WorldObserver* createObserver() override { return nullptr; }
    // Adds to ns[p] rather than replacing it, so the sum has to be divided by the number of
    // frames.
    template <class F>
    void timed(Phase p, F f) {
        auto t0 = Clock::now();
        f();
        ns[p] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    }
    // The explicit wire_World:: in these overrides calls the base version; without it each would
    // call itself without end.
    void updateAddedRemovedObservers() override {
        timed(kObservers, [this] { wire_World::updateAddedRemovedObservers(); });
    }
    void syncInbound() override { timed(kInbound, [this] { wire_World::syncInbound(); }); }
    void ageObjects() override { timed(kAge, [this] { wire_World::ageObjects(); }); }
    void delDeadObjects() override { timed(kDead, [this] { wire_World::delDeadObjects(); }); }
    void updateObservers() override { timed(kUpdate, [this] { wire_World::updateObservers(); }); }
    void syncOutbound() override { timed(kOutbound, [this] { wire_World::syncOutbound(); }); }
    double ns[kPhases] = {};
};

// The game's part of a frame: change a tenth of the objects, each through
// lock/unlock so that a version the observer holds is copied first.
void changeObjects(std::vector<BenchObject*>& objects, int frame) {
    for (int i = 0; i < kChanging; ++i) {
        // The changing block moves on each frame and wraps: frame 0 takes objects 0 to 999, frame
        // 3 takes 3000 to 3999, and frame 10 starts at 0 again.
        BenchObject* o = objects[size_t((frame * kChanging + i) % kObjects)];
        o->lock();
        // Raising x guarantees a difference even when y keeps its value: in frame 0 y is already
        // 0, so only bit 1 is set in groups.
        o->state()->x += 1;
        o->state()->y = frame;
        o->unlock();
    }
}

void BM_WorldFrame(benchmark::State& state) {
    auto* world = new TimedWorld;
    world->ref();
    world->construct();
    auto* observer = new BenchObserver;
    world->addObserver(observer);
    std::vector<BenchObject*> objects;
    for (int i = 0; i < kObjects; ++i) {
        auto* o = new BenchObject;
        o->shouldAge(true);
        // Each object refers to the one before it; the first keeps a null target.
        if (!objects.empty()) o->state()->target = objects.back();
        world->giveObject(o);
        objects.push_back(o);
    }
    world->update();  // adds the observer and sends every creation
    // Drops the cost of the creation pass, as bytes0 does for the byte count.
    for (double& n : world->ns) n = 0;
    size_t bytes0 = observer->bytes;
    int frame = 0;
    // The benchmark's own time also includes changeObjects, which none of the phase counters
    // cover.
    for (auto _ : state) {
        changeObjects(objects, frame++);
        world->_updateElapsed();
        world->update();
    }
    const char* names[] = {"observers_ns", "inbound_ns", "age_ns", "dead_ns", "update_ns", "outbound_ns"};
    for (int p = 0; p < TimedWorld::kPhases; ++p)
        state.counters[names[p]] = benchmark::Counter(world->ns[p] / double(frame));
    state.counters["image_bytes"] = benchmark::Counter(double(observer->bytes - bytes0) / frame);
    for (BenchObject* o : objects) o->destroy();
    world->destroy();
    world->deref();
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMicrosecond);

// The floor: walk 10,000 object records, change a tenth and copy the bytes
// of their new state, with no world, versions or references around it.
void BM_PlainLoopBaseline(benchmark::State& state) {
    struct Record {
        int x = 0, y = 0;
        uint32_t target = 0;
        // Two 32-bit varints take at most 5 bytes each, and with the 4 of target that makes 14,
        // which fits in 16.
        uint8_t image[16];
        bool changed = false;
    };
    std::vector<Record> records(kObjects);
    // Room for the 1,000 records changed in a frame at their full 16 bytes; at restarts from 0
    // each frame.
    std::vector<uint8_t> out(size_t(kChanging) * 16);
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChanging; ++i) {
            Record& r = records[size_t((frame * kChanging + i) % kObjects)];
            r.x += 1;
            r.y = frame;
            r.changed = true;
        }
        size_t at = 0;
        for (Record& r : records) {
            // Makes x count as used, so the compiler keeps the visit to unchanged records too.
            benchmark::DoNotOptimize(r.x);
            if (!r.changed) continue;
            uint8_t* c = r.image;
            writeSignedVarint32(&c, r.x);
            writeSignedVarint32(&c, r.y);
            // Copied bytewise because the varints before it can leave c at an unaligned address.
            std::memcpy(c, &r.target, 4);
            c += 4;
            std::memcpy(out.data() + at, r.image, size_t(c - r.image));
            at += size_t(c - r.image);
            r.changed = false;
        }
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
}
BENCHMARK(BM_PlainLoopBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
