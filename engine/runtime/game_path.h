#pragma once
// The game path: the ";"-separated folders where the renderer seeks its data.

constexpr unsigned kMaxGamePath = 260;

const char* gamePath();

// The key and value of one engine configuration line; false when the line
// holds no key.
struct ConfigurationLine {
    const char* key;
    unsigned keyLength;
    const char* value;
    unsigned valueLength;
};
bool parseConfigurationLine(const char* line, ConfigurationLine& out);
