#pragma once
// The one sound system: the sound table read from "sounds.god", the
// listener, the playing and given-away instances, the 16-channel mixer and
// the output device that drains it, and the sound state of saved games.
// Everything here runs on the main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/shared/refcount.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_3d.h"
#include "vorn2/god.h"

class SoundMixer;
class qx_SoundDevice;
class qx_SoundInstance;
class wire_GameSaver;
class wire_GameLoader;

class qx_SoundSystem : public u_Refcount, public v_GODFileObject {
public:
    static constexpr int32_t kChannels = 16;

    qx_SoundSystem(bool withMixer, bool isServer);
    ~qx_SoundSystem() override;
    qx_SoundSystem(const qx_SoundSystem&) = delete;
    qx_SoundSystem& operator=(const qx_SoundSystem&) = delete;
    // Shutdown: the device closes, then the mixer goes.
    void finalize() override;

    v_GODFileObject* createChild(const char* typeName, const char* label) override;

    void* handle() { return &cell_; }
    static qx_SoundSystem* fromHandle(void* handle) {
        return handle ? *static_cast<qx_SoundSystem**>(handle) : nullptr;
    }

    // Opens the first device that opens (logging its message keys), then
    // loads "sounds.god".
    void start(void* window, bool noDirectSound, bool threaded, bool poll);
    void load();
    void cleanCache();
    qx_Sound* getSound(const char* name);
    // A new instance the caller owns one reference to; null for a null
    // sound or a disabled system.
    qx_SoundInstance* newInstance(qx_Sound* sound);
    qx_SoundInstance* play(qx_SoundInstance* instance);
    qx_SoundInstance* givePlay(qx_SoundInstance* instance);
    void stop(qx_SoundInstance* instance);
    void update();
    void reset();
    void poll();
    void emergencyShutDown();
    void setVolume(uint32_t volume);
    bool soundInRange(qx_SoundInstance* instance) const;
    void setQuality(int32_t quality);
    int32_t quality() const { return load_.quality; }
    // 1-based table index; 0 for a null or dead sound.
    int32_t indexOf(qx_Sound* sound) const;
    // The sound of a table index with its data loaded (a server's without
    // data), or null.
    qx_Sound* soundAt(int32_t index);

    bool isServer() const { return load_.server; }
    bool isDisabled() const { return !mixer_; }
    bool isDeviceActive() const { return !load_.server && mixer_; }
    bool isDevicePlayable() const { return isDeviceActive() && active; }
    SoundMixer* mixer() const { return mixer_.get(); }
    qx_SoundDevice* device() const { return device_; }
    const std::vector<qx_Sound*>& sounds() const { return sounds_; }
    const std::vector<qx_SoundInstance*>& playingList() const { return playing_; }
    const std::vector<qx_SoundInstance*>& givenAwayList() const { return givenAway_; }

    // Saved games.
    void writeSound(wire_GameSaver& saver, qx_SoundInstance* instance);
    qx_SoundInstance* readSound(wire_GameLoader& loader);
    void postSave(wire_GameSaver& saver);
    bool postLoad(wire_GameLoader& loader, int32_t phase);

    SoundListenerPose listener;
    float listenerVelocity[3] = {0, 0, 0};
    bool reversePan = false;
    bool started = false;
    bool windowFocus = true;
    bool active = false;
    bool threaded = false;
    bool polled = true;

private:
    int32_t chooseChannelFor(qx_SoundInstance& instance);
    bool excluded(qx_SoundInstance& instance);
    // Takes the instance out of both lists' bookkeeping as update does.
    void dropPlaying(size_t at);
    void removeGivenAway(qx_SoundInstance* instance);
    // Channels for the instances of the playing list that lost theirs.
    void restoreChannels(bool recompute);
    uint32_t instanceIdentity(qx_SoundInstance* instance);
    // False when the stream ends early or an instance's state is damaged;
    // `out` is null for a null reference or a sound that is gone.
    bool readReference(wire_GameLoader& loader, qx_SoundInstance*& out);
    bool readList(wire_GameLoader& loader, std::vector<qx_SoundInstance*>& out);
    void clearSaveIds();

    qx_SoundSystem* cell_ = this;
    SoundLoadSettings load_;
    std::vector<qx_Sound*> sounds_;                // strong, in file order
    std::vector<qx_SoundInstance*> givenAway_;     // strong
    std::vector<qx_SoundInstance*> playing_;       // weak
    int32_t soundCounter_ = 0;
    std::unique_ptr<SoundMixer> mixer_;
    qx_SoundDevice* device_ = nullptr;
    std::map<uint32_t, qx_SoundInstance*> saveIds_;  // strong
    std::map<qx_SoundInstance*, uint32_t> savedAs_;
    uint32_t nextSaveId_ = 1;
};

// The process's one system (a strong reference), null until init.
qx_SoundSystem* globalSoundSystem();
void setGlobalSoundSystem(qx_SoundSystem* system);
// The two output devices, alive from library load to unload.
class win_DirectSound;
class win_Wave;
win_DirectSound& ringSoundDevice();
win_Wave& blockSoundDevice();
