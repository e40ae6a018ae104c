/*
 * Keeps a table of named options and fills in their values from command text, streams and list
 * files. Options have to be registered with addOption first, because tokens are matched against
 * the records present at that time. parseString and readFile cut their input into tokens, pulling
 * in '@' files where they are named, and process then walks the finished token list and pairs
 * options with values. convert checks a value against the option's type text before it is stored.
 * The getters read the stored value, and the errors found on the way are returned as text.
 */
#include "tvx/framework/option_parser.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tvx/framework/stream_lines.h"

namespace {

constexpr size_t kFirstSlots = 200;
constexpr int kLineSize = 2048;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The leading decimal number of a text, held to 32 bits; 0 when none.
int32_t leadingInt(const char* text) {
    // strtoll stops at the first character that does not belong to the number, so "12abc" gives
    // 12. It saturates on overflow, so the comparisons below hold for a number of any length.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

float leadingFloat(const char* text) { return float(std::strtod(text, nullptr)); }

// Pieces between the separators (none empty), each cut to `width`.
std::vector<std::string> pieces(const std::string& text, char separator, size_t width) {
    // With ',' and a width of 10, "abcdefghijkl,,x" gives "abcdefghij", "kl" and "x"; for the
    // empty piece the inner loop does not run. The width must not be 0, or that loop would never
    // advance.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        for (size_t at = start; at < end; at += width) out.push_back(text.substr(at, std::min(width, end - at)));
        start = end + 1;
    }
    return out;
}

// Text that is already as wide as its column comes back uncut and pushes the rest of the row to
// the right.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

const char* typeName(char letter) {
    switch (letter) {
        case 'b': return "Boolean";
        case 'i': return "Integer";
        case 'f': return "Float";
        case 's': return "String";
        case 'n': return "Filename";
        case 'p': return "Filespec";
        case 'd': return "Directory";
        case 'u': return "URL";
        case 'S': return "Strings";
        case 'N': return "Filenames";
        case 'P': return "Filespecs";
        case 'D': return "Directories";
        case 'U': return "URLs";
        default: return "Unknown";
    }
}

// The constraint of a type text: what follows the later of ':' and '='.
bool constraintOf(const std::string& type, char& separator, std::string& constraint) {
    // "s=red,green" gives '=' and "red,green". Without either sign both outputs are left alone.
    size_t at = type.find_last_of(":=");
    if (at == std::string::npos) return false;
    separator = type[at];
    constraint = type.substr(at + 1);
    return true;
}

// "+" is a blank, "%" and hexadecimal digits one character.
std::string urlDecoded(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 1 < value.size() && hexValue(value[i + 1]) >= 0) {
            unsigned v = 0;
            while (i + 1 < value.size() && hexValue(value[i + 1]) >= 0) v = (v * 16 + unsigned(hexValue(value[++i]))) & 0xff;
            out += char(v);
        } else {
            out += c;
        }
    }
    return out;
}

// One escape inside single quotes; `p` is on the character after the
// backslash and moves past what the escape takes.
void escape(const char*& p, std::string& out, std::string& errors) {
    // A backslash that ends the text leaves p on the terminator, so the loop in tokenize stops
    // there.
    if (!*p) return;
    char c = *p++;
    switch (c) {
        case 'n': out += '\n'; return;
        case 't': out += '\t'; return;
        case 'b': out += '\b'; return;
        case 'r': out += '\r'; return;
        case 'f': out += '\f'; return;
        case 'a': out += '\a'; return;
        case 'v': out += '\v'; return;
        case 'e':
        case '[': out += char(27); return;
        case '^': out += '^'; return;
        case 'x': {
            // Takes as many hexadecimal digits as follow, the mask holding the value to a byte at
            // each step. "\x41" is 4 * 16 + 1 = 65, the letter A.
            unsigned v = 0;
            while (hexValue(*p) >= 0) v = (v * 16 + unsigned(hexValue(*p++))) & 0xff;
            out += char(v);
            return;
        }
        case ' ': case '"': case '\'': case '*': case '/': case '?': case '\\': case '`':
            out += c;
            return;
        default: break;
    }
    if (*p >= 'A' && *p <= 'Z') {
        out += char(*p++ - 'A');
    } else if (c >= '0' && c <= '7') {
        // The digit already read starts the value: "\101" goes through 1 and 8 to 65, the letter
        // A.
        unsigned v = unsigned(c - '0');
        while (*p >= '0' && *p <= '7') v = (v * 8 + unsigned(*p++ - '0')) & 0xff;
        out += char(v);
    } else {
        errors += std::string("Unrecognized meta character code [") + c + "]\n";
    }
}

}  // namespace

