#include "engine/wire/wire_world.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/wire/idp_send_batch.h"
#include "engine/wire/wire_object.h"
#include "engine/wire/wire_object_factory.h"
#include "engine/wire/wire_version.h"
#include "vorn2/runtime.h"

namespace {

bool isOk(wire_ObserverStatus s) { return wire_status::state(s) == wire_status::OK; }
bool isFailing(wire_ObserverStatus s) { return wire_status::state(s) == wire_status::FAILING; }
bool isConnectingFamily(wire_ObserverStatus s) {
    return !(s & wire_status::ERROR_BIT) && (s & wire_status::ANY_CONNECTING);
}
bool isDisconnecting(wire_ObserverStatus s) {
    return wire_status::state(s) == wire_status::DISCONNECTING;
}

}  // namespace

wire_World::wire_World() {
    gameTime = gClockSlots[kClockGame]->sample();
    appTime = gClockSlots[kClockApplication]->sample();
    auto* app = new wire_Clock;
    auto* game = new wire_Clock;
    app->init();
    game->init();
    if (wire_ClockSlots::install(app, game)) {
        appClock_ = app;
        gameClock_ = game;
    } else {
        // Another world holds the clock slots; construct() reports it.
        delete app;
        delete game;
    }
}

wire_World::~wire_World() {
    releaseObservers();
    deleteTransports();
    if (appClock_) {
        wire_ClockSlots::restore();
        delete appClock_;
        delete gameClock_;
        appClock_ = gameClock_ = nullptr;
    }
    for (wire_Version* v : touched_) v->deref();
    touched_.clear();
    for (wire_Object* o : sent_) o->weakDeref();
    sent_.clear();
    // Without a destroy() objects may still be here; none keeps a link to
    // a world that is gone.
    for (wire_Object*& o : table_) {
        if (wire_Object* held = std::exchange(o, nullptr)) {
            if (held->getWorld() == this) held->setWorld(nullptr);
            held->deref();
        }
    }
    for (auto* queue : {&addQueue_, &deleteQueue_}) {
        for (auto& entry : *queue) entry.second->deref();
        queue->clear();
    }
    delete factory;
}

bool wire_World::construct() {
    if (!appClock_ || !gameClock_) {
        slog("Unable to attach clocks.");
        return false;
    }
    if (!preConstruct() || !postConstruct()) return false;
    _tick();
    _sampleTime();
    _resetElapsed();
    return true;
}

void wire_World::destroy() {
    preDestroy();
    postDestroy();
    dumpObjects();
}

bool wire_World::preConstruct() {
    delete factory;
    factory = createObjectFactory();
    frameCount = 0;
    return true;
}

void wire_World::preDestroy() {
    for (wire_WorldObserver* obs : observers_) obs->disconnect();
    updateAddedRemovedObservers();
}

void wire_World::postDestroy() {
    delDeadObjects();
    for (uint32_t i = 0; i < used_; ++i) {
        wire_Object* o = table_[i];
        if (!o) continue;
        std::printf("Error - object not destroyed: %s( %u).\n", o->getTypeName(), unsigned(o->getKey()));
        o->destroy();
    }
    std::fflush(stdout);
    delDeadObjects();
    delete factory;
    factory = nullptr;
    deleteTransports();
}

void wire_World::releaseObservers() {
    for (wire_WorldObserver* obs : observers_) obs->deref();
    observers_.clear();
}

bool wire_World::update() {
    updateAddedRemovedObservers();
    syncInbound();
    _beginUpdate();
    ageObjects();
    delDeadObjects();
    updateObservers();
    syncOutbound();
    _endUpdate();
    return true;
}

// ---- objects

void wire_World::growTable() {
    size_t keys = wire_Object::numKeys();
    if (keys > capacity_) {
        size_t cap = capacity_ == 0 ? 16 : capacity_;
        while (cap < keys) cap *= 2;
        capacity_ = cap;
        table_.reserve(cap);
    }
    if (table_.size() < keys) table_.resize(keys, nullptr);
}

void wire_World::fill(uint16_t key, wire_Object* object) {
    table_[key] = object;
    used_ = std::max(used_, uint32_t(key) + 1);
}

