// Numbers out of the comma-separated values of description files.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tvx/framework/tokeniser.h"
#include "tvx/framework/tools.h"

namespace {

// atoi's reading, held inside 32 bits instead of undefined beyond them.
std::int32_t wholeNumber(const RefString& token) {
    // Reading stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives
    // 0; 3000000000 fits the 64-bit result and is then held at 2147483647.
    const long long v = std::strtoll(token.c_str(), nullptr, 10);
    return std::int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

float number(const RefString& token) { return float(std::atof(token.c_str())); }

// Toward zero, held inside 32 bits (NaN gives 0).
std::int32_t truncated(double v) {
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it.
    if (!(v == v)) return 0;
    return std::int32_t(std::trunc(v < -2147483648.0 ? -2147483648.0 : v > 2147483647.0 ? 2147483647.0 : v));
}

// Too few tokens fail before anything is written, so out keeps its old values; tokens beyond count
// are ignored.
bool wholeNumbers(const char* text, std::int32_t* out, int count) {
    Tokeniser tokens(RefString(text ? text : ""), RefString(","));
    if (tokens.count() < count) return false;
    for (int i = 0; i < count; ++i) out[i] = wholeNumber(tokens.getToken(i));
    return true;
}

// One token gives both ends; none leaves them.
bool floatRange(const char* text, double& low, double& high) {
    Tokeniser tokens(RefString(text ? text : ""), RefString(","));
    if (tokens.count() < 1) return false;
    low = number(tokens.getToken(0));
    high = tokens.count() >= 2 ? number(tokens.getToken(1)) : low;
    return true;
}

}  // namespace

// Goes through whole numbers, so a fraction is lost: "1.9,2,3" sets 1, 2, 3. out changes only on
// success.
bool Tools::parseIntVector(const char* text, vec3& out) {
    std::int32_t v[3];
    if (!wholeNumbers(text, v, 3)) return false;
    out.set(float(v[0]), float(v[1]), float(v[2]));
    return true;
}

bool Tools::parseInts3(const char* text, std::int32_t* out) { return wholeNumbers(text, out, 3); }

bool Tools::parseInts4(const char* text, std::int32_t* out) { return wholeNumbers(text, out, 4); }

void Tools::parseFloatRange(float& low, float& high, const char* text) {
    double lo, hi;
    if (!floatRange(text, lo, hi)) return;
    low = float(lo);
    high = float(hi);
}

void Tools::parseIntRange(std::int32_t& low, std::int32_t& high, float factor, const char* text) {
    // Seeded with the caller's values because the result of floatRange is not looked at: when it
    // finds no token, low = 10 and factor = 2 still give 20.
    double lo = low, hi = high;
    floatRange(text, lo, hi);
    low = truncated(lo * factor);
    high = truncated(hi * factor);
}
