#pragma once

// The "CDDB" button's lookup without its widgets: it reopens the chosen drive through the drive
// state, asks an online CDDB server about the disc and hands the names it finds to the window's
// track rows.

#include <QString>
#include <QStringList>
#include <functional>

#include "disc/DiscInfo.h"
#include "disc/DriveToc.h"
#include "disc/akrip32.h"

namespace kestra {

// Where the lookup asks. Deployment values: the public gnudb server speaks the CDDB protocol over
// HTTP at this path and takes any user@host address in its greeting.
struct TCddbServer {
    QString host = QStringLiteral("gnudb.gnudb.org");
    QString cgiPath = QStringLiteral("/~cddb/cddb.cgi");
    QString contactEmail = QStringLiteral("kestra@localhost");  // for the server list
    QString userEmail = QStringLiteral("user@localhost");       // for the query
    QString client = QStringLiteral("kestra 3.04");             // client name and version
};

// The title of track n (counted from 1) in a CDDB entry: what follows "TITLE<n-1>=" on the line
// that holds it, up to the line's end. CDDB splits a long value over several lines with the same
// key, so the values of every line with that key are joined in order. Lines may end in CR, LF or
// CRLF. The empty text when no line has the key.
QString ExtractTrackTitle(int trackNumber, const QString& entryText);

// The joined values of the lines whose key is exactly `key` ("DYEAR"), untrimmed.
QString ExtractEntryValue(const QString& key, const QString& entryText);

// The entry's album, year and genre with the query's artist; titles are left empty.
TDiscInfo DiscInfoFromEntry(const QString& artist, const QString& entryText);

class TCddbLookup {
public:
    // The window's side of the lookup.
    struct View {
        std::function<int()> SelectedDrive;
        std::function<void(int)> SetProgress;
        // Lets the window repaint; also called over and over while a CDDB call waits on the network.
        std::function<void()> ProcessMessages;
        std::function<void()> ClearMessageLine;
        std::function<void(const QString&)> ShowMessage;
        // False when the list has no row `row`.
        std::function<bool(int row, const QString& masterName, const QString& subName)> SetNames;
        // Selects the first row, if any, and gives the list the focus.
        std::function<void()> SelectFirstRow;
    };

    // `cddb` answers the CDDB calls; the drive is opened and read through `drive`.
    TCddbLookup(TDriveToc& drive, IAkrip& cddb, View view, TCddbServer server = {});

    // The whole lookup; failures end up as messages.
    void LookUpDisc();

    // What the last completed lookup found; empty before one completes.
    const TDiscInfo& Disc() const { return disc_; }

private:
    void Run();
    void SetOptions(const QString& email);
    void Step(int percent, bool process = true);
    // Runs one blocking library call on a worker thread and processes messages until it returns.
    template <class Call>
    auto Blocking(Call call);

    TDriveToc& drive_;
    IAkrip& cddb_;
    View view_;
    TCddbServer server_;
    TDiscInfo disc_;
};

}  // namespace kestra
