#pragma once

#include "core/RuntimeLibrary.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

//==============================================================================
/**
    OpenSSL's libcrypto, for digests and the arithmetic of signed keys, opened on the first
    digest or key instead of at the start: relocating it took longer than anything else the
    dynamic linker did for the program, and no window needs it.
*/
class CryptoLibrary : public RuntimeLibrary
{
public:
    /** The library, opened on the first call by whichever thread makes it. */
    static const CryptoLibrary& get();

    // The functions the program calls, by their names in the library.
    decltype (&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype (&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype (&::EVP_md5) EVP_md5 = nullptr;
    decltype (&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
    decltype (&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
    decltype (&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
    decltype (&::BN_new) BN_new = nullptr;
    decltype (&::BN_free) BN_free = nullptr;
    decltype (&::BN_hex2bn) BN_hex2bn = nullptr;
    decltype (&::BN_lebin2bn) BN_lebin2bn = nullptr;
    decltype (&::BN_bn2lebinpad) BN_bn2lebinpad = nullptr;
    decltype (&::BN_num_bits) BN_num_bits = nullptr;
    decltype (&::BN_is_zero) BN_is_zero = nullptr;
    decltype (&::BN_is_odd) BN_is_odd = nullptr;
    decltype (&::BN_cmp) BN_cmp = nullptr;
    decltype (&::BN_set_flags) BN_set_flags = nullptr;
    decltype (&::BN_CTX_new) BN_CTX_new = nullptr;
    decltype (&::BN_CTX_free) BN_CTX_free = nullptr;
    decltype (&::BN_MONT_CTX_new) BN_MONT_CTX_new = nullptr;
    decltype (&::BN_MONT_CTX_free) BN_MONT_CTX_free = nullptr;
    decltype (&::BN_MONT_CTX_set) BN_MONT_CTX_set = nullptr;
    decltype (&::BN_mod_exp) BN_mod_exp = nullptr;
    decltype (&::BN_mod_exp_mont) BN_mod_exp_mont = nullptr;

private:
    friend class RuntimeLibrary;
    CryptoLibrary();
};
