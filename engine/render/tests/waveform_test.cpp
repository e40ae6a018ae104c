/*
 * Checks how a wave turns a time into a value and how its named properties change that result. The
 * helpers wrap a number or a text in a property value and build a wave from them; the tests then
 * evaluate it at times whose results are easy to work out by hand. The second test keeps changing
 * one wave, so its later expectations depend on the earlier settings.
 */
#include <gtest/gtest.h>

#include "engine/render/waveform.h"
#include "engine/render/tests/log_capture.h"

namespace {

v_GODValue number(float f) {
    v_GODValue v;
    v.number = f;
    return v;
}
v_GODValue identifier(const char* t) {
    v_GODValue v;
    v.text = t;
    return v;
}

// In these calls the last argument of setProperty is 2 with an identifier and 1 with a number. A
// period of 0 here means the property is not set at all.
s_Waveform wave(const char* form, float period = 0.0f) {
    s_Waveform w("w");
    v_GODValue f = identifier(form);
    w.setProperty("form", &f, 2);
    if (period != 0.0f) {
        v_GODValue p = number(period);
        w.setProperty("period", &p, 1);
    }
    return w;
}

TEST(Waveform, FormsAtChosenTimes) {
    struct { const char* form; float period; float t; float value; } cases[] = {
        {"SIN", 0, 0.0f, 0.0f},       {"TRIANGLE", 0, 0.0f, 0.0f}, {"SQUARE", 0, 0.0f, 1.0f},
        {"SAW", 0, 0.0f, 0.0f},       {"INVERSESAW", 0, 0.0f, 1.0f},
        {"SIN", 0, 0.25f, 1.0f},      {"SIN", 0, 0.75f, -1.0f},   {"TRIANGLE", 0, 0.5f, 1.0f},
        {"TRIANGLE", 0, 0.75f, 0.5f}, {"SAW", 0, 0.25f, 0.25f},   {"INVERSESAW", 0, 0.25f, 0.75f},
        // Period 2: the first second of each cycle up, the boundary included.
        {"SQUARE", 2, 0.5f, 1.0f},    {"SQUARE", 2, 1.0f, 1.0f},  {"SQUARE", 2, 1.5f, 0.0f},
        {"SQUARE", 2, 2.5f, 1.0f},
        // Negative times fold into the cycle.
        {"SAW", 0, -0.25f, 0.75f},    {"SAW", 0, -3.25f, 0.75f},
        // An unknown or lower-case form leaves the wave at amplitude + bias.
        {"sin", 0, 0.25f, 1.0f},      {"NOISE", 0, 0.3f, 1.0f},
    };
    for (auto& c : cases) {
        s_Waveform w = wave(c.form, c.period);
        EXPECT_NEAR(w.evaluate(c.t), c.value, 1e-6) << c.form << " at " << c.t;
        // The time is stored as passed, before folding: -3.25 stays -3.25.
        EXPECT_EQ(w.lastTime, c.t);
    }
}

TEST(Waveform, ItemsPhaseBiasAmplitudeAndTheDefaultWave) {
    s_Waveform w = wave("SIN");
    v_GODValue half = number(0.5f), quarter = number(0.25f);
    w.setProperty("amplitude", &half, 1);
    w.setProperty("bias", &half, 1);
    // 0.5 * sin(90°) + 0.5 = 1 here, and the trough at 0.75 gives -0.5 + 0.5 = 0.
    EXPECT_NEAR(w.evaluate(0.25f), 1.0f, 1e-6);
    EXPECT_NEAR(w.evaluate(0.75f), 0.0f, 1e-6);
    w.setProperty("phase", &quarter, 1);
    // The phase of 0.25 moves time 0 to the quarter-cycle peak.
    EXPECT_NEAR(w.evaluate(0.0f), 1.0f, 1e-6);
    // Names are exact; numbers where identifiers belong are ignored.
    v_GODValue two = number(2.0f);
    w.setProperty("Frequency", &two, 1);
    w.setProperty("form", &two, 1);
    EXPECT_EQ(w.frequency, 1.0f);
    EXPECT_EQ(w.form, s_Waveform::kSin);
    w.setProperty("frequency", &two, 1);
    EXPECT_EQ(w.frequency, 2.0f);

    // A period of 0 keeps the frequency instead of dividing by zero.
    LogCapture log;
    v_GODValue zero = number(0.0f);
    w.setProperty("period", &zero, 1);
    EXPECT_EQ(w.frequency, 2.0f);
    EXPECT_NE(log.find("^1wave w: period 0 ignored"), "");

    s_Waveform copy(w);
    EXPECT_STREQ(copy.name(), "w");
    EXPECT_EQ(copy.frequency, 2.0f);
    EXPECT_EQ(copy.next, nullptr);

    s_Waveform& def = s_Waveform::defaultWave();
    EXPECT_EQ(def.name(), nullptr);
    // The shared default wave is constant: it gives 1 at an arbitrary time.
    EXPECT_EQ(def.evaluate(123.0f), 1.0f);
    s_Waveform fresh("x");
    EXPECT_EQ(fresh.value, 1.0f);
}

}  // namespace
