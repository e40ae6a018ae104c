#include "tvx/rules/console/key_bindings.h"

#include <algorithm>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/key_names.h"
#include "tvx/interface/v_console.h"
#include "tvx/rules/console/settings_files.h"
#include "vorn2/runtime.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void appendLine(std::vector<char>& lines, const std::string& line) {
    lines.insert(lines.end(), line.begin(), line.end());
    lines.push_back('\0');
}

}  // namespace

bool KeyBindings::bind(const char* text) {
    if (!text || !*text || isBlank(text[0]) || std::char_traits<char>::length(text) > kSettingsLineLength)
        return false;
    size_t nameStart, nameLength, commandsStart, commandsLength;
    if (!splitCommandLine(text, nameStart, nameLength, commandsStart, commandsLength) || commandsLength == 0)
        return false;
    const std::string keyName(text + nameStart, nameLength);
    const int32_t key = keyNameToCode(keyName.c_str());
    if (key == 0) {
        slog("%s is not a valid key name.", keyName.c_str());
        return false;
    }
    remove(key);
    auto binding = std::make_unique<KeyBinding>();
    binding->key = key;
    binding->command.assign(text + commandsStart, commandsLength);

    const std::string& commands = binding->command;
    for (size_t start = 0; start <= commands.size();) {
        bool quoted = false;
        size_t end = start;
        for (; end < commands.size(); ++end) {
            if (commands[end] == '"') quoted = !quoted;
            if (commands[end] == ';' && !quoted) break;
        }
        std::string part = commands.substr(start, end - start);
        start = end + 1;
        const bool held = !part.empty() && part[0] == '+';
        if (held) part.erase(0, 1);
        // An empty part would run as the unknown command "1".
        if (part.empty()) continue;
        bool argument = false;
        quoted = false;
        for (char c : part) {
            if (c == '"') quoted = !quoted;
            if (isBlank(c) && !quoted) argument = true;
        }
        if (!argument) part += " 1";
        appendLine(binding->pressCommands, part);
        if (held) appendLine(binding->heldCommands, part);
    }
    for (std::vector<char>* lines : {&binding->pressCommands, &binding->heldCommands})
        if (!lines->empty()) lines->push_back('\0');
    bindings_.push_back(std::move(binding));
    return true;
}

void KeyBindings::retire(std::unique_ptr<KeyBinding> binding) {
    if (running_) retired_.push_back(std::move(binding));
}

void KeyBindings::clear() {
    for (auto& b : bindings_) retire(std::move(b));
    bindings_.clear();
}

void KeyBindings::remove(int32_t key) {
    auto kept = std::stable_partition(bindings_.begin(), bindings_.end(),
                                      [key](const std::unique_ptr<KeyBinding>& b) { return b->key != key; });
    for (auto it = kept; it != bindings_.end(); ++it) retire(std::move(*it));
    bindings_.erase(kept, bindings_.end());
}

KeyBinding* KeyBindings::find(int32_t key) {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if ((*it)->key == key) return it->get();
    return nullptr;
}

KeyBinding* KeyBindings::findByCommand(const char* text) {
    if (!text) return nullptr;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (textCompareNoCase((*it)->command.c_str(), text) == 0) return it->get();
    return nullptr;
}

const char* KeyBindings::keyForCommand(const char* text) {
    KeyBinding* b = findByCommand(text);
    return b ? keyCodeToName(b->key) : nullptr;
}

KeyBinding* KeyBindings::setSkip(int32_t key, int32_t count) {
    KeyBinding* b = find(key);
    if (b) b->skipCount = count;
    return b;
}

KeyBinding* KeyBindings::disable(int32_t key) {
    KeyBinding* b = find(key);
    if (b) b->enabled = 0;
    return b;
}

KeyBinding* KeyBindings::enable(int32_t key) {
    KeyBinding* b = find(key);
    if (b) b->enabled = 1;
    return b;
}

void KeyBindings::release() {
    for (auto& b : bindings_) b->pressed = 0;
}

void KeyBindings::runLines(KeyBinding& binding, const std::vector<char>& lines, Runner execute, void* context) {
    for (const char* line = lines.data(); !lines.empty() && *line; line += std::char_traits<char>::length(line) + 1) {
        if (!binding.enabled) return;
        if (binding.skipCount > 0) {
            --binding.skipCount;
            continue;
        }
        execute(context, line);
    }
}

void KeyBindings::run(KeyTest isKeyDown, Runner execute, void* context) {
    running_ = true;
    for (size_t i = 0; i < bindings_.size(); ++i) {
        KeyBinding& b = *bindings_[i];
        if (b.key == 0) continue;
        if (!isKeyDown(context, b.key)) {
            b.pressed = 0;
        } else if (b.pressed) {
            runLines(b, b.heldCommands, execute, context);
        } else {
            b.pressed = 1;
            runLines(b, b.pressCommands, execute, context);
        }
    }
    running_ = false;
    retired_.clear();
}

void KeyBindings::writeBindLines(std::string& out) const {
    for (const auto& b : bindings_) {
        const char* name = keyCodeToName(b->key);
        if (!name) continue;
        out += "bind ";
        out += name;
        out += ' ';
        out += b->command;
        out += "\r\n";
    }
}
