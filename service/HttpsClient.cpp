#include "service/HttpsClient.h"

#include "service/CurlLibrary.h"

#include "core/NumberText.h"
#include "core/ProductInfo.h"
#include "core/TextOfBytes.h"

namespace
{
/** The longest the request loop sleeps before it looks at the cancel and the low speed. */
constexpr int pollIntervalMs = 50;

constexpr long maximumRedirects = 5;

/** Only HTTPS, on the first address and on every redirect. */
constexpr const char* allowedProtocols = "https";

/** The system's trust store as one file: the certificates that /etc/ssl/certs holds one per
    file, which curl would otherwise read from the folder, the bundle among them, at every new
    connection (three times the work, and what the first request of a client waits for). */
constexpr const char* systemTrustBundle = "/etc/ssl/certs/ca-certificates.crt";

const CurlLibrary& curl()
{
    return CurlLibrary::get();
}

void initialiseCurlOnce()
{
    // Thread-safe by the rules of static initialisation; never cleaned up, as the library
    // may be used until the process ends.
    static const bool initialised = curl().isOpen() && curl().global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused (initialised);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** What one request collects while curl calls back. */
struct TransferState
{
    TransferState (const HttpsClient::Handlers& h, const HttpsClient::Limits& l, CURL* e)
        : handlers (h), limits (l), easy (e)
    {
    }

    const HttpsClient::Handlers& handlers;
    const HttpsClient::Limits& limits;
    CURL* easy;

    HttpsClient::Answer arriving; // the answer whose headers are being read
    HttpsClient::Answer answer;   // the final answer, once its headers are complete
    bool answered = false;
    bool stoppedByHandler = false;
    juce::String lastRedirect; // where the latest redirect pointed
    bool cancelled = false;
    juce::int64 bodyBytes = 0;

    // The low-speed limit: when the body last grew by lowSpeedBytes.
    double checkpointMs = nowMs();
    juce::int64 checkpointBytes = 0;

    bool isCancelled()
    {
        cancelled = cancelled || (handlers.cancelled && handlers.cancelled());
        return cancelled;
    }

    bool isTooSlow() const
    {
        return limits.lowSpeedBytes > 0 && limits.lowSpeedWindowMs > 0
               && nowMs() - checkpointMs >= (double) limits.lowSpeedWindowMs;
    }

    /** The headers of the final answer are complete; false ends the request. */
    bool finishHeaders (HttpsClient::Answer finalAnswer)
    {
        answer = std::move (finalAnswer);
        answered = true;

        if (handlers.answered && ! handlers.answered (answer))
            stoppedByHandler = true;

        return ! stoppedByHandler;
    }

    //==============================================================================
    static size_t headerLine (char* data, size_t size, size_t count, void* user)
    {
        auto& state = *static_cast<TransferState*> (user);
        const auto bytes = size * count;
        const auto line = textOfBytes (data, bytes).trimEnd();

        if (line.startsWith ("HTTP/"))
        {
            // Each answer of a redirect chain starts anew.
            state.arriving = {};
            const auto afterVersion = line.fromFirstOccurrenceOf (" ", false, false);
            state.arriving.status = afterVersion.getIntValue();
            state.arriving.reason = afterVersion.fromFirstOccurrenceOf (" ", false, false).trim();
            return bytes;
        }

        if (line.isNotEmpty())
        {
            state.arriving.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                                        line.fromFirstOccurrenceOf (":", false, false).trim());
            return bytes;
        }

        // The blank line ends one answer's headers. Interim answers and redirects that curl
        // follows are not the answer.
        const auto status = state.arriving.status;
        const bool interim = status >= 100 && status < 200;
        const bool followed = status >= 300 && status < 400 && state.arriving.headers.containsKey ("location");

        if (followed)
            state.lastRedirect = state.arriving.headers["location"];

        if (interim || followed || state.answered)
            return bytes;

        return state.finishHeaders (state.arriving) ? bytes : 0;
    }

    static size_t bodyPiece (char* data, size_t size, size_t count, void* user)
    {
        auto& state = *static_cast<TransferState*> (user);
        const auto bytes = size * count;

        if (! state.answered)
        {
            // Headers that never ended in a blank line; curl knows the status all the same.
            long status = 0;
            curl().easy_getinfo (state.easy, CURLINFO_RESPONSE_CODE, &status);
            auto answer = state.arriving;
            answer.status = (int) status;

            if (! state.finishHeaders (answer))
                return 0;
        }

        if (state.handlers.body && ! state.handlers.body (data, bytes))
        {
            state.stoppedByHandler = true;
            return 0;
        }

        state.bodyBytes += (juce::int64) bytes;

        if (state.bodyBytes - state.checkpointBytes >= (juce::int64) state.limits.lowSpeedBytes)
        {
            state.checkpointBytes = state.bodyBytes;
            state.checkpointMs = nowMs();
        }

        return bytes;
    }

    static int progress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<TransferState*> (user)->isCancelled() ? 1 : 0;
    }
};

