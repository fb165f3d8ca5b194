/*
 * Looks up a disc's names on a CDDB server and writes them into the window's track rows.
 * LookUpDisc runs Run and turns any exception into a message. Run loads the table of contents,
 * fetches the server list, queries the disc and fetches the chosen match's entry. It then parses
 * DTITLE, DYEAR, DGENRE and TTITLEn into matches_, disc_ and the rows. Each library call goes
 * through Blocking, which runs it on another thread while the view keeps processing events. The
 * CDDB e-mail address is read from and written to an option in an INI file.
 */
#include "disc/CddbLookup.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "disc/TrackList.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace kestra {
namespace {

// Size of the buffer that receives one entry's text; its last byte is forced to zero after the
// call.
constexpr int kEntrySize = 32000;
constexpr int kServerListRoom = 8;
// Room for the matches of one query; a server lists a handful at most.
constexpr int kMatchRoom = 16;
constexpr const char* kOptionsFile = "90zo.ini";
constexpr const char* kOptionsSection = "option";
constexpr const char* kEmailKey = "cddbemail";
// Short enough that the bar and the window repaint smoothly while the network is slow.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

const QString kNoServerList = QStringLiteral("Can't got CDDB server list");
const QString kLookupError = QStringLiteral("Get CDDB Error!");

// CRLF comes first in the pattern, so a Windows line end counts as one break rather than leaving
// an empty line.
QStringList EntryLines(const QString& entryText) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return entryText.split(lineEnd);
}

// Joins the values of the lines whose key (the text before the first "=") passes `matches`.
template <class Matches>
QString JoinedValues(const QString& entryText, Matches matches) {
    // Values of a repeated key are joined in line order before decoding, so a value split over
    // lines comes out whole. For example, "DTITLE=A / B" then "DTITLE=C" gives "A / BC".
    QString value;
    for (const QString& line : EntryLines(entryText)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && matches(QStringView(line).left(equals))) {
            value += QStringView(line).mid(equals + 1);
        }
    }
    return DecodeEntryValue(value);
}

// Reads at most room bytes, so a field with no terminating zero is not read past its array.
QString FromFixedText(const char* text, std::size_t room) {
    return QString::fromUtf8(text, qsizetype(strnlen(text, room)));
}

}  // namespace

TCddbServer TCddbServer::FromOptions() {
    TCddbServer server;
    const QString email = LoadCddbEmail();
    // An empty address leaves both e-mail fields at the server's defaults.
    if (!email.isEmpty()) {
        server.contactEmail = email;
        server.userEmail = email;
    }
    return server;
}

QString LoadCddbEmail() {
    try {
        platform::IniFile ini(platform::DataFile(kOptionsFile));
        return TrimControls(QString::fromStdString(ini.ReadString(kOptionsSection, kEmailKey)));
    } catch (const EKestraError&) {
        return {};  // an unreadable file is a file without an address
    }
}

void SaveCddbEmail(const QString& email) {
    QString value = TrimControls(email);
    // Beyond the trimmed ends, this also drops any control character inside the value, so the
    // saved value stays on one line.
    value.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    platform::IniFile(platform::DataFile(kOptionsFile))
        .WriteString(kOptionsSection, kEmailKey, value.toStdString());
}

QString CddbRefusalMessage(const QString& statusLine) {
    // Matches a 4xx or 5xx code followed by a space or the end. For example, "530 no user"
    // matches, while "200 OK" and "5000" do not.
    static const QRegularExpression kRefusal(QStringLiteral("^[45][0-9][0-9]( |$)"));
    if (!kRefusal.match(statusLine).hasMatch()) {
        return {};
    }
    return QStringLiteral("The CDDB server refused the lookup:\n") + statusLine +
           QStringLiteral(
               "\nA server that asks for a known user (gnudb.org does) needs your own e-mail address, "
               "registered with it: enter it as the CDDB e-mail address in the options "
               "(cddbemail in 90zo.ini).");
}

QString DecodeEntryValue(const QString& value) {
    QString decoded;
    decoded.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar next = i + 1 < value.size() ? value[i + 1] : QChar();
        if (value[i] != u'\\' || (next != u'n' && next != u't' && next != u'\\')) {
            decoded += value[i];
            continue;
        }
        decoded += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : QChar(u'\\');
        // Skips the escaped character, so a backslash, a backslash, then n decodes to a backslash
        // followed by n, not to a line break.
        ++i;
    }
    return decoded;
}

