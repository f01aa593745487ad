// What a save does with the parts of the settings file that are not the
// main window's: the sections of other keys, and a file too large to be ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_identity.h"
#include "form_storage_fixture.h"
#include "settings/reg_file_format.h"
#include "settings/reg_file_store.h"
#include "settings_printers.h"
#include "test_server.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;
using test::ReadAll;

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kOurs = "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n";

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next call. It makes no folder, so CreateKey has to come first.
void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The UTF-16LE form of ASCII text, with its byte order mark, as the
// registry editor exports.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    // Gives each byte a high byte of zero, so H becomes 48 00. This is right for ASCII only.
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

class RegFileSectionsTest : public testing::Test {
  protected:
    test::ScratchDir scratch;
};

TEST_F(RegFileSectionsTest, OtherSectionsAreKeptAsTheyWere) {
    const std::string other =
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"Path\"=\"C:\\\\x\"\r\n"
        "; a comment of the other program\r\n\"Count\"=dword:00000007\r\n\r\n";
    const std::string third =
        "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain\\Sub]\r\n\"Deep\"=hex:01,02\r\n\r\n";
    const std::string deletion = "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n\r\n";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> sections;  // each as the file has it
    };
    const std::vector<Case> cases = {
        {"before and after ours",
         kHeader + other + kOurs + "\"edUser_Text\"=\"old\"\r\n\r\n" + third,
         {other, third}},
        {"ours last, a deletion section among the others",
         kHeader + deletion + other + kOurs + "\"edUser_Text\"=\"old\"\r\n",
         {deletion, other}},
        {"in UTF-16", Utf16(kHeader + other + kOurs + "\"edUser_Text\"=\"old\"\r\n"), {other}},
    };
    const std::vector<std::string> keys = {
        "HKEY_CURRENT_USER\\Software\\Other",
        "HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain\\Sub"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RegFileStore store(scratch.path() / std::to_string(i) / "Vendrill");
        ASSERT_TRUE(store.CreateKey());
        WriteAll(store.file(), c.file);
        // A section that the case lacks is taken as an empty list, so the comparison after the
        // save also shows that no values were made up for it.
        std::vector<KeyValues> before;
        for (const std::string& key : keys)
            before.push_back(ParseRegFile(c.file, key).value_or(KeyValues()));

        ASSERT_TRUE(store.WriteText("edUser_Text", "ADMIN")) << c.what;
        // The first write saves at once and this one goes through a batch, so both ways of saving
        // meet the same foreign sections. The batch reaches the file at EndBatch.
        store.BeginBatch();
        ASSERT_TRUE(store.WriteDword("FormVersion", 0)) << c.what;
        ASSERT_TRUE(store.EndBatch(true)) << c.what;

        const std::string after = ReadAll(store.file());
        // In the UTF-16 case this finds the foreign section as plain single-byte text, so a save
        // changes the encoding of the other sections along with its own.
        for (const std::string& section : c.sections)
            EXPECT_NE(after.find(section), std::string::npos) << c.what << ":\n" << after;
        for (std::size_t k = 0; k < keys.size(); ++k)
            EXPECT_EQ(ParseRegFile(after, keys[k]).value_or(KeyValues()).values(),
                      before[k].values())
                << c.what << ": " << keys[k];
        // The value that was there is replaced in its place, and the new one is added after it.
        const std::vector<NamedValue> ours = {{"edUser_Text", TextValue("ADMIN")},
                                              {"FormVersion", DwordValue(0)}};
        EXPECT_EQ(store.Load().values(), ours) << c.what << ":\n" << after;
    }
}

