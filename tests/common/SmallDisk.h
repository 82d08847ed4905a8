// A small file system of its own (a tmpfs) mounted on a folder for as long as the object lives,
// where the system lets the tests mount one: a disk that really fills up. Linux only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

class SmallDisk {
  public:
    SmallDisk(const std::filesystem::path& dir, std::uintmax_t bytes) : dir_(dir) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        mounted_ = Run({"/bin/mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes),
                        "simhost-test", dir.string()}) == 0;
        if (!mounted_) why_ = "mount failed (it needs the right to mount)";
    }
    ~SmallDisk() {
        if (mounted_) Run({"/bin/umount", dir_.string()});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

  private:
    // The program's exit code; -1 when it cannot be run or does not end within 20 s.
    static int Run(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int status = 0;;) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (done < 0) return -1;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace testutil
