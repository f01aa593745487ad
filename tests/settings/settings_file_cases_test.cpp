// Unusual things at the settings file's place, met by a real window: what
// the fields and the window show at the start, what is on disk after the
// close, and what the next start shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "file_identity.h"
#include "qt_application.h"
#include "settings/form_storage.h"
#include "settings/qt/platform_placement.h"
#include "settings/reg_file_store.h"
#include "settings/value_reading.h"
#include "settings_printers.h"
#include "test_server.h"

// Puts links, special files and odd contents at the place of the settings file and checks what a
// real window makes of them. Each case takes the same path: `make` prepares the disk, one Start
// shows the window, takes a typed text and closes, `checkDisk` looks at what is left, and a second
// Start shows what came back. The link cases pass identities from `make` to `checkDisk` through a
// shared vector. The printer is global because gtest finds PrintTo through the argument's
// namespace, and QString has none.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vendrill {
namespace {

namespace fs = std::filesystem;
using settings_test::Identity;
using settings_test::IdentityOf;

// Registered while globals are initialized, so it is in place before the tests run. gtest owns the
// environment and deletes it, so nothing here may.
testing::Environment* const qtApplication =
    testing::AddGlobalTestEnvironment(new test::QtApplication);

// Ends right after the key line, so a case can append its value lines directly.
const std::string kHeader =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n";
// In the order of the fields: edDatabase, edBackup, edUser. Has to agree with the texts given to
// the edits in Fields().
const QStringList kDesignedTexts = {"", "", "SYSDBA"};

using test::ReadAll;

void WriteAll(const fs::path& file, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the next line runs.
    std::ofstream(file, std::ios::binary) << bytes;
}

// One start of a main window with the three remembered fields, the storage
// attached: restored before it is shown, saved when it closes.
class Start {
  public:
    explicit Start(const fs::path& folder)
        : store_(folder),
          placement_(CreatePlacementLayer(&window_)),
          storage_(store_, *placement_, Fields(),
                   [this](std::exception& error) { errors.push_back(error.what()); }) {
        window_.setObjectName("VendrillMain");
        window_.setFixedSize(495, 260);
        window_.move(350, 229);
        storage_.WindowShowing();
        window_.show();
    }

    QStringList Texts() const { return {edits_[0]->text(), edits_[1]->text(), edits_[2]->text()}; }
    // Worked out in 64 bits: QRect's own test overflows at the ends of the range.
    bool OnTheScreen() const {
        // right() and bottom() are the last pixels inside, hence <=, while left + width is one
        // past the frame, hence the strict >. With an area starting at 0, a frame 495 wide at -495
        // gives 0 > 0 and counts as off the screen; at -494 one column still shows.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = window_.frameGeometry();
        const std::int64_t left = frame.x();
        const std::int64_t top = frame.y();
        return left <= area.right() && left + frame.width() > area.left() && top <= area.bottom() &&
               top + frame.height() > area.top();
    }
    void Type(int field, const QString& text) {
        edits_[static_cast<std::size_t>(field)]->setText(text);
    }
    void Close() {
        // The storage is told first, while the window is still shown with its final texts and
        // place.
        storage_.WindowClosed();
        window_.close();
    }

    // Declared before storage_, so it exists before the error callback can append to it and is
    // destroyed after it.
    std::vector<std::string> errors;

  private:
    // Runs while storage_ is being initialized, so it may use only members declared before that
    // one: window_, the parent of the edits, and edits_.
    std::vector<StoredField> Fields() {
        const char* names[] = {"edDatabase", "edBackup", "edUser"};
        const char* texts[] = {"", "", "SYSDBA"};
        std::vector<StoredField> fields;
        for (std::size_t i = 0; i < 3; ++i) {
            edits_[i] = new QLineEdit(texts[i], &window_);
            edits_[i]->setObjectName(names[i]);
            // The callbacks copy this pointer and so do not depend on the loop variable. The edit
            // belongs to window_, which outlives storage_ and the callbacks handed to it.
            QLineEdit* edit = edits_[i];
            fields.push_back(
                {names[i], [edit] { return edit->text().toStdString(); },
                 [edit](const std::string& text) { edit->setText(QString::fromStdString(text)); }});
        }
        return fields;
    }

