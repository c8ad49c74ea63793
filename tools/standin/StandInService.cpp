#include "tools/standin/StandInService.h"

#include <juce_cryptography/juce_cryptography.h>

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <set>
#include <sys/socket.h>

namespace
{
constexpr const char* plainText = "text/plain";
constexpr const char* binary = "application/octet-stream";
constexpr const char* html = "text/html";

constexpr const char* notFoundPage = "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
                                     "<p>The requested URL was not found on this server.</p></body></html>";

constexpr const char* errorPage = "<html><head><title>500 Internal Server Error</title></head><body>"
                                  "<h1>Internal Server Error</h1><p>The server could not answer this request."
                                  "</p></body></html>";

// Bytes no text answer of the service could start with: NUL, invalid UTF-8, control codes.
const std::string garbageBytes { "\x89\x00\xfe\xff<?%\x01\x02 \x7f\x80\xc3(\x1b[0m\x00\xff", 20 };

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string toUtf8 (const juce::String& text)
{
    return text.toStdString();
}

/** The real path of an existing file or folder, or an empty text. */
juce::String realPathOf (const juce::File& file)
{
    if (auto* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr))
    {
        auto path = juce::String::fromUTF8 (resolved);
        std::free (resolved);
        return path;
    }

    return {};
}

/** The existing file that a relative path names inside the folder, or an invalid File when
    the path is empty, absolute, climbs out with "..", or leads outside through a link.
*/
juce::File existingFileUnder (const juce::File& folder, const juce::String& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWithChar ('/') || relativePath.containsChar ('\\'))
        return {};

    for (auto& segment : juce::StringArray::fromTokens (relativePath, "/", {}))
        if (segment.isEmpty() || segment == "." || segment == "..")
            return {};

    auto file = folder.getChildFile (relativePath);
    auto folderPath = realPathOf (folder);
    auto filePath = realPathOf (file);

    if (folderPath.isEmpty() || ! filePath.startsWith (folderPath + "/") || ! file.existsAsFile())
        return {};

    return file;
}

/** Every segment of a relative path escaped for use in an address. */
juce::String escapedPath (const juce::String& relativePath)
{
    juce::StringArray segments;

    for (auto& segment : juce::StringArray::fromTokens (relativePath, "/", {}))
        segments.add (juce::URL::addEscapeChars (segment, false));

    return segments.joinIntoString ("/");
}

bool isPlainCode (const juce::String& code)
{
    return code.isNotEmpty() && code.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
}

/** The first and last byte of a single "Range: bytes=FIRST-[LAST]" request, or nothing for
    a header that is absent or asks for anything else. */
std::optional<std::pair<juce::int64, juce::int64>> requestedRange (const std::string& header)
{
    auto text = juce::String (header).trim();

    if (! text.startsWith ("bytes=") || text.containsChar (','))
        return {};

    auto first = text.substring (6).upToFirstOccurrenceOf ("-", false, false).trim();
    auto last = text.fromFirstOccurrenceOf ("-", false, false).trim();

    if (first.isEmpty() || ! first.containsOnly ("0123456789") || ! last.containsOnly ("0123456789"))
        return {};

    return std::pair { first.getLargeIntValue(),
                       last.isEmpty() ? std::numeric_limits<juce::int64>::max() : last.getLargeIntValue() };
}

/** One line of revisions.txt. */
struct CatalogueLine
{
    juce::String code, revision, relativePath;
};

/** The last line of revisions.txt for the request code, if there is one. */
std::optional<CatalogueLine> findCatalogueLine (const juce::File& revisionsFile, const juce::String& code)
{
    std::optional<CatalogueLine> found;

    for (auto line : juce::StringArray::fromLines (revisionsFile.loadFileAsString()))
    {
        line = line.trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        auto lineCode = line.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
        auto rest = line.substring (lineCode.length()).trimStart();
        auto revision = rest.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
        auto relativePath = rest.substring (revision.length()).trim();

        // A later line for the same code replaces an earlier one, so appending a line updates it.
        if (lineCode == code && revision.isNotEmpty() && relativePath.isNotEmpty())
            found = CatalogueLine { lineCode, revision, relativePath };
    }

    return found;
}
} // namespace

