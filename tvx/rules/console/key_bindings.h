#pragma once
// Keys tied to console command text. A binding's commands run once when its
// key goes down; those written with a leading "+" (held commands) run again
// on every frame while the key stays down, which is how the input commands
// are driven.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KeyBinding {
    int32_t key = 0;
    uint8_t pressed = 0;
    uint8_t enabled = 1;
    int32_t skipCount = 0;  // upcoming command runs that are swallowed
    std::string command;    // the text after the key name, as saved
    // The lines one after another, each ended by a zero byte, and a zero
    // byte after the last; empty when the binding has none.
    std::vector<char> pressCommands;
    std::vector<char> heldCommands;
};

class KeyBindings {
public:
    using Runner = void (*)(void* context, const char* line);
    using KeyTest = bool (*)(void* context, int32_t key);

    // "KEY COMMANDS": false for an empty text, one beginning with a blank or
    // longer than a settings line, or one without commands; an unknown key
    // name is logged. The key's earlier bindings go.
    bool bind(const char* text);
    void clear();
    // Every binding of the key; the others keep their order.
    void remove(int32_t key);
    // The last binding of the key, or null.
    KeyBinding* find(int32_t key);
    // The last binding whose command text is the text (ignoring case).
    KeyBinding* findByCommand(const char* text);
    // The name of that binding's key, or null.
    const char* keyForCommand(const char* text);
    KeyBinding* setSkip(int32_t key, int32_t count);
    KeyBinding* disable(int32_t key);
    KeyBinding* enable(int32_t key);
    // Every key counts as up again (the window lost the input focus).
    void release();

    // One frame: a key seen up is released; a key going down runs its press
    // commands, a key held down its held commands. The commands may bind
    // and unbind keys themselves: a binding taken away meanwhile lives
    // until the frame's run ends.
    void run(KeyTest isKeyDown, Runner execute, void* context);

    // One "bind KEY COMMANDS" line per binding whose key has a name.
    void writeBindLines(std::string& out) const;

    const std::vector<std::unique_ptr<KeyBinding>>& list() const { return bindings_; }

private:
    void runLines(KeyBinding& binding, const std::vector<char>& lines, Runner execute, void* context);
    void retire(std::unique_ptr<KeyBinding> binding);

    std::vector<std::unique_ptr<KeyBinding>> bindings_;
    // Bindings taken away while their commands run.
    std::vector<std::unique_ptr<KeyBinding>> retired_;
    bool running_ = false;
};
