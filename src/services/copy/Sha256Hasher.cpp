/*
 * Each hasher owns one EVP digest context; the SHA256 algorithm is fetched once into a
 * function-local static that every hasher shares.
 */
#include "Sha256Hasher.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace {

// Fetching resolves the provider's implementation; doing it per hash costs a lock and a lookup.
const EVP_MD* sha256Digest()
{
    // Initialised once, even across threads; a failed fetch stays null, so every later call
    // throws.
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!digest)
        throw std::runtime_error("SHA-256 is not available from libcrypto");
    return digest;
}

} // namespace

Sha256Hasher::Sha256Hasher() : context_(EVP_MD_CTX_new())
{
    // EVP_MD_CTX_free accepts null, so this also covers a failed allocation.
    if (!context_ || EVP_DigestInit_ex2(context_, sha256Digest(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        throw std::runtime_error("SHA-256 context could not be started");
    }
}

Sha256Hasher::~Sha256Hasher()
{
    EVP_MD_CTX_free(context_);
}

void Sha256Hasher::update(const void* data, std::size_t length)
{
    // Zero-length input is skipped without calling into libcrypto.
    if (length > 0 && EVP_DigestUpdate(context_, data, length) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

QString Sha256Hasher::finalHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1)
        throw std::runtime_error("SHA-256 finish failed");
    static const char digits[] = "0123456789abcdef";
    // SHA-256 gives 32 bytes, so 64 characters; each byte writes its high nibble first, e.g. 0xa5
    // becomes "a5".
    QString text(static_cast<qsizetype>(length) * 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (unsigned int i = 0; i < length; ++i) {
        *out++ = QLatin1Char(digits[digest[i] >> 4]);
        *out++ = QLatin1Char(digits[digest[i] & 0x0f]);
    }
    return text;
}

QString Sha256Hasher::hexDigest(const void* data, std::size_t length)
{
    Sha256Hasher hasher;
    hasher.update(data, length);
    return hasher.finalHex();
}
