#pragma once

#include "core/TextOfBytes.h"

#include <cstring>

//==============================================================================
/** True when every "&" in the text begins one of the five predefined entities or a whole
    character reference ("&#...;", "&#x...;") that names a character. The framework's parser
    reads an unknown entity's name as markup ("&<P;" becomes "<P", parsed past its end) and
    steps past the end of the text after a reference that the text ends in ("...&#x"). */
inline bool hasOnlyPlainReferences (const juce::String& text)
{
    static constexpr const char* predefined[] = { "amp;", "lt;", "gt;", "quot;", "apos;" };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '&')
            continue;

        auto q = p + 1;
        bool isPredefined = false;

        for (auto* name : predefined)
            isPredefined =
                isPredefined || q.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0;

        if (isPredefined)
            continue;

        if (*q != '#')
            return false;

        ++q;
        const bool hex = *q == 'x' || *q == 'X';

        if (hex)
            ++q;

        // The parser's own limits: 8 hexadecimal or 12 decimal digits.
        const int maximumDigits = hex ? 8 : 12;
        juce::int64 value = 0;
        int digits = 0;

        for (;; ++q)
        {
            const auto c = *q;
            const int digit =
                hex ? juce::CharacterFunctions::getHexDigitValue (c) : (c >= '0' && c <= '9' ? (int) (c - '0') : -1);

            if (digit < 0)
                break;

            if (++digits > maximumDigits)
                return false;

            value = value * (hex ? 16 : 10) + digit;
        }

        if (digits == 0 || *q != ';' || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
    }

    return true;
}

/** Parses XML that anyone may have written: descriptions are not signed, and the records and
    settings of "--user" lie where their user can write. A document type declaration is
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

    if (! hasOnlyPlainReferences (text))
    {
        parseError = "only the predefined entities and whole character references are accepted";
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
