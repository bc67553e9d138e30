// kelvornis-bench-window: the window on a big file, as a user meets it, headless: how long opening
// takes until the lines are shown, the first listing of ADVANCED_FACE and the first click on a
// match, the longest time the window went without handling its events meanwhile (how long it was
// frozen), and the process's peak memory. It prints figures and checks none.
//
//   kelvornis-bench-window [--runs N] [--big-mb N] [--big FILE] [--records] [--gaps] [FILE]
//
// FILE defaults to the corpus file baked in at build time; a file of about N MB (200 by default)
// is made from it in a temporary directory, as kelvornis-bench does, unless --big names one.

#include "bigfile.h"
#include "common.h"
#include "support.h"

#include "core/mappedfile.h"
#include "ui/KelvornisUnit1.h"
#include "ui/backgroundwork.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace kbench;

// VmHWM and VmRSS of this process in MB.
std::pair<double, double> peakAndResident()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    double hwm = 0;
    double rss = 0;
    while (status >> key) {
        double kb = 0;
        if (key == "VmHWM:" && status >> kb)
            hwm = kb * 1024 / kMB;
        else if (key == "VmRSS:" && status >> kb)
            rss = kb * 1024 / kMB;
    }
    return {hwm, rss};
}

// Sets the peak resident size to the current one (Linux 4.0 and later), so that the next peak
// read is the peak of what comes after; false when the system cannot.
bool resetPeak()
{
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return (std::fclose(f) == 0) && ok;
}

// --gaps: every gap of more than 40 ms is printed as it ends, to find what froze the window.
bool g_printGaps = false;

