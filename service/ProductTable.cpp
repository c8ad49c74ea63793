/*
 * Holds the fixed product catalogue, one row per product, where a row's position in the array is
 * its product id. find and getRow look rows up by that id, and findCode turns a code back into the
 * id.
 */
#include "service/CatalogueRecords.h"

namespace
{
// The catalogue data. The five products of list weight 1 are the ones with a change log
// and with support and product pages.
constexpr ProductTableRow rows[ProductTable::numProducts] = {
    // code    display name                   log  support                    product                     weight log
    // image                      lighter
    { "VPLR", "Vapourline Reverb", "", "/support/vapourline", "/products/vapourline", 1, true, "product-vplr.png",
      false },
    { "DWPC", "Dewpoint Compressor", "", "/support/dewpoint", "/products/dewpoint", 1, true, "product-dwpc.png",
      false },
    { "HZEQ", "Hazefield EQ", "", "/support/hazefield", "/products/hazefield", 1, true, "product-hzeq.png", true },
    { "CLDC", "Cloudcast Delay", "", "/support/cloudcast", "/products/cloudcast", 1, true, "product-cldc.png", false },
    { "DRZB", "Drizzlebox Saturator", "", "/support/drizzlebox", "/products/drizzlebox", 1, true, "product-drzb.png",
      true },
    { "FRGX", "Frostgate Expander", "", "", "", 0, false, "product-frgx.png", false },
    { "GLMX", "Glimmerwave Exciter", "", "", "", 0, false, "", false },
    { "OVCL", "Overcast Limiter", "", "", "", 0, false, "", false },
    { "RMFC", "Rimefall Chorus", "", "", "", 0, false, "", false },
    { "SQLP", "Squallnote Phaser", "", "", "", 0, false, "", false },
    { "MSTA", "Mistmeter Analyser", "", "", "", 0, false, "", false },
    { "STDS", "Stillair De-esser", "", "", "", 0, false, "", false },
    { "BFTS", "Brightfront Transient Shaper", "", "", "", 0, false, "", false },
    { "TDTE", "Tidewater Tape Echo", "", "", "", 0, false, "", false },
    { "LWBE", "Lowbank Bass Enhancer", "", "", "", 0, false, "", false },
    { "SLTD", "Sleetwire Distortion", "", "", "", 0, false, "", false },
};
} // namespace

const ProductTableRow* ProductTable::find (int productId) noexcept
{
    // isPositiveAndBelow rejects negative ids and ids from numProducts upward, so a null result
    // tells a caller that the product is unknown.
    return juce::isPositiveAndBelow (productId, numProducts) ? &rows[productId] : nullptr;
}

const ProductTableRow& ProductTable::getRow (int productId) noexcept
{
    // An out-of-range id stops a debug build here. A release build clamps it to the nearest row,
    // so -3 gives row 0 and 99 gives the last row instead of reading past the array.
    jassert (find (productId) != nullptr);
    return rows[juce::jlimit (0, numProducts - 1, productId)];
}

int ProductTable::findCode (const juce::String& code) noexcept
{
    // A linear scan that compares the whole code exactly. The first matching row wins, and its
    // index is the product id.
    for (int i = 0; i < numProducts; ++i)
        if (code == rows[i].code)
            return i;

    // -1 means that no row has the code.
    return -1;
}
