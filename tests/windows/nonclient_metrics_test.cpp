// The font char set adjustment against the system's own non-client metrics.
// Each test puts the metrics it needs in place and puts the old ones back.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "errors/nonclient_metrics.h"
#include "registry_tools.h"

namespace vendrill {
namespace {

// Changes the real non-client metrics of the system and checks what the char set adjustment does
// to them. Helpers read and write the metrics, a counting source passes calls on to the system,
// and a listener window counts change notifications. The fixture reads the metrics in force before
// each test body and writes them back afterwards. The tests share this system-wide state, so they
// depend on that restoring.
NONCLIENTMETRICSA SystemMetrics() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = kNonClientMetricsSize;
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSize, &metrics, 0));
    return metrics;
}

// The metrics come by value, so setting cbSize leaves the caller's copy alone. With update 0 only
// the metrics in force change; SPIF_UPDATEINIFILE also writes the user's profile.
void SetSystemMetrics(NONCLIENTMETRICSA metrics, UINT update = 0) {
    metrics.cbSize = kNonClientMetricsSize;
    EXPECT_TRUE(
        SystemParametersInfoA(SPI_SETNONCLIENTMETRICS, kNonClientMetricsSize, &metrics, update));
}

// Reads the current metrics first, so that only the two char sets change.
void SetSystemCharsets(BYTE menu, BYTE message, UINT update = 0) {
    NONCLIENTMETRICSA metrics = SystemMetrics();
    metrics.lfMenuFont.lfCharSet = menu;
    metrics.lfMessageFont.lfCharSet = message;
    SetSystemMetrics(metrics, update);
}

// Takes just the first kNonClientMetricsSize bytes, the part exchanged with the system, so two
// results can be compared whole.
std::vector<BYTE> Bytes(const NONCLIENTMETRICSA& metrics) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&metrics);
    return std::vector<BYTE>(bytes, bytes + kNonClientMetricsSize);
}

// The system's source, with its calls counted.
class CountingSource final : public NonClientMetricsSource {
  public:
    std::optional<NonClientMetrics> Read() override {
        ++reads;
        return system_->Read();
    }
    void Write(const NonClientMetrics& metrics) override {
        ++writes;
        system_->Write(metrics);
    }

    int reads = 0;
    int writes = 0;

  private:
    // The real source does the work, so the tests can check the effect on the system as well as
    // the counts.
    std::unique_ptr<NonClientMetricsSource> system_ = MakeSystemNonClientMetricsSource();
};

// A hidden top-level window that counts the setting-change notifications
// broadcast to the desktop's windows.
class SettingChangeListener {
  public:
    SettingChangeListener() {
        // A window class name can be registered only once per process, so the static initializer
        // does it for the first listener and later ones reuse it.
        [[maybe_unused]] static const ATOM registered = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = Procedure;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"VendrillSettingChangeListener";
            return RegisterClassW(&description);
        }();
        // The window has no parent because broadcasts go to top-level windows; a message-only
        // window would miss them.
        handle_ = CreateWindowExW(0, L"VendrillSettingChangeListener", L"listener", WS_POPUP, 0, 0,
                                  10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(handle_, nullptr);
        // The counter is shared by all listeners, so each new one starts it again from zero.
        changes_ = 0;
    }
    ~SettingChangeListener() { DestroyWindow(handle_); }

    // Drains the thread's queue before answering. Messages sent from other threads are delivered
    // to the window procedure during PeekMessageW, posted ones through DispatchMessageW.
    int Changes() const {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return changes_;
    }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_SETTINGCHANGE) ++changes_;
        return DefWindowProcW(window, message, w, l);
    }

    // Static because the window procedure is a static function and gets no listener object.
    static inline int changes_ = 0;
    HWND handle_ = nullptr;
};

class SystemNonClientMetricsTest : public testing::Test {
  protected:
    ~SystemNonClientMetricsTest() override { SetSystemMetrics(original_); }

  private:
    NONCLIENTMETRICSA original_ = SystemMetrics();
};

TEST_F(SystemNonClientMetricsTest, ReadGivesTheSystemsMetricsAsTheyAre) {
    // Two different values show up a mix-up of the menu and message offsets.
    SetSystemCharsets(238, 161);
    const std::optional<NonClientMetrics> read = MakeSystemNonClientMetricsSource()->Read();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::vector<BYTE>(read->begin(), read->end()), Bytes(SystemMetrics()));
    EXPECT_EQ((*read)[kMenuFontCharsetOffset], 238);
    EXPECT_EQ((*read)[kMessageFontCharsetOffset], 161);
}

TEST_F(SystemNonClientMetricsTest, ACharsetThatDiffersIsWrittenAndBothReadBackRussian) {
    struct Charsets {
        BYTE menu;
        BYTE message;
    };
    // The cases cover both char sets wrong, only the menu's, only the message's, and two different
    // foreign ones.
    for (const Charsets c :
         {Charsets{0, 0}, Charsets{0, 204}, Charsets{204, 0}, Charsets{238, 161}}) {
        SetSystemCharsets(c.menu, c.message);
        // Taken after the starting char sets are set, so the expected bytes differ from the
        // starting state only in those two fields.
        NONCLIENTMETRICSA expected = SystemMetrics();
        expected.lfMenuFont.lfCharSet = RUSSIAN_CHARSET;
        expected.lfMessageFont.lfCharSet = RUSSIAN_CHARSET;

        CountingSource source;
        SetNonClientFontCharsets(source);
        // One write must carry both corrections, even when both char sets differ.
        EXPECT_EQ(source.writes, 1) << int(c.menu) << "/" << int(c.message);
        const NONCLIENTMETRICSA after = SystemMetrics();
        EXPECT_EQ(after.lfMenuFont.lfCharSet, 204) << int(c.menu) << "/" << int(c.message);
        EXPECT_EQ(after.lfMessageFont.lfCharSet, 204) << int(c.menu) << "/" << int(c.message);
        EXPECT_EQ(Bytes(after), Bytes(expected)) << "every other field stays as read";
    }
}

TEST_F(SystemNonClientMetricsTest, BothAlreadyRussianWritesNothing) {
    SetSystemCharsets(204, 204);
    CountingSource source;
    SetNonClientFontCharsets(source);
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(source.writes, 0);
}

TEST_F(SystemNonClientMetricsTest, TheChangeIsNeitherSavedToTheProfileNorBroadcast) {
    // The profile and the metrics in force both start with char set 0.
    const std::wstring profileKey = L"Control Panel\\Desktop\\WindowMetrics";
    // Char set 0 has to be in the profile too: if 204 were already there, saving the change would
    // leave the profile equal and go unnoticed.
    SetSystemCharsets(0, 0, SPIF_UPDATEINIFILE);
    const auto profile = test::ReadAllValues(HKEY_CURRENT_USER, profileKey);
    ASSERT_TRUE(profile.contains(L"MenuFont")) << "the system keeps its fonts in the profile";
    ASSERT_TRUE(profile.contains(L"MessageFont")) << "the system keeps its fonts in the profile";
    // Created after the setup call, so it counts from the adjustment on.
    SettingChangeListener listener;

    SetNonClientFontCharsets(*MakeSystemNonClientMetricsSource());
    // Shows that the change did take effect, without which the two checks below would pass for an
    // adjustment that did nothing.
    EXPECT_EQ(SystemMetrics().lfMenuFont.lfCharSet, 204);
    EXPECT_EQ(test::ReadAllValues(HKEY_CURRENT_USER, profileKey), profile);
    EXPECT_EQ(listener.Changes(), 0);
}

}  // namespace
}  // namespace vendrill
