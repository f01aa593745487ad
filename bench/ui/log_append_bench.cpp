// Appends 100,000 and then 200,000 lines to a fresh, visible log window the
// way a run does (through the run's view, which repaints as it goes) and
// prints the time per line of each; the cost of a line must not grow with
// the length of the log.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "errors/qt/application.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/run_view.h"

namespace {

double NanosecondsPerLine(int lines) {
    vendrill::TVendrillLog log;
    vendrill::TVendrillRunView view(log);
    view.ClearLog();
    view.ShowLog();
    std::string line = "gbak:    writing data for table SALES_HISTORY_";
    const std::size_t stem = line.size();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i) {
        line.resize(stem);
        line += std::to_string(i);
        line += " (42 records written)";
        view.AddLine(line);
    }
    // Until the last line is in the memo and on the screen.
    QCoreApplication::processEvents();
    if (log.Memo1()->blockCount() != lines + 1) std::abort();
    return static_cast<double>(clock.nsecsElapsed()) / lines;
}

}  // namespace

int main(int argc, char** argv) {
    vendrill::TApplication app(argc, argv);
    NanosecondsPerLine(2000);  // warm up fonts and caches
    const double small = NanosecondsPerLine(argc > 1 ? std::atoi(argv[1]) : 100000);
    const double large = NanosecondsPerLine(argc > 1 ? 2 * std::atoi(argv[1]) : 200000);
    std::printf("100000 lines: %.2f us per line\n", small / 1000);
    std::printf("200000 lines: %.2f us per line\n", large / 1000);
    std::printf("per-line cost ratio 200000/100000: %.3f (flat: at most 2.2)\n", large / small);
    return 0;
}
