#pragma once

#include "core/CryptoLibrary.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

//==============================================================================
/** An MD5 digest computed piece by piece with OpenSSL, as the bytes come. */
class RunningDigest
{
public:
    RunningDigest() : context (crypto.isOpen() ? crypto.EVP_MD_CTX_new() : nullptr)
    {
        valid = context != nullptr && crypto.EVP_DigestInit_ex (context, crypto.EVP_md5(), nullptr) == 1;
    }

    ~RunningDigest()
    {
        if (context != nullptr)
            crypto.EVP_MD_CTX_free (context);
    }

    void add (const void* data, size_t size) { valid = valid && crypto.EVP_DigestUpdate (context, data, size) == 1; }

    /** The 16 bytes of an MD5 digest. */
    using Bytes = std::array<juce::uint8, 16>;

    /** The digest's bytes, or nothing when it could not be computed. Call it (or finish()) once. */
    std::optional<Bytes> finishBytes()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;

        if (! valid || crypto.EVP_DigestFinal_ex (context, digest, &size) != 1 || size != 16)
            return std::nullopt;

        Bytes bytes;
        std::copy (digest, digest + 16, bytes.begin());
        return bytes;
    }

    /** The digest as 32 lower-case hexadecimal digits, or an empty string when it could not
        be computed. Call it once. */
    juce::String finish()
    {
        const auto bytes = finishBytes();
        return bytes.has_value() ? hexOf (*bytes) : juce::String();
    }

    /** A digest's bytes as 32 lower-case hexadecimal digits. */
    static juce::String hexOf (const Bytes& bytes)
    {
        return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
    }

    /** The digest of an open file's whole content, read in large blocks from its start;
        empty when it cannot be read. */
    static juce::String ofFile (int fd);

private:
    const CryptoLibrary& crypto = CryptoLibrary::get();
    EVP_MD_CTX* context;
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE (RunningDigest)
};