/** Why a request that did not complete ended, in words. */
juce::String describeFailure (const HttpsClient::Result& result, const HttpsClient::Limits& limits, CURLcode code,
                              bool tooSlow, long verifyResult, bool connected, const juce::String& lastRedirect,
                              const juce::String& url)
{
    using Outcome = HttpsClient::Outcome;
    const auto curlWords = result.error.isNotEmpty() ? result.error : juce::String (curl().easy_strerror (code));

    switch (result.outcome)
    {
        case Outcome::complete:
        case Outcome::stoppedByUser:
            return {};

        case Outcome::cancelled:
            return "The request was cancelled.";

        case Outcome::timedOut:
            if (tooSlow)
                return "Timed out: less than " + byteSizeText (limits.lowSpeedBytes) + " arrived in "
                       + HttpsClient::durationText (limits.lowSpeedWindowMs) + ".";

            // Once connected only the whole-answer limit is left; before, the shorter one fired.
            if (! connected && limits.connectTimeoutMs > 0
                && (limits.wholeAnswerTimeoutMs <= 0 || limits.connectTimeoutMs <= limits.wholeAnswerTimeoutMs))
                return "Timed out: no connection to the server within "
                       + HttpsClient::durationText (limits.connectTimeoutMs) + ".";

            return "Timed out: the whole answer did not arrive within "
                   + HttpsClient::durationText (limits.wholeAnswerTimeoutMs) + ".";

        case Outcome::failed:
            break;
    }

    const auto host = juce::URL (url).getDomain();

    switch (code)
    {
        case CURLE_PEER_FAILED_VERIFICATION:
            // The TLS library's verdict on the chain; the host name is checked after it passed.
            if (verifyResult != 0)
                return "TLS: the server's certificate is not from an authority this computer trusts (" + curlWords
                       + ").";

            return "TLS: the server's certificate is not made out for " + host + " (" + curlWords + ").";

        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
            return "TLS: no secure connection to " + host + " (" + curlWords + ").";

        case CURLE_UNSUPPORTED_PROTOCOL:
            if (lastRedirect.isNotEmpty())
                return "The server redirected to " + lastRedirect + "; only https: addresses are followed.";

            return "Only https: addresses are fetched, not " + url + ".";

        case CURLE_TOO_MANY_REDIRECTS:
            return "More than " + juce::String (maximumRedirects) + " redirects.";

        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return "Could not connect to " + host + " (" + curlWords + ").";

        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return "The connection broke off after " + byteSizeText (result.bodyBytes) + " (" + curlWords + ").";

        default:
            return "The request failed: " + curlWords + ".";
    }
}

/** Header lines for curl, freed with the object. */
struct HeaderList
{
    explicit HeaderList (const juce::StringArray& lines)
    {
        for (auto& line : lines)
            list = curl().slist_append (list, line.toRawUTF8());
    }

    ~HeaderList() { curl().slist_free_all (list); }

    curl_slist* list = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HeaderList)
};
} // namespace

//==============================================================================
struct HttpsClient::Handles
{
    Handles()
        : easy (curl().isOpen() ? curl().easy_init() : nullptr), multi (curl().isOpen() ? curl().multi_init() : nullptr)
    {
    }

    ~Handles()
    {
        if (easy != nullptr)
            curl().easy_cleanup (easy);

        if (multi != nullptr)
            curl().multi_cleanup (multi);
    }

    CURL* easy;
    CURLM* multi;

    JUCE_DECLARE_NON_COPYABLE (Handles)
};

//==============================================================================
juce::int64 HttpsClient::Answer::getContentLength() const
{
    auto value = headers["content-length"].trim();
    return value.isNotEmpty() && value.containsOnly ("0123456789") ? value.getLargeIntValue() : -1;
}

HttpsClient::HttpsClient()
{
    initialiseCurlOnce();
    handles = std::make_unique<Handles>();
}

HttpsClient::~HttpsClient() = default;

juce::String HttpsClient::Answer::describeStatus() const
{
    return "HTTP status " + juce::String (status) + (reason.isNotEmpty() ? " " + reason : juce::String());
}

bool HttpsClient::isFetchable (const juce::String& url)
{
    return url.startsWithIgnoreCase ("https://");
}

