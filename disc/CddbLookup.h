#pragma once

// The "CDDB" button's lookup without its widgets: it reopens the chosen drive through the drive
// state, asks an online CDDB server about the disc and hands the names it finds to the window's
// track rows.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "disc/DiscInfo.h"
#include "disc/DriveToc.h"
#include "disc/akrip32.h"

namespace kestra {

// Where the lookup asks. Deployment values: the public gnudb server speaks the CDDB protocol over
// HTTP at this path; it answers the greeting's user@host only once that address is registered
// with it, which the user's own address ("cddbemail" in the options) is for.
struct TCddbServer {
    QString host = QStringLiteral("gnudb.gnudb.org");
    QString cgiPath = QStringLiteral("/~cddb/cddb.cgi");
    QString contactEmail = QStringLiteral("kestra@localhost");  // for the server list
    QString userEmail = QStringLiteral("user@localhost");       // for the query
    QString client = QStringLiteral("kestra 3.04");             // client name and version

    // The deployment values with the user's e-mail address (LoadCddbEmail), when set, in both
    // greetings.
    static TCddbServer FromOptions();
};

// The user's e-mail address for CDDB greetings: key "cddbemail" of section [option] in the
// options file "90zo.ini", trimmed; empty when unset or unreadable.
QString LoadCddbEmail();
// Writes it there (the Option window's field). Raises the INI layer's error when the file cannot
// be written.
void SaveCddbEmail(const QString& email);

// One match of a CDDB query, as the chooser of several shows it. Artist and title come from the
// query's line, which the library cuts at 80 bytes; the entry read gives them whole.
struct TCddbMatch {
    QString category;
    QString discId;
    QString artist;
    QString title;
};

// What a status line of the server that refused a lookup ("431 No such user") tells the user: the
// line as the server sent it, with a hint at the e-mail address; empty for a text that is no 4xx
// or 5xx status line.
QString CddbRefusalMessage(const QString& statusLine);

// An entry value with the escapes of the xmcd format decoded: "\n" a line break, "\t" a tab,
// "\\" a backslash; any other backslash stays as it is.
QString DecodeEntryValue(const QString& value);

// The title of track n (counted from 1) in a CDDB entry: what follows "TITLE<n-1>=" on the line
// that holds it, up to the line's end. CDDB splits a long value over several lines with the same
// key, so the values of every line with that key are joined in order, then its escapes decoded.
// Lines may end in CR, LF or CRLF. The empty text when no line has the key.
QString ExtractTrackTitle(int trackNumber, const QString& entryText);

// The joined, decoded values of the lines whose key is exactly `key` ("DYEAR"), untrimmed.
QString ExtractEntryValue(const QString& key, const QString& entryText);

// The entry's artist (DTITLE before " / ", all of it without one; the query's `artist` only when
// the entry has no DTITLE), album, year and genre; titles are left empty.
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
    // Without a server, the deployment one with the user's e-mail address of the options.
    TCddbLookup(TDriveToc& drive, IAkrip& cddb, View view, TCddbServer server = TCddbServer::FromOptions());

    // The whole lookup, naming the rows after match `match` (counted from 0) of the query; failures
    // end up as messages, and rows keep their names unless the entry was read.
    void LookUpDisc(int match = 0);

    // What the last completed lookup found; empty before one completes.
    const TDiscInfo& Disc() const { return disc_; }
    // Every match of the last query (several for a 210 or 211 reply), first first: a window offers
    // them and looks up again with the one the user picks.
    const QList<TCddbMatch>& Matches() const { return matches_; }

private:
    void Run(int match);
    // The message for a failed CDDB call: the server's refusal with its hint, else `fallback` and
    // the reason the library gives.
    QString FailureMessage(const QString& fallback, const QString& error) const;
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
    QList<TCddbMatch> matches_;
};

}  // namespace kestra