OptionParser::OptionParser() : slots_(kFirstSlots, nullptr) {}

OptionParser::~OptionParser() {
    for (OptionRecord* head : slots_)
        while (head) {
            // Read before the delete, since the link lives in the record being freed.
            OptionRecord* next = head->next;
            delete head;
            head = next;
        }
}

OptionParser& OptionParser::instance() {
    static OptionParser parser;
    return parser;
}

// Widening through signed char gives bytes above 127 the same hash whether plain char is signed or
// not. "ab" gives 5 * 97 + 98 = 583.
uint32_t OptionParser::hash(const std::string& name) {
    uint32_t h = 0;
    for (char c : name) h = 5 * h + uint32_t(int32_t(static_cast<signed char>(c)));
    return h;
}

// The mask has to be the same here and in insert, or records could not be found again. It cannot
// exceed the last index: 583 in a table of 200 slots gives 583 & 199 = 71.
OptionRecord* OptionParser::lookup(const std::string& longName) const {
    for (OptionRecord* r = slots_[hash(longName) & (slots_.size() - 1)]; r; r = r->next)
        if (r->longName == longName) return r;
    return nullptr;
}

// Expects a long name that is not in the table yet; addOption looks it up first. Growing relinks
// the records instead of copying them, so pointers handed out earlier stay valid. With 200 records
// in 200 slots, the next one makes a table of 2 * 201 = 402.
void OptionParser::insert(OptionRecord* record) {
    if (count_ + 1 > slots_.size()) {
        std::vector<OptionRecord*> grown(2 * (count_ + 1), nullptr);
        for (OptionRecord* head : slots_)
            while (head) {
                OptionRecord* next = head->next;
                // The mask changes with the table size, so each record needs a new bucket.
                OptionRecord*& bucket = grown[hash(head->longName) & (grown.size() - 1)];
                head->next = bucket;
                bucket = head;
                head = next;
            }
        slots_.swap(grown);
    }
    // Taken after any growth, because an earlier reference would point into the table that was
    // swapped out.
    OptionRecord*& bucket = slots_[hash(record->longName) & (slots_.size() - 1)];
    record->next = bucket;
    bucket = record;
    ++count_;
}

// The long name is the key. A second call with the same name renews type, description and default
// but keeps the first short name, the value and the state, so a value parsed earlier survives. The
// parser owns the returned record.
OptionRecord* OptionParser::addOption(const char* shortName, const char* longName, const char* type,
                                      const char* description, const char* defaultValue) {
    std::string key = longName ? longName : "";
    OptionRecord* record = lookup(key);
    if (!record) {
        record = new OptionRecord;
        record->shortName = shortName ? shortName : "";
        record->longName = key;
        insert(record);
    }
    record->type = type ? type : "";
    record->description = description ? description : "";
    record->defaultValue = defaultValue ? defaultValue : "";
    return record;
}

OptionRecord* OptionParser::addOption(const char* longName, int32_t defaultValue) {
    return addOption("", longName, "i", "", std::to_string(defaultValue).c_str());
}

OptionRecord* OptionParser::addOption(const char* longName, float defaultValue) {
    char text[32];
    // Eight significant digits hide the noise of widening to double: 0.1f is written as "0.1".
    std::snprintf(text, sizeof text, "%.8g", double(defaultValue));
    return addOption("", longName, "f", "", text);
}

const OptionRecord* OptionParser::find(const char* longName) const { return lookup(longName ? longName : ""); }

// A stored empty value cannot be told from none; both read as the default. The reference points
// into the record, so later parsing can change the text behind it.
const std::string& OptionParser::getString(const char* longName) const {
    static const std::string none;
    const OptionRecord* r = find(longName);
    if (!r) return none;
    return r->value.empty() ? r->defaultValue : r->value;
}

int32_t OptionParser::getInt(const char* longName) const { return leadingInt(getString(longName).c_str()); }

float OptionParser::getFloat(const char* longName) const { return leadingFloat(getString(longName).c_str()); }

