/*
 * Opens libcrypto on first use and fills each function pointer of the class by name, so callers
 * reach OpenSSL's digests and big-number arithmetic through get(). A name the library lacks leaves
 * its pointer null and sets problem, so callers check isOpen() before calling through any pointer.
 */
#include "core/CryptoLibrary.h"

const CryptoLibrary& CryptoLibrary::get()
{
    return openOnce<CryptoLibrary>();
}

// If the open fails, every find below leaves its pointer null and problem already holds the
// reason.
CryptoLibrary::CryptoLibrary() : RuntimeLibrary (MFM_CRYPTO_SONAME)
{
    find (EVP_MD_CTX_new, "EVP_MD_CTX_new");
    find (EVP_MD_CTX_free, "EVP_MD_CTX_free");
    find (EVP_md5, "EVP_md5");
    find (EVP_DigestInit_ex, "EVP_DigestInit_ex");
    find (EVP_DigestUpdate, "EVP_DigestUpdate");
    find (EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
    find (BN_new, "BN_new");
    find (BN_free, "BN_free");
    find (BN_hex2bn, "BN_hex2bn");
    find (BN_lebin2bn, "BN_lebin2bn");
    find (BN_bn2lebinpad, "BN_bn2lebinpad");
    find (BN_num_bits, "BN_num_bits");
    find (BN_is_zero, "BN_is_zero");
    find (BN_is_odd, "BN_is_odd");
    find (BN_cmp, "BN_cmp");
    find (BN_set_flags, "BN_set_flags");
    find (BN_CTX_new, "BN_CTX_new");
    find (BN_CTX_free, "BN_CTX_free");
    find (BN_MONT_CTX_new, "BN_MONT_CTX_new");
    find (BN_MONT_CTX_free, "BN_MONT_CTX_free");
    find (BN_MONT_CTX_set, "BN_MONT_CTX_set");
    find (BN_mod_exp, "BN_mod_exp");
    find (BN_mod_exp_mont, "BN_mod_exp_mont");
}
