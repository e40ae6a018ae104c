/*
 * Keeps the game's sounds and the instances playing them, and connects the mixer to an output
 * device. A caller finds a sound, makes an instance of it and plays it; play picks a channel and
 * hands the instance to the mixer, and update later drops what has finished and finds channels for
 * loops that lost theirs. The playing list holds weak references, while the list of given-away
 * instances holds strong ones that keep them alive. Answers that depend on the mixing thread go
 * through the journal, so their calls must come in the same order in a replay.
 */
#include "engine/sound/sound_system.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/random.h"
#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/channel_choice.h"
#include "engine/sound/sound_device.h"
#include "engine/sound/sound_instance.h"
#include "engine/sound/sound_journal.h"
#include "engine/sound/sound_mixer.h"
#include "vorn2/runtime.h"

namespace {

// The state word of the playback-rate draws, 0 in its stored form at load.
qx_Random gRateRandom(0);

// A message key is logged as its text from the description reader's symbol
// table, or as an empty line when the table has none.
void logKey(const char* key) {
    v_GODFileSymbolTable* table = GodFileReader::currentSymbolTable();
    int32_t kind = 0;
    v_GODValue value{};
    if (table && table->lookup(&kind, &value, key) && kind == kGodString && value.text)
        slog("%s", value.text);
    else
        slog("%s", "");
}

// Leaves out the square root, so callers compare the result with a squared limit.
float squaredDistance(const float a[3], const float b[3]) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

}  // namespace

qx_SoundSystem::qx_SoundSystem(bool withMixer, bool isServer) {
    load_.server = isServer;
    if (withMixer) mixer_ = std::make_unique<SoundMixer>(kChannels);
}

qx_SoundSystem::~qx_SoundSystem() {
    // Comes first so that the device is closed and no longer renders while the references below
    // are released.
    finalize();
    for (qx_SoundInstance* i : givenAway_) i->deref();
    for (qx_Sound* s : sounds_) s->deref();
    for (qx_SoundInstance* i : playing_) i->dropWeak();
    clearSaveIds();
}

void qx_SoundSystem::finalize() {
    if (!load_.server && mixer_) {
        // The device was opened with a pointer to the mixer, so it has to close before the mixer
        // goes. A second call finds no mixer and does nothing.
        if (device_) device_->close();
        device_ = nullptr;
        mixer_.reset();
        started = false;
    }
}

v_GODFileObject* qx_SoundSystem::createChild(const char* typeName, const char* label) {
    if (std::strcmp(typeName, "Sound") != 0) return nullptr;
    // The counter rises together with the list, and soundAt relies on a sound with index n
    // standing at place n - 1.
    ++soundCounter_;
    auto* sound = new qx_Sound(label, soundCounter_, &load_);
    // This reference belongs to the list; the destructor releases it.
    sound->ref();
    sounds_.push_back(sound);
    return sound;
}

void qx_SoundSystem::start(void* window, bool noDirectSound, bool threadedPump, bool pollPump) {
    if (load_.server || !mixer_) return;
    if (noDirectSound) {
        logKey("MSG_DSOUND_DISABLED");
    } else if (ringSoundDevice().open(22050, 16, mixer_.get(), window, threadedPump)) {
        logKey("MSG_DSOUND_INIT");
        device_ = &ringSoundDevice();
    } else {
        logKey("MSG_DSOUND_FAILED");
    }
    // The second device is tried both when the first failed to open and when the caller ruled it
    // out.
    if (!device_) {
        if (blockSoundDevice().open(22050, 16, mixer_.get(), window, threadedPump)) {
            logKey("MSG_WAVE_INIT");
            device_ = &blockSoundDevice();
        } else {
            logKey("MSG_WAVE_FAILED");
        }
    }
    if (!device_) {
        logKey("MSG_SOUND_FAILED");
        return;
    }
    threaded = threadedPump;
    polled = pollPump;
    started = true;
}

void qx_SoundSystem::load() {
    if (!mixer_) return;
    GodFileReader().readFile(this, "sounds.god", 0);
}

void qx_SoundSystem::cleanCache() {
    for (qx_Sound* s : sounds_) {
        s->lock();
        // Every instance holds a weak reference to its sound, so a count of zero means that no
        // instance needs the data. The lock is held across the test and the release.
        if (s->weak == 0) s->deactivate();
        s->unlock();
    }
}

qx_Sound* qx_SoundSystem::getSound(const char* name) {
    if (!name || !*name) return nullptr;
    if (mixer_) {
        for (qx_Sound* s : sounds_) {
            if (!s->isNamed(name)) continue;
            // A server answers with the sound without loading its data. Elsewhere the first sound
            // with a matching name decides, even if its data fails to load.
            if (!load_.server && !s->isActivated() && !s->activate()) {
                slog("^1Could not load sound file for: %s", name);
                return nullptr;
            }
            return s;
        }
    }
    slog("^1Could not find sound: %s", name);
    return nullptr;
}

