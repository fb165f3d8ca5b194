/*
 * Checks the CDDB pieces below the CLI: the disc ID and query arguments computed from frame
 * tables, and the reply parser. ParseReply turns raw bytes into a status and the data lines that
 * follow it. EntryText joins an entry's lines into one text. QueryMatches turns a query reply into
 * matches by calling ParseMatch on each line. Most tests feed fixed cases to one step; the last
 * mutates real replies at random and checks that what the parser returns stays within its input.
 */
#include "platform/cddb_reply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "platform/cddb_disc_id.h"

namespace kestra::platform::cddb {
namespace {

TEST(CddbDiscId, KnownTables) {
    struct Case {
        const char* name;
        DiscFrames disc;
        std::uint32_t id;
    };
    // The ID packs three values. The top byte is the digit sum of the start seconds, the middle 16
    // bits are the lead-out second minus the first start second, and the low byte is the track
    // count. In the long case, 12 is 0x0c, 1298 is 0x0512 and 2 tracks give 0x02.
    const Case cases[] = {
        // A published example: 11 tracks, 3826 seconds to the lead-out.
        {"eleven tracks",
         {{150, 28615, 51027, 75835, 102620, 121460, 148977, 175697, 204322, 231082, 268002}, 3826 * 75},
         0x920ef00b},
        {"no tracks", {{}, 0}, 0x00000000},
        // Seconds 2, 6, 8: digit sum 16; 9 - 2 = 7 seconds.
        {"three short tracks", {{150, 450, 600}, 675}, 0x10000703},
        // Seconds 2 and 1234 (digit sums 2 + 10) on a disc of 1300 seconds.
        {"a long second", {{150, 1234 * 75 + 10}, 1300 * 75}, 0x0c051202},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DiscId(c.disc), c.id) << c.name;
    }
}

TEST(CddbDiscId, QueryArgumentsListOffsetsAndSeconds) {
    // Tracks start at 0, 300 and 450 with the lead-out at 525. FramesOf adds the 150-frame pregap,
    // giving 150 450 600, and the last argument is the lead-out 675 in seconds, 9. The control
    // value 4 on track 3 changes neither the ID nor the offsets.
    DiscToc toc{{{0, 1, 0}, {300, 2, 0}, {450, 3, 4}}, 525};
    EXPECT_EQ(QueryArguments(FramesOf(toc)), "10000703 3 150 450 600 9");
}

TEST(CddbReply, StatusLinesAndDataLines) {
    struct Case {
        const char* body;
        bool parsed;
        int status;
        std::vector<std::string> lines;
    };
    // Only a three-digit status in range is accepted; 099 and 999 lie outside it. Codes 210 and
    // 211 carry data lines that must end at a line holding only a dot, with or without its line
    // end; a line of two dots is no end. A lone CR stays inside its line. A bare 200 with no line
    // end still parses.
    const Case cases[] = {
        {"200 rock 0a0b0c0d Artist / Title\r\n", true, 200, {}},
        {"202 No match found\n", true, 202, {}},
        {"210 Found\r\nrock 1 A / B\r\nmisc 2 C\r\n.\r\n", true, 210, {"rock 1 A / B", "misc 2 C"}},
        {"211 close\nx 1 y\n.", true, 211, {"x 1 y"}},  // the "." without a line end
        {"210 entry\r\nDTITLE=a\rb\r\n.\r\n", true, 210, {"DTITLE=a\rb"}},
        {"210 cut short\r\nline\r\n", false, 0, {}},
        {"210 no dot\r\n..\r\n", false, 0, {}},
        {"", false, 0, {}},
        {"20 short\r\n", false, 0, {}},
        {"2000 long\r\n", false, 0, {}},
        {"099 low\r\n", false, 0, {}},
        {"999 high\r\n", false, 0, {}},
        {"<html>hello</html>", false, 0, {}},
        {"200", true, 200, {}},
    };
    for (const Case& c : cases) {
        auto reply = ParseReply(c.body);
        ASSERT_EQ(reply.has_value(), c.parsed) << c.body;
        if (reply) {
            EXPECT_EQ(reply->status, c.status) << c.body;
            EXPECT_EQ(reply->lines, c.lines) << c.body;
        }
    }
}

// The entry's text ends its lines with CR and ends at its first NUL: bytes of a value that would
// read as either must neither cut the fields after them nor make a key of their own.
TEST(CddbReply, EntryTextKeepsNulAndLoneCrInsideTheirValue) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string body;
        std::string text;
    };
    // Each line is followed by a CR. A lone CR inside a value becomes a blank and NULs are
    // dropped, so Ang, NUL, el gives Angel and TTITLE1 survives.
    const Case cases[] = {
        {"plain lines", "210 e\r\nDTITLE=A / B\r\nTTITLE0=x\r\n.\r\n", "DTITLE=A / B\rTTITLE0=x\r"},
        {"a lone CR is a blank of the value", "210 e\r\nTTITLE0=a\rTTITLE1=x\r\n.\r\n",
         "TTITLE0=a TTITLE1=x\r"},
        {"a CR at the value's end", "210 e\nTTITLE0=a\r\r\nTTITLE1=b\n.\n", "TTITLE0=a \rTTITLE1=b\r"},
        {"a NUL is dropped, later fields stay", "210 e\r\nTTITLE0=Ang\0el\r\nTTITLE1=Rising\r\n.\r\n"s,
         "TTITLE0=Angel\rTTITLE1=Rising\r"},
        {"a line of NULs", "210 e\r\n\0\0\r\nTTITLE0=a\r\n.\r\n"s, "\rTTITLE0=a\r"},
        {"NUL and CR together", "210 e\r\nDTITLE=A\0\rB\r\nEXTD=c\r\n.\r\n"s, "DTITLE=A B\rEXTD=c\r"},
    };
    for (const Case& c : cases) {
        auto reply = ParseReply(c.body);
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(EntryText(reply->lines), c.text) << c.name;
    }
    // Match lines drop NULs too, in the artist as well as the title.
    EXPECT_EQ(ParseMatch("rock 01 Ab\0ba / Gold\0"s)->artist, "Abba");
}

