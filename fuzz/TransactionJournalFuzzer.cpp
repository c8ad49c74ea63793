// The transaction journal: lines the manager appended (or XML an earlier release wrote), read as
// root at every start to finish or undo an interrupted install; a kill may cut its last line.

#include "fuzz/FuzzInput.h"
#include "installer/TransactionJournal.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using FuzzInput::require;

    juce::String parseError;
    const auto journal = TransactionJournal::parse (FuzzInput::bytes (data, size), parseError);

    if (! journal.has_value())
        return 0;

    // What recovery acts on: a journal of lines always names its product, and every item it
    // holds was named in a line of its own before its progress.
    const bool isLines = size > 0 && data[0] != '<';
    require (! isLines || journal->productCode.isNotEmpty(), "a journal of lines names its product", "");

    for (auto& item : journal->items)
        juce::ignoreUnused (item.destination(), journal->describe(), journal->allPlaced());

    return 0;
}
