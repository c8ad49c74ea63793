/*
 * Implements KeyArithmetic with OpenSSL big-number routines reached through CryptoLibrary. The
 * constructor parses the hex "exponent,modulus" text into two numbers, drops both when either is
 * zero, and builds a Montgomery context once when the modulus is odd. apply turns lowest-first
 * bytes into a number, refuses zero or values not below the modulus, and exponentiates. It uses
 * Montgomery when available, otherwise plain modular exponentiation. Every number and context is
 * held by a unique_ptr whose deleter calls the library's matching free.
 */
#include "installer/KeyArithmetic.h"

#include "core/CryptoLibrary.h"

#include <juce_cryptography/juce_cryptography.h>

// Numbers and contexts exist only when the library is open: the deleters are never called
// without it.
void KeyArithmetic::FreeNumber::operator() (BIGNUM* number) const
{
    CryptoLibrary::get().BN_free (number);
}

void KeyArithmetic::FreeMontgomery::operator() (BN_MONT_CTX* context) const
{
    CryptoLibrary::get().BN_MONT_CTX_free (context);
}

namespace
{
struct FreeContext
{
    void operator() (BN_CTX* context) const { CryptoLibrary::get().BN_CTX_free (context); }
};

using Context = std::unique_ptr<BN_CTX, FreeContext>;

BIGNUM* numberOfHex (const juce::String& hex)
{
    BIGNUM* number = nullptr;
    // BN_hex2bn returns how many hex digits it parsed, so only a positive count yields a number;
    // surrounding whitespace is trimmed first.
    return CryptoLibrary::get().BN_hex2bn (&number, hex.trim().toRawUTF8()) > 0 ? number : nullptr;
}
} // namespace

KeyArithmetic::KeyArithmetic (const juce::String& keyText, bool exponentIsSecret)
{
    const auto& crypto = CryptoLibrary::get();

    if (! crypto.isOpen() || ! juce::RSAKey (keyText).isValid())
        return;

    // Text before the first comma is the exponent and after it the modulus: "11,c5" gives exponent
    // 0x11 and modulus 0xc5.
    exponent.reset (numberOfHex (keyText.upToFirstOccurrenceOf (",", false, false)));
    modulus.reset (numberOfHex (keyText.fromFirstOccurrenceOf (",", false, false)));

    if (! isValid() || crypto.BN_is_zero (exponent.get()) || crypto.BN_is_zero (modulus.get()))
    {
        exponent.reset();
        modulus.reset();
        return;
    }

    // With the flag OpenSSL takes its constant-time way for this exponent.
    if (exponentIsSecret)
        crypto.BN_set_flags (exponent.get(), BN_FLG_CONSTTIME);

    const Context context (crypto.BN_CTX_new());
    montgomery.reset (crypto.BN_MONT_CTX_new());

    // Montgomery form requires an odd modulus; when it cannot be made the key stays valid and
    // apply falls back to BN_mod_exp.
    if (context == nullptr || montgomery == nullptr || ! crypto.BN_is_odd (modulus.get())
        || crypto.BN_MONT_CTX_set (montgomery.get(), modulus.get(), context.get()) != 1)
        montgomery.reset();
}

KeyArithmetic::~KeyArithmetic() = default;

std::optional<juce::MemoryBlock> KeyArithmetic::apply (const juce::MemoryBlock& valueBytes) const
{
    if (! isValid())
        return std::nullopt;

    const auto& crypto = CryptoLibrary::get();
    // BN_lebin2bn reads the bytes lowest first, matching juce::BigInteger's order.
    const std::unique_ptr<BIGNUM, FreeNumber> value (crypto.BN_lebin2bn (
        static_cast<const unsigned char*> (valueBytes.getData()), (int) valueBytes.getSize(), nullptr));
    const std::unique_ptr<BIGNUM, FreeNumber> result (crypto.BN_new());
    const Context context (crypto.BN_CTX_new());

    // One block of the key only: larger values were never signed and would cost time.
    if (value == nullptr || result == nullptr || context == nullptr || crypto.BN_is_zero (value.get())
        || crypto.BN_cmp (value.get(), modulus.get()) >= 0)
        return std::nullopt;

    const bool applied =
        montgomery != nullptr
            ? crypto.BN_mod_exp_mont (result.get(), value.get(), exponent.get(), modulus.get(), context.get(),
                                      montgomery.get())
                  == 1
            : crypto.BN_mod_exp (result.get(), value.get(), exponent.get(), modulus.get(), context.get()) == 1;

    // Without high zero bytes, as juce::BigInteger::toMemoryBlock gives it.
    juce::MemoryBlock bytes ((size_t) (crypto.BN_num_bits (result.get()) + 7) / 8);

    // The block is sized from the result's bit count: 2041 bits give (2041 + 7) / 8 = 256 bytes. A
    // zero result gives an empty block, which is refused.
    if (! applied || bytes.isEmpty()
        || crypto.BN_bn2lebinpad (result.get(), static_cast<unsigned char*> (bytes.getData()), (int) bytes.getSize())
               < 0)
        return std::nullopt;

    return bytes;
}
