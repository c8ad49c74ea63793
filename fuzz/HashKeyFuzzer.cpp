// The hashkey decoder: Base64, then the company's public key, then raw inflate of the signed
// digest text, each step with its size bounds. Random text almost never survives the key, so
// the first byte chooses between the whole decoder on the text that follows and its last step
// on the bytes that follow, as if the key had produced them.

#include "fuzz/FuzzInput.h"
#include "installer/PackageDigests.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const bool wholeDecoder = (data[0] & 1) == 0;
    const auto digest = wholeDecoder ? decodeHashKey (FuzzInput::text (data + 1, size - 1))
                                     : digestTextOfSignedValue (FuzzInput::bytes (data + 1, size - 1));

    FuzzInput::require (digest.length() <= 32 && digest.containsOnly ("0123456789abcdef"),
                        "a hashkey yields digest text or nothing", digest);
    return 0;
}
