// The longest time the window goes without processing its events while the CDDB lookup waits on a
// slow server: each of the three network calls takes one second here.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "disc/CddbLookup.h"
#include "tests/disc/scripted_cddb.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The scripted server describes twelve tracks (from SetTracks(1, 12)) and waits one second
    // before each reply, so the three calls of a lookup take about three seconds in all.
    auto server = std::make_shared<kestra::testing::ScriptedCddb>();
    server->SetTracks(1, 12);
    server->entry = "DTITLE=The Band / First\rTTITLE0=Intro\rTTITLE1=Song\r";
    server->delay = std::chrono::seconds(1);
    kestra::TDriveToc drive(server);
    drive.LoadDriveList();

    QElapsedTimer clock;
    qint64 last = 0, longest = 0, processings = 0;
    kestra::TCddbLookup::View view;
    view.SelectedDrive = [] { return 0; };
    view.SetProgress = [](int) {};
    // The lookup calls this whenever it lets the window process events; each call measures the gap
    // since the previous one and keeps the largest in longest.
    view.ProcessMessages = [&] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++processings;
    };
    view.ClearMessageLine = [] {};
    view.ShowMessage = [](const QString& text) { std::printf("message: %s\n", qPrintable(text)); };
    // Accepts names for rows 0 to 11, the twelve tracks the server describes.
    view.SetNames = [](int row, const QString&, const QString&) { return row < 12; };
    view.SelectFirstRow = [] {};
    kestra::TCddbLookup lookup(drive, *server, view);
    clock.start();
    lookup.LookUpDisc();
    const qint64 total = clock.nsecsElapsed();
    // The stretch from the last event processing to the end of the lookup is a gap too. If the
    // last processing came at 2.9 s and the lookup ended at 3.0 s, it counts as 100 ms.
    longest = std::max(longest, total - last);
    std::printf("lookup with 3 calls of 1 s each: %.3f s, %lld event processings, longest gap %.1f ms\n",
                total / 1e9, static_cast<long long>(processings), longest / 1e6);
    return 0;
}