void wire_World::giveObject(wire_Object* object) {
    if (!object) return;
    if (!object->hasKey()) {
        // Made while every key was in use: its key field means nothing.
        slog("^1wire_World: object %s without a key refused", object->getTypeName());
        return;
    }
    growTable();
    uint16_t key = object->getKey();
    if (table_[key]) return;
    object->setWorld(this);
    object->ref();
    if (inUpdate) {
        addQueue_.emplace(-object->diffNew(), object);
        return;
    }
    fill(key, object);
    objectAdded(object);
}

void wire_World::queueDelete(wire_Object* object) {
    object->ref();
    deleteQueue_.emplace(-object->diffDelete(), object);
}

void wire_World::delObject(wire_Object* object) {
    if (!object) return;
    queueDelete(object);
    if (!inUpdate) commitAddDel();
}

void wire_World::commitAddDel() {
    growTable();
    while (!addQueue_.empty() || !deleteQueue_.empty()) {
        while (!addQueue_.empty()) {
            wire_Object* o = addQueue_.begin()->second;
            addQueue_.erase(addQueue_.begin());
            growTable();
            wire_Object*& slot = table_[o->getKey()];
            if (!o->isDead()) {
                if (slot != o) {
                    o->ref();
                    wire_Object* previous = slot;
                    fill(o->getKey(), o);
                    if (previous) previous->deref();
                    objectAdded(o);
                }
            } else {
                o->setWorld(nullptr);
                if (wire_Object* previous = std::exchange(slot, nullptr)) previous->deref();
            }
            o->deref();
        }
        while (!deleteQueue_.empty()) {
            wire_Object* o = deleteQueue_.begin()->second;
            deleteQueue_.erase(deleteQueue_.begin());
            if (o->hasKey() && o->getKey() < table_.size() && table_[o->getKey()] == o) {
                objectDeleted(o);
                table_[o->getKey()] = nullptr;
                o->deref();
            }
            o->deref();
        }
    }
}

void wire_World::objectAdded(wire_Object* object) {
    if (object->isNetStatic()) object->clearAutoIsolate();
    for (wire_WorldObserver* obs : observers_) obs->objectAdded(object);
}

void wire_World::objectDeleted(wire_Object* object) {
    if (object->isLocal())
        for (wire_WorldObserver* obs : observers_) obs->objectDeleted(object);
    object->setWorld(nullptr);
}

void wire_World::ageObjects() {
    bool paused = pauseCount > 0;
    for (uint32_t i = 0; i < used_; ++i) {
        wire_Object* o = table_[i];
        if (!o) continue;
        if (o->isDead())
            queueDelete(o);
        else if (!paused && o->shouldAge())
            o->ageTo(gameTime);
    }
}

void wire_World::delDeadObjects() {
    for (;;) {
        bool queued = false;
        for (uint32_t i = 0; i < used_; ++i) {
            wire_Object* o = table_[i];
            if (o && o->isDead()) {
                queueDelete(o);
                queued = true;
            }
        }
        if (!queued) return;
        commitAddDel();
    }
}

void wire_World::resetGame() {
    commitAddDel();
    for (uint32_t i = 0; i < used_; ++i) {
        if (wire_Object* o = table_[i]) {
            o->destroy();
            delObject(o);
        }
    }
    commitAddDel();
    for (wire_WorldObserver* obs : observers_) obs->onGameReset();
}

bool wire_World::empty() const {
    for (uint32_t i = 0; i < used_; ++i)
        if (table_[i]) return false;
    return true;
}

uint32_t wire_World::objectsBegin() const {
    for (uint32_t i = 0; i < used_; ++i)
        if (table_[i]) return i;
    return uint32_t(table_.size());
}

uint32_t wire_World::objectsNext(uint32_t index) const {
    for (uint32_t i = index + 1; i < used_; ++i)
        if (table_[i]) return i;
    return uint32_t(table_.size());
}

wire_Object* wire_World::getObject(uint32_t index) const {
    return index < table_.size() ? table_[index] : nullptr;
}

void wire_World::forceGroups(wire_Object* object, uint32_t groups, wire_WorldObserver* observer) {
    if (observer) {
        observer->forceGroups(object, groups);
        return;
    }
    for (wire_WorldObserver* obs : observers_) obs->forceGroups(object, groups);
}