bool OptionParser::getBool(const char* longName) const {
    const std::string& text = getString(longName);
    // Only the first character counts: "Yes" and "true" hold, "on" does not. The empty test is
    // needed because strchr would find the terminator in text[0] and answer true.
    return !text.empty() && std::strchr("YyTt+1", text[0]) != nullptr;
}

// An unknown option equals null or empty text.
bool OptionParser::equals(const char* longName, const char* text) const {
    if (!find(longName)) return !text || !*text;
    return getString(longName) == (text ? text : "");
}

// Splits what process stores for a list, where a zero character follows each item: "a" and "b"
// come from "a\0b\0". The default is not consulted, so an option without a value appends nothing.
size_t OptionParser::getList(const char* longName, std::vector<std::string>& out) const {
    const OptionRecord* r = find(longName);
    if (!r || r->value.empty()) return 0;
    size_t start = 0;
    while (start < r->value.size()) {
        size_t end = r->value.find('\0', start);
        if (end == std::string::npos) end = r->value.size();
        out.push_back(r->value.substr(start, end - start));
        start = end + 1;
    }
    return out.size();
}

std::string OptionParser::parseString(const char* text) {
    std::string errors;
    if (!text) return errors;
    std::vector<Token> tokens;
    tokenize(text, tokens, errors, 0);
    process(tokens, errors);
    return errors;
}

// The stream is not deleted here. A null stream or one with a non-zero status gives an empty text,
// just as a read without errors does.
std::string OptionParser::readFile(GenericIORef* stream) {
    std::string errors;
    if (!stream || GenericOI_Status(stream) != 0) return errors;
    std::vector<Token> tokens;
    char line[kLineSize];
    while (readStreamLine(stream, line, sizeof line)) tokenize(line, tokens, errors, 0);
    // Runs once after the last line, so an option at the end of one line can take its value from
    // the next. Quotes cannot span lines, since each line is tokenized by itself.
    process(tokens, errors);
    return errors;
}

// Outside quotes a blank or comma ends a token, and so does '=' in one that starts with '-':
// "--size=5" gives "--size" and "5", and "a,,b" has an empty token in the middle. Quote marks are
// dropped, and backslash escapes work inside single quotes only. depth counts the list files being
// read.
void OptionParser::tokenize(const char* text, std::vector<Token>& tokens, std::string& errors, int depth) {
    const char* p = text;
    for (;;) {
        while (isBlank(*p)) ++p;
        if (!*p) break;
        Token token;
        // Judged by the raw first character, before quote marks are dropped, so a quoted "-x" is a
        // plain value and never an option.
        token.kind = *p == '@' ? '@' : *p == '-' ? '-' : ' ';
        bool doubleQuoted = false, singleQuoted = false;
        while (*p) {
            char c = *p;
            if (!doubleQuoted && !singleQuoted && (isBlank(c) || c == ',' || (token.kind == '-' && c == '='))) {
                ++p;
                break;
            }
            ++p;
            if (c == '"') {
                doubleQuoted = !doubleQuoted;
            } else if (c == '\'') {
                singleQuoted = !singleQuoted;
            } else if (c == '\\' && singleQuoted) {
                escape(p, token.text, errors);
            } else {
                token.text += c;
            }
        }
        // Answered while tokenizing, before process has stored a value from this input.
        if (token.kind == '-' && token.text == "--help") {
            std::fputs(summary().c_str(), stdout);
            std::fflush(stdout);
        } else if (token.kind == '@') {
            // The file's tokens take the place of the '@' token, which keeps the overall order.
            // The text holds at least the '@', so substr(1) is in range.
            readListFile(token.text.substr(1), tokens, errors, depth + 1);
        } else {
            tokens.push_back(std::move(token));
        }
    }
}

void OptionParser::readListFile(const std::string& name, std::vector<Token>& tokens, std::string& errors,
                                int depth) {
    // Ends the recursion when list files name themselves or each other.
    if (depth > kMaxListDepth) {
        errors += "List files nested too deeply (" + name + ")\n";
        return;
    }
    GenericIORef* stream = new_FileIO(name.c_str(), 0);
    if (!stream || GenericOI_Status(stream) != 0) {
        errors += "Couldn't open list file (" + name + ")\n";
    } else {
        char line[kLineSize];
        while (readStreamLine(stream, line, sizeof line)) tokenize(line, tokens, errors, depth);
    }
    delete_GenericIO(stream);
}

