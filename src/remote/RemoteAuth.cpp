// The remote control's access key and its checks, on libsodium.
#include "RemoteAuth.h"

#include <sodium.h>

#include <algorithm>

namespace {

// Makes access keys, hashes them for storage, checks them, and slows down repeated failures. A key
// is random bytes in URL-safe Base64; HashRemoteKey turns it into a string that VerifyRemoteKey
// can later check it against. SecretDigest and EqualInConstantTime serve comparisons within one
// process, and TFailureThrottle counts failures per address. Where libsodium cannot start, the
// functions that make or hash secrets return empty values, which the checks refuse.
const QByteArray::Base64Options Base64Url =
    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The key of SecretDigest: random, made once per process, never stored.
const unsigned char* DigestKey() {
    static unsigned char key[crypto_generichash_KEYBYTES];
    // The static initialiser runs once even when threads race here, so no caller sees a
    // half-filled key.
    static const bool made = [] {
        randombytes_buf(key, sizeof key);
        return true;
    }();
    Q_UNUSED(made);
    return key;
}

} // namespace

bool RemoteCryptoReady() {
    // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The length counts raw bytes, not characters: 32 bytes give 43 characters without padding.
QByteArray RandomToken(int32_t bytes) {
    if (!RemoteCryptoReady())
        return QByteArray();
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
    const QByteArray token = raw.toBase64(Base64Url);
    sodium_memzero(raw.data(), static_cast<size_t>(raw.size()));
    return token;
}

QString NewRemoteKey() {
    return QString::fromLatin1(RandomToken(32));
}

// The salt and cost limits are part of the result, so hashing one key twice gives different
// strings; compare with VerifyRemoteKey, not by equality. Empty also when the memory for hashing
// cannot be had.
QString HashRemoteKey(const QString& key) {
    if (!RemoteCryptoReady() || key.isEmpty())
        return QString();
    const QByteArray secret = key.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, secret.constData(), static_cast<unsigned long long>(secret.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QString();
    return QString::fromLatin1(hash);
}

bool VerifyRemoteKey(const QString& key, const QString& hash) {
    if (!RemoteCryptoReady() || key.isEmpty() || hash.isEmpty())
        return false;
    const QByteArray secret = key.toUtf8();
    const QByteArray stored = hash.toLatin1();
    // A genuine hash fits in this size with its terminating zero, so anything as long is no hash.
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(stored.constData(), secret.constData(),
                                    static_cast<unsigned long long>(secret.size())) == 0;
}

bool EqualInConstantTime(const QByteArray& a, const QByteArray& b) {
    // Two empty values count as unequal, so a digest that failed cannot match another.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QByteArray SecretDigest(const QByteArray& secret) {
    if (!RemoteCryptoReady())
        return QByteArray();
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(
        reinterpret_cast<unsigned char*>(digest.data()), static_cast<size_t>(digest.size()),
        reinterpret_cast<const unsigned char*>(secret.constData()),
        static_cast<unsigned long long>(secret.size()), DigestKey(), crypto_generichash_KEYBYTES);
    return digest;
}

// At FreeFailures failures the wait is FirstWaitMs, and each further one doubles it: three more
// give eight times that, up to MaxWaitMs. Doubling stops at the cap, so a long run of failures
// cannot overflow.
int64_t TFailureThrottle::WaitFor(const QString& address) const {
    const int32_t over = mFailures.value(address) - FreeFailures;
    if (over < 0)
        return 0;
    int64_t wait = FirstWaitMs;
    for (int32_t i = 0; i < over && wait < MaxWaitMs; ++i)
        wait *= 2;
    return std::min(wait, MaxWaitMs);
}

int32_t TFailureThrottle::Fail(const QString& address) {
    // An unknown address starts at 0, so its first failure returns 1.
    return ++mFailures[address];
}

void TFailureThrottle::Succeed(const QString& address) {
    mFailures.remove(address);
}
