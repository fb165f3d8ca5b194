// The history window over a store of 10,000 records: opening until the list is shown, a search
// over every record, and a column sort. Each figure is the median of its runs in ms. Then "Check"
// over 16,000 records whose files are all gone, from the click until the emptied list is shown.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/Frm_History.h"
#include "app/HistoryPlayers.h"
#include "bench/bench_folder.h"
#include "history/HistoryStore.h"
#include "ui/dialogs.h"

namespace {

// Players whose calls do nothing, so the window can open and run without loading a decoder or
// playing sound.
class SilentPlayers final : public kestra::IHistoryPlayers {
public:
    void LoadDecoder(const QString&) override {}
    void PlayMp3(const QString&) override {}
    void CloseMp3() override {}
    void PlayWav(const QString&) override {}
    void CloseWav() override {}
    void UnloadDecoder() override {}
};

// Each record's key is a music-file path, with twelve tracks per artist. Its date day runs from 10
// to 27 (10 + i % 18) so the date column has different values to sort, and its category cycles
// through nine. For i = 25 that gives "Artist 2/Album/Track 1.mp3", dated 2004-03-17, "Category
// 7". A second file lists two categories.
void WriteStore(const BenchFolder& folder, int records) {
    std::string text;
    for (int i = 0; i < records; ++i) {
        text += "[/home/user/Music/Artist " + std::to_string(i / 12) + "/Album/Track " +
                std::to_string(i % 12) + ".mp3]\ndate=2004-03-" + std::to_string(10 + i % 18) +
                " 09:05 PM\nc=Category " + std::to_string(i % 9) + "\n";
    }
    std::ofstream(folder.File("90v.ini"), std::ios::binary) << text;
    std::ofstream(folder.File("90zc.ini"), std::ios::binary) << "[c]\n1=Category 1\n2=Category 2\n";
}

// A left click as the window receives it from the mouse.
void Click(QWidget* widget, QPoint at) {
    const QPointF global = widget->mapToGlobal(QPointF(at));
    // Both the press and the release go to the same point and are delivered synchronously, so a
    // button sees a complete click and handles it before sendEvent returns.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

void Click(QWidget* widget) {
    Click(widget, widget->rect().center());
}

// Answers the window's message boxes at once, as a user who reads "Check OK." and goes on.
class SilentDialogs final : public kestra::ui::IDialogs {
public:
    void ShowMessage(QWidget*, const QString&) override {}
    void ShowError(QWidget*, const QString&, const QString&) override {}
    bool InputQuery(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
    int Choose(QWidget*, const QString&, const QString&, const QStringList&) override { return -1; }
    bool BrowseForFolder(QWidget*, const QString&, QString&) override { return false; }
    bool SaveFileName(QWidget*, const QString&, const QString&, QString&) override { return false; }
};

// Sorts its own copy and takes the middle element. With nine runs that is index 4, the fifth
// smallest.
double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

std::unique_ptr<kestra::TFrmHistory> OpenWindow() {
    // The factory hands the window silent players, and the second callback does nothing.
    // Processing events after show lets the window fill and show its list before the caller reads
    // the timer.
    auto window = std::make_unique<kestra::TFrmHistory>(
        nullptr, [](QObject*) { return std::make_unique<SilentPlayers>(); }, [] {});
    window->show();
    QApplication::processEvents();
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose one, so the bench runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    constexpr int kRecords = 10000;
    constexpr int kRuns = 9;
    BenchFolder folder;
    WriteStore(folder, kRecords);
    // Points KESTRA_HOME at the folder that holds the two files just written.
    qputenv("KESTRA_HOME", QByteArray::fromStdString(folder.File("")));

    std::vector<double> open, search, sort;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto window = OpenWindow();
        open.push_back(timer.nsecsElapsed() / 1e6);
        // A short list would make every timing below measure less work than claimed, so the run
        // stops.
        if (window->ListView1->topLevelItemCount() != kRecords) {
            std::fprintf(stderr, "listed %d of %d records\n", window->ListView1->topLevelItemCount(),
                         kRecords);
            return 1;
        }

        window->EdtSearch->setText("Track 1");
        timer.restart();
        Click(window->BtnSearch);
        QApplication::processEvents();
        search.push_back(timer.nsecsElapsed() / 1e6);

        // Clearing the search and clicking again restores the full list outside the timing, so the
        // sort works on all 10,000 rows.
        window->EdtSearch->clear();
        Click(window->BtnSearch);
        QHeaderView* header = window->ListView1->header();
        timer.restart();
        // Clicks 10 pixels into the header section of column 2, at half the header's height. The
        // check below confirms that the click sorted that column.
        Click(header->viewport(), QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
        QApplication::processEvents();
        sort.push_back(timer.nsecsElapsed() / 1e6);
        if (window->SortedColumn != 2) {
            std::fprintf(stderr, "the header click did not sort\n");
            return 1;
        }
    }
    std::printf("history window, %d records, median of %d runs\n", kRecords, kRuns);
    std::printf("  open until the list is shown: %8.1f ms (goal < 300)\n", Median(open));
    std::printf("  search (\"Track 1\"):          %8.1f ms (goal < 50)\n", Median(search));
    std::printf("  sort by Converter Date:       %8.1f ms (goal < 100)\n", Median(sort));

    constexpr int kMissing = 16000;
    // The store is rewritten before the window opens, so this window reads 16,000 records whose
    // paths name files that Check finds absent.
    WriteStore(folder, kMissing);
    SilentDialogs dialogs;
    // Installs dialogs that return at once, so the message boxes Check raises cannot block the
    // timing. They are removed again after the measurement.
    kestra::ui::SetDialogs(&dialogs);
    auto window = OpenWindow();
    QElapsedTimer timer;
    timer.start();
    Click(window->BtnCheck);
    QApplication::processEvents();
    const double check = timer.nsecsElapsed() / 1e6;
    kestra::ui::SetDialogs(nullptr);
    // Checks both the window's list and a fresh handle on the history file, so records must be
    // gone from the file as well as from the view.
    if (window->ListView1->topLevelItemCount() != 0 ||
        !kestra::THistoryStore(folder.File("90v.ini")).ListHistoryKeys().isEmpty()) {
        std::fprintf(stderr, "Check left records of missing files\n");
        return 1;
    }
    std::printf("history window, %d records of missing files\n", kMissing);
    std::printf("  Check until the list is shown: %8.1f ms\n", check);
    return 0;
}
