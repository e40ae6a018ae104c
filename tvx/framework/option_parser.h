#pragma once
// The game module's start-up options: typed options with a short and a long
// name, a help text and a default, read from words of a text. Sources are
// fed in turn (the option file "qx.opt", the variable "QXOPT", the
// parameter string); each overwrites only the options it names, so a later
// source wins. "--help" prints the option summary, "@name" reads the words
// of a list file in its place.
#include <cstdint>
#include <string>
#include <vector>

#include "vorn2/streams.h"

struct OptionRecord {
    std::string shortName;    // after "-"; empty: no short form
    std::string longName;     // after "--"; the table's key
    std::string type;         // type letter, then an optional constraint
    std::string description;  // "\n" separates the summary's lines
    std::string value;        // list values: each element ends in a NUL
    std::string defaultValue;
    int32_t state = 0;        // how the last mention named it (OptionParser::Mention)
    OptionRecord* next = nullptr;
};

class OptionParser {
public:
    enum Mention : int32_t { kPlain = 0, kNegated = 1, kAffirmed = 2 };
    // List files that name list files stop this deep.
    static constexpr int kMaxListDepth = 16;

    OptionParser();
    ~OptionParser();
    OptionParser(const OptionParser&) = delete;
    OptionParser& operator=(const OptionParser&) = delete;

    // The process's parser, made on first use.
    static OptionParser& instance();

    // Registers an option; for a long name already known only its type,
    // description and default change.
    OptionRecord* addOption(const char* shortName, const char* longName, const char* type,
                            const char* description, const char* defaultValue);
    OptionRecord* addOption(const char* longName, int32_t defaultValue);
    OptionRecord* addOption(const char* longName, float defaultValue);

    // Each returns the error lines of the source, empty when all went well.
    std::string parseString(const char* text);
    std::string readFile(GenericIORef* stream);

    // The value, or the default when the value is empty; "" when unknown.
    const std::string& getString(const char* longName) const;
    int32_t getInt(const char* longName) const;
    float getFloat(const char* longName) const;
    bool getBool(const char* longName) const;
    // Whether the value (or default) is `text`; an unknown option equals
    // only the empty text.
    bool equals(const char* longName, const char* text) const;
    // Appends a list value's elements; their number (0 when empty).
    size_t getList(const char* longName, std::vector<std::string>& out) const;

    const OptionRecord* find(const char* longName) const;
    // The "Option Summary" that "--help" prints on standard output.
    std::string summary() const;

    // The table's walk order: slots in ascending order, each chain from
    // its head.
    template <class F>
    void forEach(F visit) const {
        for (OptionRecord* head : slots_)
            for (OptionRecord* r = head; r; r = r->next) visit(*r);
    }

private:
    struct Token {
        std::string text;
        char kind;  // '-' option, '@' list file, ' ' plain
    };
    struct Named {
        OptionRecord* option = nullptr;
        bool bundle = false;
        int32_t state = kPlain;
    };

    static uint32_t hash(const std::string& name);
    OptionRecord* lookup(const std::string& longName) const;
    void insert(OptionRecord* record);

    void tokenize(const char* text, std::vector<Token>& tokens, std::string& errors, int depth);
    void readListFile(const std::string& name, std::vector<Token>& tokens, std::string& errors, int depth);
    Named name(const std::string& token) const;
    bool isBundle(const std::string& token) const;
    bool isOptionToken(const Token& token) const;
    void process(const std::vector<Token>& tokens, std::string& errors);
    bool convert(const OptionRecord& option, const std::string& value, std::string& converted) const;

    std::vector<OptionRecord*> slots_;
    size_t count_ = 0;
};