juce::String HttpsClient::durationText (int milliseconds)
{
    if (milliseconds % 1000 != 0)
        return juce::String ((double) milliseconds / 1000.0, 1) + " seconds";

    return juce::String (milliseconds / 1000) + (milliseconds == 1000 ? " second" : " seconds");
}

HttpsClient::Result HttpsClient::get (const juce::String& url, const Limits& limits, const Handlers& handlers,
                                      const juce::StringArray& extraHeaders)
{
    Result result;
    auto* easy = handles->easy;
    auto* multi = handles->multi;

    if (easy == nullptr || multi == nullptr)
    {
        result.error = curl().isOpen() ? juce::String ("no curl handle") : curl().problem;
        result.cause = "The request failed: " + result.error + ".";
        return result;
    }

    TransferState state (handlers, limits, easy);
    HeaderList headerList (extraHeaders);
    char errorText[CURL_ERROR_SIZE] = {};
    static const auto userAgent = juce::String ("MFM/") + ProductInfo::applicationVersion;
    static const bool hasTrustBundle = juce::File (systemTrustBundle).existsAsFile();

    // A reset forgets the previous request's options but keeps the connection, the TLS
    // session and the DNS answers.
    curl().easy_reset (easy);

    const bool configured =
        curl().easy_setopt (easy, CURLOPT_URL, url.toRawUTF8()) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_PROTOCOLS_STR, allowedProtocols) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_HTTPGET, 1L) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_MAXREDIRS, maximumRedirects) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && (! hasTrustBundle
            || (curl().easy_setopt (easy, CURLOPT_CAINFO, systemTrustBundle) == CURLE_OK
                && curl().easy_setopt (easy, CURLOPT_CAPATH, nullptr) == CURLE_OK))
        && curl().easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeoutMs) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) limits.wholeAnswerTimeoutMs) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_HTTPHEADER, headerList.list) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_HEADERFUNCTION, TransferState::headerLine) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_HEADERDATA, &state) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_WRITEFUNCTION, TransferState::bodyPiece) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_WRITEDATA, &state) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, TransferState::progress) == CURLE_OK
        && curl().easy_setopt (easy, CURLOPT_XFERINFODATA, &state) == CURLE_OK;

    if (! configured || curl().multi_add_handle (multi, easy) != CURLM_OK)
    {
        result.error = "the request could not be set up";
        result.cause = "The request failed: " + result.error + ".";
        return result;
    }

    // The loop wakes for every socket event and at least every poll interval, so the cancel
    // and the low-speed limit are looked at whatever the server does.
    bool endedByUs = false, tooSlow = false;

    for (;;)
    {
        int running = 0;

        if (curl().multi_perform (multi, &running) != CURLM_OK || running == 0)
            break;

        tooSlow = ! state.isCancelled() && state.isTooSlow();

        if (state.cancelled || tooSlow)
        {
            endedByUs = true;
            break;
        }

        curl().multi_poll (multi, nullptr, 0, pollIntervalMs, nullptr);
    }

    auto code = CURLE_OK;
    bool done = false;
    int left = 0;

    while (auto* message = curl().multi_info_read (multi, &left))
    {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
        {
            code = message->data.result;
            done = true;
        }
    }

    // Taken out while it still runs, the transfer is abandoned and its connection closed.
    // The reset leaves the handle pointing at nothing of this call (buffers, header lines).
    long verifyResult = 0;
    curl_off_t connectedAfter = 0;
    curl().easy_getinfo (easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    curl().easy_getinfo (easy, CURLINFO_APPCONNECT_TIME_T, &connectedAfter);

    curl().multi_remove_handle (multi, easy);
    result.error = juce::String::fromUTF8 (errorText);
    curl().easy_reset (easy);

    result.answer = state.answer;
    result.bodyBytes = state.bodyBytes;

    if (state.cancelled)
        result.outcome = Outcome::cancelled;
    else if (endedByUs)
        result.outcome = Outcome::timedOut;
    else if (state.stoppedByHandler)
        result.outcome = Outcome::stoppedByUser;
    else if (done && code == CURLE_OK)
        result.outcome = Outcome::complete;
    else if (code == CURLE_OPERATION_TIMEDOUT)
        result.outcome = Outcome::timedOut;
    else
        result.outcome = Outcome::failed;

    if (result.error.isEmpty() && done && code != CURLE_OK)
        result.error = curl().easy_strerror (code);

    if (result.outcome == Outcome::timedOut && result.error.isEmpty())
        result.error = "too little arrived in time";

    result.cause = describeFailure (result, limits, code, tooSlow, verifyResult, connectedAfter > 0 || state.answered,
                                    state.lastRedirect, url);
    return result;
}
