#include "platform/profile_strings.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace plat {
namespace {

std::string trimmed(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The section's name when the line opens one.
bool sectionLine(const std::string& line, std::string& name) {
    std::string t = trimmed(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trimmed(t.substr(1, close - 1));
    return true;
}

// The key and value when the line is a key line.
bool keyLine(const std::string& line, std::string& key, std::string& value) {
    std::string t = trimmed(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t equals = t.find('=');
    if (equals == std::string::npos) return false;
    key = trimmed(t.substr(0, equals));
    value = trimmed(t.substr(equals + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return true;
}

bool same(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Lines of the first section of that name: [begin, end), the header at
// begin - 1; false when there is none.
bool findSection(const std::vector<std::string>& lines, const char* section, size_t& begin, size_t& end) {
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!sectionLine(lines[i], name) || !same(name, section)) continue;
        begin = i + 1;
        for (end = begin; end < lines.size() && !sectionLine(lines[end], name); ++end) {
        }
        return true;
    }
    return false;
}

size_t copyOut(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

size_t copyList(const std::vector<std::string>& names, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = 0;
    for (const std::string& name : names) {
        if (used + name.size() + 1 > size - 1) {
            // Cut: as much of this name as fits, then the two ends.
            size_t room = size - 2 - used;
            std::memcpy(buffer + used, name.data(), room);
            used += room;
            buffer[used] = '\0';
            buffer[used + 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    buffer[used] = '\0';
    return used;
}

bool writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::string temporary = path + ".tmp" + std::to_string(processId());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = ::close(fd) == 0 && ok;
    forgetFolderNames();
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

size_t profileString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                     const char* file) {
    std::vector<std::string> lines = file ? readLines(nativePath(file)) : std::vector<std::string>();
    std::string name, k, v;
    if (!section) {
        std::vector<std::string> names;
        for (const std::string& line : lines)
            if (sectionLine(line, name)) names.push_back(name);
        return copyList(names, buffer, size);
    }
    size_t begin = 0, end = 0;
    bool found = findSection(lines, section, begin, end);
    if (!key) {
        std::vector<std::string> keys;
        for (size_t i = begin; found && i < end; ++i)
            if (keyLine(lines[i], k, v)) keys.push_back(k);
        return copyList(keys, buffer, size);
    }
    for (size_t i = begin; found && i < end; ++i)
        if (keyLine(lines[i], k, v) && same(k, key)) return copyOut(v, buffer, size);
    std::string fallback = defaultValue ? defaultValue : "";
    fallback.erase(fallback.find_last_not_of(' ') + 1);
    return copyOut(fallback, buffer, size);
}

int profileInt(const char* section, const char* key, int defaultValue, const char* file) {
    char text[64];
    // A marker no value can spell tells a missing key from an empty one.
    static const char kMissing[] = "\x01";
    profileString(section, key, kMissing, text, sizeof text, file);
    if (std::strcmp(text, kMissing) == 0 || text[0] == '\0') return defaultValue;
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    unsigned long long magnitude = 0;
    for (;; ++p) {
        int d = *p >= '0' && *p <= '9' ? *p - '0'
                : base == 16 && *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                : base == 16 && *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                                       : -1;
        if (d < 0) break;
        magnitude = (magnitude * unsigned(base) + unsigned(d)) & 0xffffffffULL;
    }
    uint32_t bits = uint32_t(magnitude);
    return int(negative ? 0u - bits : bits);
}

bool writeProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (!section && !key && !value) return true;
    if (!section || !file) return false;
    std::string path = nativePath(file);
    std::vector<std::string> lines = readLines(path);
    size_t begin = 0, end = 0;
    bool found = findSection(lines, section, begin, end);
    if (!key) {
        if (found) lines.erase(lines.begin() + long(begin - 1), lines.begin() + long(end));
        return !found || writeLines(path, lines);
    }
    std::string k, v;
    for (size_t i = begin; found && i < end; ++i) {
        if (!keyLine(lines[i], k, v) || !same(k, key)) continue;
        if (value)
            lines[i] = std::string(key) + "=" + value;
        else
            lines.erase(lines.begin() + long(i));
        return writeLines(path, lines);
    }
    if (!value) return true;
    if (!found) {
        if (!lines.empty() && !trimmed(lines.back()).empty()) lines.push_back("");
        lines.push_back("[" + std::string(section) + "]");
        begin = end = lines.size();
    }
    // After the section's last key line, before the blank lines that end it.
    size_t at = end;
    while (at > begin && trimmed(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + long(at), std::string(key) + "=" + value);
    return writeLines(path, lines);
}

}  // namespace plat