qx_SoundInstance* qx_SoundSystem::newInstance(qx_Sound* sound) {
    if (!sound || !mixer_) return nullptr;
    auto* inst = new qx_SoundInstance(sound);
    // This reference belongs to the caller.
    inst->ref();
    return inst;
}

bool qx_SoundSystem::excluded(qx_SoundInstance& inst) {
    qx_Sound* sound = inst.sound();
    // Decided from the sound's own settings before the journal is involved, so these cases leave
    // no entry in it.
    if (!sound || sound->ambient || sound->playOnceWithin <= 0) return false;
    return journaledSoundFlag([this, &inst, sound] {
        float here[3];
        inst.getPosition(here);
        bool found = false;
        for (int32_t c = 0; c < kChannels && !found; ++c) {
            qx_SoundInstance* other = mixer_->getChannel(c);
            if (!other) continue;
            if (!other->isDead() && other->sound() == sound) {
                float there[3];
                other->getPosition(there);
                // playOnceWithin is compared with the squared distance as it stands, so a value of
                // 100 reaches 10 units.
                found = squaredDistance(here, there) <= float(sound->playOnceWithin);
            }
            // Setting `found` ends the loop through its condition rather than a break, so this
            // reference is released on that path too.
            other->dropWeak();
        }
        return found;
    });
}

int32_t qx_SoundSystem::chooseChannelFor(qx_SoundInstance& inst) { return chooseChannel(*mixer_, inst); }

qx_SoundInstance* qx_SoundSystem::play(qx_SoundInstance* inst) {
    if (!inst || !mixer_) return nullptr;
    // Must precede the exclusion test, or an instance still on a channel would find itself at
    // distance 0 and be refused.
    if (inst->playing) stop(inst);
    if (excluded(*inst)) return nullptr;
    update3D(*inst, listener, reversePan);
    // The channel decides whether a playback rate is drawn.
    int32_t channel = journaledSoundNumber([this, inst] { return chooseChannelFor(*inst); });
    if (channel >= 0) {
        qx_Sound* sound = inst->sound();
        // Equal limits take no draw and so leave the generator's sequence where it was.
        if (sound && sound->rateMin != sound->rateMax) {
            int32_t r = gRateRandom.next();
            // Builds a float in [1, 2) by putting 23 random bits under the exponent of 1.0. A draw
            // giving 1.5 with limits 20000 and 24000 yields 0.5 * 4000 + 20000 = 22000. The cast
            // before the shift keeps a negative draw's sign bits out of the exponent.
            uint32_t bits = (uint32_t(r) >> 8) | 0x3F800000u;
            float f;
            std::memcpy(&f, &bits, 4);
            double rate = double(f - 1.0f) * double(sound->rateMax - sound->rateMin) + sound->rateMin;
            inst->setPlaybackRate(int32_t(rate));
        }
        if (isDevicePlayable()) mixer_->start(inst, channel, true);
    }
    // An instance that got no channel is listed as well: if it loops, update keeps trying to place
    // it; otherwise the next update drops it.
    inst->takeWeak();
    playing_.push_back(inst);
    inst->playing = true;
    return inst;
}

qx_SoundInstance* qx_SoundSystem::givePlay(qx_SoundInstance* inst) {
    // A loop does not finish by itself, so the strong reference taken below would stay until
    // someone stopped it.
    if (!inst || !inst->sound() || inst->sound()->looping) return nullptr;
    if (play(inst) != inst) return nullptr;
    inst->givenAway = true;
    inst->ref();
    givenAway_.push_back(inst);
    return inst;
}

void qx_SoundSystem::removeGivenAway(qx_SoundInstance* inst) {
    inst->ref();  // holds it while its entries go
    // An instance may be listed more than once, and each entry owns one reference, so the entries
    // are counted before they are erased. The releases may end the instance's life; callers keep a
    // weak reference so that they can still touch its memory.
    auto keep = std::remove(givenAway_.begin(), givenAway_.end(), inst);
    size_t n = size_t(givenAway_.end() - keep);
    givenAway_.erase(keep, givenAway_.end());
    for (size_t i = 0; i < n; ++i) inst->deref();
    inst->deref();
}

void qx_SoundSystem::stop(qx_SoundInstance* inst) {
    if (!inst || !mixer_) return;
    inst->takeWeak();  // the memory stays while its entries go
    if (inst->onChannel) mixer_->remove(inst);
    if (inst->givenAway) removeGivenAway(inst);
    // Runs backwards so that erasing an entry does not shift those still to be looked at.
    for (size_t i = playing_.size(); i-- > 0;) {
        if (playing_[i] != inst) continue;
        playing_.erase(playing_.begin() + long(i));
        inst->dropWeak();
    }
    inst->playing = false;
    inst->dropWeak();
}

