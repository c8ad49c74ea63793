#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

struct bignum_st;
struct bn_mont_ctx_st;

//==============================================================================
/**
    An RSA key in the text form juce::RSAKey writes ("exponent,modulus" in hexadecimal), applied
    to one block with OpenSSL's arithmetic: the framework's took milliseconds a value, which a
    package of thousands of items waited minutes for. Read once, a key is only read from, so
    threads may share it.
*/
class KeyArithmetic
{
public:
    /** A key the framework would not take (a part missing, empty or zero) is none. A secret
        exponent (a private key) is applied in constant time. */
    explicit KeyArithmetic (const juce::String& keyText, bool exponentIsSecret = false);
    ~KeyArithmetic();

    bool isValid() const noexcept { return exponent != nullptr && modulus != nullptr; }

    /** The value (bytes lowest first, as juce::BigInteger keeps them) to the power of the
        exponent modulo the modulus, in the same order and without high zero bytes; nothing
        for an invalid key, a zero value or one that is not below the modulus. */
    std::optional<juce::MemoryBlock> apply (const juce::MemoryBlock& value) const;

private:
    struct FreeNumber
    {
        void operator() (bignum_st*) const;
    };

    struct FreeMontgomery
    {
        void operator() (bn_mont_ctx_st*) const;
    };

    std::unique_ptr<bignum_st, FreeNumber> exponent, modulus;
    std::unique_ptr<bn_mont_ctx_st, FreeMontgomery> montgomery; // the modulus's form, made once; none for an even one

    JUCE_DECLARE_NON_COPYABLE (KeyArithmetic)
};
