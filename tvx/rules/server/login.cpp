#include "tvx/rules/server/login.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/runtime/shared/md5.h"
#include "platform/random_bytes.h"
#include "vorn2/journal.h"
#include "vorn2/runtime.h"

namespace {

constexpr size_t kHmacBlock = 64;

bool matches(const tvx_LoginNonce& nonce, const std::string& password, const uint8_t* proof) {
    if (password.empty()) return false;
    uint8_t expected[kLoginProofSize];
    loginProof(nonce, password, expected);
    return sameBytesInConstantTime(expected, proof, kLoginProofSize);
}

}  // namespace

void hmacMd5(const void* key, size_t keyLength, const void* message, size_t length, uint8_t digest[16]) {
    uint8_t block[kHmacBlock] = {};
    if (keyLength > kHmacBlock) {
        MD5Context context;
        MD5Init(&context);
        MD5Update(&context, key, keyLength);
        MD5Final(block, &context);
    } else if (keyLength) {
        std::memcpy(block, key, keyLength);
    }
    uint8_t pad[kHmacBlock];
    for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = block[i] ^ 0x36;
    MD5Context inner;
    MD5Init(&inner);
    MD5Update(&inner, pad, kHmacBlock);
    MD5Update(&inner, message, length);
    uint8_t innerDigest[16];
    MD5Final(innerDigest, &inner);
    for (size_t i = 0; i < kHmacBlock; ++i) pad[i] = block[i] ^ 0x5c;
    MD5Context outer;
    MD5Init(&outer);
    MD5Update(&outer, pad, kHmacBlock);
    MD5Update(&outer, innerDigest, sizeof innerDigest);
    MD5Final(digest, &outer);
}

bool sameBytesInConstantTime(const uint8_t* a, const uint8_t* b, size_t size) {
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < size; ++i) difference = difference | uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

void loginProof(const tvx_LoginNonce& nonce, const std::string& password, uint8_t proof[kLoginProofSize]) {
    hmacMd5(password.data(), password.size(), nonce.data(), nonce.size(), proof);
}

bool journaledRandomBytes(void* buffer, size_t size) {
    bool ok = journal::live() ? plat::randomBytes(buffer, size) : false;
    journal::Item(kJournalTagRandomBytes).flag(ok).bytes(buffer, int(size));
    if (!ok) std::memset(buffer, 0, size);
    return ok;
}

std::string peerHost(const std::string& peerName) {
    const size_t colon = peerName.rfind(':');
    if (colon == std::string::npos || colon + 1 == peerName.size()) return peerName;
    for (size_t i = colon + 1; i < peerName.size(); ++i)
        if (peerName[i] < '0' || peerName[i] > '9') return peerName;
    return peerName.substr(0, colon);
}

bool tvx_Logins::challenge(uint32_t observerId, tvx_LoginNonce& nonce) {
    nonces_.erase(observerId);
    if (!journaledRandomBytes(nonce.data(), nonce.size())) {
        slog("^1No random bytes for a login challenge: logins fail");
        return false;
    }
    nonces_[observerId] = nonce;
    return true;
}

bool tvx_Logins::refuses(const std::string& host, double now) const {
    const auto found = hosts_.find(host);
    return found != hosts_.end() && now < found->second.until;
}

int tvx_Logins::failures(const std::string& host) const {
    const auto found = hosts_.find(host);
    return found == hosts_.end() ? 0 : found->second.failures;
}

tvx_LoginAnswer tvx_Logins::attempt(uint32_t observerId, const std::string& host, const uint8_t* proof, size_t size,
                                    bool remoteAdmin, const std::string& adminPassword,
                                    const std::string& devPassword, double now) {
    if (!remoteAdmin) return tvx_LoginAnswer::RemoteAdminOff;
    const auto found = nonces_.find(observerId);
    const bool challenged = found != nonces_.end();
    tvx_LoginNonce nonce{};
    if (challenged) {
        nonce = found->second;
        nonces_.erase(found);
    }
    // A host kept out gets no comparison at all, from any of its connections.
    if (refuses(host, now)) return tvx_LoginAnswer::Disconnect;
    if (!challenged || !proof || size != kLoginProofSize) return fail(host, now);
    // Both comparisons run whatever the first gives.
    const bool admin = matches(nonce, adminPassword, proof);
    const bool developer = matches(nonce, devPassword, proof);
    if (!admin && !developer) return fail(host, now);
    hosts_.erase(host);
    return admin ? tvx_LoginAnswer::Administrator : tvx_LoginAnswer::Developer;
}

tvx_LoginAnswer tvx_Logins::fail(const std::string& host, double now) {
    auto found = hosts_.find(host);
    if (found == hosts_.end()) {
        if (hosts_.size() >= kLoginHostLimit) {
            auto oldest = std::min_element(hosts_.begin(), hosts_.end(),
                                           [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
            hosts_.erase(oldest);
        }
        found = hosts_.emplace(host, Host{}).first;
    }
    Host& h = found->second;
    if (h.failures < 1000) ++h.failures;
    h.last = now;
    if (h.failures < kLoginRetries) return tvx_LoginAnswer::Refused;
    const int doublings = std::min(h.failures - (kLoginRetries - 1), 16);
    h.until = now + std::min(std::ldexp(1.0, doublings), kLongestLoginBan);
    return tvx_LoginAnswer::Disconnect;
}