QString ExtractTrackTitle(int trackNumber, const QString& entryText) {
    // The entry numbers tracks from zero, so track 3 reads TTITLE2.
    const QString key = QStringLiteral("TITLE") + QString::number(trackNumber - 1);
    // "TTITLE0" ends in "TITLE0"; "TTITLE10" does not.
    return JoinedValues(entryText, [&key](QStringView lineKey) { return lineKey.endsWith(key); });
}

QString ExtractEntryValue(const QString& key, const QString& entryText) {
    return JoinedValues(entryText, [&key](QStringView lineKey) { return lineKey == key; });
}

TDiscInfo DiscInfoFromEntry(const QString& artist, const QString& entryText) {
    TDiscInfo info;
    const QString discTitle = ExtractEntryValue(QStringLiteral("DTITLE"), entryText);
    // "Artist / Album" splits into artist "Artist" and album "Album". Without " / ", the whole
    // title is both artist and album. With no DTITLE, the query's artist is used and the album is
    // empty.
    const qsizetype slash = discTitle.indexOf(QStringLiteral(" / "));
    // The query's line cuts the artist at 80 bytes; the entry has it whole.
    info.artist = TrimControls(discTitle.isEmpty() ? artist : slash < 0 ? discTitle : discTitle.left(slash));
    info.album = TrimControls(slash < 0 ? discTitle : discTitle.mid(slash + 3));
    info.year = TrimControls(ExtractEntryValue(QStringLiteral("DYEAR"), entryText));
    info.genre = TrimControls(ExtractEntryValue(QStringLiteral("DGENRE"), entryText));
    return info;
}

// Keeps references to the drive and the library, so both must outlive the lookup.
TCddbLookup::TCddbLookup(TDriveToc& drive, IAkrip& cddb, View view, TCddbServer server)
    : drive_(drive), cddb_(cddb), view_(std::move(view)), server_(std::move(server)) {}

// match is a zero-based index into the server's matches.
void TCddbLookup::LookUpDisc(int match) {
    try {
        Run(match);
    } catch (const std::exception&) {
        // Rows already written keep their new names.
        view_.ShowMessage(kLookupError);
        // Only an exception resets the bar; Run's early returns leave it at its last step.
        view_.SetProgress(0);
    }
}

template <class Call>
auto TCddbLookup::Blocking(Call call) {
    // The network may take seconds; the window keeps painting meanwhile. The call works only on
    // records that live in Run until it has returned.
    auto result = std::async(std::launch::async, std::move(call));
    // result.get() rethrows whatever the call threw, and LookUpDisc catches it.
    while (result.wait_for(kWaitSlice) != std::future_status::ready) {
        view_.ProcessMessages();
    }
    return result.get();
}

void TCddbLookup::Step(int percent, bool process) {
    view_.SetProgress(percent);
    if (process) {
        view_.ProcessMessages();
    }
}

void TCddbLookup::SetOptions(const QString& email) {
    using namespace platform::akrip;
    // Run calls this twice: with the contact address before the server list, and with the user
    // address before the query.
    cddb_.CDDBSetOption(kCddbOptionHost, server_.host.toUtf8().constData(), 0);
    cddb_.CDDBSetOption(kCddbOptionCgi, server_.cgiPath.toUtf8().constData(), 0);
    cddb_.CDDBSetOption(kCddbOptionEmail, email.toUtf8().constData(), 0);
    cddb_.CDDBSetOption(kCddbOptionClient, server_.client.toUtf8().constData(), 0);
}

// A refusal replaces the fallback entirely. Otherwise the library's reason follows the fallback on
// a new line, or the fallback stands alone when there is no reason.
QString TCddbLookup::FailureMessage(const QString& fallback, const QString& error) const {
    const QString refusal = CddbRefusalMessage(error);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    return error.isEmpty() ? fallback : fallback + u'\n' + error;
}