void qx_SoundSystem::dropPlaying(size_t at) {
    qx_SoundInstance* inst = playing_[at];
    // The entry goes at once, but its weak reference is dropped only at the end, since the
    // instance is still read in between.
    playing_.erase(playing_.begin() + long(at));
    if (!inst->isDead()) {
        if (inst->givenAway) removeGivenAway(inst);
        inst->playing = false;
    }
    inst->dropWeak();
}

// With `recompute`, finished instances are dropped, the others get new 3D values, and only loops
// are given a channel again. Without it, every live instance that has no channel is placed,
// whether it loops or not.
void qx_SoundSystem::restoreChannels(bool recompute) {
    for (size_t i = 0; i < playing_.size();) {
        qx_SoundInstance* inst = playing_[i];
        qx_Sound* sound = inst->isDead() ? nullptr : inst->sound();
        bool gone = !sound || sound->isDead();
        // `gone` is tested first, so a dead instance is never asked about its voices and no
        // journal entry is made for it.
        if (gone || (recompute && journaledSoundFlag([inst] { return !inst->isLooping() && !inst->onChannel; }))) {
            dropPlaying(i);
            // The next entry has moved into place i, so the index stays.
            continue;
        }
        if (recompute) update3D(*inst, listener, reversePan);
        if ((!recompute || inst->isLooping()) && !inst->onChannel) {
            int32_t channel = chooseChannelFor(*inst);
            // No reset here: the voices carry on from where they were.
            if (channel >= 0 && isDevicePlayable()) mixer_->start(inst, channel, false);
        }
        ++i;
    }
}

void qx_SoundSystem::update() {
    if (!mixer_) return;
    restoreChannels(true);
}

void qx_SoundSystem::reset() {
    if (!mixer_) return;
    clearSaveIds();
    for (int32_t c = 0; c < kChannels; ++c) {
        qx_SoundInstance* inst = mixer_->getChannel(c);
        if (!inst) continue;
        // stop also takes the instance out of the playing list, so the loop after this one
        // releases only what was on no channel.
        if (inst->playing) stop(inst);
        inst->dropWeak();
    }
    for (qx_SoundInstance* inst : playing_) inst->dropWeak();
    playing_.clear();
    std::vector<qx_SoundInstance*> given;
    // The member list is emptied before the references are released, so nothing that runs during a
    // release sees a half-released list.
    given.swap(givenAway_);
    for (qx_SoundInstance* inst : given) inst->deref();
}

void qx_SoundSystem::poll() {
    if (polled && device_) device_->pump();
}

void qx_SoundSystem::emergencyShutDown() {
    // Only stops the device; it stays open and known, so finalize can still close it.
    if (device_) device_->stop();
}

void qx_SoundSystem::setVolume(uint32_t volume) {
    if (!mixer_) return;
    mixer_->setVolume(volume > 100 ? 100 : volume);
}

bool qx_SoundSystem::soundInRange(qx_SoundInstance* inst) const {
    if (!inst) return false;
    qx_Sound* sound = inst->sound();
    if (sound && sound->ambient) return true;
    float p[3];
    inst->getPosition(p);
    // Squared in 64 bits, since a distance of 50000 gives 2500000000, more than an int32 holds. An
    // instance exactly at its maximum distance is out of range.
    int64_t maxD = inst->maxDistance;
    return squaredDistance(listener.position, p) < float(maxD * maxD);
}

void qx_SoundSystem::setQuality(int32_t q) {
    q = q < 0 ? 0 : q > 2 ? 2 : q;
    if (q == load_.quality) return;
    // Sounds that no instance uses lose their data and are loaded again when next asked for; those
    // in use keep what they have.
    cleanCache();
    load_.quality = q;
}

// 0 stands for no sound, and soundAt turns it back into null.
int32_t qx_SoundSystem::indexOf(qx_Sound* sound) const {
    return sound && !sound->isDead() ? sound->index : 0;
}

qx_Sound* qx_SoundSystem::soundAt(int32_t index) {
    if (index <= 0 || size_t(index) > sounds_.size()) return nullptr;
    qx_Sound* sound = sounds_[size_t(index) - 1];
    // A server names sounds without their data, as by name: a sound it
    // loads from a saved game is the one it saved.
    if (!load_.server && !sound->isActivated() && !sound->activate()) {
        slog("^1Could not load sound file for: %s", sound->name().c_str());
        return nullptr;
    }
    return sound;
}