TEST(CddbReply, MatchesSplitArtistAndTitle) {
    struct Case {
        const char* line;
        bool parsed;
        const char* category;
        const char* artist;
        const char* title;
    };
    // Artist and title split at the first blank-slash-blank only, so A / B / C keeps B / C as the
    // title. Without that separator the whole name is the artist and the title is empty. The ID
    // must be hex, and a line with no name part is refused.
    const Case cases[] = {
        {"rock 920ef00b Massive / Mezzanine", true, "rock", "Massive", "Mezzanine"},
        {"misc 0000000a Only A Title", true, "misc", "Only A Title", ""},
        {"jazz abc A / B / C", true, "jazz", "A", "B / C"},
        {"jazz abc A/B", true, "jazz", "A/B", ""},
        {"rock 01 Mass\rive / Mezz\ranine", true, "rock", "Mass ive", "Mezz anine"},
        {"jazz nothex A / B", false, "", "", ""},
        {"jazz abc", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        auto match = ParseMatch(c.line);
        ASSERT_EQ(match.has_value(), c.parsed) << c.line;
        if (match) {
            EXPECT_EQ(match->category, c.category);
            EXPECT_EQ(match->artist, c.artist);
            EXPECT_EQ(match->title, c.title);
        }
    }
}

TEST(CddbReply, QueryMatchesByStatus) {
    // A 200 carries its one match on the status line itself.
    EXPECT_EQ(QueryMatches(*ParseReply("200 rock 01 A / B\r\n"))->size(), 1u);
    // A 211 list skips the line bad, which is no match, leaving two.
    auto inexact = QueryMatches(*ParseReply("211 close\r\nrock 01 A / B\r\nbad\r\nfolk 02 C / D\r\n.\r\n"));
    ASSERT_EQ(inexact->size(), 2u);
    EXPECT_EQ((*inexact)[1].category, "folk");
    // 202 gives an empty list, meaning no match but no failure. 403 and 409 give no value at all.
    EXPECT_TRUE(QueryMatches(*ParseReply("202 none\r\n"))->empty());
    EXPECT_FALSE(QueryMatches(*ParseReply("403 corrupt\r\n")).has_value());
    EXPECT_FALSE(QueryMatches(*ParseReply("409 no handshake\r\n")).has_value());
}

// Mutations of real replies: the parser must never read past what it got nor crash (run under
// the sanitizers as well), and what it returns must stay within the bytes it was given.
TEST(CddbReply, SurvivesMutatedReplies) {
    const std::string seeds[] = {
        "210 Found exact matches\r\nrock 920ef00b Massive / Mezzanine\r\nmisc 920ef00b Other\r\n.\r\n",
        "200 rock 920ef00b Massive Attack / Mezzanine\r\n",
        "210 rock 920ef00b CD database entry follows\r\n# xmcd\r\nDISCID=920ef00b\r\nDTITLE=A / B\r\n"
        "TTITLE0=Angel\r\nTTITLE1=Risingson\r\nEXTD=\r\n.\r\n",
        "211 close\nx 1 y\n.",
        "202 No match\r\n",
    };
    // A fixed seed makes every run replay the same mutations, so a failure can be reproduced.
    std::mt19937 random(20240613);
    auto start = std::chrono::steady_clock::now();
    constexpr int kRuns = 200000;
    int parsed = 0;
    for (int run = 0; run < kRuns; ++run) {
        std::string body = seeds[random() % std::size(seeds)];
        // Each body gets one to eight edits, each of five kinds: overwrite a byte, insert a
        // character, erase, truncate, or insert a copy of the body's start.
        int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = body.empty() ? 0 : random() % body.size();
            switch (random() % 5) {
                case 0:
                    if (!body.empty())
                        body[at] = static_cast<char>(random());
                    break;
                case 1:
                    // Inserts one of the literal's eight characters: CR, LF, the dot, a blank, a
                    // slash, the digit 0, a NUL and a high byte. Index 8, the literal's
                    // terminating NUL, is never picked.
                    body.insert(at, 1, "\r\n. /0\x00\xff"[random() % 8]);
                    break;
                case 2:
                    // Erases up to 15 bytes; erase stops at the end of the string when fewer
                    // remain.
                    body.erase(at, random() % 16);
                    break;
                case 3:
                    body.resize(at);
                    break;
                default:
                    // substr stops at the body's end, so at most 31 bytes of its start are copied
                    // in.
                    body.insert(at, body.substr(0, random() % 32));
            }
        }
        auto reply = ParseReply(body);
        if (!reply) {
            continue;
        }
        ++parsed;
        // The text and all lines together must never exceed the input's size; more would mean the
        // parser made up or repeated bytes.
        std::size_t bytes = reply->text.size();
        for (const std::string& line : reply->lines) {
            bytes += line.size();
        }
        ASSERT_LE(bytes, body.size());
        if (auto matches = QueryMatches(*reply)) {
            for (const Match& match : *matches) {
                // The same bound holds for what ParseMatch keeps of each line.
                ASSERT_LE(match.artist.size() + match.title.size(), body.size());
            }
        }
    }
    // The count and time are only printed, never checked.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ fuzz     ] %d mutated replies, %d parsed, %.0f ms\n", kRuns, parsed, ms);
}

}  // namespace
}  // namespace kestra::platform::cddb