//==============================================================================
class StandInService::Pimpl
{
public:
    Pimpl (const juce::File& folder, const Certificate& certificateToUse)
        : catalogueFolder (folder), certificate (certificateToUse)
    {
    }

    ~Pimpl() { stop(); }

    //==============================================================================
    bool start (int requestedPort)
    {
        const juce::ScopedLock sl (lifecycleLock);

        if (server != nullptr)
            return true;

        // A client that gives up early must not take the whole process down when its answer
        // is written into the closed connection.
        std::signal (SIGPIPE, SIG_IGN);

        auto newServer =
            std::make_unique<httplib::SSLServer> (certificate.certificateFile.getFullPathName().toRawUTF8(),
                                                  certificate.privateKeyFile.getFullPathName().toRawUTF8());

        if (! newServer->is_valid())
            return false;

        // Connections stay open for further requests as on a real web server, unless asked
        // otherwise; stop() closes idle ones.
        newServer->set_keep_alive_max_count (closesConnections ? 1 : 100000);
        newServer->set_keep_alive_timeout (keepAliveSeconds);

        // Answers go out as they are written, as web servers send them on kept connections;
        // otherwise each answer written in two pieces would wait for the client's delayed
        // acknowledgement.
        newServer->set_tcp_nodelay (true);

        // The library would also share the port with any other listener (SO_REUSEPORT); a
        // port that is taken must make start() fail instead.
        newServer->set_socket_options (
            [] (int socket)
            {
                int yes = 1;
                ::setsockopt (socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
            });
        newServer->Get (".*", [this] (const httplib::Request& request, httplib::Response& response)
                        { handle (request, response); });

        int boundPort = requestedPort;

        if (requestedPort == 0)
            boundPort = newServer->bind_to_any_port (host);
        else if (! newServer->bind_to_port (host, requestedPort))
            boundPort = -1;

        if (boundPort <= 0)
            return false;

        releaseStalls.reset();
        listenerEnded = false;
        server = std::move (newServer);
        listener = std::thread (
            [this]
            {
                server->listen_after_bind();
                listenerEnded = true;
            });

        // stop() only reaches a server whose accept loop has begun.
        while (! server->is_running() && ! listenerEnded)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (listenerEnded)
        {
            listener.join();
            server.reset();
            return false;
        }

        port = boundPort;
        return true;
    }

    void stop()
    {
        const juce::ScopedLock sl (lifecycleLock);

        if (server == nullptr)
            return;

        releaseStalls.signal();
        closeOpenConnections();
        server->stop();
        listener.join();
        server.reset();
        port = 0;
    }

    void setClosesConnections (bool shouldClose)
    {
        const juce::ScopedLock sl (lifecycleLock);
        closesConnections = shouldClose;
    }

    bool isRunning() const { return port > 0; }
    int getPort() const { return port; }

    juce::String getBaseUrl() const
    {
        auto currentPort = port.load();
        return currentPort > 0 ? "https://" + juce::String (host) + ":" + juce::String (currentPort) : juce::String();
    }

    //==============================================================================
    void setFault (Fault fault, const juce::String& pathPrefix)
    {
        const juce::ScopedLock sl (stateLock);

        if (fault == Fault::none)
            faults.erase (pathPrefix);
        else
            faults[pathPrefix] = fault;
    }

    void setRedirect (const juce::String& path, const juce::String& location)
    {
        const juce::ScopedLock sl (stateLock);

        if (location.isEmpty())
            redirects.erase (path);
        else
            redirects[path] = location;
    }

    void setStallSeconds (double seconds)
    {
        const juce::ScopedLock sl (stateLock);
        stallSeconds = juce::jmax (0.0, seconds);
    }

    void setJunkBytes (juce::int64 bytes) { junkBytes = juce::jmax ((juce::int64) 0, bytes); }

    void setRevisionAnswer (const juce::String& requestCode, const juce::String& rawText)
    {
        const juce::ScopedLock sl (stateLock);
        revisionAnswers[requestCode] = rawText;
    }

    void clearRevisionAnswers()
    {
        const juce::ScopedLock sl (stateLock);
        revisionAnswers.clear();
    }

    int getRequestCount (const juce::String& path) const
    {
        const juce::ScopedLock sl (stateLock);

        if (path.isEmpty())
            return requestLog.size();

        return (int) std::count (requestPaths.begin(), requestPaths.end(), path);
    }

    juce::StringArray getRequestLog() const
    {
        const juce::ScopedLock sl (stateLock);
        return requestLog;
    }

    juce::int64 getBytesServed() const { return bytesServed; }

    int getConnectionCount() const
    {
        const juce::ScopedLock sl (stateLock);
        return (int) connectionPorts.size();
    }

    void resetRequestLog()
    {
        const juce::ScopedLock sl (stateLock);
        requestLog.clear();
        requestPaths.clear();
        connectionPorts.clear();
        bytesServed = 0;
    }

private:
    //==============================================================================
    /** What a request is answered with: a text, or a file's bytes. */
    struct Answer
    {
        int status = 200;
        std::string contentType = plainText;
        std::string text;
        juce::File file;

        static Answer page (int status, const char* page) { return { status, html, page, {} }; }

        juce::int64 getSize() const { return file != juce::File() ? file.getSize() : (juce::int64) text.size(); }
    };

    void handle (const httplib::Request& request, httplib::Response& response)
    {
        auto path = fromUtf8 (request.path);
        auto fault = Fault::none;
        auto stallTime = 0.0;

        // The service decides itself which ranges it serves; left to the library, every
        // answer would be cut to the range, error pages and texts too.
        const auto range = requestedRange (request.get_header_value ("Range"));
        const_cast<httplib::Request&> (request).ranges.clear();

        {
            const juce::ScopedLock sl (stateLock);
            requestLog.add (fromUtf8 (request.target));
            requestPaths.add (path);
            connectionPorts.insert (request.remote_port);
            fault = faultFor (path);
            stallTime = stallSeconds;

            auto redirect = redirects.find (path);

            if (redirect != redirects.end())
            {
                response.set_redirect (toUtf8 (redirect->second), 302);
                return;
            }

            if (request.ssl != nullptr)
                openSockets.insert (SSL_get_fd (request.ssl));
        }

        switch (fault)
        {
            case Fault::noAnswer:
                dropConnection (request);
                return;

            case Fault::stall:
                releaseStalls.wait (juce::roundToInt (stallTime * 1000.0));
                break;

            case Fault::emptyBody:
                return send ({ 200, plainText, {}, {} }, response, Fault::none, {});

            case Fault::garbage:
                return send ({ 200, plainText, garbageBytes, {} }, response, Fault::none, {});

            case Fault::htmlErrorPage:
                return send (Answer::page (500, errorPage), response, Fault::none, {});

            case Fault::notFound:
                return send (Answer::page (404, notFoundPage), response, Fault::none, {});

            case Fault::junk:
                return sendJunk (response);

            case Fault::none:
            case Fault::cutHalfway:
            case Fault::wrongChecksum:
            case Fault::trickle:
            case Fault::ignoreRange:
            case Fault::wrongPart:
                break;
        }

        send (answer (request, path, fault == Fault::wrongChecksum), response, fault,
              fault == Fault::ignoreRange ? std::nullopt : range);
    }

    Fault faultFor (const juce::String& path) const
    {
        auto fault = Fault::none;
        auto longest = -1;

        for (auto& [prefix, prefixFault] : faults)
        {
            if (path.startsWith (prefix) && prefix.length() > longest)
            {
                fault = prefixFault;
                longest = prefix.length();
            }
        }

        return fault;
    }

    Answer answer (const httplib::Request& request, const juce::String& path, bool wrongChecksum)
    {
        if (path == "/getTime.php")
            return { 200, plainText, toUtf8 (juce::String (juce::Time::currentTimeMillis() / 1000)), {} };

        if (path == "/getRevision.php")
            return { 200,
                     plainText,
                     toUtf8 (revisionAnswer (fromUtf8 (request.get_param_value ("req")), wrongChecksum)),
                     {} };

        if (path == "/" && request.has_param ("get_changelog"))
            return { 200, plainText, toUtf8 (changeLog (fromUtf8 (request.get_param_value ("get_changelog")))), {} };

        // A NUL would cut the path short of what the client asked for.
        if (path.startsWith (filesPath) && request.path.find ('\0') == std::string::npos)
        {
            auto file = existingFileUnder (getFilesFolder(), path.substring ((int) strlen (filesPath)));

            if (file != juce::File())
                return { 200, binary, {}, file };
        }

        return Answer::page (404, notFoundPage);
    }

    juce::String revisionAnswer (const juce::String& requestCode, bool wrongChecksum)
    {
        {
            const juce::ScopedLock sl (stateLock);
            auto rawAnswer = revisionAnswers.find (requestCode);

            if (rawAnswer != revisionAnswers.end())
                return rawAnswer->second;
        }

        auto line = findCatalogueLine (catalogueFolder.getChildFile ("revisions.txt"), requestCode);

        if (! line.has_value())
            return "0";

        auto file = existingFileUnder (getFilesFolder(), line->relativePath);
        auto checksum = wrongChecksum ? juce::MD5 (line->relativePath.toUTF8()).toHexString() : digestOf (file);

        return line->revision + " 0 " + checksum + " " + getBaseUrl() + filesPath + escapedPath (line->relativePath);
    }

    juce::String changeLog (const juce::String& code) const
    {
        if (! isPlainCode (code))
            return {};

        return catalogueFolder.getChildFile ("changelogs").getChildFile (code + ".txt").loadFileAsString();
    }

    /** The lower-case MD5 of a file; a missing file counts as empty. Kept until the file changes. */
    juce::String digestOf (const juce::File& file)
    {
        if (file == juce::File())
            return juce::MD5().toHexString();

        auto key = file.getFullPathName();
        auto size = file.getSize();
        auto modified = file.getLastModificationTime();

        {
            const juce::ScopedLock sl (digestLock);
            auto known = digests.find (key);

            if (known != digests.end() && known->second.size == size && known->second.modified == modified)
                return known->second.digest;
        }

        auto digest = juce::MD5 (file).toHexString();

        const juce::ScopedLock sl (digestLock);
        digests[key] = { size, modified, digest };
        return digest;
    }

    //==============================================================================
    void send (const Answer& answer, httplib::Response& response, Fault fault,
               std::optional<std::pair<juce::int64, juce::int64>> range)
    {
        const auto size = answer.getSize();
        const bool cutHalfway = fault == Fault::cutHalfway;
        const bool trickle = fault == Fault::trickle;
        juce::int64 first = 0, length = size;
        response.status = answer.status;

        // The wrong part starts elsewhere than asked: half way, or at the start when half way
        // was asked for.
        if (fault == Fault::wrongPart && answer.file != juce::File() && answer.status == 200 && size > 1)
        {
            const auto asked = range.has_value() ? range->first : (juce::int64) 0;
            range =
                std::pair { asked == size / 2 ? (juce::int64) 0 : size / 2, std::numeric_limits<juce::int64>::max() };
        }

        // A file is served from the first byte asked for, as a web server does.
        if (answer.file != juce::File() && answer.status == 200 && range.has_value())
        {
            if (range->first >= size)
            {
                response.status = 416;
                response.set_header ("Content-Range", "bytes */" + std::to_string (size));
                response.set_content ("", plainText);
                return;
            }

            first = range->first;
            length = juce::jmin (range->second, size - 1) - first + 1;
            response.status = 206;
            response.set_header ("Content-Range", "bytes " + std::to_string (first) + "-"
                                                      + std::to_string (first + length - 1) + "/"
                                                      + std::to_string (size));
        }

        if (answer.file == juce::File() && ! cutHalfway && ! trickle)
        {
            bytesServed += (juce::int64) answer.text.size();
            response.set_content (answer.text, answer.contentType.c_str());
            return;
        }

        // The full length is announced either way. A cut answer stops after half of it, and the
        // provider's refusal to go on makes the server drop the connection.
        auto limit = (size_t) (cutHalfway ? length / 2 : length);
        auto fileStream = std::shared_ptr<juce::FileInputStream> (
            answer.file != juce::File() ? answer.file.createInputStream().release() : nullptr);
        auto text = answer.text;
        auto* released = &releaseStalls;
        auto* served = &bytesServed;
        auto whole = (size_t) length;

        auto provide = [fileStream, text, limit, whole, first, trickle, released, served] (size_t offset, size_t wanted,
                                                                                           httplib::DataSink& sink)
        {
            if (offset >= limit)
            {
                // A client that sees the half and the end of the connection in one go may drop
                // the half; a pause lets it take the bytes first, as from a line that dies.
                if (limit < whole)
                    released->wait (cutPauseMs);

                return false;
            }

            auto count = juce::jmin (wanted, limit - offset, trickle ? trickleBytes : (size_t) 65536);
            juce::HeapBlock<char> buffer (count);

            if (fileStream == nullptr)
                memcpy (buffer, text.data() + first + (juce::int64) offset, count);
            else if (! fileStream->setPosition (first + (juce::int64) offset)
                     || fileStream->read (buffer, (int) count) != (int) count)
                return false;

            if (! sink.write (buffer, count))
                return false;

            *served += (juce::int64) count;

            // A trickle goes on at its pace until the whole is sent or the service stops.
            return ! (trickle && released->wait (1000));
        };

        response.set_content_provider ((size_t) length, answer.contentType.c_str(), provide);
    }

    /** Status 200 and the junk size of bytes that no package holds, made as they go out, so
        that even 100 MB of them take no memory. */
    void sendJunk (httplib::Response& response)
    {
        auto* served = &bytesServed;
        const auto size = (size_t) junkBytes.load();
        response.status = 200;

        response.set_content_provider (size, binary,
                                       [served, size] (size_t offset, size_t wanted, httplib::DataSink& sink)
                                       {
                                           const auto count = juce::jmin (wanted, size - offset, (size_t) 65536);
                                           std::vector<char> buffer (count);
                                           juce::Random random ((juce::int64) offset);
                                           random.fillBitsRandomly (buffer.data(), buffer.size());

                                           if (! sink.write (buffer.data(), count))
                                               return false;

                                           *served += (juce::int64) count;
                                           return true;
                                       });
    }

    /** Closes connections that wait for a further request, so stop() need not wait for
        them to time out. Only sockets that still are connections to this service's port are
        touched, since a closed one's number may have been given to something else. */
    void closeOpenConnections()
    {
        std::set<int> sockets;

        {
            const juce::ScopedLock sl (stateLock);
            std::swap (sockets, openSockets);
        }

        for (auto socket : sockets)
        {
            sockaddr_in local {};
            socklen_t size = sizeof (local);

            if (::getsockname (socket, reinterpret_cast<sockaddr*> (&local), &size) == 0 && local.sin_family == AF_INET
                && ntohs (local.sin_port) == port.load())
            {
                sockaddr_in peer {};
                size = sizeof (peer);

                // The listening socket has no peer.
                if (::getpeername (socket, reinterpret_cast<sockaddr*> (&peer), &size) == 0)
                    ::shutdown (socket, SHUT_RDWR);
            }
        }
    }

    /** Ends the connection under the request so that the client gets no answer at all. */
    static void dropConnection (const httplib::Request& request)
    {
        if (request.ssl != nullptr)
            ::shutdown (SSL_get_fd (request.ssl), SHUT_RDWR);
    }

    juce::File getFilesFolder() const { return catalogueFolder.getChildFile ("files"); }

    //==============================================================================
    static constexpr const char* host = "127.0.0.1";
    static constexpr const char* filesPath = "/files/";
    static constexpr int cutPauseMs = 300;
    static constexpr size_t trickleBytes = 100;
    static constexpr int keepAliveSeconds = 5;

    const juce::File catalogueFolder;
    const Certificate certificate;

    juce::CriticalSection lifecycleLock;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    std::atomic<bool> listenerEnded { false };
    std::atomic<int> port { 0 };
    juce::WaitableEvent releaseStalls { true };
    bool closesConnections = false; // guarded by lifecycleLock

    juce::CriticalSection stateLock;
    std::map<juce::String, Fault> faults;
    double stallSeconds = 30.0;
    std::atomic<juce::int64> junkBytes { 1024 * 1024 };
    std::map<juce::String, juce::String> revisionAnswers, redirects;
    juce::StringArray requestLog, requestPaths;
    std::set<int> connectionPorts, openSockets;
    std::atomic<juce::int64> bytesServed { 0 };

    struct KnownDigest
    {
        juce::int64 size = 0;
        juce::Time modified;
        juce::String digest;
    };

    juce::CriticalSection digestLock;
    std::map<juce::String, KnownDigest> digests;
};

//==============================================================================
StandInService::StandInService (const juce::File& catalogueFolder, const Certificate& certificate)
    : pimpl (std::make_unique<Pimpl> (catalogueFolder, certificate))
{
}

StandInService::~StandInService() = default;

bool StandInService::start (int port)
{
    return pimpl->start (port);
}

void StandInService::stop()
{
    pimpl->stop();
}

bool StandInService::isRunning() const
{
    return pimpl->isRunning();
}

int StandInService::getPort() const
{
    return pimpl->getPort();
}

juce::String StandInService::getBaseUrl() const
{
    return pimpl->getBaseUrl();
}

void StandInService::setClosesConnections (bool shouldClose)
{
    pimpl->setClosesConnections (shouldClose);
}

juce::int64 StandInService::getBytesServed() const
{
    return pimpl->getBytesServed();
}

int StandInService::getConnectionCount() const
{
    return pimpl->getConnectionCount();
}

void StandInService::setFault (Fault fault, const juce::String& pathPrefix)
{
    pimpl->setFault (fault, pathPrefix);
}

void StandInService::setRedirect (const juce::String& path, const juce::String& location)
{
    pimpl->setRedirect (path, location);
}

void StandInService::setStallSeconds (double seconds)
{
    pimpl->setStallSeconds (seconds);
}

void StandInService::setJunkBytes (juce::int64 bytes)
{
    pimpl->setJunkBytes (bytes);
}

void StandInService::setRevisionAnswer (const juce::String& requestCode, const juce::String& rawText)
{
    pimpl->setRevisionAnswer (requestCode, rawText);
}

void StandInService::clearRevisionAnswers()
{
    pimpl->clearRevisionAnswers();
}

int StandInService::getRequestCount (const juce::String& path) const
{
    return pimpl->getRequestCount (path);
}

juce::StringArray StandInService::getRequestLog() const
{
    return pimpl->getRequestLog();
}

void StandInService::resetRequestLog()
{
    pimpl->resetRequestLog();
}
