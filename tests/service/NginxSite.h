#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

//==============================================================================
/**
    Real nginx serving the company's site (service/nginx/mistfold-service.conf) from a service
    folder, as tests and benchmarks run it: on 127.0.0.1 at a high port, with the test
    authority's certificate, and with its configuration, pid, logs and temporary files in a
    folder of the caller's. It needs no privileges; as root it keeps the workers in root's
    account instead of the account nginx would otherwise switch to, which could not read a
    test's folders.

    The site file is used as it ships, with only the lines that name this server (listen,
    certificate, key, root, access log) replaced, so what is tested is what a company deploys.
*/
class NginxSite
{
public:
    struct Certificate
    {
        juce::File certificateFile, privateKeyFile;
    };

    /** Picks a free port at once, so that a release can name the address before nginx runs. */
    NginxSite (const juce::File& workFolder, const juce::File& serviceFolder, const Certificate& certificate)
        : work (workFolder), service (serviceFolder), tls (certificate), port (freeLoopbackPort())
    {
    }

    ~NginxSite() { stop(); }

    static juce::File siteFile() { return juce::File (MFM_NGINX_SITE_FILE); }

    int getPort() const { return port; }
    juce::String getBaseUrl() const { return "https://127.0.0.1:" + juce::String (port); }

    /** Starts nginx with the site, and these lines added to its server block (a test's own
        rules); waits until it accepts connections. Returns what went wrong, or an empty text. */
    juce::String start (const juce::String& extraServerLines = {})
    {
        stop();

        if (! juce::File (nginxProgram).existsAsFile())
            return juce::String ("nginx is not installed (") + nginxProgram
                   + "): scripts/install-dependencies.sh installs Debian's nginx-light";

        for (auto folder : { "temp/body", "temp/proxy", "temp/fastcgi", "temp/uwsgi", "temp/scgi" })
            work.getChildFile (folder).createDirectory();

        juce::String site;

        if (auto error = deployedSite (extraServerLines, site); error.isNotEmpty())
            return error;

        work.getChildFile ("site.conf").replaceWithText (site);
        work.getChildFile ("nginx.conf").replaceWithText (mainConfiguration());
        work.getChildFile ("error.log").deleteFile();

        const auto prefix = work.getFullPathName() + "/";
        const auto conf = work.getChildFile ("nginx.conf").getFullPathName();
        const auto errors = work.getChildFile ("error.log").getFullPathName();
        const auto output = work.getChildFile ("nginx.out").getFullPathName();
        std::vector<std::string> args { nginxProgram,       "-p", prefix.toStdString(), "-c",
                                        conf.toStdString(), "-e", errors.toStdString() };
        std::vector<char*> argv;

        for (auto& a : args)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        // Its own process group, so that no worker outlives a master that had to be killed.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        posix_spawn_file_actions_addopen (&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&files, 1, output.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&files, 1, 2);

        const auto spawned = posix_spawn (&master, nginxProgram, &files, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&files);
        posix_spawnattr_destroy (&attributes);

        if (spawned != 0)
        {
            master = 0;
            return "nginx could not be started";
        }

        for (int waited = 0; waited < 10000; waited += 20)
        {
            if (int status = 0; ::waitpid (master, &status, WNOHANG) == master)
            {
                master = 0;
                return "nginx ended at once: " + work.getChildFile ("error.log").loadFileAsString()
                       + juce::File (output).loadFileAsString();
            }

            if (accepts())
                return {};

            juce::Thread::sleep (20);
        }

        stop();
        return "nginx did not listen on " + getBaseUrl() + " within 10 seconds";
    }

    /** Ends nginx and waits for it. Normally it finishes what it is sending first; with
        cutTransfers it ends at once and every connection breaks off where it is. */
    void stop (bool cutTransfers = false)
    {
        if (master <= 0)
            return;

        ::kill (master, cutTransfers ? SIGTERM : SIGQUIT);

        for (int waited = 0; waited < 10000; waited += 10)
        {
            if (::waitpid (master, nullptr, WNOHANG) == master)
            {
                master = 0;
                return;
            }

            juce::Thread::sleep (10);
        }

        ::kill (-master, SIGKILL);
        ::waitpid (master, nullptr, 0);
        master = 0;
    }

    bool isRunning() const { return master > 0; }

    //==============================================================================
    /** One request as the site's log format wrote it. */
    struct Request
    {
        juce::String method, target; // target: path and query as sent
        int status = 0;
        juce::int64 bodyBytes = 0;
        juce::String range; // the Range header, empty when none was sent
        juce::int64 connection = 0;
        double endedMs = 0; // when nginx finished it, by its own clock
    };

