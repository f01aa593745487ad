// The remembered fields and window position against the real registry and a
// real top-level window. Every test starts and ends without the program's key,
// in a HKEY_CURRENT_USER of this program's own.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "registry_tools.h"
#include "settings/form_storage.h"
#include "settings/registry_store_win.h"
#include "settings/user_store.h"
#include "settings/window_placement_win.h"

namespace vendrill {
namespace {

using test::BytesValue;
using test::DwordRawValue;
using test::RawValue;
using test::Utf16Value;

// The initialiser runs before main, so the environment is registered before the first test and its
// SetUp puts the process's own key in place before the fixture clears anything. googletest owns
// the object and deletes it.
testing::Environment* const ownCurrentUser =
    testing::AddGlobalTestEnvironment(new test::OwnCurrentUser);

const std::wstring kVendrillKey = L"Software\\Vendrill";
const std::wstring kFormKey = L"Software\\Vendrill\\VendrillMain";
// Compared word for word with what the storage reports when its key exists but refuses writing.
const std::string kOpenError =
    "Unable to open key \"HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain\" for write";

// A hidden top-level window with a dialog frame, as the main window is.
class TestWindow {
  public:
    // The static local registers the window class once per process, however many windows the tests
    // make. A second RegisterClassW with the same name would fail.
    TestWindow(int left, int top, int width, int height) {
        [[maybe_unused]] static const ATOM registered = [] {
            WNDCLASSW description{};
            description.lpfnWndProc = DefWindowProcW;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"VendrillTestWindow";
            return RegisterClassW(&description);
        }();
        // WS_VISIBLE is left out, so the window stays hidden. Width and height measure the outer
        // frame, the same rectangle rcNormalPosition describes.
        handle_ = CreateWindowExW(0, L"VendrillTestWindow", L"Vendrill",
                                  WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, left, top, width,
                                  height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT_NE(handle_, nullptr) << "CreateWindowEx failed, error " << GetLastError();
    }
    ~TestWindow() { DestroyWindow(handle_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND handle() const { return handle_; }
    // GetWindowPlacement needs length filled in beforehand and fails without it.
    WINDOWPLACEMENT Placement() const {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        EXPECT_TRUE(GetWindowPlacement(handle_, &placement));
        return placement;
    }

  private:
    HWND handle_ = nullptr;
};

// The three remembered fields, with their designed texts.
struct Fields {
    std::string database;
    std::string backup;
    std::string user = "SYSDBA";

    // The callbacks capture this, so they read and write this very object. It must stay at its
    // address for as long as a storage holds them; assigning new texts to it is fine, moving it
    // elsewhere is not.
    std::vector<StoredField> Stored() {
        return {
            {"edDatabase", [this] { return database; },
             [this](const std::string& text) { database = text; }},
            {"edBackup", [this] { return backup; },
             [this](const std::string& text) { backup = text; }},
            {"edUser", [this] { return user; }, [this](const std::string& text) { user = text; }}};
    }
};

// One start of the program: a window at its designed place, the fields, and
// the storage on the current user's store.
struct Start {
    // Members are initialised in the order they are declared, not in the order written here.
    // Window, layer, fields and errors must therefore stand before storage, which receives
    // references or callbacks into them. Destruction runs the other way, so the storage goes first
    // and the window last.
    Start(ValueStore& store, int left = 300, int top = 200)
        : window(left, top, 501, 289),
          layer([this] { return static_cast<void*>(window.handle()); }),
          storage(store, layer, fields.Stored(),
                  [this](const std::exception& error) { errors.push_back(error.what()); }) {}

    TestWindow window;
    Win32PlacementLayer layer;
    Fields fields;
    // Filled by the storage's error callback, in the order the errors are reported.
    std::vector<std::string> errors;
    FormStorage storage;
};

// On a screen of 1920 by 1080 pixels this gives "(1920x1080)".
std::wstring ResolutionSuffix() {
    return L"(" + std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L"x" +
           std::to_wstring(GetSystemMetrics(SM_CYSCREEN)) + L")";
}

// Join(30, 40, 531, 329) gives "30,40,531,329", with no spaces.
std::wstring Join(long a, long b, long c, long d) {
    return std::to_wstring(a) + L"," + std::to_wstring(b) + L"," + std::to_wstring(c) + L"," +
           std::to_wstring(d);
}

class RegistrySettingsTest : public testing::Test {
  protected:
    // Member initialisers run before this body, so the store is already open when the key is
    // cleared. The tests rely on the key being absent after that, not on the store being made
    // later.
    RegistrySettingsTest() { Clear(); }
    ~RegistrySettingsTest() override { Clear(); }

    static void Clear() {
        // A test may have left the key without the right to set values, so full access comes back
        // before the delete. The result is ignored because the key is often missing here.
        test::SetEveryonesAccess(HKEY_CURRENT_USER, kFormKey, KEY_ALL_ACCESS);
        test::DeleteKeyTree(HKEY_CURRENT_USER, kVendrillKey);
    }

    std::unique_ptr<ValueStore> store = OpenUserStore();
};

TEST_F(RegistrySettingsTest, TheUserStoreIsTheProgramsKeyInTheRegistry) {
    EXPECT_EQ(store->KeyPath(), "Software\\Vendrill\\VendrillMain");
    EXPECT_FALSE(store->KeyExists());
    ASSERT_TRUE(store->CreateKey());
    HKEY key = nullptr;
    // Opened with the registry's own call, so that the store's KeyExists is not the only witness
    // that CreateKey worked in the right place.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kFormKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(store->KeyExists());
}

// The ten are three numbers, two positions stored under two names each, and three field texts: 3 +
// 4 + 3.
TEST_F(RegistrySettingsTest, FirstStartThenCloseWritesTheTenValues) {
    // The code page matters for the user name below. Its ten UTF-8 bytes taken as code page 1251
    // would become ten characters instead of five, so a wrong conversion cannot pass unnoticed.
    ASSERT_EQ(GetACP(), 1251u) << "the Wine prefix runs as a Russian Windows";
    Start start(*store);
    start.storage.WindowShowing();
    EXPECT_EQ(start.fields.user, "SYSDBA") << "nothing is stored on a first start";
    EXPECT_FALSE(store->KeyExists()) << "nothing is written before the window closes";

    start.fields.database = "localhost:C:\\data\\emp.fdb";
    // The program's text is UTF-8 whatever the code page.
    start.fields.user = "\xD0\x90\xD0\xB4\xD0\xBC\xD0\xB8\xD0\xBD";  // "Админ"
    // Taken before closing, so the expected positions come from the same window state that the
    // storage saves.
    const WINDOWPLACEMENT shown = start.window.Placement();
    start.storage.WindowClosed();
    // The message is built only when the check fails, and then the list has a first entry to show.
    EXPECT_TRUE(start.errors.empty()) << start.errors.front();

    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // Wine reports -1,-1 as the maximised place of a window never maximised,
    // whatever the restore applied.
    const std::wstring minMax = Join(shown.ptMinPosition.x, shown.ptMinPosition.y,
                                     shown.ptMaxPosition.x, shown.ptMaxPosition.y);
    const RECT& normal = shown.rcNormalPosition;
    const std::wstring normPos = Join(normal.left, normal.top, normal.right, normal.bottom);
    const std::map<std::wstring, RawValue> expected = {
        {L"FormVersion", DwordRawValue(0)},
        {L"Flags", DwordRawValue(shown.flags)},
        {L"PixelsPerInch", DwordRawValue(static_cast<DWORD>(pixelsPerInch))},
        {L"MinMaxPos" + ResolutionSuffix(), Utf16Value(REG_SZ, minMax)},
        {L"MinMaxPos", Utf16Value(REG_SZ, minMax)},
        {L"NormPos" + ResolutionSuffix(), Utf16Value(REG_SZ, normPos)},
        {L"NormPos", Utf16Value(REG_SZ, normPos)},
        {L"edDatabase_Text", Utf16Value(REG_SZ, L"localhost:C:\\data\\emp.fdb")},
        {L"edBackup_Text", Utf16Value(REG_SZ, L"")},
        {L"edUser_Text", Utf16Value(REG_SZ, L"\u0410\u0434\u043c\u0438\u043d")},
    };
    // The size check catches a value too many; the loop catches one that is missing or differs in
    // type or bytes. A missing name stops the test, as found could not be dereferenced.
    const auto written = test::ReadAllValues(HKEY_CURRENT_USER, kFormKey);
    EXPECT_EQ(written.size(), 10u);
    for (const auto& [name, value] : expected) {
        const auto found = written.find(name);
        ASSERT_NE(found, written.end()) << "missing value " << testing::PrintToString(name);
        EXPECT_EQ(found->second.type, value.type) << testing::PrintToString(name);
        EXPECT_EQ(found->second.data, value.data) << testing::PrintToString(name);
    }
}

TEST_F(RegistrySettingsTest, TheNextStartRestoresTheFieldsAndTheMovedWindow) {
    {
        // The inner block destroys the first window and storage before the next start, so only the
        // registry carries anything over.
        Start first(*store);
        first.storage.WindowShowing();
        // SWP_NOSIZE makes the two zeros for the size irrelevant: the window moves to 120,90 and
        // keeps its size.
        ASSERT_TRUE(SetWindowPos(first.window.handle(), nullptr, 120, 90, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
        // The empty user replaces the designed "SYSDBA", which lets the next start tell a stored
        // empty text from one never stored.
        first.fields = {"srv:C:\\db\\stock.fdb", "C:\\backup\\stock.fbk", ""};
        first.storage.WindowClosed();
        first.storage.WindowDestroying();
        EXPECT_TRUE(first.errors.empty()) << first.errors.front();
    }

    // 400,300 differs from both the first start's place and the moved one, so finding 120,90 later
    // proves it was restored.
    Start next(*store, 400, 300);
    const WINDOWPLACEMENT designed = next.window.Placement();
    next.storage.WindowShowing();
    EXPECT_TRUE(next.errors.empty()) << next.errors.front();
    EXPECT_EQ(next.fields.database, "srv:C:\\db\\stock.fdb");
    EXPECT_EQ(next.fields.backup, "C:\\backup\\stock.fbk");
    EXPECT_EQ(next.fields.user, "") << "a cleared user field stays empty";

    const WINDOWPLACEMENT restored = next.window.Placement();
    EXPECT_EQ(restored.rcNormalPosition.left, 120);
    EXPECT_EQ(restored.rcNormalPosition.top, 90);
    EXPECT_EQ(restored.rcNormalPosition.right - restored.rcNormalPosition.left,
              designed.rcNormalPosition.right - designed.rcNormalPosition.left);
    EXPECT_EQ(restored.rcNormalPosition.bottom - restored.rcNormalPosition.top,
              designed.rcNormalPosition.bottom - designed.rcNormalPosition.top);
    EXPECT_FALSE(IsWindowVisible(next.window.handle())) << "the restore shows nothing";
}

TEST_F(RegistrySettingsTest, APlaceNotWhollyOnTheScreenComesWhollyOntoItAndOneOnItStays) {
    {
        // An ordinary run writes the complete set of values first; the cases then replace just one
        // of them.
        Start first(*store);
        first.storage.WindowShowing();
        first.storage.WindowClosed();
        first.storage.WindowDestroying();
    }
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const long width = work.right - work.left, height = work.bottom - work.top;
    struct Case {
        const char* name;
        // With a work area of 1920 by 1040, the first case stores 1820,990 and expects 1419,751,
        // since 1920 - 501 = 1419 and 1040 - 289 = 751. Each axis is corrected by itself: the
        // window off the screen moves left but keeps its top of 40. Edges that just touch count as
        // on the screen.
        long left, top, expectedLeft, expectedTop;
    };
    // Workspace coordinates: 0,0 is the work area's top left corner; the
    // frame is 501 by 289.
    const Case cases[] = {
        {"cut off at the bottom right", width - 100, height - 50, width - 501, height - 289},
        {"cut off at the top left", -30, -20, 0, 0},
        {"off the screen", width + 500, 40, width - 501, 40},
        {"wholly on the screen", 30, 40, 30, 40},
        {"touching the far corner", width - 501, height - 289, width - 501, height - 289},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawValue place = Utf16Value(REG_SZ, Join(c.left, c.top, c.left + 501, c.top + 289));
        // Only the name with the resolution is changed, while plain NormPos still holds the first
        // run's place. The expected results thus also show that the value for the current
        // resolution wins.
        test::SetRawValue(HKEY_CURRENT_USER, kFormKey, L"NormPos" + ResolutionSuffix(), place);
        Start next(*store, 400, 300);
        next.storage.WindowShowing();
        const RECT restored = next.window.Placement().rcNormalPosition;
        EXPECT_EQ(restored.left, c.expectedLeft);
        EXPECT_EQ(restored.top, c.expectedTop);
        EXPECT_EQ(restored.right - restored.left, 501);
        EXPECT_EQ(restored.bottom - restored.top, 289);
    }
}

// FormVersion below 0 means nothing stored is applied; the user field tells.
TEST_F(RegistrySettingsTest, IntegersAreReadFromEveryTypeTheRulesAllow) {
    struct Case {
        const char* what;
        RawValue formVersion;
        bool applied;
    };
    // A qword counts by its low 32 bits: 0x00000000FFFFFFFF reads as -1 and 0xFFFFFFFF00000000 as
    // 0, the reverse of their signs as 64-bit numbers. Nine bytes of binary, text with anything
    // after the number, and a multi-string do not yield -1, so the stored field is applied. The
    // multi-string's bytes spell "-1" in UTF-16, which shows that its type decides.
    const Case cases[] = {
        {"dword -1", DwordRawValue(0xFFFFFFFF), false},
        {"dword 0", DwordRawValue(0), true},
        {"qword, low half -1", BytesValue(REG_QWORD, std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8)),
         false},
        {"qword, high half only", BytesValue(REG_QWORD, std::string("\0\0\0\0\xFF\xFF\xFF\xFF", 8)),
         true},
        {"binary of 4 bytes", BytesValue(REG_BINARY, "\xFF\xFF\xFF\xFF"), false},
        {"binary of 9 bytes", BytesValue(REG_BINARY, std::string(9, '\xFF')), true},
        {"decimal text", Utf16Value(REG_SZ, L"-1"), false},
        {"decimal text with more", Utf16Value(REG_SZ, L"-1 x"), true},
        {"multi-string",
         BytesValue(REG_MULTI_SZ, std::string("-\0"
                                              "1\0\0\0\0\0",
                                              8)),
         true},
    };
    for (const Case& c : cases) {
        // Each case starts without the key, so no value from the case before can affect it.
        Clear();
        test::SetRawValue(HKEY_CURRENT_USER, kFormKey, L"FormVersion", c.formVersion);
        test::SetRawValue(HKEY_CURRENT_USER, kFormKey, L"edUser_Text",
                          Utf16Value(REG_SZ, L"stored"));
        Start start(*store);
        start.storage.WindowShowing();
        EXPECT_EQ(start.fields.user, c.applied ? "stored" : "SYSDBA") << c.what;
    }
}

TEST_F(RegistrySettingsTest, TextsAreReadFromEveryTypeTheRulesAllow) {
    struct Case {
        const char* what;
        RawValue stored;
        std::string field;
    };
    // Binary data ends at its null, so ten bytes give nine characters. Numbers and multi-strings
    // are not texts: the field keeps what it had, and no error is reported.
    const Case cases[] = {
        {"string", Utf16Value(REG_SZ, L"srv:C:\\db.fdb"), "srv:C:\\db.fdb"},
        {"empty string", Utf16Value(REG_SZ, L""), ""},
        {"expandable string, unexpanded", Utf16Value(REG_EXPAND_SZ, L"%APPDATA%\\db.fdb"),
         "%APPDATA%\\db.fdb"},
        {"binary as text", BytesValue(REG_BINARY, std::string("C:\\db.fdb\0", 10)), "C:\\db.fdb"},
        {"dword", DwordRawValue(7), "designed"},
        {"qword", BytesValue(REG_QWORD, std::string(8, '\x01')), "designed"},
        {"multi-string", Utf16Value(REG_MULTI_SZ, std::wstring(L"a\0b\0", 4)), "designed"},
    };
    for (const Case& c : cases) {
        Clear();
        test::SetRawValue(HKEY_CURRENT_USER, kFormKey, L"edDatabase_Text", c.stored);
        Start start(*store);
        // A text that no case stores, so a field left alone differs from one set to the empty
        // string.
        start.fields.database = "designed";
        start.storage.WindowShowing();
        EXPECT_EQ(start.fields.database, c.field) << c.what;
        EXPECT_TRUE(start.errors.empty()) << c.what;
    }
}

TEST_F(RegistrySettingsTest, AKeyTheUserMayNotWriteReportsEachSaveAndKeepsItsValues) {
    test::SetRawValue(HKEY_CURRENT_USER, kFormKey, L"FormVersion", DwordRawValue(5));
    test::SetRawValue(HKEY_CURRENT_USER, kFormKey, L"edUser_Text", Utf16Value(REG_SZ, L"kept"));
    // Everyone may read the key, delete it and change its permissions, but not set values.
    ASSERT_TRUE(
        test::SetEveryonesAccess(HKEY_CURRENT_USER, kFormKey, KEY_READ | DELETE | WRITE_DAC));
    // The snapshot holds types and bytes, so the comparison at the end would notice a partial
    // write as well as a new value.
    const auto before = test::ReadAllValues(HKEY_CURRENT_USER, kFormKey);

    Start start(*store);
    start.storage.WindowShowing();
    // Version 5 is not below 0, so the stored text applies: reading needs no right to write.
    EXPECT_EQ(start.fields.user, "kept");
    start.storage.WindowClosed();
    start.storage.WindowDestroying();
    // Closing and destroying together give exactly two errors, so the first failure does not
    // silence the second.
    EXPECT_EQ(start.errors, (std::vector<std::string>{kOpenError, kOpenError}));
    EXPECT_EQ(test::ReadAllValues(HKEY_CURRENT_USER, kFormKey), before);
}

TEST_F(RegistrySettingsTest, AKeyThatCannotBeCreatedIsReportedByItsPath) {
    // Below a volatile key only volatile keys may be made; the store makes
    // lasting ones.
    HKEY parent = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vendrill\\Volatile", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &parent, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(parent);
    // Declared before the start that refers to it, so it outlives that storage. The fixture's own
    // store is not used here.
    RegistryStore unreachable("Software\\Vendrill\\Volatile\\VendrillMain");

    Start start(unreachable);
    start.storage.WindowShowing();
    start.storage.WindowClosed();
    // One message over both calls: showing the window with no key to read is silent, and only the
    // save complains.
    EXPECT_EQ(start.errors,
              std::vector<std::string>{
                  "Unable to create key 'Software\\Vendrill\\Volatile\\VendrillMain'"});
    EXPECT_FALSE(unreachable.KeyExists());
}

}  // namespace
}  // namespace vendrill