// The longest time between two ticks of a timer of the event loop, while it lives.
class FreezeMeter
{
public:
    FreezeMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_clock.restart();
            if (g_printGaps && gap > 40)
                std::fprintf(stderr, "gap of %lld ms (%s)\n", static_cast<long long>(gap),
                             Form1 && Form1->Work().busy() ? "work running" : "no work running");
            m_longest = std::max(m_longest, gap);
        });
        m_clock.start();
        m_timer.start();
    }
    // The longest gap, the time since the last tick included.
    double longestSeconds()
    {
        return static_cast<double>(std::max(m_longest, m_clock.elapsed())) / 1e3;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Lets the window do what it does once a command has ended (painting, laying out the rows of
// its lists in batches), untimed, so that memory figures include it.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A command returns once it has started its work; the window shows the result once it is done.
void waitForWork()
{
    while (Form1->Work().busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Figures
{
    double openPeak = 0;     // MB, the process's peak once the file is open
    double openingPeak = 0;  // MB, the peak from the open's start until its lines are shown
    double showingPeak = 0;  // MB, the peak while they are laid out and painted
    double listingPeak = 0;  // MB, the peak of the first listing, until it is shown
    double settled = 0;      // MB resident once the file is open and shown
    bool phasePeaks = false; // whether the peaks above are each phase's own
    double open = 0;
    double openFrozen = 0;
    double list = 0;
    double listFrozen = 0;
    double click = 0;
    double clickFrozen = 0;
    double settleFrozen = 0; // after the open, while the window lays out and paints the lines
    double records = 0;      // "Verwendet von" on the match, which reads the records first
    double reopenFrozen = 0; // "Neu laden" with the records read: the old file and its tables go
    std::size_t lines = 0;
    std::size_t matches = 0;
};

Figures measureOnce(const std::string &path, bool withRecords)
{
    Figures f;
    TApplication application;
    application.setExceptionDisplay([](const QString &, const QString &text) {
        std::fprintf(stderr, "kelvornis-bench-window: %s\n", text.toLocal8Bit().constData());
    });
    application.CreateForm(Form1);
    Form1->show();
    QApplication::processEvents();

    f.phasePeaks = resetPeak();
    const auto start = Clock::now();
    {
        FreezeMeter meter;
        Form1->OpenAtStart(QString::fromLocal8Bit(path.c_str()));
        while (Form1->ListBox1->Items.count() == 0 && secondsSince(start) < 600)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        f.open = secondsSince(start);
        f.openFrozen = meter.longestSeconds();
    }
    f.lines = Form1->ListBox1->Items.count();
    f.openingPeak = peakAndResident().first;
    f.phasePeaks = resetPeak() && f.phasePeaks;
    {
        FreezeMeter meter;
        settle();
        f.settleFrozen = meter.longestSeconds();
    }
    std::tie(f.showingPeak, f.settled) = peakAndResident();
    f.openPeak = std::max(f.openingPeak, f.showingPeak);
    f.phasePeaks = resetPeak() && f.phasePeaks;

    auto t = Clock::now();
    {
        FreezeMeter meter;
        Form1->ADVANCEDFACE1->Click();
        waitForWork();
        f.list = secondsSince(t);
        settle();
        f.listFrozen = meter.longestSeconds();
    }
    f.listingPeak = peakAndResident().first;
    f.matches = Form1->ListBox3->Items.count();

    t = Clock::now();
    {
        FreezeMeter meter;
        if (f.matches > 0) {
            Form1->ListBox3->setItemIndex(0);
            Form1->ListBox3Click(Form1->ListBox3);
            waitForWork();
        }
        f.click = secondsSince(t);
        settle();
        f.clickFrozen = meter.longestSeconds();
    }
    if (withRecords && f.matches > 0) {
        t = Clock::now();
        Form1->ListBox3->setFocus();
        Form1->VerwendetVon1Click(Form1->VerwendetVon1);
        waitForWork();
        f.records = secondsSince(t);
        settle();
        FreezeMeter meter;
        Form1->NeuLaden1Click(nullptr);
        waitForWork();
        settle();
        f.reopenFrozen = meter.longestSeconds();
    }
    Form1 = nullptr; // the application object owns its main window and deletes it
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string file = KELVORNIS_BENCH_FILE;
    std::string big;
    double bigMb = 200;
    int runs = 3;
    CLI::App app{"The window on a big file: open, first listing, first click, frozen time, memory"};
    app.add_option("FILE", file, "The real STEP file the big file is made of");
    app.add_option("--big", big, "Measure this file instead of making one");
    app.add_option("--big-mb", bigMb, "Size of the generated file in MB")
        ->check(CLI::PositiveNumber);
    app.add_flag("--gaps", g_printGaps, "Print each gap of the GUI thread of more than 40 ms");
    bool records = false;
    app.add_flag("--records", records,
                 "Also Verwendet von on the match (reading the records) and then Neu laden");
    app.add_option("--runs", runs, "Runs after the first (the best is printed)")
        ->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    kelvornis::installTruncationGuard();
    QApplication qtApplication(argc, argv);
    try {
        kelvornis::test::TempDir dir;
        if (big.empty()) {
            big = dir.path("big.stp");
            const BigFileRecipe recipe = writeBigFile(file, big, bigMb * kMB);
            std::printf("big file: %zu copies of %s in %.1f s\n", recipe.copies, file.c_str(),
                        recipe.seconds);
        }
        warmPageCache(big);
        const std::uintmax_t bytes = std::filesystem::file_size(big);
        std::printf("file: %s, %.1f MB (build: %s)\n", big.c_str(),
                    static_cast<double>(bytes) / kMB, KELVORNIS_BENCH_BUILD_TYPE);

        // The first run in a fresh process shows the memory a user's window takes.
        const Figures first = measureOnce(big, records);
        const auto [hwm, rss] = peakAndResident();
        Figures best = first;
        std::vector<double> opens{first.open};
        for (int i = 0; i < runs; ++i) {
            const Figures f = measureOnce(big, records);
            opens.push_back(f.open);
            best.open = std::min(best.open, f.open);
            best.openFrozen = std::min(best.openFrozen, f.openFrozen);
            best.list = std::min(best.list, f.list);
            best.click = std::min(best.click, f.click);
            best.settleFrozen = std::min(best.settleFrozen, f.settleFrozen);
            best.listFrozen = std::min(best.listFrozen, f.listFrozen);
            best.clickFrozen = std::min(best.clickFrozen, f.clickFrozen);
            best.records = std::min(best.records, f.records);
            best.reopenFrozen = std::min(best.reopenFrozen, f.reopenFrozen);
        }
        const double mb = static_cast<double>(bytes) / kMB;
        std::printf("lines %zu, matches of ADVANCED_FACE %zu\n", first.lines, first.matches);
        std::sort(opens.begin(), opens.end());
        const double medianOpen = opens[opens.size() / 2];
        std::printf(
            "  open until the lines show   %8.3f s   %7.0f MB/s   (first run %.3f s, median "
            "%.3f s)\n",
            best.open, mb / best.open, first.open, medianOpen);
        std::printf("  longest frozen while opening %7.3f s   (first run %.3f s)\n",
                    best.openFrozen, first.openFrozen);
        std::printf("  longest frozen showing them %8.3f s   (first run %.3f s)\n",
                    best.settleFrozen, first.settleFrozen);
        std::printf("  first listing ADVANCED_FACE %8.3f s   (first run %.3f s)\n", best.list,
                    first.list);
        std::printf("  longest frozen, listing     %8.3f s   (first run %.3f s)\n", best.listFrozen,
                    first.listFrozen);
        std::printf("  first click on a match      %8.4f s\n", best.click);
        std::printf("  longest frozen, click       %8.3f s   (first run %.3f s)\n",
                    best.clickFrozen, first.clickFrozen);
        if (records) {
            std::printf("  Verwendet von, records read %8.3f s   (first run %.3f s)\n",
                        best.records, first.records);
            std::printf("  longest frozen, Neu laden   %8.3f s   (first run %.3f s)\n",
                        best.reopenFrozen, first.reopenFrozen);
        }
        if (first.phasePeaks) {
            std::printf("  peak memory opening         %8.1f MB   %.2f x the file\n",
                        first.openingPeak, first.openingPeak / mb);
            std::printf("  peak memory showing lines   %8.1f MB   %.2f x the file\n",
                        first.showingPeak, first.showingPeak / mb);
            std::printf("  resident once open          %8.1f MB   %.2f x the file\n", first.settled,
                        first.settled / mb);
            std::printf("  peak memory first listing   %8.1f MB   %.2f x the file\n",
                        first.listingPeak, first.listingPeak / mb);
        }
        std::printf("  peak memory once open       %8.1f MB   %.2f x the file\n", first.openPeak,
                    first.openPeak / mb);
        // With the peak reset between the phases, the last one read is only the last phases'.
        const double peak = std::max({hwm, first.openPeak, first.listingPeak});
        std::printf(
            "  peak memory (first run)     %8.1f MB   %.2f x the file; resident after %.1f MB\n",
            peak, peak / mb, rss);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kelvornis-bench-window: %s\n", e.what());
        return 1;
    }
    return 0;
}