OptionParser::Named OptionParser::name(const std::string& token) const {
    Named named;
    bool negated = false;
    if (token.rfind("--", 0) == 0) {
        std::string n = token.substr(2);
        // "--noecho" looks up "echo" and negates it. "--no" by itself stays a name, as the prefix
        // needs something after it.
        if (n.size() > 2 && n.compare(0, 2, "no") == 0) {
            n.erase(0, 2);
            negated = true;
        }
        if (n.empty()) return named;
        // An exact name wins; otherwise an abbreviation must fit a single long name. With "log"
        // and "logfile" registered, "--log" finds the first, "--logf" the second and "--lo"
        // neither.
        named.option = lookup(n);
        if (!named.option) {
            OptionRecord* only = nullptr;
            int found = 0;
            forEach([&](const OptionRecord& r) {
                if (r.longName.compare(0, n.size(), n) == 0) {
                    only = const_cast<OptionRecord*>(&r);
                    ++found;
                }
            });
            if (found == 1) named.option = only;
        }
    } else if (token.size() > 1 && token[0] == '-') {
        std::string n = token.substr(1);
        if (n.back() == '-') {
            n.pop_back();
            negated = true;
        } else if (n.back() == '+') {
            n.pop_back();
        }
        // Options added without a short name have an empty one, which an empty n would match; "-+"
        // ends here.
        if (n.empty()) return named;
        forEach([&](const OptionRecord& r) {
            if (!named.option && r.shortName == n) named.option = const_cast<OptionRecord*>(&r);
        });
    }
    if (named.option) {
        bool boolean = !named.option->type.empty() && named.option->type[0] == 'b';
        named.state = negated ? kNegated : boolean ? kAffirmed : kPlain;
    }
    return named;
}

// True for "-abc" or "-abc-" when each letter is the short name of an option whose type is exactly
// "b". A lone "-a" counts as well, while a single unknown letter rules out the whole token.
bool OptionParser::isBundle(const std::string& token) const {
    if (token.size() < 2 || token[0] != '-') return false;
    std::string body = token.substr(1);
    if (body.back() == '-') body.pop_back();
    if (body.empty()) return false;
    for (char c : body) {
        bool found = false;
        forEach([&](const OptionRecord& r) {
            if (r.shortName.size() == 1 && r.shortName[0] == c && r.type == "b") found = true;
        });
        if (!found) return false;
    }
    return true;
}

// "--" counts too: it ends the options and is never a value.
bool OptionParser::isOptionToken(const Token& token) const {
    if (token.kind != '-') return false;
    return token.text == "--" || isBundle(token.text) || name(token.text).option != nullptr;
}

// Works in token order, so a later mention of an option overrides an earlier one. Tokens that are
// neither options nor values of one, unknown names included, are passed over without an error.
void OptionParser::process(const std::vector<Token>& tokens, std::string& errors) {
    size_t i = 0;
    while (i < tokens.size()) {
        const Token& token = tokens[i];
        if (!isOptionToken(token)) {
            ++i;
            continue;
        }
        if (token.text == "--") break;
        if (isBundle(token.text)) {
            bool off = token.text.back() == '-';
            for (size_t k = 1; k < token.text.size(); ++k) {
                // The closing '-' of "-ab-" is the off sign and no option letter.
                if (off && k + 1 == token.text.size()) break;
                forEach([&](const OptionRecord& r) {
                    if (r.shortName.size() == 1 && r.shortName[0] == token.text[k] && r.type == "b") {
                        OptionRecord& o = const_cast<OptionRecord&>(r);
                        o.value = off ? "0" : "1";
                        o.state = off ? kNegated : kAffirmed;
                    }
                });
            }
            ++i;
            continue;
        }
        Named named = name(token.text);
        // Not null here: isOptionToken accepted the token, and the two kinds it accepts without a
        // name, "--" and bundles, are dealt with above.
        OptionRecord& option = *named.option;
        option.state = named.state;
        bool list = !option.type.empty() && option.type[0] >= 'A' && option.type[0] <= 'Z';
        // The next token is the value unless it is an option itself, so "--speed -5" works as long
        // as no option has the short name 5.
        if (i + 1 < tokens.size() && !isOptionToken(tokens[i + 1])) {
            std::string converted;
            if (!list) {
                const std::string& value = tokens[i + 1].text;
                if (convert(option, value, converted))
                    option.value = converted;
                else
                    errors += "Bad value for " + token.text + " (" + value + ")\n";
                // A refused value is used up too, and the option keeps its former one.
                i += 2;
                continue;
            }
            // Each mention with values replaces the former list. Ending items with a zero
            // character lets them contain blanks and commas.
            option.value.clear();
            for (++i; i < tokens.size() && !isOptionToken(tokens[i]); ++i) {
                if (convert(option, tokens[i].text, converted)) {
                    option.value += converted;
                    option.value += '\0';
                } else {
                    errors += "Bad value for " + token.text + " (" + tokens[i].text + ")\n";
                }
            }
            continue;
        }
        // No value follows: a plain option takes its default and a boolean becomes 1 or 0. A
        // negated option of another type is emptied, so getString answers its default.
        if (named.state == kPlain) {
            option.value = option.defaultValue;
            if (option.defaultValue.empty())
                errors += "No default value found for empty option (" + token.text + ")\n";
        } else if (!option.type.empty() && option.type[0] == 'b') {
            option.value = named.state == kAffirmed ? "1" : "0";
        } else {
            option.value.clear();
        }
        ++i;
    }
}

