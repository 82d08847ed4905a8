#include "Display.h"

#include "DynLib.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

#ifndef _WIN32

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A library of the window system, loaded for the probe only (the process may have none of them
// otherwise) and released again.
class ProbeLibrary {
  public:
    explicit ProbeLibrary(const char* fileName) : handle_(LoadLibraryByName(fileName)) {}
    ~ProbeLibrary() {
        if (handle_) FreeLibraryHandle(handle_);
    }
    ProbeLibrary(const ProbeLibrary&) = delete;
    ProbeLibrary& operator=(const ProbeLibrary&) = delete;
    template <typename F> F Get(const char* name) const {
        return handle_ ? reinterpret_cast<F>(GetExport(handle_, name)) : nullptr;
    }

  private:
    LibHandle handle_;
};

// A display on another host ("host:0", "[::1]:0") is reached over TCP; xcb would wait for the
// system's connect time-out (minutes) where that host drops packets, so the port is tried first
// with a deadline of its own.
bool TcpDisplayAnswers(const std::string& display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos || colon == 0) return true; // local: a socket file
    std::string host = display.substr(0, colon);
    if (host == "unix" || host.front() == '/') return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // "host::0" is DECnet, which nobody runs any more: let xcb decide.
    if (display.compare(colon - 1, 1, ":") == 0) return true;
    const int number = std::atoi(display.c_str() + colon + 1);
    const std::string port = std::to_string(6000 + number);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (addrinfo* a = found; a && !answered; a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            answered = true;
        } else if (errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            answered = left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) == 1 &&
                       getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return answered;
}

bool XServerAnswers(const std::string& display) {
    if (!TcpDisplayAnswers(display)) return false;
    ProbeLibrary xcb("libxcb.so.1");
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connectFn = xcb.Get<Connect>("xcb_connect");
    const auto hasErrorFn = xcb.Get<HasError>("xcb_connection_has_error");
    const auto disconnectFn = xcb.Get<Disconnect>("xcb_disconnect");
    // Without libxcb no window reaches an X server anyway.
    if (!connectFn || !hasErrorFn || !disconnectFn) return false;
    void* connection = connectFn(display.c_str(), nullptr);
    if (!connection) return false;
    const bool ok = hasErrorFn(connection) == 0;
    disconnectFn(connection);
    return ok;
}

bool CompositorAnswers(const std::string& display) {
    ProbeLibrary wayland("libwayland-client.so.0");
    using Connect = void* (*)(const char*);
    using Disconnect = void (*)(void*);
    const auto connectFn = wayland.Get<Connect>("wl_display_connect");
    const auto disconnectFn = wayland.Get<Disconnect>("wl_display_disconnect");
    if (!connectFn || !disconnectFn) return false;
    void* connection = connectFn(display.c_str());
    if (!connection) return false;
    disconnectFn(connection);
    return true;
}

#endif

} // namespace

DisplayState ProbeDisplay() {
    DisplayState state;
#ifdef _WIN32
    // A service or a scheduled task runs in a window station nobody sees.
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    state.usable = station != nullptr &&
                   GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
                   (flags.dwFlags & WSF_VISIBLE) != 0;
    if (state.usable) state.qtPlatforms = "windows";
#else
    const std::string x = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) return state;
    const bool xOk = !x.empty() && XServerAnswers(x);
    const bool waylandOk = !wayland.empty() && CompositorAnswers(wayland);
    state.usable = xOk || waylandOk;
    if (!state.usable) {
        state.unreachable = true;
        state.why = x.empty()         ? "WAYLAND_DISPLAY=" + wayland
                    : wayland.empty() ? "DISPLAY=" + x
                                      : "DISPLAY=" + x + ", WAYLAND_DISPLAY=" + wayland;
        return state;
    }
    // The order Qt itself would choose: the session's own kind first.
    const bool waylandFirst = Variable("XDG_SESSION_TYPE") == "wayland";
    if (waylandOk && (waylandFirst || !xOk)) state.qtPlatforms = "wayland";
    if (xOk) state.qtPlatforms += state.qtPlatforms.empty() ? "xcb" : ";xcb";
    if (waylandOk && !waylandFirst && xOk) state.qtPlatforms += ";wayland";
#endif
    return state;
}

bool HasDisplay() {
    return ProbeDisplay().usable;
}

} // namespace platform
