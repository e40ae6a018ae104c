/*
 * Plays one sound as two voices, left and right, over the same shared samples; panning comes from
 * different volumes and from delaying one ear. prepare sets the voices up and has to precede
 * mixing. Each mix then lets updateVoices adjust volumes and steps before rendering. A voice's
 * passes count the runs through the data still to play, and 0 means it has ended. mix and
 * updateVoices take no lock themselves.
 */
#include "engine/sound/sound_instance.h"

#include <algorithm>
#include <cmath>

#include "engine/sound/sound.h"

namespace {

// Must run before the constructor's other initialisers, because rate, depth, count and data are
// filled in by loading. A failed load still returns the sound.
qx_Sound* activated(qx_Sound* sound) {
    if (!sound->isActivated()) sound->activate();
    return sound;
}

// The wanted lead of the right voice over the left, in position units: negative for a pan to the
// left, matching the offsets prepare starts with.
int64_t desiredOffset(float pan, int64_t step) {
    int64_t d = interauralDelay(pan) * step;
    return pan < 0 ? -d : pan > 0 ? d : 0;
}

}  // namespace

qx_SoundInstance::qx_SoundInstance(qx_Sound* sound)
    : sound_(activated(sound)),
      playbackRate_(int32_t(sound->sampleRate())),
      baseRate_(int32_t(sound->sampleRate())),
      bits_(sound->bitsPerSample()),
      count_(sound->sampleCount()),
      samples_(sound->sharedData()),
      data_(samples_.get()) {
    maxDistance = sound->maxDistance;
    minDistance = sound->minDistance;
    soundVolume = float(sound->maxVolume) * 0.01f;
    // Keeps the sound's memory in place while sound_ points at it. finalize or the destructor
    // gives the reference back.
    sound->state->weakRef(sound);
    ++sound->liveInstances;
}

qx_SoundInstance::~qx_SoundInstance() {
    if (sound_) sound_->state->weakDeref(sound_);
}

void qx_SoundInstance::finalize() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // The flag guards the decrement, so a second call cannot lower the sound's count twice.
    if (onChannel) {
        channel = -1;
        onChannel = false;
        if (sound_) --sound_->onChannel;
    }
    if (qx_Sound* s = sound_) {
        --s->liveInstances;
        // Cleared so that the destructor does not release the same weak reference again.
        sound_ = nullptr;
        s->state->weakDeref(s);
    }
}

void qx_SoundInstance::getPosition(float out[3]) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    std::copy(position_, position_ + 3, out);
}

void qx_SoundInstance::setPosition(const float in[3]) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    std::copy(in, in + 3, position_);
}

void qx_SoundInstance::setPlaybackRate(int32_t rate) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    playbackRate_ = rate;
}

bool qx_SoundInstance::isLooping() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    return left_.passes > 1 || right_.passes > 1;
}

void qx_SoundInstance::stopLooping() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    uint32_t& a = left_.passes;
    uint32_t& b = right_.passes;
    if (a != 0 && b != 0) {
        uint32_t smaller = std::min(a, b);
        // Both counts drop by the same amount, because updateVoices reads their difference as
        // distance between the voices: 5 and 4 become 2 and 1.
        if (smaller > 1) {
            a -= smaller - 1;
            b -= smaller - 1;
        }
    } else if (a == 0 && b > 1) {
        b = 1;
    } else if (b == 0 && a > 1) {
        a = 1;
    }
}

bool qx_SoundInstance::isFinished(float fraction) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (left_.passes > 1 || right_.passes > 1) return false;
    if (left_.passes == 0 && right_.passes == 0) return true;
    if (!playing) return true;
    // The voice further behind decides; one that has ended no longer counts.
    int64_t pos = left_.passes == 0   ? right_.position
                  : right_.passes == 0 ? left_.position
                                       : std::min(left_.position, right_.position);
    double limit = double(count_) * double(fraction);
    // The high 32 bits hold the sample index. A delayed voice starts below zero, so 0xFFFFFFFE has
    // to be read as -2.
    int64_t at = int64_t(uint64_t(pos) >> 32);
    if (at & 0x80000000) at -= int64_t(1) << 32;  // the signed high word
    return !(double(at) < std::trunc(limit));
}

void qx_SoundInstance::setGainPan(float g, float p) {
    // NaN becomes silence here and centre below; pan is also limited to -1 to 1.
    gain = g == g ? g : 0.0f;
    pan = !(p == p) ? 0.0f : p < -1 ? -1.0f : p > 1 ? 1.0f : p;
}

void qx_SoundInstance::prepare() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    left_ = right_ = SoundVoice{};
    left_.passes = right_.passes = sound_ && sound_->looping ? kLoopForever : 1;
    int64_t step = voiceStep(playbackRate_, baseRate_);
    left_.step = right_.step = step;
    // One copy serves both delay and volumes. Starting a voice at a negative position makes that
    // ear hear the sound later.
    float p = pan;
    if (p < 0)
        right_.position = -(interauralDelay(p) * step);
    else if (p > 0)
        left_.position = -(interauralDelay(p) * step);
    volumeTargets(gain, volume, soundVolume, p, left_.volume, right_.volume);
}

void qx_SoundInstance::updateVoices(int n) {
    int64_t step = voiceStep(playbackRate_, baseRate_);
    left_.step = right_.step = step;
    uint32_t targetLeft, targetRight;
    float p = pan;
    volumeTargets(gain, volume, soundVolume, p, targetLeft, targetRight);
    // Moves one unit per mix call, so a volume change is spread out: from 10 to 13 takes three
    // calls.
    auto approach = [](uint32_t& scale, uint32_t target) {
        if (scale < target)
            ++scale;
        else if (scale > target)
            --scale;
    };
    approach(left_.volume, targetLeft);
    approach(right_.volume, targetRight);
    if (left_.passes == 0 || right_.passes == 0) return;
    uint64_t current = uint64_t(right_.position) - uint64_t(left_.position);
    // A voice with fewer passes left is whole runs ahead. With 3 left against 2 right and 1000
    // samples, the right voice leads by 1000 more.
    if (left_.passes != right_.passes)
        current += uint64_t(uint32_t((left_.passes - right_.passes) * count_)) << 32;
    int64_t err = int64_t(uint64_t(desiredOffset(p, step)) - current);
    if (err > 0) {
        // An error below n is corrected at once. A larger one is spread over the block by slowing
        // the voice that is too far ahead: 4000 over 100 samples takes 40 off its step. The step
        // stops at 0, so a voice never runs backwards.
        if (err < n) {
            left_.position -= err;
        } else {
            int64_t s = step - err / n;
            left_.step = s < 0 ? 0 : s;
        }
    } else if (err < 0) {
        if (-err < n) {
            right_.position += err;
        } else {
            int64_t s = step + err / n;
            right_.step = s < 0 ? 0 : s;
        }
    }
}

int qx_SoundInstance::mix(int32_t* left, int32_t* right, int n) {
    if (voicesEnded()) return 0;
    updateVoices(n);
    // renderVoice may return before the block is full, so it is called again until n samples are
    // done or no passes remain.
    auto run = [&](SoundVoice& voice, int32_t* out) {
        int done = 0;
        while (done < n && voice.passes > 0) done += renderVoice(voice, data_, bits_, count_, out + done, n - done);
        return done;
    };
    int l = run(left_, left);
    int r = run(right_, right);
    // The delayed ear can end later than the other, so the longer of the two counts is returned.
    return std::max(l, r);
}
