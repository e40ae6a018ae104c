#include "tvx/rules/console/tvx_config.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tvx/interface/v_console.h"
#include "tvx/rules/console/settings_files.h"

const char* const kClientSettingsKeys[38] = {
    "autochange",  "autopickup",  "bandwidthin", "bandwidthout", "colordepth",   "driver",        "exitsave",
    "firewall",    "fullscreen",  "fov",         "gamma",        "host",         "invertmouse",   "keysens",
    "localurl",    "max_cam_tilt", "mixbgnd",    "mixdsbuflen",  "mixnodsound",  "mixpoll",       "mixquality",
    "mixwwbuflen", "mousehorz",   "mouselook",   "mousevert",    "mousewheel",   "music",         "password",
    "playername",  "res",         "reversepan",  "roll_angle",   "roll_freq",    "strafe_roll_angle",
    "strafe_roll_rate", "texdetail", "volume",   "vsync",
};

const char* const kServerSettingsKeys[17] = {
    "adminpassword", "location",  "maxconnect", "publicize", "remoteadmin", "servername",
    "bandwidthin",   "bandwidthout", "verbose", "exitsave",  "host",        "sfirewall",
    "greeting1",     "greeting2", "greeting3",  "greeting4", "score_limit",
};

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void tvx_Config::addKey(const char* name) {
    if (name && *name) keys_.insert(lowered(name));
}

void tvx_Config::load() {
    lines_.clear();
    SettingsLines file(fileName_);
    for (std::string line; file.next(line);) {
        file.take(line);
        addLine(line);
    }
}

void tvx_Config::addLine(const std::string& line) {
    size_t nameStart, nameLength, argumentStart, argumentLength;
    if (!splitCommandLine(line.c_str(), nameStart, nameLength, argumentStart, argumentLength)) {
        lines_.push_back(Line{false, line, {}});
        return;
    }
    const std::string name = lowered(line.substr(nameStart, nameLength));
    if (name == "bind") return;  // the bindings are written from the game's own list
    if (!keys_.count(name)) {
        lines_.push_back(Line{false, line, {}});
        return;
    }
    Setting s;
    s.before = line.substr(0, nameStart);
    size_t nameEnd = nameStart + nameLength;
    if (argumentLength) {
        s.name = line.substr(nameStart, argumentStart - nameStart);
        s.value = line.substr(argumentStart, argumentLength);
        s.after = line.substr(argumentStart + argumentLength);
    } else {
        while (nameEnd < line.size() && isBlank(line[nameEnd])) ++nameEnd;
        s.name = line.substr(nameStart, nameEnd - nameStart);
        s.after = line.substr(nameEnd);
    }
    lines_.push_back(Line{true, {}, std::move(s)});
}

std::string tvx_Config::numberText(float number) {
    char text[64];
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, double(number));
        if (float(std::atof(text)) == number) return text;
    }
    // Below a millionth: every decimal a float can need, less the zeros.
    std::snprintf(text, sizeof text, "%.48f", double(number));
    std::string out = text;
    while (out.size() > 1 && out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

std::string tvx_Config::quotedText(v_Console& console, const std::string& text) {
    v_ConsoleValue read;
    console.parseArgument(read, text.c_str());
    const bool plain = !text.empty() && !isBlank(text.front()) && !isBlank(text.back()) && text.front() != '"' &&
                       text.find("//") == std::string::npos && read.number == v_Console::kNoValue;
    return plain ? text : "\"" + text + "\"";
}

bool tvx_Config::valueText(v_Console& console, const char* name, std::string& text) {
    v_ConsoleResult result;
    if (!console.queryResult(name, result)) return false;
    if (result.number != v_Console::kNoValue) {
        if (!std::isfinite(result.number)) return false;
        text = numberText(result.number);
    } else {
        text = quotedText(console, result.text);
    }
    return true;
}

bool tvx_Config::currentValue(v_Console& console, const std::map<std::string, std::string>& storedTexts,
                              const std::string& name, std::string& text) const {
    auto stored = storedTexts.find(name);
    if (stored != storedTexts.end()) {
        text = quotedText(console, stored->second);
        return true;
    }
    return valueText(console, name.c_str(), text);
}

void tvx_Config::save(v_Console& console, const std::map<std::string, std::string>& storedTexts,
                      std::string& out) const {
    std::set<std::string> unwritten = keys_;
    std::string value;
    for (const Line& line : lines_) {
        if (!line.isSetting) {
            out += line.text;
            out += "\r\n";
            continue;
        }
        const Setting& s = line.setting;
        size_t end = 0;
        while (end < s.name.size() && !isBlank(s.name[end])) ++end;
        const std::string name = lowered(s.name.substr(0, end));
        unwritten.erase(name);
        if (!currentValue(console, storedTexts, name, value)) value = s.value;
        out += s.before;
        out += s.name;
        if (s.name.empty() || !isBlank(s.name.back())) out += ' ';
        out += value;
        out += s.after;
        out += "\r\n";
    }
    for (const std::string& name : unwritten) {
        if (!currentValue(console, storedTexts, name, value)) continue;
        out += name;
        out += ' ';
        out += value;
        out += "\r\n";
    }
}
