#pragma once
// One settings file held between reading and writing: every line, so that
// comments, other commands and the layout survive a save, with the place of
// each whitelisted setting's value marked, so that only values change.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

class v_Console;

// The settings a client and a server write back.
extern const char* const kClientSettingsKeys[38];
extern const char* const kServerSettingsKeys[17];

class tvx_Config {
public:
    // A whitelisted setting's line in four parts: what stands before its
    // name; the name as written with the blanks after it; the value; the
    // rest (trailing blanks and a comment). Kept apart rather than marked
    // inside the text, so that no byte of a file can move a part.
    struct Setting {
        std::string before, name, value, after;
    };
    struct Line {
        bool isSetting;
        std::string text;  // a verbatim line
        Setting setting;
    };

    explicit tvx_Config(std::string fileName) : fileName_(std::move(fileName)) {}

    void addKey(const char* name);
    // Replaces the held lines with the file's (during journal playback, the
    // recorded ones); a missing file leaves none.
    void load();
    void addLine(const std::string& line);
    // Appends the file's text with the console's current values: the held
    // lines, then every whitelisted setting the file did not hold. The
    // password settings are not asked of the console (their query hides
    // them): `storedTexts` gives their values.
    void save(v_Console& console, const std::map<std::string, std::string>& storedTexts, std::string& out) const;

    const std::string& fileName() const { return fileName_; }
    const std::set<std::string>& keys() const { return keys_; }
    const std::vector<Line>& lines() const { return lines_; }

    // The text a setting's current value is written as, one that a settings
    // line reads back as the same value: a number in plain decimals, never
    // an exponent (which a line reads as text); a text that would read as a
    // number, or lose blanks or a "//" part, in double quotes. False when
    // the command fails its query.
    static bool valueText(v_Console& console, const char* name, std::string& text);
    static std::string numberText(float number);
    static std::string quotedText(v_Console& console, const std::string& text);

private:
    bool currentValue(v_Console& console, const std::map<std::string, std::string>& storedTexts,
                      const std::string& name, std::string& text) const;

    std::string fileName_;
    std::set<std::string> keys_;
    std::vector<Line> lines_;
};
