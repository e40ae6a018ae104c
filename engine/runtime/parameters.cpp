#include "engine/runtime/parameters.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/runtime/shared/text_compare.h"

namespace {

// The blanks of the game's option parser.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A character that would end, split or open quotes in a token of the
// game's option parser.
bool isSpecial(char c) { return isBlank(c) || c == ',' || c == '"' || c == '\''; }

// The text as one token of the parser that reads back exactly as it is:
// double quotes when it holds no quote, else single quotes, inside which a
// backslash escapes each quote and backslash.
std::string quoted(const std::string& text) {
    if (text.find_first_of("\"'") == std::string::npos) return '"' + text + '"';
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'' || c == '"') out += '\\';
        out += c;
    }
    return out + "'";
}

// One argument as the parameter string holds it. The shell has taken away
// the quotes that kept a value with blanks (or commas, or quotes) in one
// argument; it is quoted again, so the game's option parser and the log's
// masking see one value. An option given with its value in one argument
// ("--password=x y", "--password x y") keeps its name and separator as they
// are and has the value quoted.
std::string quotedArgument(const char* arg) {
    const std::string a = arg;
    size_t from = 0;
    if (a[0] == '-') {
        from = a.find_first_of(" \t\n\r\v\f,=");
        if (from == std::string::npos) return a;
        ++from;
        while (from < a.size() && isBlank(a[from])) ++from;
    }
    const std::string value = a.substr(from);
    if (value.empty() || std::none_of(value.begin(), value.end(), isSpecial)) return a;
    return a.substr(0, from) + quoted(value);
}

}  // namespace

std::string buildParameterString(int argc, char** argv, int first) {
    bool hasGame = false;
    for (int i = first; i < argc - 1; ++i)
        if (textCompareNoCase(argv[i], "--game") == 0) hasGame = true;
    std::string s = hasGame ? "" : "--game tvx ";
    bool appended = false;
    for (int i = first; i < argc; ++i) {
        s += quotedArgument(argv[i]);
        s += ' ';
        appended = true;
    }
    if (appended) s.pop_back();
    return s;
}

bool findGameName(const std::string& parameters, std::string& name) {
    std::string lower = parameters;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    size_t at = lower.find("--game ");
    if (at == std::string::npos) return false;
    size_t p = at + 7;
    while (p < lower.size() && lower[p] == ' ') ++p;
    size_t end = lower.find(' ', p);
    name = lower.substr(p, end == std::string::npos ? std::string::npos : end - p);
    return true;
}

bool isPlainGameName(const std::string& name) {
    if (name.empty() || name.size() > kMaxGameName) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

namespace {

// A token of the parameter string as the game's option parser splits it.
struct Token {
    size_t begin, end;  // in the text, quotes included, separator not
    bool option;        // begins with "-", before or after its quotes
    bool dashes;        // begins with "--" before its quotes: the parser may take it for an option
    std::string text;   // unquoted, escapes taken as the character after the backslash
};

// The parser's rules: a token that begins with "-" also ends at "="; each
// of the two quotes toggles its own quoting; a backslash escapes the next
// character only inside single quotes; the separator after a token and the
// blanks after that are skipped.
std::vector<Token> tokens(const std::string& text) {
    std::vector<Token> out;
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && isBlank(text[p])) ++p;
        if (p >= text.size()) break;
        Token t{p, p, false, text.compare(p, 2, "--") == 0, {}};
        const bool dashToken = text[p] == '-';
        bool dq = false, sq = false;
        for (; p < text.size(); ++p) {
            const char c = text[p];
            if (!dq && !sq && (isBlank(c) || c == ',' || (dashToken && c == '='))) break;
            if (c == '"') {
                dq = !dq;
            } else if (c == '\'') {
                sq = !sq;
            } else if (c == '\\' && sq) {
                if (p + 1 < text.size()) t.text += text[++p];
            } else {
                t.text += c;
            }
        }
        t.end = p;
        if (p < text.size()) ++p;
        t.option = dashToken || (!t.text.empty() && t.text[0] == '-');
        out.push_back(std::move(t));
    }
    return out;
}

// An option whose value is a password: "password" or an abbreviation of it
// that the option parser takes for it, negated or not, or any option naming
// a password.
bool isPasswordOption(std::string name) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::string kPassword = "password";
    if (name.find(kPassword) != std::string::npos) return true;
    if (name.size() > 2 && name.compare(0, 2, "no") == 0) name.erase(0, 2);
    return name.size() >= 2 && name.size() <= kPassword.size() && kPassword.compare(0, name.size(), name) == 0;
}

}  // namespace

std::string parametersForLog(const char* parameters) {
    const std::string text = parameters ? parameters : "";
    std::vector<Token> list = tokens(text);
    // Spans of the text to show as the mask, in order.
    std::vector<std::pair<size_t, size_t>> masked;
    for (size_t i = 0; i < list.size(); ++i) {
        const Token& t = list[i];
        if (!t.option || t.text.size() < 3 || t.text[1] != '-') continue;
        const std::string body = t.text.substr(2);
        const size_t blank = std::find_if(body.begin(), body.end(), isBlank) - body.begin();
        if (!isPasswordOption(body.substr(0, blank))) continue;
        // The option's name and its value quoted together.
        if (blank < body.size())
            masked.emplace_back(t.begin, t.end);
        else if (i + 1 < list.size() && !list[i + 1].dashes)
            masked.emplace_back(list[i + 1].begin, list[i + 1].end);
    }
    std::string out;
    size_t at = 0;
    for (auto [begin, end] : masked) {
        if (begin < at) continue;
        out.append(text, at, begin - at);
        out += "********";
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}
