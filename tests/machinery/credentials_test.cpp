// The credentials are read one way for the attach and for the stop's own
// attachment.
#include <gtest/gtest.h>

#include "engine/service/request_buffers.h"

namespace vendrill {
namespace {

TEST(CredentialsTest, ReadsNamesInAnyCaseWithOrWithoutThePrefix) {
    struct Case {
        TStrings lines;
        std::optional<std::string> user;
        std::optional<std::string> password;
    };
    // The value begins after the first equals sign, so a=b stays whole. A repeated name takes its
    // last value. An empty value is still a value, unlike a missing line, which gives nullopt.
    // Spaces before a name are not trimmed, so " user_name=v" is not recognised.
    const Case cases[] = {
        {{"user_name=SYSDBA", "password=pw"}, "SYSDBA", "pw"},
        {{"User_Name=SYSDBA", "PassWord=pw"}, "SYSDBA", "pw"},
        {{"ISC_SPB_USER_NAME=a=b", "Isc_Spb_Password=p=q="}, "a=b", "p=q="},
        {{"user_name=", "password="}, "", ""},
        {{"USER_NAME=first", "user_name=last"}, "last", std::nullopt},
        {{"=x", "noequals", "role=r", " =y", "user_names=u", " user_name=v"},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const TCredentials read = ReadCredentials(c.lines);
        EXPECT_EQ(read.userName, c.user) << ::testing::PrintToString(c.lines);
        EXPECT_EQ(read.password, c.password) << ::testing::PrintToString(c.lines);
    }
}

// The attach sends exactly what the stop reads.
TEST(CredentialsTest, TheAttachSendsWhatIsRead) {
    // Each credential is a tag byte, a length byte and the text: \x06 counts the six letters of
    // SYSDBA.
    EXPECT_EQ(BuildAttachBuffer({"User_Name=SYSDBA", "PASSWORD=pw"}),
              std::string("\x02\x02\x1c\x06SYSDBA\x1d\x02pw"));
    // Only the last password is sent, and the user comes first whatever the order of the lines.
    EXPECT_EQ(BuildAttachBuffer({"PASSWORD=old", "user_name=u", "password=new"}),
              std::string("\x02\x02\x1c\x01u\x1d\x03new"));
    EXPECT_EQ(BuildAttachBuffer({"role=r"}), std::string("\x02\x02"));
}

}  // namespace
}  // namespace vendrill
