#pragma once
// Logins without the password on the wire: the server gives each
// connection a fresh random challenge, the client answers with the
// challenge's HMAC-MD5 keyed by its password, and the server compares that
// with the answers its two passwords give. Failures are counted per peer
// host, across reconnections; the third one ends the connection and keeps
// the host out for a time that doubles with every further failure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

constexpr size_t kLoginNonceSize = 16;
constexpr size_t kLoginProofSize = 16;
// The failure that ends the connection.
constexpr int kLoginRetries = 3;
// The longest time a host is kept out, in seconds.
constexpr double kLongestLoginBan = 300.0;
// Hosts whose failures are remembered at once; the one that failed longest
// ago makes room for a new one.
constexpr size_t kLoginHostLimit = 4096;

using tvx_LoginNonce = std::array<uint8_t, kLoginNonceSize>;

// HMAC-MD5 (RFC 2104).
void hmacMd5(const void* key, size_t keyLength, const void* message, size_t length, uint8_t digest[16]);
// Compares without an early end, so the time taken tells nothing of where
// two digests differ.
bool sameBytesInConstantTime(const uint8_t* a, const uint8_t* b, size_t size);
// The client's answer to a challenge.
void loginProof(const tvx_LoginNonce& nonce, const std::string& password, uint8_t proof[kLoginProofSize]);
// Bytes of the system's random source, recorded in the journal and taken
// from it in playback. False (and zeros) when the system gives none.
bool journaledRandomBytes(void* buffer, size_t size);
// The host part of a peer name: a trailing ":port" is dropped, so that a
// reconnection from another port is the same host.
std::string peerHost(const std::string& peerName);

enum class tvx_LoginAnswer {
    RemoteAdminOff,  // logins are not taken; nothing counted
    Administrator,
    Developer,
    Refused,     // a failure below the limit
    Disconnect,  // the failure that ends the connection, or a host kept out
};

class tvx_Logins {
public:
    // A fresh challenge for a connection, replacing the one it had. False
    // when the system gives no random bytes: the connection then has no
    // challenge and every login of it fails.
    bool challenge(uint32_t observerId, tvx_LoginNonce& nonce);
    // A connection that left.
    void forget(uint32_t observerId) { nonces_.erase(observerId); }
    // Whether a host is kept out at `now` (seconds).
    bool refuses(const std::string& host, double now) const;
    // Failures of a host not yet forgiven by a good login.
    int failures(const std::string& host) const;

    // One login of a connection: its answer to its challenge, which is used
    // up whatever the outcome. An empty password never matches.
    tvx_LoginAnswer attempt(uint32_t observerId, const std::string& host, const uint8_t* proof, size_t size,
                            bool remoteAdmin, const std::string& adminPassword, const std::string& devPassword,
                            double now);

private:
    struct Host {
        int failures = 0;
        double until = 0.0;  // kept out before this time
        double last = 0.0;   // time of the last failure
    };
    tvx_LoginAnswer fail(const std::string& host, double now);

    std::unordered_map<uint32_t, tvx_LoginNonce> nonces_;
    std::unordered_map<std::string, Host> hosts_;
};
