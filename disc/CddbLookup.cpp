#include "disc/CddbLookup.h"

#include <QRegularExpression>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "disc/TrackList.h"

namespace kestra {
namespace {

constexpr int kEntrySize = 32000;
constexpr int kServerListRoom = 8;
// Short enough that the bar and the window repaint smoothly while the network is slow.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

const QString kNoServerList = QStringLiteral("Can't got CDDB server list");
const QString kLookupError = QStringLiteral("Get CDDB Error!");

QStringList EntryLines(const QString& entryText) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    return entryText.split(lineEnd);
}

// Joins the values of the lines whose key (the text before the first "=") passes `matches`.
template <class Matches>
QString JoinedValues(const QString& entryText, Matches matches) {
    QString value;
    for (const QString& line : EntryLines(entryText)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && matches(QStringView(line).left(equals))) {
            value += QStringView(line).mid(equals + 1);
        }
    }
    return value;
}

QString FromFixedText(const char* text, std::size_t room) {
    return QString::fromUtf8(text, qsizetype(strnlen(text, room)));
}

}  // namespace

QString ExtractTrackTitle(int trackNumber, const QString& entryText) {
    const QString key = QStringLiteral("TITLE") + QString::number(trackNumber - 1);
    // "TTITLE0" ends in "TITLE0"; "TTITLE10" does not.
    return JoinedValues(entryText, [&key](QStringView lineKey) { return lineKey.endsWith(key); });
}

QString ExtractEntryValue(const QString& key, const QString& entryText) {
    return JoinedValues(entryText, [&key](QStringView lineKey) { return lineKey == key; });
}

TDiscInfo DiscInfoFromEntry(const QString& artist, const QString& entryText) {
    TDiscInfo info;
    info.artist = TrimControls(artist);
    const QString discTitle = ExtractEntryValue(QStringLiteral("DTITLE"), entryText);
    const qsizetype slash = discTitle.indexOf(QStringLiteral(" / "));
    info.album = TrimControls(slash < 0 ? discTitle : discTitle.mid(slash + 3));
    info.year = TrimControls(ExtractEntryValue(QStringLiteral("DYEAR"), entryText));
    info.genre = TrimControls(ExtractEntryValue(QStringLiteral("DGENRE"), entryText));
    return info;
}

TCddbLookup::TCddbLookup(TDriveToc& drive, IAkrip& cddb, View view, TCddbServer server)
    : drive_(drive), cddb_(cddb), view_(std::move(view)), server_(std::move(server)) {}

void TCddbLookup::LookUpDisc() {
    try {
        Run();
    } catch (const std::exception&) {
        // Rows already written keep their new names.
        view_.ShowMessage(kLookupError);
        view_.SetProgress(0);
    }
}

template <class Call>
auto TCddbLookup::Blocking(Call call) {
    // The network may take seconds; the window keeps painting meanwhile. The call works only on
    // records that live in Run until it has returned.
    auto result = std::async(std::launch::async, std::move(call));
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
    cddb_.CDDBSetOption(kCddbOptionHost, server_.host.toUtf8().constData(), 0);
    cddb_.CDDBSetOption(kCddbOptionCgi, server_.cgiPath.toUtf8().constData(), 0);
    cddb_.CDDBSetOption(kCddbOptionEmail, email.toUtf8().constData(), 0);
    cddb_.CDDBSetOption(kCddbOptionClient, server_.client.toUtf8().constData(), 0);
}

void TCddbLookup::Run() {
    Step(10);
    const bool opened =
        Blocking([this, index = view_.SelectedDrive()] { return drive_.LoadDiscToc(index).opened; });
    Step(20);
    if (!opened) {
        view_.ClearMessageLine();
        view_.SelectFirstRow();
        return;
    }

    std::array<ServerListEntry, kServerListRoom> servers{};
    ServerListRecord serverList{kServerListRoom, servers.data()};
    SetOptions(server_.contactEmail);
    Step(30);
    if (Blocking([this, &serverList] { return cddb_.CDDBGetServerList(&serverList); }) != 1) {
        view_.ShowMessage(kNoServerList);
        return;
    }
    Step(40);

    QueryEntry match{};
    QueryRecord query{1, &match};
    SetOptions(server_.userEmail);
    const quint32 handle = drive_.DriveHandle();
    Blocking([this, handle, &query] { return cddb_.CDDBQuery(handle, &query); });
    Step(50, false);

    std::vector<char> entry(kEntrySize, '\0');
    if (query.count > 0) {
        Blocking([this, &match, &entry] { return cddb_.CDDBGetDiskInfo(&match, entry.data(), kEntrySize); });
        entry.back() = '\0';
    }
    const QString entryText = FromFixedText(entry.data(), entry.size());
    const QString artist = query.count > 0 ? FromFixedText(match.artist, sizeof match.artist) : QString();
    Step(80);

    TDiscInfo disc = DiscInfoFromEntry(artist, entryText);
    const TocRecord& toc = drive_.Toc();
    for (int t = toc.firstTrack; t <= toc.lastTrack; ++t) {
        const int k = t - toc.firstTrack;
        if (k >= int(std::size(toc.entries))) {
            throw std::out_of_range("track beyond the table");
        }
        const QString title = TrimControls(ExtractTrackTitle(toc.entries[k].trackNumber, entryText));
        if (!view_.SetNames(k, disc.artist, title)) {
            throw std::out_of_range("track without a row");
        }
        disc.titles << title;
    }
    disc_ = std::move(disc);
    Step(100);
    view_.SelectFirstRow();
}

}  // namespace kestra
