/*
 * Turns change-log text into entries and fetches each product's log through the engine's cache.
 * parseChangeLog walks the lines, keeping a running header of revision, date and operating system.
 * Each following "fix", "new", "change" or "remove" line copies that header into a new entry.
 * fetchChangeLog checks the product row, the online state and the cache's freshness before asking
 * the web site, and caches the parsed answer with the service clock's time.
 */
#include "service/ChangeLog.h"

#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"

namespace
{
// The number formed by the digits at the very end of a line, negative when a minus sign
// stands just before them; 0 when the line does not end in a digit.
int trailingNumber (const juce::String& line)
{
    int start = line.length();

    // For "- revision: 42" this stops before the '4', giving digits "42" and the value 42.
    while (start > 0 && juce::CharacterFunctions::isDigit (line[start - 1]))
        --start;

    auto digits = line.substring (start);

    if (digits.isEmpty())
        return 0;

    // More digits than an int holds would be a corrupt line; the value is kept bounded
    // (and never parsed, so nothing overflows).
    auto value = digits.length() > 10
                     ? (juce::int64) std::numeric_limits<int>::max()
                     : juce::jmin<juce::int64> (digits.getLargeIntValue(), std::numeric_limits<int>::max());

    // The cap keeps the value within int, so negating it never overflows.
    return start > 0 && line[start - 1] == '-' ? (int) -value : (int) value;
}

juce::String textAfterLast (const juce::String& line, const char* marker)
{
    return line.fromLastOccurrenceOf (marker, false, false).trim();
}
} // namespace

juce::Array<ChangeLogEntry> parseChangeLog (const juce::String& text)
{
    static const char* const kinds[] = { "fix", "new", "change", "remove" };

    juce::Array<ChangeLogEntry> entries;
    ChangeLogEntry current;

    for (auto rawLine : juce::StringArray::fromLines (text))
    {
        auto line = rawLine.trim();

        if (line.isEmpty())
            continue;

        // Header values carry over to every later item line until another header replaces them;
        // items before any header get revision 0 and empty texts.
        if (line.contains ("- revision:"))
            current.revision = trailingNumber (line);

        if (line.contains ("- date:"))
            current.date = textAfterLast (line, "- date:");

        if (line.contains ("- operating system:"))
            current.operatingSystem = textAfterLast (line, "- operating system:");

        for (auto* kind : kinds)
        {
            auto prefix = juce::String (kind) + " ";

            // The space after the kind is required: "fix crash on load" gives kind "fix" and text
            // "crash on load", while "fixed ..." matches nothing.
            if (line.startsWith (prefix))
            {
                auto entry = current;
                entry.kind = kind;
                entry.text = line.substring (prefix.length()).trim();
                entries.add (entry);
            }
        }
    }

    return entries;
}

juce::Array<ChangeLogEntry> fetchChangeLog (JobContext& job, int productId)
{
    auto* row = ProductTable::find (productId);

    if (row == nullptr || ! row->hasChangeLog || ! job.isOnline())
        return {};

    const auto& clock = job.getServiceClock();
    auto& caches = job.getCaches();
    auto& fetchedAt = caches.changeLogFetchedAt[(size_t) productId];

    // A fresh cache is returned even when it holds no entries.
    if (ServiceCaches::isFresh (fetchedAt, clock.nowSeconds()))
        return caches.changeLogs[(size_t) productId];

    auto url = juce::URL (ServiceAddresses::get().webSite + "/")
                   .withParameter ("get_changelog", row->code)
                   .withParameter ("dl", "false")
                   .withParameter ("beta", "true");

    auto answer = ServiceRequest::fetchText (job, url);

    // A failed or empty answer leaves the cache untouched, so the next call asks again.
    if (answer.isEmpty())
        return {};

    auto entries = parseChangeLog (answer);
    caches.changeLogs[(size_t) productId] = entries;
    fetchedAt = clock.nowSeconds();
    return entries;
}
