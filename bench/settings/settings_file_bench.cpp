// Restores and saves the main window's settings from a file as large as the
// reader takes, full of values of other programs, and from files of half and
// a quarter as many values, and prints the time of each. The cost must grow
// with the number of values, not with its square: the ratio of the full
// file's time to the half file's stays near 2.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/form_storage.h"
#include "settings/reg_file_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Window final : public vendrill::PlacementLayer {
  public:
    vendrill::WindowPlacement GetPlacement() const override { return placement_; }
    void SetPlacement(const vendrill::WindowPlacement& placement) override {
        placement_ = placement;
    }
    bool IsVisible() const override { return false; }
    vendrill::Size ScreenSize() const override { return {1024, 768}; }
    int PixelsPerInch() const override { return 96; }
    vendrill::Size DialogFrameSize() const override { return {3, 3}; }

  private:
    vendrill::WindowPlacement placement_{
        0, vendrill::kShowNormal, {-1, -1}, {-1, -1}, {350, 229, 851, 518}};
};

// A file of the given number of short foreign values, or as many as fit
// under the reader's limit when count is 0. Returns the number written.
std::size_t WriteFile(const vendrill::RegFileStore& store, std::size_t count) {
    std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[" + store.SectionName() +
                       "]\r\n\"NormPos\"=\"100,50,601,339\"\r\n\"edUser_Text\"=\"ADMIN\"\r\n";
    std::size_t written = 0;
    for (;; ++written) {
        if (count != 0 && written == count) break;
        const std::string line = "\"v" + std::to_string(100000 + written) + "\"=\"x\"\r\n";
        if (file.size() + line.size() + 2 > vendrill::RegFileStore::kMaxFileSize - 1024) break;
        file += line;
    }
    file += "\r\n";
    fs::create_directories(store.folder());
    std::ofstream(store.file(), std::ios::binary) << file;
    return written;
}

struct Times {
    double restore;
    double save;
};

Times Run(const fs::path& folder, std::size_t count) {
    vendrill::RegFileStore store(folder);
    WriteFile(store, count);
    Window window;
    std::vector<std::string> fields = {"", "", "SYSDBA"};
    std::vector<vendrill::StoredField> stored;
    const char* names[] = {"edDatabase", "edBackup", "edUser"};
    for (std::size_t i = 0; i < 3; ++i)
        stored.push_back({names[i], [&fields, i] { return fields[i]; },
                          [&fields, i](const std::string& text) { fields[i] = text; }});
    int errors = 0;
    vendrill::FormStorage storage(store, window, stored, [&](std::exception&) { ++errors; });
    const auto start = Clock::now();
    storage.WindowShowing();
    const auto restored = Clock::now();
    storage.WindowClosed();
    const auto saved = Clock::now();
    if (errors != 0 || fields[2] != "ADMIN" || !storage.saved()) {
        std::fprintf(stderr, "the restore or the save failed\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(restored - start).count(),
            std::chrono::duration<double>(saved - restored).count()};
}

}  // namespace

int main() {
    const fs::path scratch = fs::temp_directory_path() / "vendrill-settings-bench";
    fs::remove_all(scratch);
    vendrill::RegFileStore probe(scratch / "probe");
    const std::size_t full = WriteFile(probe, 0);
    const std::size_t size = fs::file_size(probe.file());
    Run(scratch / "warm", full / 4);
    const Times quarter = Run(scratch / "quarter", full / 4);
    const Times half = Run(scratch / "half", full / 2);
    const Times whole = Run(scratch / "full", full);
    fs::remove_all(scratch);
    std::printf("%zu values (%zu bytes): restore %.1f ms, save %.1f ms\n", full, size,
                whole.restore * 1000, whole.save * 1000);
    std::printf("%zu values: restore %.1f ms, save %.1f ms\n", full / 2, half.restore * 1000,
                half.save * 1000);
    std::printf("%zu values: restore %.1f ms, save %.1f ms\n", full / 4, quarter.restore * 1000,
                quarter.save * 1000);
    std::printf("ratio full/half: restore %.2f, save %.2f (linear: about 2)\n",
                whole.restore / half.restore, whole.save / half.save);
    return 0;
}