// Leaves the text to store in converted and answers whether the constraint allows it. Without a
// constraint anything passes, even "abc" for an integer, which getInt then reads as 0.
bool OptionParser::convert(const OptionRecord& option, const std::string& value, std::string& converted) const {
    char letter = option.type.empty() ? '\0' : option.type[0];
    converted = letter == 'u' || letter == 'U' ? urlDecoded(value) : value;
    char separator = 0;
    std::string constraint;
    if (!constraintOf(option.type, separator, constraint)) return true;
    switch (letter) {
        case 'b':
            return converted.empty() || std::strchr("TtYy+1FfNn-0", converted[0]) != nullptr;
        case 'i':
        case 'f': {
            // "i:1,10" allows 1 to 10, both included. A bound that is left out reads as 0.
            size_t comma = constraint.find(',');
            std::string low = constraint.substr(0, comma);
            std::string high = comma == std::string::npos ? std::string() : constraint.substr(comma + 1);
            if (letter == 'i') {
                int32_t v = leadingInt(converted.c_str());
                return v >= leadingInt(low.c_str()) && v <= leadingInt(high.c_str());
            }
            float v = leadingFloat(converted.c_str());
            return v >= leadingFloat(low.c_str()) && v <= leadingFloat(high.c_str());
        }
        case 's':
        case 'S': {
            if (separator != '=') return true;
            int matches = 0;
            std::string word;
            size_t start = 0;
            for (;;) {
                size_t end = constraint.find(',', start);
                std::string w = constraint.substr(start, end == std::string::npos ? std::string::npos : end - start);
                // A word matches when the value begins with it, and exactly one may match; that
                // word is what gets stored. With "s=on,off", "offline" is kept as "off".
                if (converted.compare(0, w.size(), w) == 0) {
                    ++matches;
                    word = w;
                }
                if (end == std::string::npos) break;
                start = end + 1;
            }
            if (matches != 1) return false;
            converted = word;
            return true;
        }
        default:
            return true;
    }
}

std::string OptionParser::summary() const {
    std::string out = "Option Summary\n";
    out += "Option              Type      Description                             Values\n";
    forEach([&](const OptionRecord& r) {
        std::vector<std::string> text = pieces(r.description, '\n', 40);
        char separator = 0;
        std::string constraint;
        std::vector<std::string> values;
        if (constraintOf(r.type, separator, constraint)) values = pieces(constraint, ',', 10);
        std::string names = "-" + r.shortName + ",--" + r.longName;
        out += padded(names, 20) + padded(typeName(r.type.empty() ? '\0' : r.type[0]), 10) +
               padded(text.empty() ? "" : text[0], 40) + (values.empty() ? "" : values[0]) + "\n";
        // Goes on until both the description and the values run out. The 30 blanks span the first
        // two columns, 20 and 10 wide.
        for (size_t k = 1; k < text.size() || k < values.size(); ++k)
            out += std::string(30, ' ') + padded(k < text.size() ? text[k] : "", 40) +
                   (k < values.size() ? values[k] : "") + "\n";
    });
    return out;
}
