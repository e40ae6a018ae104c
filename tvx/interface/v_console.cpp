#include "tvx/interface/v_console.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/bitmap_font.h"
#include "vorn2/clock.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kGameClock = 2;

// The last record of every chain: a call passed to the end has failed.
bool endOfChain(const v_ConsoleCall&, const v_ConsoleValue*, v_ConsoleResult&) { return false; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// An optional sign, digits, at most one point, at least one digit.
bool isConsoleNumber(const char* text, size_t length) {
    size_t i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    bool digit = false, point = false;
    for (; i < length; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digit = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// A number of at most 7 digits and no point, read exactly without the
// cost of a decimal conversion.
bool readSmallInteger(const char* text, size_t length, float& number) {
    size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (length - i > 7) return false;
    int32_t value = 0;
    for (size_t k = i; k < length; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        value = value * 10 + (text[k] - '0');
    }
    number = text[0] == '-' ? -float(value) : float(value);
    return true;
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

std::string lowered(const char* name) {
    std::string out(name);
    for (char& c : out) c = lowerCase(c);
    return out;
}

void copyCut(char* out, const char* text, size_t length, size_t limit) {
    if (length > limit) length = limit;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

bool passOnConsoleCall(const v_ConsoleCall& call, const v_ConsoleValue* value, v_ConsoleResult& result) {
    if (!call.next) return false;
    v_ConsoleCall onward = call;
    onward.self = call.next;
    onward.next = call.next->next;
    return call.next->handler(onward, value, result);
}

bool splitCommandLine(const char* line, size_t& nameStart, size_t& nameLength, size_t& argumentStart,
                      size_t& argumentLength) {
    nameStart = nameLength = argumentStart = argumentLength = 0;
    if (!line) return false;
    const size_t length = std::strlen(line);
    bool quoted = false, comment = false;
    size_t end = length;
    for (size_t i = 0; i < length; ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && line[i] == '/' && line[i + 1] == '/') {
            end = i;
            comment = true;
            break;
        }
    }
    if (comment || !quoted)
        while (end > 0 && isBlank(line[end - 1])) --end;
    size_t i = 0;
    while (i < end && isBlank(line[i])) ++i;
    const size_t start = i;
    while (i < length && line[i] && !isBlank(line[i])) ++i;
    if (i == start || i > end) return false;
    nameStart = start;
    nameLength = i - start;
    while (i < end && isBlank(line[i])) ++i;
    if (i < end) {
        argumentStart = i;
        argumentLength = end - i;
    }
    return true;
}

bool v_Console::NoCase::operator()(const std::string& a, const std::string& b) const {
    return textCompareNoCase(a.c_str(), b.c_str()) < 0;
}

v_Console::v_Console() : lastOutput_(u_Clock_sample(kGameClock)) {}

v_Console::~v_Console() {
    for (auto& [name, chain] : commands_) {
        while (chain) {
            v_ConsoleHandlerRecord* next = chain->next;
            delete chain;
            chain = next;
        }
    }
}

void v_Console::addCommand(const char* name, v_ConsoleHandler handler) {
    if (!name || !*name || !handler) return;
    auto it = commands_.find(name);
    if (it == commands_.end()) {
        it = commands_.emplace(name, new v_ConsoleHandlerRecord{nullptr, endOfChain}).first;
        byLowerName_.emplace(lowered(name), &it->second);
    }
    it->second = new v_ConsoleHandlerRecord{it->second, handler};
}

void v_Console::addCommandList(const v_ConsoleCommand* list) {
    for (; list; list = list->next) addCommand(list->name, list->handler);
}

void v_Console::removeCommand(const char* name) {
    if (!name) return;
    auto it = commands_.find(name);
    if (it == commands_.end()) return;
    for (v_ConsoleHandlerRecord* r = it->second; r;) {
        v_ConsoleHandlerRecord* next = r->next;
        delete r;
        r = next;
    }
    byLowerName_.erase(lowered(name));
    commands_.erase(it);
}

v_Console::LowerIndex::const_iterator v_Console::findEntry(const char* name) const {
    char lower[kTextLength + 1];
    size_t n = 0;
    for (; name[n] && n < kTextLength; ++n) lower[n] = lowerCase(name[n]);
    if (name[n]) return byLowerName_.find(lowered(name));
    return byLowerName_.find(std::string_view(lower, n));
}

v_ConsoleHandlerRecord* v_Console::findCommand(const char* name) const {
    if (!name || !*name) return nullptr;
    auto it = findEntry(name);
    return it == byLowerName_.end() ? nullptr : *it->second;
}

bool v_Console::call(const char* name, v_ConsoleHandlerRecord* chain, const char* command, uint32_t extra,
                     const v_ConsoleValue* value, v_ConsoleResult& result) {
    result.number = kNoValue;
    result.text[0] = '\0';
    // The argument stays the handler's own for its whole run: a handler
    // that runs another line (as "exec" does) parses that line into the
    // console's buffer.
    char own[kTextLength + 1];
    v_ConsoleValue kept;
    if (value && value->text == argument_) {
        std::memcpy(own, argument_, sizeof own);
        kept = v_ConsoleValue{value->number, own};
        value = &kept;
    }
    const v_ConsoleCall c{name, command, extra, chain, chain->next};
    const bool ok = chain->handler(c, value, result);
    result.text[sizeof result.text - 1] = '\0';
    return ok;
}

void v_Console::printResult(const char* name, const v_ConsoleResult& result) {
    if (result.number != kNoValue)
        slog("%s: %f", name, double(result.number));
    else if (result.text[0])
        slog("%s: %s", name, result.text);
}

bool v_Console::executeValue(const char* name, float number) {
    v_ConsoleHandlerRecord* chain = findCommand(name);
    if (!chain) {
        slog("^3Unknown command: %s", name ? name : "");
        return false;
    }
    char command[kLineLength + 1];
    std::snprintf(command, sizeof command, "%s %f", name, double(number));
    const v_ConsoleValue value{number, nullptr};
    v_ConsoleResult result;
    const bool ok = call(name, chain, command, 0, &value, result);
    if (ok) printResult(name, result);
    return ok;
}

bool v_Console::executeArgs(const char* name, const char* arguments, uint32_t extra) {
    v_ConsoleHandlerRecord* chain = findCommand(name);
    if (!chain) {
        slog("^3Unknown command: %s", name ? name : "");
        return false;
    }
    v_ConsoleValue value;
    parseArgument(value, arguments);
    char command[kLineLength + 1];
    std::snprintf(command, sizeof command, "%s %s", name, arguments ? arguments : "");
    v_ConsoleResult result;
    if (value.number == kNoValue && !value.text) {
        const bool ok = call(name, chain, command, extra, nullptr, result);
        if (ok) printResult(name, result);
        return ok;
    }
    return call(name, chain, command, extra, &value, result);
}

bool v_Console::execute(const char* line, uint32_t extra) {
    char name[kTextLength + 1];
    v_ConsoleValue value;
    if (!line || !parseLine(line, name, value)) return false;
    v_ConsoleHandlerRecord* chain = findCommand(name);
    if (!chain) {
        slog("^3Unknown command: %s", name);
        return false;
    }
    const bool isQuery = value.number == kNoValue && !value.text;
    v_ConsoleResult result;
    const bool ok = call(name, chain, line, extra, isQuery ? nullptr : &value, result);
    if (ok) printResult(name, result);
    return ok;
}

bool v_Console::query(const char* line, char* text, float* number) {
    if (text) text[0] = '\0';
    if (number) *number = 0.0f;
    char name[kTextLength + 1];
    v_ConsoleValue value;
    if (!line || !parseLine(line, name, value)) return false;
    v_ConsoleHandlerRecord* chain = findCommand(name);
    if (!chain) return false;
    const bool isQuery = value.number == kNoValue && !value.text;
    v_ConsoleResult result;
    if (!call(name, chain, line, 0, isQuery ? nullptr : &value, result)) return false;
    if (result.number != kNoValue) {
        if (number) *number = result.number;
        if (text) std::snprintf(text, kTextLength + 1, "%g", double(result.number));
    } else if (result.text[0] && text) {
        copyCut(text, result.text, std::strlen(result.text), kTextLength);
    }
    return true;
}

bool v_Console::queryResult(const char* name, v_ConsoleResult& result) {
    v_ConsoleHandlerRecord* chain = findCommand(name);
    if (!chain) {
        result.number = kNoValue;
        result.text[0] = '\0';
        return false;
    }
    return call(name, chain, name, 0, nullptr, result);
}

void v_Console::readArgument(const char* text, size_t length, v_ConsoleValue& value) {
    value = v_ConsoleValue{kNoValue, nullptr};
    if (length == 0) return;
    if (text[0] != '"') {
        copyCut(argument_, text, length, kTextLength);
        if (!isConsoleNumber(text, length))
            value.text = argument_;
        else if (!readSmallInteger(text, length, value.number))
            value.number = float(std::atof(argument_));
        return;
    }
    if (length >= 2 && text[length - 1] == '"')
        copyCut(argument_, text + 1, length < 3 ? 0 : length - 2, kTextLength);
    else if (length == 1)
        argument_[0] = '\0';
    else
        copyCut(argument_, text, length, kTextLength);
    value.text = argument_;
}

bool v_Console::parseLine(const char* line, char* name, v_ConsoleValue& value) {
    size_t nameStart, nameLength, argumentStart, argumentLength;
    if (!splitCommandLine(line, nameStart, nameLength, argumentStart, argumentLength)) return false;
    copyCut(name, line + nameStart, nameLength, kTextLength);
    readArgument(line + argumentStart, argumentLength, value);
    return true;
}

void v_Console::parseArgument(v_ConsoleValue& value, const char* text) {
    value = v_ConsoleValue{kNoValue, nullptr};
    if (!text) return;
    size_t start = 0, end = std::strlen(text);
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    readArgument(text + start, end - start, value);
}

void v_Console::print(const char* text) {
    const char* t = text ? text : "";
    output_.emplace_front(t, std::min(std::strlen(t), kLineLength));
    if (output_.size() > kOutputLines) output_.pop_back();
    display_ = 0;
    changes_ |= kOutputChanged;
    lastOutput_ = u_Clock_sample(kGameClock);
    ++printed_;
}

void v_Console::printf(const char* format, ...) {
    char line[kLineLength + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    print(line);
}

bool v_Console::scrollUp(int lines) {
    if (output_.empty() || display_ + 1 >= output_.size()) return false;
    display_ = std::min(output_.size() - 1, display_ + size_t(std::max(lines, 0)));
    changes_ |= kOutputChanged;
    return true;
}

bool v_Console::scrollDown(int lines) {
    if (display_ == 0) return false;
    display_ = size_t(lines) >= display_ ? 0 : display_ - size_t(lines);
    changes_ |= kOutputChanged;
    return true;
}

const char* v_Console::complete(const char* prefix) const {
    if (!prefix || !*prefix || std::strchr(prefix, ' ')) return nullptr;
    auto it = commands_.lower_bound(prefix);
    if (it == commands_.end()) return nullptr;
    return textCompareNoCase(it->first.c_str(), prefix, std::strlen(prefix)) == 0 ? it->first.c_str() : nullptr;
}

bool v_Console::onKey(const v_ConsoleKey& key) {
    if (!open_ || !key.pressed) return false;
    switch (key.code) {
        case 8:
            if (!input_.empty()) input_.pop_back();
            changes_ |= kInputChanged;
            break;
        case 13: {
            if (input_.empty()) break;
            const std::string line = input_;
            history_.push_back(line);
            if (history_.size() > kHistoryLength) history_.pop_front();
            historyPosition_ = history_.size();
            input_.clear();
            changes_ |= kInputChanged | kOutputChanged;
            slog("> %s", line.c_str());
            execute(line.c_str(), 0);
            break;
        }
        case 38:
            if (history_.empty()) break;
            historyPosition_ = historyPosition_ == 0 || historyPosition_ >= history_.size() ? history_.size() - 1
                                                                                            : historyPosition_ - 1;
            input_ = history_[historyPosition_];
            changes_ |= kInputChanged;
            break;
        case 40:
            if (history_.empty()) break;
            historyPosition_ = historyPosition_ + 1 >= history_.size() ? 0 : historyPosition_ + 1;
            input_ = history_[historyPosition_];
            changes_ |= kInputChanged;
            break;
        case 33:
            if (scrollUp(pageStep_)) changes_ |= kOutputChanged;
            break;
        case 34:
            if (scrollDown(pageStep_)) changes_ |= kOutputChanged;
            break;
        case 9:
            if (const char* name = complete(input_.c_str())) {
                input_ = std::string(name) + " ";
                changes_ |= kInputChanged;
            }
            break;
        default:
            if (key.code > 0 && key.code < 256) typeCharacter(char(key.code));
            break;
    }
    return true;
}

bool v_Console::typeCharacter(char character) {
    const auto c = static_cast<unsigned char>(character);
    if (!open_ || !(std::isgraph(c) || c == ' ') || input_.size() >= kLineLength) return false;
    input_ += character;
    changes_ |= kInputChanged;
    return true;
}

void v_Console::drawFont(BitmapFont& font, int left, int top, int right, int bottom) {
    (void)right;
    const uint8_t alpha = font.alpha();
    font.setColor(255, 255, 255, alpha);
    const int height = font.characterHeight();
    pageStep_ = height > 0 ? std::max((bottom - top) / height, 1) : 1;
    int y = bottom - height;
    if (open_) {
        const std::string line = "> " + input_;
        const int x = font.drawString(line.c_str(), left, y);
        const char* name = complete(input_.c_str());
        if (name && textCompareNoCase(name, input_.c_str()) > 0) {
            font.setColor(255, 255, 255, uint8_t(alpha / 2));
            font.drawString(name + input_.size(), x, y);
            font.setColor(255, 255, 255, alpha);
        }
        y -= height;
    }
    if (height <= 0) return;
    for (size_t i = display_; i < output_.size() && y >= top; ++i, y -= height) {
        font.setColor(255, 255, 255, 255);
        font.drawString(output_[i].c_str(), left, y);
    }
    font.setColor(255, 255, 255, alpha);
}
