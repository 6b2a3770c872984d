// XDisplay: DISPLAY, or a private Xvfb that tells its display number through -displayfd once it is ready.
#include "tests/support/x_display.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace engine::test {

namespace {

/// The first executable `name` on PATH; empty when there is none.
std::string find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty())
    {
        const size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
        {
            return candidate;
        }
    }
    return {};
}

void stop(int pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

}  // namespace

XDisplay::XDisplay(std::string name, int server_pid)
    : _name(std::move(name))
    , _server_pid(server_pid)
{
}

void XDisplay::name_no_session_bus()
{
    // SDL's video start connects to the session bus. Without an address libdbus would launch a bus for the
    // display (a daemon that outlives the test), or leak the answer of the failed launch; an address that
    // cannot exist makes the connection fail at once instead.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
        _named_no_bus = true;
    }
}

XDisplay::~XDisplay()
{
    if (_server_pid > 0)
    {
        stop(_server_pid);
        unsetenv("DISPLAY");
    }
    if (_named_no_bus)
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

XDisplay::OpenResult XDisplay::open()
{
    OpenResult r;
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && display[0] != '\0')
    {
        r.display = std::unique_ptr<XDisplay>(new XDisplay(display, 0));
        r.display->name_no_session_bus();
        return r;
    }
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty())
    {
        r.why_not = "keine Anzeige: DISPLAY ist nicht gesetzt und Xvfb nicht im PATH";
        return r;
    }
    int fds[2] = {-1, -1};
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (pipe2(fds, O_CLOEXEC) != 0 || null_fd < 0)
    {
        r.why_not = "keine Anzeige: Pipe für Xvfb fehlt";
        return r;
    }
    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    const std::string fd_arg = std::to_string(fds[1]);
    const char* argv[] = {xvfb.c_str(), "-displayfd", fd_arg.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp",          nullptr};
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The server goes with the test process, even when that one is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        fcntl(fds[1], F_SETFD, 0);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    close(fds[1]);
    close(null_fd);
    if (pid < 0)
    {
        close(fds[0]);
        r.why_not = "keine Anzeige: Xvfb lässt sich nicht starten";
        return r;
    }
    // Xvfb writes its display number and a newline once it accepts clients. A bounded wait: 100 tries of
    // 100 ms at most, and no wait at all once the line is there.
    std::string number;
    bool done = false;
    bool failed = false;
    for (int tries = 0; tries < 100 && !done && !failed; ++tries)
    {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
        {
            failed = true;
        }
        if (ready <= 0)
        {
            continue;
        }
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
        {
            failed = n == 0 || errno != EINTR;
            continue;
        }
        for (ssize_t i = 0; i < n && !done; ++i)
        {
            if (buffer[i] == '\n')
            {
                done = !number.empty();
                failed = number.empty();
            }
            else if (buffer[i] >= '0' && buffer[i] <= '9')
            {
                number += buffer[i];
            }
        }
    }
    close(fds[0]);
    if (!done)
    {
        stop(pid);
        r.why_not = failed ? "keine Anzeige: Xvfb beendete sich beim Start"
                           : "keine Anzeige: Xvfb meldete sich nicht";
        return r;
    }
    const std::string name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
    r.display = std::unique_ptr<XDisplay>(new XDisplay(name, pid));
    r.display->name_no_session_bus();
    return r;
}

}  // namespace engine::test
