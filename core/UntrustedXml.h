#pragma once

#include "core/TextOfBytes.h"

//==============================================================================
/** True when every character reference ("&#...;", "&#x...;") in the text has its digits and
    its ";". The framework's parser steps past the end of the text after a hexadecimal
    reference that the text ends in ("...&#x"), reading memory beyond it. */
inline bool hasOnlyWholeCharacterReferences (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '&' || *(p + 1) != '#')
            continue;

        auto q = p + 2;
        const bool hex = *q == 'x' || *q == 'X';

        if (hex)
            ++q;

        int digits = 0;

        for (; hex ? juce::CharacterFunctions::getHexDigitValue (*q) >= 0 : juce::CharacterFunctions::isDigit (*q); ++q)
            ++digits;

        if (digits == 0 || *q != ';')
            return false;
    }

    return true;
}

/** Parses XML that anyone may have written: descriptions are not signed, and a per-user
    record or a settings file lies where any user can write. A document type declaration is
    refused, since its entities could pull in other files or expand without end, and so is a
    processing instruction after the XML declaration. Returns the root element, or nullptr
    with the reason in parseError (emptyText when the parser names none). */
inline std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, juce::String& parseError,
                                                            const juce::String& emptyText)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
    {
        parseError = "document type declarations are not accepted";
        return {};
    }

    // The framework's parser never returns from an element in which a processing instruction
    // is followed by text ("<a><?x?>b</a>"). Our documents have none but the XML declaration.
    auto afterDeclaration = text.trimStart();

    if (afterDeclaration.startsWith ("<?"))
        afterDeclaration = afterDeclaration.fromFirstOccurrenceOf ("?>", false, false);

    if (afterDeclaration.contains ("<?"))
    {
        parseError = "processing instructions are not accepted";
        return {};
    }

    if (! hasOnlyWholeCharacterReferences (text))
    {
        parseError = "a character reference is cut off";
        return {};
    }

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();

    if (root == nullptr)
    {
        parseError = document.getLastParseError();

        if (parseError.isEmpty())
            parseError = emptyText;
    }

    return root;
}

/** The same for a file's bytes. */
inline std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::MemoryBlock& bytes, juce::String& parseError,
                                                            const juce::String& emptyText)
{
    return parseUntrustedXml (textOfBytes (bytes), parseError, emptyText);
}
