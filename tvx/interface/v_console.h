#pragma once
// The game's command console: named commands, each a chain of handlers, an
// executor for typed lines, settings lines and calls from code, the
// scroll-back of printed lines (the log view), and an input line with
// history and name completion.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

struct v_ConsoleHandlerRecord;

// A value given to a command: a number (kNoValue for none) and a text.
struct v_ConsoleValue {
    float number;
    const char* text;
};

// What a command answers; the text is cut to its buffer.
struct v_ConsoleResult {
    float number;
    char text[128];
};

struct v_ConsoleCall {
    const char* name;
    const char* command;  // the whole command text
    uint32_t extra;       // the caller's word, 0 from typed lines
    v_ConsoleHandlerRecord* self;
    v_ConsoleHandlerRecord* next;  // the handler this one overrides
};

// Null `value`: a query.
using v_ConsoleHandler = bool (*)(const v_ConsoleCall& call, const v_ConsoleValue* value, v_ConsoleResult& result);

struct v_ConsoleHandlerRecord {
    v_ConsoleHandlerRecord* next;
    v_ConsoleHandler handler;
};

// A handler's way to the behaviour it overrides.
bool passOnConsoleCall(const v_ConsoleCall& call, const v_ConsoleValue* value, v_ConsoleResult& result);

// The form in which code declares its commands: a linked list of records.
struct v_ConsoleCommand {
    v_ConsoleCommand* next;
    const char* name;
    v_ConsoleHandler handler;
};

struct v_ConsoleKey {
    int32_t code;
    bool pressed;
};

class BitmapFont;

class v_Console {
public:
    static constexpr float kNoValue = -3.37e38f;
    static constexpr size_t kLineLength = 2047;
    static constexpr size_t kTextLength = 127;
    static constexpr size_t kHistoryLength = 25;
    // The scroll-back keeps this many lines, dropping the oldest, so that a
    // server that runs for weeks does not grow without end.
    static constexpr size_t kOutputLines = 2000;
    enum ChangeBits : uint32_t { kInputChanged = 1, kOutputChanged = 2 };

    v_Console();
    virtual ~v_Console();
    v_Console(const v_Console&) = delete;
    v_Console& operator=(const v_Console&) = delete;

    void addCommand(const char* name, v_ConsoleHandler handler);
    void addCommandList(const v_ConsoleCommand* list);
    void removeCommand(const char* name);
    v_ConsoleHandlerRecord* findCommand(const char* name) const;

    virtual void setOpen(bool open) { open_ = open; }
    virtual bool executeValue(const char* name, float number);
    virtual bool executeArgs(const char* name, const char* arguments, uint32_t extra);
    virtual bool execute(const char* line, uint32_t extra);
    // Both outputs may be null; `text` holds at least 128 characters.
    virtual bool query(const char* line, char* text, float* number);
    // Runs the named command as a query, printing nothing; the result keeps
    // apart a number from a text that reads as one.
    bool queryResult(const char* name, v_ConsoleResult& result);
    virtual bool onKey(const v_ConsoleKey& key);
    // Adds a typed character to the input line (printable ones only), for
    // callers whose characters and key codes come apart.
    bool typeCharacter(char character);
    virtual void print(const char* text);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual bool scrollUp(int lines);
    virtual bool scrollDown(int lines);
    virtual void drawFont(BitmapFont& font, int left, int top, int right, int bottom);
    // `name` holds at least 128 characters; the value's text lives in the
    // console until the next parse.
    virtual bool parseLine(const char* line, char* name, v_ConsoleValue& value);
    virtual void parseArgument(v_ConsoleValue& value, const char* text);
    virtual const char* complete(const char* prefix) const;

    bool isOpen() const { return open_; }
    uint32_t changes() const { return changes_; }
    void clearChanges() { changes_ = 0; }
    const std::string& input() const { return input_; }
    const std::deque<std::string>& output() const { return output_; }  // newest first
    const std::deque<std::string>& history() const { return history_; }  // oldest first
    size_t displayPosition() const { return display_; }
    int pageStep() const { return pageStep_; }
    uint32_t lastOutputTime() const { return lastOutput_; }
    uint32_t printedLines() const { return printed_; }

private:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // Runs the head of the chain; `value` null for a query.
    bool call(const char* name, v_ConsoleHandlerRecord* chain, const char* command, uint32_t extra,
              const v_ConsoleValue* value, v_ConsoleResult& result);
    static void printResult(const char* name, const v_ConsoleResult& result);
    // Reads an argument (without surrounding blanks) into the value.
    void readArgument(const char* text, size_t length, v_ConsoleValue& value);

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // By lower-cased name, so that a line's name is found without a text
    // made for it; the ordered map keeps the names for completion.
    using LowerIndex = std::unordered_map<std::string, v_ConsoleHandlerRecord**, TextHash, std::equal_to<>>;
    LowerIndex::const_iterator findEntry(const char* name) const;

    std::map<std::string, v_ConsoleHandlerRecord*, NoCase> commands_;
    LowerIndex byLowerName_;
    std::deque<std::string> output_;
    size_t display_ = 0;
    int pageStep_ = 1;
    std::string input_;
    std::deque<std::string> history_;
    size_t historyPosition_ = 0;
    uint32_t changes_ = kInputChanged | kOutputChanged;
    uint32_t lastOutput_ = 0;
    uint32_t printed_ = 0;
    bool open_ = true;
    char argument_[kTextLength + 1] = {};
};

// Splits a console line into its name and argument (offsets into the line;
// false when there is no name).
bool splitCommandLine(const char* line, size_t& nameStart, size_t& nameLength, size_t& argumentStart,
                      size_t& argumentLength);
