// Stands in for the desktop program in signed test bundles. It runs until
// it is told to stop, so that its process can be examined, and answers the
// desktop program's control lines on its own socket the way the test asks
// through the environment: VELK_STANDIN_MODE, or VELK_STANDIN_NEW_MODE when
// started with --new-instance.
//   quits     answers "ready", accepts "quit" and ends (the default)
//   refuses   answers "refused" to "quit"
//   lingers   accepts "quit" but keeps running
//   silent    opens no control socket
//   starting  never finishes launching ("starting")
//   dies      ends at once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void answer(int connection, const char* line)
{
    const ssize_t written = write(connection, line, std::strlen(line));
    (void)written;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool newInstance = argc > 1 && std::strcmp(argv[1], "--new-instance") == 0;
    const char* chosen = std::getenv(newInstance ? "VELK_STANDIN_NEW_MODE" : "VELK_STANDIN_MODE");
    const std::string mode = chosen ? chosen : "quits";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (mode == "dies")
        return 0;
    if (mode == "silent" || !runtime) {
        for (;;)
            pause();
    }
    const std::string path = std::string(runtime) + "/quenzar-velk." + std::to_string(getpid()) + ".control";
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 4) != 0)
        return 1;
    for (;;) {
        const int connection = accept(server, nullptr, nullptr);
        if (connection < 0)
            continue;
        char request[65] = {};
        const ssize_t length = read(connection, request, 64);
        const std::string line = length > 0 ? std::string(request, size_t(length)) : std::string();
        bool quit = false;
        if (line == "ready?\n") {
            answer(connection, mode == "starting" ? "starting\n" : "ready\n");
        } else if (line == "quit\n") {
            answer(connection, mode == "refuses" ? "refused\n" : "accepted\n");
            quit = mode == "quits";
        }
        close(connection);
        if (quit) {
            unlink(path.c_str());
            return 0;
        }
    }
}