    // The order of these members matters. If edits_ came after storage_, its initializer would
    // null the pointers that Fields() had just stored. Destruction runs backwards, so the storage
    // goes before the layer, the store and the window it works with.
    QWidget window_;
    QLineEdit* edits_[3] = {};
    RegFileStore store_;
    std::unique_ptr<PlacementLayer> placement_;
    FormStorage storage_;
};

// The values of a file, or of what a link at its place leads to.
KeyValues ValuesIn(const fs::path& file) {
    // Text that does not parse gives an empty set, so the checks on counts and names fail in the
    // ordinary way.
    return ParseRegFile(ReadAll(file), "HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain")
        .value_or(KeyValues());
}

TEST(SettingsFileCases, WhatStandsAtTheFilesPlaceLosesNothingAndHarmsNothing) {
    struct Case {
        const char* what;
        // Puts it at the file's place, with `aside` for whatever it leads to.
        std::function<void(const fs::path& file, const fs::path& aside)> make;
        QStringList shown;
        // Whether what the user leaves comes back at the next start.
        bool stores;
        std::function<void(const fs::path& file, const fs::path& aside)> checkDisk;
    };
    // Overwritten by each case that uses it. That works because a case's `checkDisk` runs before
    // the next case's `make`.
    const auto kept = std::make_shared<std::vector<Identity>>();
    const std::vector<Case> cases = {
        {"a link to a character device",
         [kept](const fs::path& file, const fs::path& aside) {
             settings_test::MakeNullDevice(aside / "null");
             fs::create_symlink(aside / "null", file);
             *kept = {IdentityOf(file), IdentityOf(aside / "null")};
         },
         kDesignedTexts, false,
         [kept](const fs::path& file, const fs::path& aside) {
             EXPECT_EQ(IdentityOf(file), kept->at(0)) << "the link stays";
             EXPECT_EQ(IdentityOf(aside / "null"), kept->at(1)) << "the device stays";
         }},
        {"a link to a FIFO",
         [kept](const fs::path& file, const fs::path& aside) {
             // Opening a FIFO for reading normally waits for a writer, and there is none here. The
             // check therefore compares identities and never reads the contents.
             settings_test::MakeFifo(aside / "fifo");
             fs::create_symlink(aside / "fifo", file);
             *kept = {IdentityOf(file), IdentityOf(aside / "fifo")};
         },
         kDesignedTexts, false,
         [kept](const fs::path& file, const fs::path& aside) {
             EXPECT_EQ(IdentityOf(file), kept->at(0)) << "the link stays";
             EXPECT_EQ(IdentityOf(aside / "fifo"), kept->at(1)) << "the FIFO stays";
         }},
        {"a dangling link",
         [kept](const fs::path& file, const fs::path& aside) {
             // Only the directory exists, not the file in it. The first start finds nothing to
             // read, and the save has to create the target through the link.
             fs::create_directory(aside / "dotfiles");
             fs::create_symlink(aside / "dotfiles" / "VendrillMain.reg", file);
             *kept = {IdentityOf(file)};
         },
         kDesignedTexts, true,
         [kept](const fs::path& file, const fs::path& aside) {
             EXPECT_EQ(IdentityOf(file), kept->at(0)) << "the link stays";
             const KeyValues values = ValuesIn(aside / "dotfiles" / "VendrillMain.reg");
             EXPECT_EQ(values.values().size(), 10u);
         }},
        {"names with line breaks",
         [](const fs::path& file, const fs::path&) {
             // The doubled backslashes put the escapes \n and \r into the file as two characters
             // each; the names looked up later contain real line breaks.
             WriteAll(file, kHeader +
                                "\"Note\\nSecond\"=\"kept\"\r\n\"A\\r\\nB\"=dword:7\r\n"
                                "\"edUser_Text\"=\"ADMIN\"\r\n");
         },
         {"", "", "ADMIN"},
         true,
         [](const fs::path& file, const fs::path&) {
             const KeyValues values = ValuesIn(file);
             ASSERT_NE(values.Find("Note\nSecond"), nullptr) << ReadAll(file);
             EXPECT_EQ(*values.Find("Note\nSecond"), TextValue("kept"));
             ASSERT_NE(values.Find("A\r\nB"), nullptr) << ReadAll(file);
             EXPECT_EQ(*values.Find("A\r\nB"), DwordValue(7));
             // The two foreign values plus the ten that a save leaves in the dangling link's case,
             // where nothing was there before. edUser_Text is one of those ten.
             EXPECT_EQ(values.values().size(), 12u) << ReadAll(file);
         }},
        {"a file at the size limit",
         [](const fs::path& file, const fs::path&) {
             std::string bytes = kHeader + "\"edDatabase_Text\"=\"db.fdb\"\r\n";
             for (int n = 100000;; ++n) {
                 const std::string line = "\"v" + std::to_string(n) + "\"=\"x\"\r\n";
                 // The 2 is for the closing line break. Each filler line takes 15 bytes, so the
                 // finished file ends at most 14 bytes below the limit, too little for even one
                 // more such line.
                 if (bytes.size() + line.size() + 2 > RegFileStore::kMaxFileSize) break;
                 bytes += line;
             }
             WriteAll(file, bytes + "\r\n");
         },
         {"db.fdb", "", "SYSDBA"},
         true,
         [](const fs::path& file, const fs::path&) {
             EXPECT_LE(fs::file_size(file), RegFileStore::kMaxFileSize);
             const KeyValues values = ValuesIn(file);
             EXPECT_NE(values.Find("FormVersion"), nullptr);
             // The form's values must get in without most of the foreign ones being thrown out.
             EXPECT_GT(values.values().size(), 50000u);
         }},
        {"a place at the lower end of the coordinates",
         [](const fs::path& file, const fs::path&) {
             WriteAll(file, kHeader + "\"NormPos\"=\"-2147483648,-2147483648\"\r\n");
         },
         kDesignedTexts, true,
         [](const fs::path& file, const fs::path&) {
             const KeyValues values = ValuesIn(file);
             ASSERT_NE(values.Find("NormPos"), nullptr);
             // Kept in a named variable because the words are views into this string.
             const std::string normal =
                 TextFromValue(*values.Find("NormPos")).value_or(std::string());
             const auto words = SplitWords(normal);
             ASSERT_EQ(words.size(), 4u);
             const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
             // A word that is not a number becomes -1, which lies outside a screen area starting
             // at 0 and so fails the check.
             EXPECT_TRUE(screen.contains(ParseDecimalInteger(words[0]).value_or(-1),
                                         ParseDecimalInteger(words[1]).value_or(-1)))
                 << words[0] << "," << words[1];
         }},
    };
    test::ScratchDir scratch;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const fs::path folder = scratch.path() / std::to_string(i) / "Vendrill";
        const fs::path aside = scratch.path() / ("aside" + std::to_string(i));
        fs::create_directories(folder);
        fs::create_directories(aside);
        const fs::path file = folder / "VendrillMain.reg";
        c.make(file, aside);
        // A failed ASSERT in a function called by `make` leaves only that function, so the test
        // has to stop here itself.
        if (testing::Test::HasFatalFailure()) return;
        {
            // The block destroys the first window before the disk is checked and the next start
            // reads the file.
            Start first(folder);
            EXPECT_EQ(first.Texts(), c.shown) << c.what;
            EXPECT_TRUE(first.OnTheScreen()) << c.what;
            first.Type(1, "typed.fbk");
            first.Close();
            // gtest evaluates the streamed message only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(first.errors.empty()) << c.what << ": " << first.errors.front();
        }
        c.checkDisk(file, aside);
        Start next(folder);
        // Where nothing can be stored, the typed text is gone and the designed texts return.
        // Otherwise the texts first shown come back, with the typed one in edBackup.
        QStringList expected = c.stores ? c.shown : kDesignedTexts;
        if (c.stores) expected[1] = "typed.fbk";
        EXPECT_EQ(next.Texts(), expected) << c.what;
        EXPECT_TRUE(next.OnTheScreen()) << c.what;
        EXPECT_TRUE(next.errors.empty()) << c.what;
    }
}

}  // namespace
}  // namespace vendrill
