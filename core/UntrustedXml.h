#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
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

/** The text of a file's bytes, read as loading the file as a string reads it: UTF-16 with
    its byte order mark, else UTF-8 (a UTF-8 mark is dropped), else Windows-1252. */
inline juce::String textOfBytes (const juce::MemoryBlock& bytes)
{
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

/** The same for a file's bytes. */
inline std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::MemoryBlock& bytes, juce::String& parseError,
                                                            const juce::String& emptyText)
{
    return parseUntrustedXml (textOfBytes (bytes), parseError, emptyText);
}
