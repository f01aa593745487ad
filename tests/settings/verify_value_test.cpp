// The "Verify by test restore" box as a remembered value: what each stored
// form reads as, what a save writes, and that settings from before the box
// read and write as they did, in the file and in the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_storage_fixture.h"
#include "settings/verify_value.h"
#ifdef _WIN32
#include <windows.h>

#include "settings/registry_store_win.h"
#endif
#include "settings_printers.h"

namespace vendrill::settings_test {
namespace {

// One start of the program with the box's value beside the fields.
class VerifySession {
  public:
    explicit VerifySession(ValueStore& store)
        : storage(store, window, Fields(),
                  [this](std::exception& error) { errors.push_back(error.what()); }) {}
    FakeWindow window;
    bool ticked = false;
    std::vector<std::string> errors;
    FormStorage storage;

  private:
    std::vector<StoredField> Fields() {
        std::vector<StoredField> fields;
        fields.push_back(VerifyField([this] { return ticked; }, [this](bool on) { ticked = on; }));
        return fields;
    }
};

class VerifyValueTest : public FormStorageTest {};

TEST_F(VerifyValueTest, EachStoredFormReadsAsTheBoxTakesIt) {
    struct Case {
        const char* what;
        std::string line;
        bool ticked;
    };
    const std::vector<Case> cases = {
        {"absent, as in settings from before the box", "", false},
        {"ticked", "\"chkVerify_Checked\"=\"True\"\r\n", true},
        {"not ticked", "\"chkVerify_Checked\"=\"False\"\r\n", false},
        {"the name in other letter cases", "\"CHKVERIFY_CHECKED\"=\"True\"\r\n", true},
        {"another word", "\"chkVerify_Checked\"=\"yes\"\r\n", false},
        {"the word in other letter cases", "\"chkVerify_Checked\"=\"true\"\r\n", false},
        {"stored as a dword", "\"chkVerify_Checked\"=dword:00000001\r\n", false},
        {"stored as binary text", "\"chkVerify_Checked\"=hex:54,72,75,65,00\r\n", true},
        {"a text value of another name", "\"chkVerify_Text\"=\"True\"\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreLines(store, c.line);
        // The box is off as designed, and only a stored "True" ticks it.
        VerifySession session(store);
        session.storage.WindowShowing();
        EXPECT_EQ(session.ticked, c.ticked);
        EXPECT_TRUE(session.errors.empty());
    }
}

TEST_F(VerifyValueTest, TheBoxOffAndNeverStoredAddsNothingToTheSettings) {
    VerifySession run(store);
    run.storage.WindowShowing();
    run.storage.WindowClosed();
    ASSERT_TRUE(run.errors.empty());
    EXPECT_FALSE(StoredValueOf("chkVerify_Checked"));
    // The seven values of the place, as before the box.
    EXPECT_EQ(Stored().size(), 7u);
}

TEST_F(VerifyValueTest, TickedComesBackAndUntickedIsThenStoredAsOff) {
    {
        VerifySession first(store);
        first.storage.WindowShowing();
        first.ticked = true;
        first.storage.WindowClosed();
        ASSERT_TRUE(first.errors.empty());
    }
    EXPECT_EQ(StoredValueOf("chkVerify_Checked"), TextValue("True"));
    {
        VerifySession second(store);
        second.storage.WindowShowing();
        EXPECT_TRUE(second.ticked);
        second.ticked = false;
        second.storage.WindowClosed();
    }
    // Once stored, off is written too rather than left to mean the default.
    EXPECT_EQ(StoredValueOf("chkVerify_Checked"), TextValue("False"));
    VerifySession third(store);
    third.ticked = true;
    third.storage.WindowShowing();
    EXPECT_FALSE(third.ticked);
}

#ifdef _WIN32
// The registry takes the same value with the same type as the file.
TEST(VerifyRegistryValue, TheRegistryKeepsAndReadsTheSameValue) {
    const std::string key =
        "Software\\VendrillTest\\Verify" + std::to_string(GetCurrentProcessId());
    struct Cleanup {
        std::string key;
        ~Cleanup() { RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str()); }
    } cleanup{key};
    RegistryStore store(key);
    {
        VerifySession off(store);
        off.storage.WindowShowing();
        off.storage.WindowClosed();
        ASSERT_TRUE(off.errors.empty());
    }
    EXPECT_FALSE(store.ValueExists("chkVerify_Checked"));
    {
        VerifySession on(store);
        on.storage.WindowShowing();
        EXPECT_FALSE(on.ticked);
        on.ticked = true;
        on.storage.WindowClosed();
        ASSERT_TRUE(on.errors.empty());
    }
    EXPECT_EQ(store.ReadValue("chkVerify_Checked"), TextValue("True"));
    VerifySession next(store);
    next.storage.WindowShowing();
    EXPECT_TRUE(next.ticked);
    // A dword of 1 is no tick.
    ASSERT_TRUE(store.WriteDword("chkVerify_Checked", 1));
    VerifySession dword(store);
    dword.storage.WindowShowing();
    EXPECT_FALSE(dword.ticked);
}
#endif

}  // namespace
}  // namespace vendrill::settings_test
