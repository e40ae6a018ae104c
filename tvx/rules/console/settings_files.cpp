#include "tvx/rules/console/settings_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A ".." part anywhere: "..", "../x", "x\..\y", "x/..".
bool climbs(const char* name) {
    for (const char* p = name; (p = std::strstr(p, "..")); p += 2) {
        const bool startsPart = p == name || isSeparator(p[-1]);
        const bool endsPart = p[2] == '\0' || isSeparator(p[2]);
        if (startsPart && endsPart) return true;
    }
    return false;
}

const char* refusal(const char* name, bool folders) {
    if (!name || !*name) return "it is empty";
    if (hasControlCharacter(name)) return "it holds a control character";
    if (std::strchr(name, ':')) return "it names a drive";
    if (isSeparator(name[0])) return "it is rooted";
    if (climbs(name)) return "it climbs out of its folder";
    if (!folders && (std::strchr(name, '/') || std::strchr(name, '\\'))) return "it names a folder";
    return nullptr;
}

constexpr int32_t kEndOfFile = -1;

void recordLength(int32_t length) {
    jwriteType(kJournalTagSettingsLine);
    journal::writeI32(length);
}

}  // namespace

bool hasControlCharacter(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return true;
    return false;
}

bool settingsFilePath(const char* name, std::string& path) {
    if (const char* why = refusal(name, false)) {
        slog("^1Settings file name \"%.64s\" refused: %s", name && !hasControlCharacter(name) ? name : "", why);
        return false;
    }
    path = std::string("settings\\") + name;
    return true;
}

bool gameFolderFilePath(const char* name, std::string& path) {
    if (const char* why = refusal(name, true)) {
        slog("^1File name \"%.64s\" refused: %s", name && !hasControlCharacter(name) ? name : "", why);
        return false;
    }
    path = name;
    return true;
}

void splitSettingsLines(const char* data, size_t size, std::vector<std::string>& lines) {
    std::string line;
    bool open = false;  // a line has begun that no line feed has ended
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            continue;
        }
        if (c == '\r') {
            open = true;
            continue;
        }
        if (line.size() == kSettingsLineLength) {
            lines.push_back(line);
            line.clear();
        }
        line += c;
        open = true;
    }
    if (open) lines.push_back(line);
}

SettingsLines::SettingsLines(const std::string& path) {
    if (journal::playing()) {
        playing_ = found_ = true;
        return;
    }
    const int fd = plat::openFile(path.c_str(), plat::kOpenReadOnly | plat::kOpenBinary);
    if (fd < 0) return;
    found_ = true;
    std::string bytes;
    char buffer[4096];
    for (long n; (n = plat::readFile(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
    plat::closeFile(fd);
    splitSettingsLines(bytes.data(), bytes.size(), lines_);
}

SettingsLines::~SettingsLines() { finish(); }

bool SettingsLines::next(std::string& line) {
    line.clear();
    if (finished_) return false;
    if (!playing_) {
        if (at_ >= lines_.size()) return false;
        line = lines_[at_++];
        return true;
    }
    // An ended playback reads zeros: the lines end with it.
    auto ended = [this] { return finished_ = jplaybackEnd() != kPlaybackGoing; };
    const int tag = jreadType();
    if (ended()) return false;
    if (tag != kJournalTagSettingsLine) {
        char why[80];
        std::snprintf(why, sizeof why, "settings line record expected, record %d found", tag);
        journal::endDamaged(why);
        finished_ = true;
        return false;
    }
    const int32_t length = journal::readI32();
    if (ended()) return false;
    if (length < kEndOfFile || length > int32_t(kSettingsLineLength))
        journal::endDamaged("a settings line record of an impossible length");
    if (length < 0 || length > int32_t(kSettingsLineLength)) {
        finished_ = true;
        return false;
    }
    char bytes[kSettingsLineLength];
    jread(bytes, length);
    if (ended()) return false;
    line.assign(bytes, size_t(length));
    return true;
}

void SettingsLines::take(const std::string& line) {
    if (playing_ || finished_ || !journal::recording()) return;
    const size_t length = line.size() < kSettingsLineLength ? line.size() : kSettingsLineLength;
    recordLength(int32_t(length));
    jwrite(line.data(), int(length));
}

void SettingsLines::finish() {
    if (finished_) return;
    if (playing_) {
        // The rest of the recorded lines belong to this file.
        for (std::string rest; next(rest);) {
        }
        return;
    }
    finished_ = true;
    if (journal::recording()) recordLength(kEndOfFile);
}

bool writeSettingsFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    // A left-over file would keep its own rights.
    plat::removeFile(temporary.c_str());
    const int fd = plat::openFile(temporary.c_str(),
                                  plat::kOpenWriteOnly | plat::kOpenCreate | plat::kOpenTruncate | plat::kOpenBinary,
                                  0600);
    if (fd < 0) return false;
    bool ok = plat::writeFile(fd, text.data(), text.size()) == long(text.size()) && plat::syncFile(fd);
    plat::closeFile(fd);
    if (ok) ok = plat::renameFile(temporary.c_str(), path.c_str());
    if (!ok) plat::removeFile(temporary.c_str());
    return ok;
}
