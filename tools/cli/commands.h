#pragma once

#include <string>
#include <vector>

// Each command takes the arguments after its name and returns the process's exit status; errors go
// to stderr with a non-zero status.
namespace kestra::cli {

using Args = std::vector<std::string>;

int Drives(const Args& args);
int Toc(const Args& args);
int Encode(const Args& args);
int Rip(const Args& args);
int Play(const Args& args);
int Mci(const Args& args);
int Cddb(const Args& args);
int Verify(const Args& args);
// The program's version, then the libraries' versions.
int Version(const Args& args);

}  // namespace kestra::cli
