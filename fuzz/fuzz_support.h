#pragma once

// Shared by the fuzz targets: one scratch file and one XDG home per process,
// so runs never touch the user's real settings and never pile up files.

#include "core/error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

inline const std::string& ScratchRoot() {
    static const std::string root = "/tmp/quorvel-fuzz-" + std::to_string(getpid());
    return root;
}

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at folders of this process.
inline void UseScratchXdg() {
    const std::string& root = ScratchRoot();
    const std::string data = root + "/data";
    const std::string config = root + "/config";
    mkdir(root.c_str(), 0700);
    mkdir(data.c_str(), 0700);
    mkdir(config.c_str(), 0700);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

// Writes the input to the process's one scratch file and returns its path.
inline const std::string& WriteInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchRoot() + "/input";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size != 0 && std::fwrite(data, 1, size, file) != size) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(file);
    return path;
}

// Writes the input to the scratch file and runs load on its path; the program's
// own error (the read error, a message) is one of the expected ends.
template <typename Load> int LoadInput(const std::uint8_t* data, std::size_t size, Load&& load) {
    const std::string& path = WriteInput(data, size);
    try {
        load(path);
    } catch (const Exception&) {
    }
    return 0;
}

} // namespace fuzz
