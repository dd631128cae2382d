#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

// The remote control's access key: 32 random bytes written as 43 characters of base64url,
// shown once; only a salted Argon2id hash of it (libsodium's crypto_pwhash_str) is kept.

// False when libsodium cannot start; nothing here works then.
bool RemoteCryptoReady();
// A new random key.
QString NewRemoteKey();
// The salted hash of key to keep in the settings; empty when hashing failed.
QString HashRemoteKey(const QString& key);
// key is the one hash was made from. Slow by design (a tenth of a second and 64 MiB):
// call it on a worker thread. The comparison inside is constant-time.
bool VerifyRemoteKey(const QString& key, const QString& hash);

// Random bytes as base64url without padding (session tokens, keys).
QByteArray RandomToken(int32_t bytes);
// a == b in time that depends only on their lengths.
bool EqualInConstantTime(const QByteArray& a, const QByteArray& b);
// A fast keyed digest (BLAKE2b with a key made at start-up) of a secret, so a secret once
// verified is known again without the slow hash and without keeping it in clear.
QByteArray SecretDigest(const QByteArray& secret);

// Wrong keys by address: after FreeFailures failures each further answer to that address
// waits, twice as long each time up to MaxWaitMs; a success forgives the address.
class TFailureThrottle {
public:
    static constexpr int32_t FreeFailures = 5;
    static constexpr int64_t FirstWaitMs = 500;
    static constexpr int64_t MaxWaitMs = 30000;

    // How long an answer to address waits now.
    int64_t WaitFor(const QString& address) const;
    // A wrong key from address; answers how many in a row.
    int32_t Fail(const QString& address);
    void Succeed(const QString& address);
    int32_t Failures(const QString& address) const { return mFailures.value(address); }

private:
    QHash<QString, int32_t> mFailures;
};