void TCddbLookup::Run(int match) {
    // Progress runs 10 to 20 for the table of contents, 30 to 40 for the server list, 50 for the
    // query, 80 for the entry and 100 once the rows are named.
    Step(10);
    const bool opened =
        Blocking([this, index = view_.SelectedDrive()] { return drive_.LoadDiscToc(index).opened; });
    Step(20);
    // With no disc there is no error message; only the message line is cleared.
    if (!opened) {
        view_.ClearMessageLine();
        view_.SelectFirstRow();
        return;
    }

    // Each call hands back the library's reason with its result: the reason belongs to the thread
    // that made the call.
    QString error;
    auto call = [this, &error](auto libraryCall) {
        return Blocking([this, &error, libraryCall] {
            const std::int32_t result = libraryCall();
            // Only a result of 1 counts as success. The reason is written on the worker thread and
            // read after Blocking has returned.
            error = result == 1 ? QString() : cddb_.LastCddbError();
            return result;
        });
    };

    std::array<ServerListEntry, kServerListRoom> servers{};
    // Zero-initialised storage for the library to fill; the record holds its capacity and a
    // pointer to it.
    ServerListRecord serverList{kServerListRoom, servers.data()};
    SetOptions(server_.contactEmail);
    Step(30);
    // A server without a site list gives an empty one; the calls go to the configured server either way.
    if (call([this, &serverList] { return cddb_.CDDBGetServerList(&serverList); }) != 1) {
        view_.ShowMessage(FailureMessage(kNoServerList, error));
        return;
    }
    Step(40);

    std::array<QueryEntry, kMatchRoom> entries{};
    QueryRecord query{kMatchRoom, entries.data()};
    SetOptions(server_.userEmail);
    const quint32 handle = drive_.DriveHandle();
    if (call([this, handle, &query] { return cddb_.CDDBQuery(handle, &query); }) != 1) {
        view_.ShowMessage(FailureMessage(kLookupError, error));
        return;
    }
    // The clamp keeps the loop inside entries even if the reported count is negative or exceeds
    // the room.
    const int count = std::clamp(query.count, 0, kMatchRoom);
    // matches_ is replaced only after a successful query, and is left empty when nothing matched.
    matches_.clear();
    for (int i = 0; i < count; ++i) {
        const QueryEntry& e = entries[std::size_t(i)];
        matches_.append({FromFixedText(e.category, sizeof e.category),
                         FromFixedText(e.discId, sizeof e.discId), FromFixedText(e.artist, sizeof e.artist),
                         FromFixedText(e.title, sizeof e.title)});
    }
    Step(50, false);

    std::vector<char> entry(kEntrySize, '\0');
    // For example, with 2 matches and match 3 the message reads "found 2 match(es); there is no
    // match 4". With no matches the entry buffer stays zeroed, so every row gets an empty artist
    // and title.
    if (count > 0 && (match < 0 || match >= count)) {
        view_.ShowMessage(QStringLiteral("The CDDB server found %1 match(es); there is no match %2.")
                              .arg(count)
                              .arg(match + 1));
        return;
    }
    if (count > 0) {
        const QueryEntry& chosen = entries[std::size_t(match)];
        if (call([this, &chosen, &entry] {
                return cddb_.CDDBGetDiskInfo(&chosen, entry.data(), kEntrySize);
            }) != 1) {
            view_.ShowMessage(FailureMessage(kLookupError, error));
            return;
        }
        entry.back() = '\0';
    }
    const QString entryText = FromFixedText(entry.data(), entry.size());
    // The query's artist, used only when the entry has no DTITLE.
    const QString artist = count > 0 ? matches_[match].artist : QString();
    Step(80);

    TDiscInfo disc = DiscInfoFromEntry(artist, entryText);
    const TocRecord& toc = drive_.Toc();
    // Rows are numbered from zero at the first track; firstTrack 1 through lastTrack 12 gives k
    // from 0 to 11.
    for (int t = toc.firstTrack; t <= toc.lastTrack; ++t) {
        const int k = t - toc.firstTrack;
        if (k >= int(std::size(toc.entries))) {
            // These throws reach LookUpDisc. Rows named so far keep their names, and disc_ stays
            // unchanged.
            throw std::out_of_range("track beyond the table");
        }
        const QString title = TrimControls(ExtractTrackTitle(toc.entries[k].trackNumber, entryText));
        if (!view_.SetNames(k, disc.artist, title)) {
            throw std::out_of_range("track without a row");
        }
        disc.titles << title;
    }
    // disc_ is replaced only once every track's row has been named.
    disc_ = std::move(disc);
    Step(100);
    view_.SelectFirstRow();
}

}  // namespace kestra
