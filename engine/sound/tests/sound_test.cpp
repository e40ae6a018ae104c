// Sounds: the description keys of a "Sound" block and the WAV files they
// load, accepted, refused and damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "engine/sound/sound.h"
#include "engine/sound/tests/sound_test_support.h"

using soundtest::GameFolder;
using soundtest::WaveSpec;
using soundtest::waveFile;

namespace {

// A sound of one file, as the table makes it; released at the end.
struct Loaded {
    // The member order matters: settings_ is declared before sound, so it is already filled when
    // its address goes to the new qx_Sound, and it lives as long as the Loaded object does.
    // Loaded("mono8.wav", true) reads the description text: filename = "mono8.wav" looping = 1.
    explicit Loaded(const char* file, bool looping = false, SoundLoadSettings settings = {})
        : settings_(settings), sound(new qx_Sound("s", 1, &settings_)) {
        // This reference is the one the destructor gives back, and it is taken before the reader
        // and activate() work on the sound.
        sound->ref();
        std::string text = std::string("filename = \"") + file + "\" looping = " + (looping ? "1" : "0");
        GodFileReader().readBuffer(sound, text.data(), int32_t(text.size()));
        // The result is dropped on purpose, because refused files are test cases too; the tests
        // ask isActivated() instead.
        sound->activate();
    }
    ~Loaded() { sound->deref(); }
    std::vector<int> samples() const {
        std::vector<int> out;
        // The raw pointer outlives the temporary shared_ptr it comes from, so the loop relies on
        // the sound holding its data meanwhile. A sound without data gives a null pointer and so
        // an empty vector.
        const uint8_t* d = sound->sharedData().get();
        // The bound is <= because one guard sample lies behind the counted ones: five samples give
        // six values. Samples of 16 bits are put together low byte first, so the bytes 0x34 0x12
        // become 0x1234.
        for (uint32_t i = 0; d && i <= sound->sampleCount(); ++i)
            out.push_back(sound->bitsPerSample() == 8 ? int(int8_t(d[i]))
                                                      : int(int16_t(uint16_t(d[2 * i] | d[2 * i + 1] << 8))));
        return out;
    }
    SoundLoadSettings settings_;
    qx_Sound* sound;
};

TEST(SoundWave, PythonWavesBecomeSignedSamplesWithTheirGuard) {
    GameFolder folder;
    folder.writePythonWaves();
    // The sixth value of each list is the guard. A sound played once repeats its last sample
    // there, while a looping one repeats its first, the sample that follows when the loop wraps:
    // 1000 in mono16.wav.
    struct Case {
        const char* file;
        bool looping;
        // At quality 2 the 16-bit samples stay whole; at 1 and 0 just their high bytes are kept.
        // 1000 is 0x03E8 and becomes 3; -1000 is 0xFC18, whose high byte 0xFC is -4 as a signed
        // byte.
        int quality;
        uint32_t rate, bits;
        std::vector<int> samples;  // guard last
    } cases[] = {
        {"mono8.wav", false, 2, 22050, 8, {0, 127, -128, 16, -112, -112}},
        {"mono8.wav", true, 2, 22050, 8, {0, 127, -128, 16, -112, 0}},
        {"mono16.wav", false, 2, 11025, 16, {1000, -1000, 32767, -32768, 0x1234, 0x1234}},
        {"mono16.wav", true, 2, 11025, 16, {1000, -1000, 32767, -32768, 0x1234, 1000}},
        // Below full quality the high bytes remain.
        {"mono16.wav", false, 1, 11025, 8, {3, -4, 127, -128, 0x12, 0x12}},
        {"mono16.wav", true, 0, 11025, 8, {3, -4, 127, -128, 0x12, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.looping ? " looping" : "") + " quality " + std::to_string(c.quality));
        Loaded l(c.file, c.looping, SoundLoadSettings{false, c.quality});
        ASSERT_TRUE(l.sound->isActivated());
        EXPECT_EQ(l.sound->sampleRate(), c.rate);
        EXPECT_EQ(l.sound->bitsPerSample(), c.bits);
        // The count leaves the guard out, so it stays 5 while samples() returns six values.
        EXPECT_EQ(l.sound->sampleCount(), 5u);
        EXPECT_EQ(l.samples(), c.samples);
    }
}

TEST(SoundWave, AServerKnowsTheLengthButLoadsNoData) {
    GameFolder folder;
    folder.writePythonWaves();
    // The first setting marks a server. Length, rate and width are still filled in, but the sound
    // does not count as activated.
    Loaded l("mono16.wav", false, SoundLoadSettings{true, 2});
    EXPECT_FALSE(l.sound->isActivated());
    EXPECT_EQ(l.sound->sampleCount(), 5u);
    EXPECT_EQ(l.sound->sampleRate(), 11025u);
    EXPECT_EQ(l.sound->bitsPerSample(), 16u);
}

TEST(SoundWave, DeactivationKeepsDataForThoseWhoShareIt) {
    GameFolder folder;
    folder.writePythonWaves();
    Loaded l("mono8.wav");
    // This second owner keeps the buffer alive past deactivate(), as a reader still busy with the
    // samples would need.
    std::shared_ptr<const uint8_t> held = l.sound->sharedData();
    l.sound->deactivate();
    EXPECT_FALSE(l.sound->isActivated());
    EXPECT_EQ(int(int8_t(held.get()[1])), 127);
    // A deactivated sound can be activated again, even while the old buffer is still held
    // elsewhere.
    EXPECT_TRUE(l.sound->activate());
}

TEST(SoundWave, FilesThatAreNotMono8Or16BitPcmGiveNoData) {
    GameFolder folder;
    folder.writePythonWaves();
    WaveSpec adpcm;
    // Only the format tag differs from a plain 8-bit mono file, so the refusal must come from the
    // tag.
    adpcm.tag = 2;
    adpcm.samples = {1, 2, 3, 4};
    WaveSpec shortFormat;
    // One byte less than the 16 of a PCM format chunk, both declared and written, so the high byte
    // of the bits field is cut off.
    shortFormat.fmtSize = shortFormat.fmtWritten = 15;
    shortFormat.samples = {1, 2};
    WaveSpec wideAlign;
    // A mono 8-bit frame takes one byte; an alignment of 4 contradicts the other fields.
    wideAlign.align = 4;
    wideAlign.samples = {1, 2, 3, 4};
    folder.write("sounds/adpcm.wav", waveFile(adpcm));
    folder.write("sounds/short.wav", waveFile(shortFormat));
    folder.write("sounds/align.wav", waveFile(wideAlign));
    // These twelve bytes are just long enough for the RIFF header, but the form type is not
    // "WAVE".
    folder.write("sounds/text.wav", std::string("RIFF....WAVX"));
    for (const char* file : {"stereo8.wav", "wide24.wav", "adpcm.wav", "short.wav", "align.wav",
                             "text.wav", "missing.wav"}) {
        SCOPED_TRACE(file);
        Loaded l(file);
        EXPECT_FALSE(l.sound->isActivated());
    }
}

TEST(SoundWave, ChunksOfOddSizeAreFollowedByTheirPadByte) {
    GameFolder folder;
    struct Case {
        const char* name;
        WaveSpec spec;
    };
    WaveSpec oddChunk;  // a chunk of 3 bytes and its pad before "data"
    // The declared size is 3, but four bytes follow, the last being the pad. A reader that went on
    // by 3 would look for the next tag one byte early and miss "data".
    oddChunk.before = soundtest::Bytes().tag("LIST").u32(3).u8(1).u8(2).u8(3).u8(0).b;
    WaveSpec evenChunk;
    // An even chunk has no pad, so a reader that skipped one here as well would miss "data" by one
    // byte.
    evenChunk.before = soundtest::Bytes().tag("LIST").u32(4).u32(0).b;
    WaveSpec oddFormat;  // a format chunk of 17 bytes and its pad
    oddFormat.fmtSize = 17;
    oddFormat.fmtWritten = 18;
    for (Case c : {Case{"odd.wav", oddChunk}, Case{"even.wav", evenChunk}, Case{"oddformat.wav", oddFormat}}) {
        SCOPED_TRACE(c.name);
        // File bytes of 8-bit waves are centred on 128: 0x81 is 129 and gives 1, 0x7F is 127 and
        // gives -1.
        c.spec.samples = {0x81, 0x7F};
        folder.write(std::string("sounds/") + c.name, waveFile(c.spec));
        Loaded l(c.name);
        ASSERT_TRUE(l.sound->isActivated());
        EXPECT_EQ(l.samples(), (std::vector<int>{1, -1, -1}));  // the guard repeats the last
    }
}

TEST(SoundWave, DamagedFilesAreRefusedOrCutToWhatTheyHold) {
    GameFolder folder;
    struct Case {
        const char* name;
        WaveSpec spec;
        bool loads;
        uint32_t count;
    };
    std::vector<Case> cases;
    {
        WaveSpec s;  // a size whose sample count would overflow the buffer size
        // dataSize is 64 bits wide, so 0xFFFFFFFF remains a real size and is not taken for the -1
        // that means "use the samples' size". The file holds five data bytes, which make two whole
        // 16-bit samples; the odd byte is dropped.
        s.bits = 16, s.align = 2, s.samples = {1, 0, 2, 0, 3}, s.dataSize = 0xFFFFFFFF;
        cases.push_back({"huge.wav", s, true, 2});
    }
    {
        WaveSpec s;
        s.samples = {};
        cases.push_back({"empty.wav", s, false, 0});
    }
    {
        WaveSpec s;
        // One byte is half a 16-bit sample, so no whole sample is left and the file is refused.
        s.bits = 16, s.align = 2, s.samples = {7};
        cases.push_back({"half.wav", s, false, 0});
    }
    {
        WaveSpec s;
        s.rate = 0, s.samples = {1, 2, 3};
        cases.push_back({"rate0.wav", s, false, 0});
    }
    {
        WaveSpec s;  // a chunk that claims more than the file holds
        s.before = soundtest::Bytes().tag("junk").u32(0x7FFFFFF0).b;
        s.samples = {1, 2, 3};
        cases.push_back({"past.wav", s, false, 0});
    }
    {
        WaveSpec s;  // a format chunk that claims more than the file holds
        // The format data starts at offset 20. In 32 bits, 20 + 0xFFFFFFF0 wraps to 4, which would
        // look like a place inside the file, so a plain end-of-chunk comparison would let it pass.
        s.fmtSize = 0xFFFFFFF0;
        s.samples = {1, 2, 3};
        cases.push_back({"fmtpast.wav", s, false, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(std::string("sounds/") + c.name, waveFile(c.spec));
        Loaded l(c.name);
        EXPECT_EQ(l.sound->isActivated(), c.loads);
        if (c.loads) {
            EXPECT_EQ(l.sound->sampleCount(), c.count);
        }
    }
    // Any byte of the header spoilt: loaded or refused, never a bad access.
    std::vector<uint8_t> good = waveFile(cases[0].spec);
    // The header takes 44 bytes: 12 for RIFF, its size and WAVE, 24 for the format chunk, and 8
    // for the tag and size of "data". The file spoilt here is huge.wav, so its declared data size
    // already exceeds what it holds.
    for (size_t i = 0; i < 44; ++i) {
        for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            std::vector<uint8_t> spoilt = good;
            spoilt[i] = v;
            folder.write("sounds/spoilt.wav", spoilt);
            Loaded l("spoilt.wav");
            if (l.sound->isActivated()) {
                EXPECT_GE(l.sound->sampleCount(), 1u);
                // Five bytes follow the header, so a loaded sound may claim at most five 8-bit or
                // two 16-bit samples, whatever the spoilt byte says.
                EXPECT_LE(l.sound->sampleCount() * (l.sound->bitsPerSample() / 8), spoilt.size() - 44);
            }
        }
    }
    // Every cut before the first whole sample.
    std::vector<uint8_t> cut = waveFile(cases[0].spec);
    // The first 16-bit sample ends at byte 46, so lengths 0 to 45 hold no whole sample and must be
    // refused.
    for (size_t n = 0; n < 46; ++n) {
        folder.write("sounds/cut.wav", std::vector<uint8_t>(cut.begin(), cut.begin() + long(n)));
        // The temporary lives to the end of the full expression, so the sound is released only
        // after isActivated() has been asked.
        EXPECT_FALSE(Loaded("cut.wav").sound->isActivated()) << n << " bytes";
    }
}

TEST(SoundDescription, KeysAndTheirStoredValues) {
    struct Case {
        // Numbers are cut towards zero, so 99.9 gives 99 and -3.5 gives -3. play_once_within is
        // stored squared before the cut: 30 gives 900, and 2.5 gives 6 from 6.25. max_channels and
        // play_style keep their low 8 bits, so 300 becomes 44 and 257 becomes 1. max_volume is not
        // held to 100.
        const char* text;
        std::function<bool(const qx_Sound&)> holds;
    } cases[] = {
        {"", [](const qx_Sound& s) {
             // These defaults are also what the later cases rely on when a key is ignored:
             // maxDistance then still reads 1200.
             return s.maxDistance == 1200 && s.minDistance == 0 && s.playOnceWithin == 0 && s.importance == 0 &&
                    s.maxChannels == 8 && s.maxVolume == 100 && s.rateMin == 0 && s.rateMax == 0 &&
                    s.playStyle == 2 && !s.ambient && !s.looping && s.directional && s.fileName().empty();
         }},
        {"play_once_within = 30", [](const qx_Sound& s) { return s.playOnceWithin == 900; }},
        {"play_once_within = 2.5", [](const qx_Sound& s) { return s.playOnceWithin == 6; }},
        {"max_channels = 300", [](const qx_Sound& s) { return s.maxChannels == 44; }},
        {"max_volume = 150.9 play_style = 257", [](const qx_Sound& s) { return s.maxVolume == 150 && s.playStyle == 1; }},
        {"max_distance = 99.9 min_distance = -3.5 importance = 12",
         [](const qx_Sound& s) { return s.maxDistance == 99 && s.minDistance == -3 && s.importance == 12; }},
        {"rate_min = 11025 rate_max = 44100.7", [](const qx_Sound& s) { return s.rateMin == 11025 && s.rateMax == 44100; }},
        {"ambient = 1 looping = 2 directional = 0",
         [](const qx_Sound& s) { return s.ambient && s.looping && !s.directional; }},
        {"filename = \"guns\\\\shot.wav\"", [](const qx_Sound& s) { return s.fileName() == "sounds\\guns\\shot.wav"; }},
        {"filename = \"a.wav\" filename = \"b.wav\"", [](const qx_Sound& s) { return s.fileName() == "sounds\\b.wav"; }},
        // Wrong value kinds, unknown keys and keys in other case are ignored.
        {"max_distance = \"far\" filename = 3 Max_Distance = 5 volume = 2 looping = yes",
         [](const qx_Sound& s) { return s.maxDistance == 1200 && s.fileName().empty() && !s.looping; }},
        // A nested block is skipped.
        {"@Sound \"inner\" { max_distance = 5 } importance = 4",
         [](const qx_Sound& s) { return s.maxDistance == 1200 && s.importance == 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a fresh sound, so no value carries over. It is not activated, so the
        // named files need not exist.
        qx_Sound* sound = new qx_Sound("s", 1);
        sound->ref();
        GodFileReader().readBuffer(sound, c.text, int32_t(std::strlen(c.text)));
        EXPECT_TRUE(c.holds(*sound));
        sound->deref();
    }
}

TEST(SoundDescription, NamesCompareWithoutCaseAndCopyCut) {
    qx_Sound* sound = new qx_Sound("Door_Open", 3);
    sound->ref();
    EXPECT_TRUE(sound->isNamed("door_OPEN"));
    // The whole name must match; a prefix that lacks the last letter is not enough.
    EXPECT_FALSE(sound->isNamed("door_ope"));
    EXPECT_FALSE(sound->isNamed(nullptr));
    char buffer[5];
    // The size includes the closing zero, so five bytes hold four letters of "Door_Open", and a
    // size of 1 leaves room for the zero alone.
    EXPECT_STREQ(sound->copyName(buffer, 5), "Door");
    EXPECT_STREQ(sound->copyName(buffer, 1), "");
    EXPECT_EQ(sound->index, 3);
    sound->deref();
}

}  // namespace
