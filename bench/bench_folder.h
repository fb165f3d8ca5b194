#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

// A temporary folder for one benchmark, removed with everything in it when it goes.
class BenchFolder {
public:
    BenchFolder() {
        char pattern[] = "/tmp/kestra-bench-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~BenchFolder() { std::filesystem::remove_all(path_); }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