    /** Every request nginx logged, oldest first. nginx writes a request's line once the answer
        is out, a moment after a client may have it, so the log is read until it stays the same
        for 50 ms. */
    juce::Array<Request> getRequests() const
    {
        const auto log = work.getChildFile ("access.log");
        auto text = log.loadFileAsString();

        for (int waited = 0; waited < 2000; waited += 50)
        {
            juce::Thread::sleep (50);
            const auto again = log.loadFileAsString();

            if (again == text)
                break;

            text = again;
        }

        juce::Array<Request> requests;

        for (auto& line : juce::StringArray::fromLines (text))
        {
            // time address "METHOD TARGET PROTOCOL" status bytes "range" seconds connection
            // requests msec
            auto fields = juce::StringArray::fromTokens (line, " ", "");

            if (fields.size() != 12)
                continue;

            Request r;
            r.method = fields[2].trimCharactersAtStart ("\"");
            r.target = fields[3];
            r.status = fields[5].getIntValue();
            r.bodyBytes = fields[6].getLargeIntValue();
            r.range = fields[7].unquoted() == "-" ? juce::String() : fields[7].unquoted();
            r.connection = fields[9].getLargeIntValue();
            r.endedMs = fields[11].getDoubleValue() * 1000.0;
            requests.add (r);
        }

        return requests;
    }

private:
    static constexpr const char* nginxProgram = "/usr/sbin/nginx";

    static int freeLoopbackPort()
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (address);
        int port = 0;

        if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &size) == 0)
            port = ntohs (address.sin_port);

        ::close (fd);
        return port;
    }

    bool accepts() const
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);
        const bool connected = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        ::close (fd);
        return connected;
    }

    /** The shipped site with this server's lines: each must be there exactly once. */
    juce::String deployedSite (const juce::String& extraServerLines, juce::String& site) const
    {
        const std::pair<const char*, juce::String> replacements[] = {
            { "listen", "listen 127.0.0.1:" + juce::String (port) + " ssl;" },
            { "ssl_certificate", "ssl_certificate " + tls.certificateFile.getFullPathName() + ";" },
            { "ssl_certificate_key", "ssl_certificate_key " + tls.privateKeyFile.getFullPathName() + ";" },
            { "root", "root " + service.getChildFile ("current").getFullPathName() + ";" },
            { "access_log", "access_log " + work.getChildFile ("access.log").getFullPathName() + " mistfold_service;" }
        };

        auto lines = juce::StringArray::fromLines (siteFile().loadFileAsString());

        for (auto& [directive, replacement] : replacements)
        {
            int found = 0;

            for (auto& line : lines)
            {
                if (line.trim().upToFirstOccurrenceOf (" ", false, false) == directive)
                {
                    line = "    " + replacement;
                    ++found;
                }
            }

            if (found != 1)
                return siteFile().getFullPathName() + " has " + juce::String (found) + " \"" + directive
                       + "\" lines, not one";
        }

        // The server block ends with the file's last closing brace.
        int last = lines.size() - 1;

        while (last >= 0 && lines[last].trim() != "}")
            --last;

        if (last < 0)
            return siteFile().getFullPathName() + " has no server block";

        lines.insert (last, extraServerLines);
        site = lines.joinIntoString ("\n") + "\n";
        return {};
    }

    juce::String mainConfiguration() const
    {
        juce::String conf;
        conf << "daemon off;\n"
             << "master_process on;\n"
             << "worker_processes 1;\n"
             << "pid " << work.getChildFile ("nginx.pid").getFullPathName() << ";\n"
             << "error_log " << work.getChildFile ("error.log").getFullPathName() << " notice;\n";

        if (::geteuid() == 0)
        {
            const auto* user = ::getpwuid (::geteuid());
            const auto* group = ::getgrgid (::getegid());

            if (user != nullptr && group != nullptr)
                conf << "user " << user->pw_name << " " << group->gr_name << ";\n";
        }

        conf << "events { worker_connections 256; }\n"
             << "http {\n";

        for (auto [directive, folder] : { std::pair { "client_body_temp_path", "body" },
                                          { "proxy_temp_path", "proxy" },
                                          { "fastcgi_temp_path", "fastcgi" },
                                          { "uwsgi_temp_path", "uwsgi" },
                                          { "scgi_temp_path", "scgi" } })
            conf << "    " << directive << " " << work.getChildFile ("temp").getChildFile (folder).getFullPathName()
                 << ";\n";

        conf << "    include " << work.getChildFile ("site.conf").getFullPathName() << ";\n"
             << "}\n";
        return conf;
    }

    juce::File work, service;
    Certificate tls;
    int port;
    pid_t master = 0;
};