void wire_World::touchVersion(wire_Version* version) {
    version->ref();
    touched_.push_back(version);
}

void wire_World::objectSent(wire_Object* object) {
    object->weakRef();
    sent_.push_back(object);
}

// ---- observers

void wire_World::addObserver(wire_WorldObserver* observer) {
    if (!observer) return;
    observer->ref();
    observers_.push_back(observer);
    observerConnecting(observer);
}

void wire_World::delObserver(wire_WorldObserver* observer) {
    if (observer) observer->disconnect();
}

void wire_World::delAllObservers() {
    for (wire_WorldObserver* obs : observers_) obs->disconnect();
}

wire_WorldObserver* wire_World::getObserver(int id) const {
    if (id == 0) return nullptr;
    for (wire_WorldObserver* obs : observers_)
        if (obs->getId() == id) return obs;
    return nullptr;
}

void wire_World::observerAdded(wire_WorldObserver* observer) {
    observer->setSyncLists(this);
    bandwidthDirty = true;
    for (uint32_t i = 0; i < used_; ++i)
        if (wire_Object* o = table_[i]) observer->objectAdded(o);
}

void wire_World::observerDeleted(wire_WorldObserver* observer) {
    bandwidthDirty = true;
    for (uint32_t i = 0; i < used_; ++i) {
        wire_Object* o = table_[i];
        if (!o) continue;
        if (o->getOwner() == observer || o->getValidObserver() == observer) {
            o->destroy();
        } else if (o->getRestrictionObserver() == observer) {
            // Kept away from an observer that is gone: valid for everyone,
            // and no pointer left to match a later observer at that address.
            o->setValidObserver(nullptr);
        }
    }
}

void wire_World::updateAddedRemovedObservers() {
    bool removedAny = false;
    for (auto it = observers_.begin(); it != observers_.end();) {
        wire_WorldObserver* obs = *it;
        wire_ObserverStatus s = obs->getStatus();
        bool remove = false;
        if (obs->getId() == 0) {
            if (isOk(s)) {
                obs->setId(observerIds.allocate());
                observerAdded(obs);
            } else if (!isConnectingFamily(s) && !isDisconnecting(s)) {
                remove = true;
            }
        } else if (!isOk(s) && !isFailing(s)) {
            observerDisconnecting(obs);
            observerIds.release(obs->getId());
            obs->setId(0);
            remove = obs->getStatus() != wire_status::DISCONNECTING;
        }
        if (!remove) {
            obs->beginFrame(elapsedApp);
            ++it;
            continue;
        }
        observerDeleted(obs);
        it = observers_.erase(it);
        obs->deref();
        removedAny = true;
    }
    if (removedAny) bandwidthDirty = true;
    if (bandwidthDirty) {
        shareBandwidth();
        bandwidthDirty = false;
    }
}

void wire_World::syncInbound() {
    for (wire_WorldObserver* obs : observers_) obs->syncInbound();
}

void wire_World::updateObservers() {
    for (wire_WorldObserver* obs : observers_) obs->doUpdate();
}

void wire_World::syncOutbound() {
    if (pacer_.syncFlag) {
        idp_SendBatch batch;  // the observers' datagrams go out together
        for (wire_WorldObserver* obs : observers_) {
            obs->syncOutbound();
            obs->endFrame(elapsedApp);
        }
        // Swapped out first, so that a call below may touch or send anew;
        // both vectors keep their capacity from frame to frame.
        touchedWork_.swap(touched_);
        for (wire_Version* v : touchedWork_) {
            v->cleanup();
            v->deref();
        }
        touchedWork_.clear();
        sentWork_.swap(sent_);
        for (wire_Object* o : sentWork_) {
            if (o->isDead())
                queueDelete(o);
            else if (o->isAutoIsolate())
                o->isolate();
            o->weakDeref();
        }
        sentWork_.clear();
        commitAddDel();
    }
    frameCount = nextFrameCount(frameCount);
    applyPendingPause();
}

