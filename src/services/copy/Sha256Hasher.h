#pragma once

#include <QString>
#include <cstddef>

struct evp_md_ctx_st;

// Incremental SHA-256 over OpenSSL's EVP interface. The digest implementation is fetched
// once per process; each hasher owns one context.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(const void* data, std::size_t length);
    // The 64 lower-case hexadecimal digits of the digest; the hasher is spent afterwards.
    QString finalHex();

    // The digest text of bytes in memory.
    static QString hexDigest(const void* data, std::size_t length);

private:
    evp_md_ctx_st* context_;
};
