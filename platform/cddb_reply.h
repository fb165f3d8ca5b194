#pragma once

// The reply of a CDDB server (protocol level 6) taken apart, with nothing but the bytes received:
// replies come from the network and may be cut short, overlong or garbage.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::platform::cddb {

struct Reply {
    int status = 0;                  // three digits, 100..599
    std::string text;                // the rest of the status line, without its leading blank
    std::vector<std::string> lines;  // data lines of a 21x reply, without line ends and the "." line
};

// nullopt when the first line is no status line, or when a reply that announces data lines lacks
// the "." line that ends them (a reply cut short). Lines end in LF or CRLF; a lone CR stays in the line.
std::optional<Reply> ParseReply(std::string_view body);

// A value as text that ends at its first NUL and takes CR as a line end can carry it: a NUL is
// dropped and a lone CR becomes a blank, so neither cuts what follows nor starts a key of its own.
std::string ValueText(std::string_view value);

// The data lines of an entry as the CD-access library hands them on: each line's ValueText, ended
// by a CR.
std::string EntryText(const std::vector<std::string>& lines);

// One match of a query: "category discid dtitle".
struct Match {
    std::string category;
    std::string discId;
    std::string artist;  // DTITLE before " / ", or the whole DTITLE when it has none
    std::string title;   // DTITLE after " / "
};

// nullopt unless the line has a category, a disc ID of hex digits and a title part.
std::optional<Match> ParseMatch(std::string_view line);

// The matches a query reply gives: one for 200, the listed ones for 210 and 211, none for 202;
// nullopt for any other status.
std::optional<std::vector<Match>> QueryMatches(const Reply& reply);

}  // namespace kestra::platform::cddb