TEST_F(RegFileSectionsTest, AtTheCapTheLargestOtherSectionGoesFirst) {
    RegFileStore store(scratch.path() / "Vendrill");
    ASSERT_TRUE(store.CreateKey());
    const std::string small = "[HKEY_CURRENT_USER\\Software\\Small]\r\n\"A\"=\"1\"\r\n\r\n";
    std::string large = "[HKEY_CURRENT_USER\\Software\\Large]\r\n";
    const std::string ours = kOurs + "\"NormPos(800x600)\"=\"1,2,3,4\"\r\n\r\n";
    const std::string line = "\"Value\"=\"" + std::string(100, 'v') + "\"\r\n";
    // Stops when one more line of 112 bytes would reach the cap, which leaves at most 112 bytes
    // free. The 1000 letters written below cannot fit in that, so something has to go.
    while (kHeader.size() + ours.size() + small.size() + large.size() + line.size() <
           RegFileStore::kMaxFileSize)
        large += line;
    WriteAll(store.file(), kHeader + ours + small + large);
    ASSERT_LE(fs::file_size(store.file()), RegFileStore::kMaxFileSize);

    ASSERT_TRUE(store.WriteText("edUser_Text", std::string(1000, 'u')));
    const std::string after = ReadAll(store.file());
    EXPECT_LE(after.size(), RegFileStore::kMaxFileSize);
    EXPECT_NE(after.find(small), std::string::npos) << "the small section stays";
    // The section goes as a whole, heading included, and is not cut down until the rest fits.
    EXPECT_EQ(after.find("[HKEY_CURRENT_USER\\Software\\Large]"), std::string::npos);
    EXPECT_NE(store.Load().Find("NormPos(800x600)"), nullptr) << "ours go last";
    EXPECT_EQ(*store.Load().Find("edUser_Text"), TextValue(std::string(1000, 'u')));
}

// A file of this program's values among so many of other programs that it
// is larger than the reader takes.
std::string FileOverTheCap() {
    std::string file = kHeader + kOurs + "\"edUser_Text\"=\"ADMIN\"\r\n";
    // Goes on while the size is at or below the cap, so the result is over it by one line at most.
    for (int n = 0; file.size() <= RegFileStore::kMaxFileSize; ++n)
        file += "\"Other" + std::to_string(n) + "\"=\"" + std::string(40, 'o') + "\"\r\n";
    return file;
}

TEST_F(RegFileSectionsTest, AFileOverTheCapIsLeftAsItIsAndTheStoreSaysSoOnce) {
    struct Case {
        const char* what;
        bool link;
    };
    for (const Case c : {Case{"a file", false}, Case{"a link to one", true}}) {
        const fs::path folder = scratch.path() / (c.link ? "link" : "file") / "Vendrill";
        RegFileStore store(folder);
        std::vector<std::string> notices;
        // The list is new for each case, so the one notice expected at the end is counted per
        // store, over a show, a close and one more write.
        store.SetNotice([&](const std::string& text) { notices.push_back(text); });
        ASSERT_TRUE(store.CreateKey());
        // In the link case the real file lies beside the folder, and the folder holds just the
        // link to it.
        const fs::path real = c.link ? folder.parent_path() / "real.reg" : store.file();
        WriteAll(real, FileOverTheCap());
        if (c.link) fs::create_symlink(real, store.file());
        const std::string bytes = ReadAll(real);
        const settings_test::Identity place = settings_test::IdentityOf(store.file());
        const settings_test::Identity target = settings_test::IdentityOf(real);

        {
            // The fields keep their designed values, as nothing is taken from the file, and
            // closing with a changed field reports no error although nothing is saved.
            settings_test::Session run(store);
            run.Show();
            EXPECT_EQ(run.fields, settings_test::kDesignedFields) << c.what;
            run.fields[0] = "db.fdb";
            run.Close();
            // front() is evaluated only when the check fails, which is when the list has an entry.
            EXPECT_TRUE(run.errors.empty()) << c.what << ": " << run.errors.front();
        }
        // The result is true though nothing is stored; it is the notice that tells of it.
        EXPECT_TRUE(store.WriteText("edUser_Text", "x")) << c.what;

        // Compared as a plain condition so that a failure does not print two files larger than the
        // cap.
        EXPECT_TRUE(ReadAll(real) == bytes) << c.what << ": the file was rewritten";
        EXPECT_EQ(settings_test::IdentityOf(store.file()), place) << c.what;
        EXPECT_EQ(settings_test::IdentityOf(real), target) << c.what;
        ASSERT_EQ(notices.size(), 1u) << c.what;
        EXPECT_NE(notices[0].find(store.file().string()), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find("nothing is remembered"), std::string::npos) << notices[0];
    }
}

}  // namespace
}  // namespace vendrill
