#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

// A fresh folder under /tmp, removed with everything in it when the test ends.
class TempDir {
public:
    // prefix names the folder, followed by six random characters.
    explicit TempDir(const std::string& prefix = "quorvel-test-") {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return Path + "/" + name; }

    std::string Path;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at a temporary folder for one test.
class TempXdg {
public:
    TempXdg() {
        ::setenv("XDG_DATA_HOME", Dir.File("data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", Dir.File("config").c_str(), 1);
    }
    TempDir Dir;
};
