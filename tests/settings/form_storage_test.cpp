// The restore and save over one start after another: what comes back, what
// is written, and when.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "form_storage_fixture.h"
#include "settings_printers.h"

namespace vendrill::settings_test {
namespace {

namespace fs = std::filesystem;

// With nothing stored, the start applies a placement once, leaves the window hidden and creates no
// folder. The folder and file appear at the close.
TEST_F(FormStorageTest, FirstStartThenCloseStoresExactlyTheTenValues) {
    Session run(store);
    run.Show();
    EXPECT_FALSE(fs::exists(folder)) << "the restore writes nothing";
    EXPECT_EQ(run.fields, kDesignedFields);
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    // An assertion rather than an expectation, because the next lines index the first entry.
    ASSERT_EQ(run.window.applied.size(), 1u) << "only the maximised position is applied";
    EXPECT_EQ(run.window.applied[0].maxPosition, (Point{-3, -3}));
    EXPECT_EQ(run.window.applied[0].showCmd, kShowHide) << "applying it must not show the window";
    EXPECT_FALSE(run.window.visible);

    run.Close();
    EXPECT_EQ(Stored(), SavedValues("(1024x768)", kDesigned, kDesignedFields));
    EXPECT_TRUE(run.storage.saved());

    // A completed save is not repeated when the window goes.
    ASSERT_TRUE(store.WriteText("edUser_Text", "changed in between"));
    // Written behind the session's back. If the destroy saved again, the session's own user name
    // would replace this text.
    run.Destroy();
    EXPECT_EQ(StoredValueOf("edUser_Text"), TextValue("changed in between"));
    EXPECT_TRUE(run.errors.empty());
}

// Each case changes a running session, closes it and checks that a second session on the same
// store shows the change.
TEST_F(FormStorageTest, WhatTheUserLeftComesBackAtTheNextStart) {
    struct Case {
        const char* what;
        // Runs between the show and the close, so it stands for what a user does after the
        // restore.
        std::function<void(Session&)> change;
        Fields fields;
        Point place;
    };
    const std::vector<Case> cases = {
        {"a cleared user field",
         [](Session& r) { r.fields[2].clear(); },
         {"", "", ""},
         kDesignedPlace},
        {"typed texts",
         [](Session& r) {
             // Backslashes, quotes and letters outside ASCII must all survive the way into the
             // file and back.
             r.fields = {"localhost:C:\\Базы\\db.fdb", "C:\\b \"1\".fbk", "ADMIN"};
         },
         {"localhost:C:\\Базы\\db.fdb", "C:\\b \"1\".fbk", "ADMIN"},
         kDesignedPlace},
        {"a moved window",
         [](Session& r) {
             r.window.MoveTo({100, 50});
         },
         kDesignedFields,
         {100, 50}},
        {"a window moved past the top left",
         [](Session& r) {
             // Negative coordinates must come back with their sign; the restore does not move such
             // a place onto the screen itself.
             r.window.MoveTo({-20, -5});
         },
         kDesignedFields,
         {-20, -5}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RegFileStore caseStore(scratch.path() / std::to_string(i) / "Vendrill");
        {
            // The first session ends with this block, so the second can learn of the change
            // through the store alone.
            Session first(caseStore);
            first.Show();
            c.change(first);
            first.Close();
            first.Destroy();
        }
        Session second(caseStore);
        second.Show();
        EXPECT_EQ(second.fields, c.fields) << c.what;
        EXPECT_EQ(second.window.placement.normalPosition, DesignedSizeAt(c.place)) << c.what;
        EXPECT_FALSE(second.window.visible) << c.what;
        EXPECT_TRUE(second.errors.empty()) << c.what;
    }
}

// A save writes the place twice, under the name of the current resolution and under the plain
// name. The restore prefers the first and falls back to the second, so a resolution not seen
// before starts at the last place used anywhere.
TEST_F(FormStorageTest, EachResolutionKeepsItsOwnPlaceAndANewOneUsesTheLastPlace) {
    {
        Session run(store, {1024, 768});
        run.Show();
        run.window.MoveTo({100, 50});
        run.Close();
    }
    {
        Session run(store, {1280, 1024});
        run.Show();
        EXPECT_EQ(run.window.Place(), (Point{100, 50})) << "the plain value, saved at 1024x768";
        run.window.MoveTo({300, 200});
        run.Close();
    }
    // Left, top, right and bottom: 100 + 501 = 601 and 50 + 289 = 339. The save at 1280x1024 must
    // leave this value alone.
    EXPECT_EQ(StoredValueOf("NormPos(1024x768)"), TextValue("100,50,601,339"));
    EXPECT_EQ(StoredValueOf("NormPos(1280x1024)"), TextValue("300,200,801,489"));
    EXPECT_EQ(StoredValueOf("NormPos"), TextValue("300,200,801,489"));
    EXPECT_TRUE(StoredValueOf("MinMaxPos(1024x768)") && StoredValueOf("MinMaxPos(1280x1024)"));

    // The plain value now holds 300,200, so getting 100,50 proves that the value for the
    // resolution wins.
    Session back(store, {1024, 768});
    back.Show();
    EXPECT_EQ(back.window.Place(), (Point{100, 50}));
}

// A place saved at 96 pixels per inch is not used at 120, while the field texts do not depend on
// it and come back.
TEST_F(FormStorageTest, OtherPixelsPerInchRestoreTheFieldsButNotThePlace) {
    {
        Session run(store, {1024, 768}, 96);
        run.Show();
        run.fields[2] = "ADMIN";
        run.window.MoveTo({100, 50});
        run.Close();
    }
    Session run(store, {1024, 768}, 120);
    run.Show();
    EXPECT_EQ(run.fields, (Fields{"", "", "ADMIN"}));
    EXPECT_EQ(run.window.placement.normalPosition, kDesigned);
    run.Close();
    EXPECT_EQ(StoredValueOf("PixelsPerInch"), DwordValue(120));
    // The window stayed at its designed place, so this close replaces the saved 100,50 with
    // 350,229 and the designed right and bottom, 851 and 518.
    EXPECT_EQ(StoredValueOf("NormPos"), TextValue("350,229,851,518"));
}

// A save that fails at the close leaves the storage unsaved, so the destroy tries again and
// reports the same error a second time.
TEST_F(FormStorageTest, AKeyThatCannotBeWrittenReportsTwiceAndKeepsItsValues) {
    {
        Session run(store);
        run.Show();
        run.fields[2] = "ADMIN";
        run.Close();
    }
    // The raw bytes are kept, so that even a rewrite with equal values would show if its form
    // differed.
    const std::string before = ReadAll(store.file());
    // The number is how many writes succeed before the store refuses; with 0 the first one fails.
    RefusingStore refusing(store, 0);
    Session run(refusing);
    run.Show();
    run.fields[2] = "OTHER";
    run.window.MoveTo({10, 10});
    run.Close();
    EXPECT_EQ(run.errors, std::vector<std::string>{kOpenError});
    run.Destroy();
    EXPECT_EQ(run.errors, (std::vector<std::string>{kOpenError, kOpenError}));
    EXPECT_EQ(ReadAll(store.file()), before);
}

// The save stops at the first refused write. What then remains in the file depends on whether the
// store writes at once or gathers the whole save first.
TEST_F(FormStorageTest, TheFirstFailingWriteEndsTheSave) {
    // The order in which a save writes its first values; the case that keeps three of them relies
    // on it.
    const std::vector<NamedValue> firstThree = {{"FormVersion", DwordValue(0)},
                                                {"Flags", DwordValue(0)},
                                                {"PixelsPerInch", DwordValue(96)}};
    struct Case {
        const char* what;
        bool batches;
        std::vector<NamedValue> stored;
    };
    const std::vector<Case> cases = {
        {"a store that writes each value at once keeps those before the failure", false,
         firstThree},
        {"a store that gathers the save stores none of it",
         true,
         {{"edUser_Text", TextValue("before")}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RegFileStore caseStore(scratch.path() / std::to_string(i) / "Vendrill");
        StoreLines(caseStore, "\"edUser_Text\"=\"before\"\r\n");
        // Three writes succeed and the fourth is refused, which is why four attempts are expected
        // below.
        RefusingStore refusing(caseStore, 3, c.batches);
        Session run(refusing);
        run.Show();
        run.fields[2] = "after";
        run.Close();
        EXPECT_EQ(run.errors, std::vector<std::string>{kOpenError}) << c.what;
        EXPECT_EQ(refusing.attempts, 4) << c.what << ": nothing is written after the failure";
        std::vector<NamedValue> expected = c.stored;
        // The value stored beforehand keeps its place ahead of the new ones. The gathering case
        // already lists it as its whole content.
        if (!c.batches) expected.insert(expected.begin(), {"edUser_Text", TextValue("before")});
        EXPECT_EQ(caseStore.Load().values(), expected) << c.what;
        EXPECT_FALSE(run.storage.saved()) << c.what;
    }
}

// Failing to create the key has a message of its own, different from the one for a failed write,
// but it is likewise reported at the close and again at the destroy.
TEST_F(FormStorageTest, AKeyThatCannotBeCreatedReportsTwice) {
    // A plain file under the folder's name keeps the folder from being created, whatever rights
    // the test runs with.
    std::ofstream(folder) << "a file where the folder belongs";
    Session run(store);
    run.Show();
    run.Close();
    run.Destroy();
    EXPECT_EQ(run.errors, (std::vector<std::string>{kCreateError, kCreateError}));
    EXPECT_EQ(ReadAll(folder), "a file where the folder belongs");
}

// Two rules: a second show does not read the store again, and without a first show there is no
// restored state to save, so just the version is written.
TEST_F(FormStorageTest, TheRestoreRunsOnceAndAWindowNeverShownStoresOnlyTheVersion) {
    {
        Session run(store);
        run.Show();
        // Would appear in the user field if the second show restored again.
        ASSERT_TRUE(store.CreateKey() && store.WriteText("edUser_Text", "later"));
        run.Show();
        EXPECT_EQ(run.fields, kDesignedFields);
        EXPECT_EQ(run.window.applied.size(), 1u);
    }
    // Clears what the first part stored, so the hidden session starts from nothing.
    fs::remove(store.file());

    Session hidden(store);
    hidden.Close();
    const std::vector<NamedValue> versionOnly = {{"FormVersion", DwordValue(0)}};
    EXPECT_EQ(Stored(), versionOnly);
    EXPECT_FALSE(hidden.storage.saved());
    // Removed once more, so that the version found afterwards can only come from the destroy.
    fs::remove(store.file());
    hidden.Destroy();
    EXPECT_EQ(Stored(), versionOnly) << "no save completed, so the destroy saves again";
    EXPECT_TRUE(hidden.errors.empty());
}

// An error during the restore still marks it as done. Later shows do not try again, even when the
// cause is gone, and the close saves as usual.
TEST_F(FormStorageTest, AnErrorInTheRestoreIsReportedAndTheRestoreIsNotRepeated) {
    Session run(store);
    // Makes the window double fail while the restore works with it.
    run.window.failToReport = true;
    run.Show();
    EXPECT_EQ(run.errors, std::vector<std::string>{"the window is gone"});
    EXPECT_TRUE(run.storage.restored());
    run.window.failToReport = false;
    run.Show();
    EXPECT_EQ(run.errors.size(), 1u);
    EXPECT_TRUE(run.window.applied.empty());
    run.Close();
    EXPECT_EQ(Stored().size(), 10u);
}

}  // namespace
}  // namespace vendrill::settings_test
