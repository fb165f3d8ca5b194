#include "platform/cddb_reply.h"

#include <algorithm>
#include <cctype>

namespace kestra::platform::cddb {
namespace {

// Splits off the next line; false when nothing is left. `ended` tells whether a line end followed.
bool NextLine(std::string_view& rest, std::string_view& line, bool& ended) {
    if (rest.empty()) {
        return false;
    }
    std::size_t lf = rest.find('\n');
    ended = lf != std::string_view::npos;
    line = rest.substr(0, ended ? lf : rest.size());
    rest.remove_prefix(ended ? lf + 1 : rest.size());
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHex(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::optional<int> StatusOf(std::string_view line) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) {
        return std::nullopt;
    }
    if (line.size() > 3 && line[3] != ' ' && line[3] != '\t') {
        return std::nullopt;
    }
    int status = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (status < 100 || status > 599) {
        return std::nullopt;
    }
    return status;
}

// The second digit 1 says that data lines follow, up to a line of a single ".".
bool HasDataLines(int status) {
    return status / 10 % 10 == 1;
}

std::string_view NextWord(std::string_view& rest) {
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

}  // namespace

std::optional<Reply> ParseReply(std::string_view body) {
    std::string_view rest = body;
    std::string_view line;
    bool ended = false;
    if (!NextLine(rest, line, ended)) {
        return std::nullopt;
    }
    std::optional<int> status = StatusOf(line);
    if (!status) {
        return std::nullopt;
    }
    Reply reply;
    reply.status = *status;
    if (line.size() > 4) {
        reply.text = std::string(line.substr(4));
    }
    if (!HasDataLines(reply.status)) {
        return reply;
    }
    while (NextLine(rest, line, ended)) {
        if (line == ".") {
            return reply;
        }
        reply.lines.emplace_back(line);
    }
    return std::nullopt;
}

std::string ValueText(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (char c : value) {
        // A NUL has no meaning in an entry (the format is text); dropping it keeps the letters on
        // either side together, where a blank could split a word.
        if (c == '\0') {
            continue;
        }
        // A lone CR is data of the value (old clients wrote it as a line break inside a title);
        // the text it goes into ends its lines with CR, so it becomes a blank there.
        text += c == '\r' ? ' ' : c;
    }
    return text;
}

std::string EntryText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += ValueText(line);
        text += '\r';
    }
    return text;
}

std::optional<Match> ParseMatch(std::string_view line) {
    std::string_view rest = line;
    std::string_view category = NextWord(rest);
    std::string_view discId = NextWord(rest);
    if (category.empty() || !IsHex(discId)) {
        return std::nullopt;
    }
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view dtitle = rest.substr(start);
    Match match{std::string(category), std::string(discId), {}, {}};
    std::size_t slash = dtitle.find(" / ");
    if (slash == std::string_view::npos) {
        match.artist = ValueText(dtitle);
    } else {
        match.artist = ValueText(dtitle.substr(0, slash));
        match.title = ValueText(dtitle.substr(slash + 3));
    }
    return match;
}

std::optional<std::vector<Match>> QueryMatches(const Reply& reply) {
    std::vector<Match> matches;
    auto add = [&](std::string_view line) {
        if (auto match = ParseMatch(line)) {
            matches.push_back(std::move(*match));
        }
    };
    switch (reply.status) {
        case 200:
            add(reply.text);
            return matches;
        case 210:
        case 211:
            for (const std::string& line : reply.lines) {
                add(line);
            }
            return matches;
        case 202:
            return matches;
        default:
            return std::nullopt;
    }
}

}  // namespace kestra::platform::cddb
