// A real server's error text through the translation.
#include <gtest/gtest.h>

#include <string>

#include "engine/service/run.h"
#include "errors/exceptions.h"
#include "errors/translate.h"
#include "recording_view.h"
#include "test_server.h"

namespace {

TEST(ServerErrorTranslation, WrongPasswordGivesTheLoginTemplate) {
    const vendrill::test::TestServer& server = vendrill::test::RequireTestServer();
    vendrill::TpFIBBackupService service("pFIBBackupService1", "VendrillMain");
    vendrill::test::RecordingView view;
    // Stays empty if no exception arrives, which the assertion after the try block takes as a
    // login that succeeded.
    std::string message;
    try {
        // The suffix makes the password differ from the configured one, whatever that is.
        vendrill::RunBackup(service, view, server.Location("absent.fdb"),
                            server.DataPath("absent.fbk").string(), server.user,
                            server.password + "-wrong", false, false);
    } catch (const vendrill::Exception& e) {
        message = e.Message();
    }
    ASSERT_FALSE(message.empty()) << "the server accepted a wrong password";
    // The template comes first, then a line break, then the server's whole message unchanged.
    EXPECT_EQ(vendrill::TranslateErrorText(message), "Неверный логин или пароль\r\n" + message)
        << message;
}

}  // namespace