void wire_World::applyPendingPause() {
    int delta = pendingPause;
    if (delta > 0) {
        if (pauseCount == 0) _pauseGame();
        pauseCount += delta;
    } else if (delta < 0 && pauseCount > 0) {
        pauseCount += delta;
        if (pauseCount <= 0) {
            pauseCount = 0;
            _resumeGame();
        }
    }
    pendingPause = 0;
}

void wire_World::keepAlive() {
    for (wire_WorldObserver* obs : observers_) obs->keepAlive();
}

void wire_World::requestRemoteResetGame() {
    for (wire_WorldObserver* obs : observers_) obs->requestRemoteResetGame();
}

void wire_World::requestRemotePauseGame() {
    for (wire_WorldObserver* obs : observers_) obs->requestRemotePauseGame();
}

void wire_World::requestRemoteResumeGame() {
    for (wire_WorldObserver* obs : observers_) obs->requestRemoteResumeGame();
}

bool wire_World::isFullyPaused() {
    for (wire_WorldObserver* obs : observers_) {
        if (!obs->isGamePaused() || !obs->isRemoteGamePaused() || !obs->fullySyncedAnnounced() ||
            !obs->isPeerFullySynced())
            return false;
    }
    return true;
}

wire_ObjectFactory* wire_World::createObjectFactory() { return new wire_ObjectFactory; }

void wire_World::_pauseGame() {
    if (gameClock_) gameClock_->mark();
    for (wire_WorldObserver* obs : observers_) obs->onGamePaused();
}

void wire_World::_resumeGame() {
    if (gameClock_ && appClock_) gameClock_->resumeAt(appClock_->sample());
    for (wire_WorldObserver* obs : observers_) obs->onGameResumed();
}

void wire_World::dumpObjects() {
    auto dump = [this](bool agedOnly) {
        // Keyed by the text object itself: two classes that return the same
        // string share a line.
        std::vector<std::pair<const char*, int>> counts;
        for (wire_Object* o : table_) {
            if (!o || (agedOnly && !o->shouldAge())) continue;
            const char* name = o->getTypeName();
            bool found = false;
            for (auto& entry : counts) {
                if (entry.first == name) {
                    ++entry.second;
                    found = true;
                    break;
                }
            }
            if (!found) counts.emplace_back(name, 1);
        }
        for (auto& entry : counts) slog("%7d: %40s", entry.second, entry.first);
    };
    slog("Object dump");
    dump(false);
    slog("Aged object dump");
    dump(true);
}

// ---- time and bandwidth

void wire_World::_tick() {
    if (!appClock_) return;
    appClock_->advance();
    if (!isGamePaused()) gameClock_->follow(*appClock_);
}

void wire_World::_updateElapsed() {
    _tick();
    if (!appClock_) return;
    u_Time app = appClock_->sample();
    elapsedApp = float(double(u_Time_diff(app, appTime)) * appClock_->secondsPerTick);
    appTime = app;
    u_Time game = gameClock_->sample();
    elapsedGame = float(double(u_Time_diff(game, gameTime)) * gameClock_->secondsPerTick);
    gameTime = game;
}

void wire_World::_sampleTime() {
    gameTime = gClockSlots[kClockGame]->sample();
    appTime = gClockSlots[kClockApplication]->sample();
}

void wire_World::setBandwidth(int incoming, int outgoing) {
    incomingBandwidth = incoming;
    outgoingBandwidth = outgoing;
    bandwidthDirty = true;
}

void wire_World::shareBandwidth() {
    constexpr int kLocalRate = 100000;
    std::vector<wire_WorldObserver*> remote;
    std::vector<int> outDemand, inDemand;
    for (wire_WorldObserver* obs : observers_) {
        if (obs->isLocal()) {
            obs->setBandwidth(kLocalRate, kLocalRate);
            continue;
        }
        remote.push_back(obs);
        outDemand.push_back(obs->getPeerIncomingBandwidth());
        inDemand.push_back(obs->getPeerOutgoingBandwidth());
    }
    if (remote.empty()) return;
    std::vector<int> out = wire_distributeBandwidth(outgoingBandwidth, outDemand);
    std::vector<int> in = wire_distributeBandwidth(incomingBandwidth, inDemand);
    for (size_t i = 0; i < remote.size(); ++i) remote[i]->setBandwidth(out[i], in[i]);
}
