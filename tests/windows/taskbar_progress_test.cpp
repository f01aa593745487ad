// The taskbar button's progress through the shell's ITaskbarList3, and the
// folder of the run histories, against the real Win32 calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/progress/run_history.h"
#include "ui/log_window/taskbar_progress.h"

namespace vendrill {
namespace {

// Gives each test an initialised COM apartment and a real, shown top-level window, since a taskbar
// button belongs to such a window. TearDown runs even when an assertion stops SetUp, so window_
// starts null and is checked before it is destroyed.
class TaskbarProgressTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VendrillTaskbarTest";
        // The result is ignored: in a repeated run the class is still registered, and
        // CreateWindowExW finds it by name.
        RegisterClassW(&windowClass);
        window_ =
            CreateWindowExW(0, L"VendrillTaskbarTest", L"Backup/Restore Log", WS_OVERLAPPEDWINDOW,
                            10, 10, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window_, nullptr) << "CreateWindowEx failed, error " << GetLastError();
        ShowWindow(window_, SW_SHOWNORMAL);
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
        // COM closes last; the test's local taskbar object is already gone by now.
        CoUninitialize();
    }
    HWND window_ = nullptr;
};

TEST_F(TaskbarProgressTest, ShowsRunningFailedAndCleared) {
    EXPECT_EQ(CreateTaskbarProgress(nullptr), nullptr);
    const auto taskbar = CreateTaskbarProgress(window_);
    ASSERT_NE(taskbar, nullptr) << "the shell offers no ITaskbarList3";
    // 250 and -5 lie outside 0 to 100; the call must still succeed, though the value shown is not
    // checked.
    for (const int percent : {0, 37, 100, 250, -5})
        EXPECT_TRUE(taskbar->SetValue(percent)) << percent;
    EXPECT_TRUE(taskbar->SetError());
    EXPECT_TRUE(taskbar->Clear());
}

TEST(RunHistoryFolderTest, LiesInTheLocalApplicationData) {
    const std::filesystem::path folder = DefaultRunHistoryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.filename(), "Vendrill");
    wchar_t expected[MAX_PATH] = {};
    // Zero means the variable is unset, so the test stops before comparing against an empty path.
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", expected, MAX_PATH), 0u);
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(expected));
    // A history written there reads back, Cyrillic location and all.
    RunHistoryStore store(folder);
    RunHistory history;
    // UTF-8 bytes, two per Cyrillic letter. A hex escape swallows any hex digits after it; here
    // the backslash ends the last one before "db".
    history.location = "localhost:C:\\\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5\\db.fdb";
    history.tables = {{"Order Lines", 1.5, 10}};
    store.Write(history);
    EXPECT_EQ(store.Read(RunKind::kBackup, history.location), history);
}

}  // namespace
}  // namespace vendrill
