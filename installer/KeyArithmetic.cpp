#include "installer/KeyArithmetic.h"

#include <juce_cryptography/juce_cryptography.h>
#include <openssl/bn.h>

void KeyArithmetic::FreeNumber::operator() (BIGNUM* number) const
{
    BN_free (number);
}

void KeyArithmetic::FreeMontgomery::operator() (BN_MONT_CTX* context) const
{
    BN_MONT_CTX_free (context);
}

namespace
{
using Context = std::unique_ptr<BN_CTX, decltype (&BN_CTX_free)>;

BIGNUM* numberOfHex (const juce::String& hex)
{
    BIGNUM* number = nullptr;
    return BN_hex2bn (&number, hex.trim().toRawUTF8()) > 0 ? number : nullptr;
}
} // namespace

KeyArithmetic::KeyArithmetic (const juce::String& keyText, bool exponentIsSecret)
{
    if (! juce::RSAKey (keyText).isValid())
        return;

    exponent.reset (numberOfHex (keyText.upToFirstOccurrenceOf (",", false, false)));
    modulus.reset (numberOfHex (keyText.fromFirstOccurrenceOf (",", false, false)));

    if (! isValid() || BN_is_zero (exponent.get()) || BN_is_zero (modulus.get()))
    {
        exponent.reset();
        modulus.reset();
        return;
    }

    // With the flag OpenSSL takes its constant-time way for this exponent.
    if (exponentIsSecret)
        BN_set_flags (exponent.get(), BN_FLG_CONSTTIME);

    const Context context (BN_CTX_new(), BN_CTX_free);
    montgomery.reset (BN_MONT_CTX_new());

    if (context == nullptr || montgomery == nullptr || ! BN_is_odd (modulus.get())
        || BN_MONT_CTX_set (montgomery.get(), modulus.get(), context.get()) != 1)
        montgomery.reset();
}

KeyArithmetic::~KeyArithmetic() = default;

std::optional<juce::MemoryBlock> KeyArithmetic::apply (const juce::MemoryBlock& valueBytes) const
{
    const std::unique_ptr<BIGNUM, FreeNumber> value (
        BN_lebin2bn (static_cast<const unsigned char*> (valueBytes.getData()), (int) valueBytes.getSize(), nullptr));
    const std::unique_ptr<BIGNUM, FreeNumber> result (BN_new());
    const Context context (BN_CTX_new(), BN_CTX_free);

    // One block of the key only: larger values were never signed and would cost time.
    if (! isValid() || value == nullptr || result == nullptr || context == nullptr || BN_is_zero (value.get())
        || BN_cmp (value.get(), modulus.get()) >= 0)
        return std::nullopt;

    const bool applied =
        montgomery != nullptr
            ? BN_mod_exp_mont (result.get(), value.get(), exponent.get(), modulus.get(), context.get(),
                               montgomery.get())
                  == 1
            : BN_mod_exp (result.get(), value.get(), exponent.get(), modulus.get(), context.get()) == 1;

    // Without high zero bytes, as juce::BigInteger::toMemoryBlock gives it.
    juce::MemoryBlock bytes ((size_t) BN_num_bytes (result.get()));

    if (! applied || bytes.isEmpty()
        || BN_bn2lebinpad (result.get(), static_cast<unsigned char*> (bytes.getData()), (int) bytes.getSize()) < 0)
        return std::nullopt;

    return bytes;
}
