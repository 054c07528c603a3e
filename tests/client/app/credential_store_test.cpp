// The remembered password in the desktop keyring, against a real Secret Service (a private bus with
// gnome-keyring) and with no Secret Service at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "client/app/client_config.hpp"
#include "client/app/credential_store.hpp"
#include "tests/support/keyring_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace zenth::client {
namespace {

using zenth::test::KeyringSession;
using zenth::test::read_file;
using zenth::test::run_in_child;
using zenth::test::TempDir;

// Two values that differ, so a test can search the settings file for the first and later tell a
// replaced password from it.
const std::string HASH_1(64, 'a');
const std::string HASH_2(64, 'b');

// Output of secret-tool (an independent Secret Service client) run in the current environment.
std::string secret_tool(const std::string& args) {
    std::string out;
    // The shell that popen starts splits and expands the arguments, and it inherits this process's
    // environment, so the call finds the test keyring only from inside a body passed to run().
    // Error output is merged in, so that it appears when a check prints the text.
    FILE* p = ::popen(("secret-tool " + args + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// An item starts with "[/" at the beginning of a line. The loop finds those after a newline; an
// item on the very first line has none before it and is added separately. So "[/a]\n...\n[/b]\n"
// counts one in the loop and one at the start, which makes 2, and empty output counts 0.
size_t count_items(const std::string& search_output) {
    size_t count = 0;
    for (size_t at = 0; (at = search_output.find("\n[/", at)) != std::string::npos; ++at) ++count;
    return count + (search_output.rfind("[/", 0) == 0 ? 1 : 0);
}

// Counts items under the schema whatever test stored them. The keyring is shared by the suite, so
// callers take a count first and compare against it instead of expecting a fixed number.
size_t our_items() {
    return count_items(secret_tool("search --all xdg:schema com.vyn.credentials"));
}

// Cuts the prefix off by length, without checking that it is there. An empty reference, which is
// what a failed store returns, makes substr throw std::out_of_range.
std::string id_of(const std::string& reference) {
    return reference.substr(std::string(KEYRING_REFERENCE_PREFIX).size());
}

// One keyring session serves the whole suite, while each test hands its body to run(), which
// executes it in a child with that session's environment. Expectations inside the body reach the
// parent only through the exit status.
class KeyringTest : public testing::Test {
protected:
    static void SetUpTestSuite() { session_ = new KeyringSession(); }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a session that did not start
    // is reported with its own error instead of as a row of failed lookups.
    void SetUp() override { ASSERT_TRUE(session_->ok()) << session_->error(); }
    void run(const std::function<void()>& body) {
        EXPECT_EQ(run_in_child(body, session_->environment(), 15000), 0) << "the keyring checks failed (see above)";
    }
    static KeyringSession* session_;
};

KeyringSession* KeyringTest::session_ = nullptr;

TEST_F(KeyringTest, StoresLooksUpReplacesAndClears) {
    run([] {
        const std::string ref1 = store_saved_password("hash-one");
        const std::string ref2 = store_saved_password("hash-one");
        EXPECT_TRUE(std::regex_match(ref1, std::regex("KEYRING:cred-[0-9a-f]{16}"))) << ref1;
        // Without a given identifier each store makes a new item, even for a password that is
        // already there.
        EXPECT_NE(ref1, ref2);
        EXPECT_EQ(load_saved_password(ref1), "hash-one");
        EXPECT_EQ(load_saved_password(ref2), "hash-one");

        // An item as other keyring clients see it: label, schema and the one attribute.
        const std::string item = secret_tool("search --all field " + id_of(ref1));
        EXPECT_EQ(count_items(item), 1u) << item;
        EXPECT_NE(item.find("label = Vyn Credential\n"), std::string::npos) << item;
        EXPECT_NE(item.find("schema = com.vyn.credentials\n"), std::string::npos) << item;
        EXPECT_NE(item.find("secret = hash-one\n"), std::string::npos) << item;

        // Storing under a known identifier replaces that item.
        const size_t before = our_items();
        const std::string fixed = store_saved_password("first", "cred-00112233445566aa");
        EXPECT_EQ(fixed, "KEYRING:cred-00112233445566aa");
        EXPECT_EQ(store_saved_password("second", "cred-00112233445566aa"), fixed);
        EXPECT_EQ(load_saved_password(fixed), "second");
        // Two stores under the fixed identifier have added one item, so the second wrote over the
        // first. Comparing with the count taken before leaves out ref1 and ref2, which are still
        // in the keyring.
        EXPECT_EQ(our_items(), before + 1);

        EXPECT_TRUE(clear_saved_password(fixed));
        EXPECT_EQ(our_items(), before);

        testing::internal::CaptureStderr();
        EXPECT_EQ(load_saved_password(fixed), "");
        EXPECT_EQ(load_saved_password("KEYRING:"), "");  // an empty identifier names no item
        EXPECT_EQ(store_saved_password(""), "");          // nothing to remember: keyring untouched
        const std::string err = testing::internal::GetCapturedStderr();
        // The exact text matters: one line for the cleared item, one for the empty identifier, and
        // nothing from storing the empty password.
        EXPECT_EQ(err, "[crypto] libsecret: credential not found\n[crypto] libsecret: credential not found\n");
        EXPECT_EQ(our_items(), before);
    });
}

TEST_F(KeyringTest, SettingsKeepOneItemPerAccountAndOnlyItsReference) {
    TempDir dir;
    const std::string path = dir.file("vyn_settings.ini");
    run([&] {
        const size_t before = our_items();
        ClientConfig c;
        c.settings_path = path;
        c.remember_password = true;
        c.saved_password = HASH_1;

        // Building the text touches nothing: the settings window compares it every second.
        const std::string unsaved = c.to_text();
        EXPECT_EQ(c.to_text(), unsaved);
        EXPECT_EQ(our_items(), before);
        // No item exists before the first save, so there is no reference to write and the line is
        // left out altogether.
        EXPECT_EQ(unsaved.find("saved_password"), std::string::npos);

        testing::internal::CaptureStdout();
        ASSERT_TRUE(c.save());
        ASSERT_TRUE(c.save());
        ASSERT_TRUE(c.save());
        testing::internal::GetCapturedStdout();
        // Three saves of an unchanged password leave one item: the later ones neither add an item
        // nor change the reference.
        EXPECT_EQ(our_items(), before + 1);
        const std::string text = read_file(path);
        std::smatch m;
        // The match keeps iterators into text, so text has to be a named string that outlives it.
        // The newlines on both sides make the pattern cover a whole line.
        ASSERT_TRUE(std::regex_search(text, m, std::regex("\nsaved_password_encrypted=(KEYRING:cred-[0-9a-f]{16})\n")))
            << text;
        const std::string reference = m[1];
        EXPECT_EQ(text.find(HASH_1), std::string::npos);
        EXPECT_EQ(c.to_text(), text);

        // Read back, the password is there again and the next save gives the same file.
        ClientConfig loaded;
        loaded.settings_path = path;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(loaded.load());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded.saved_password, HASH_1);
        // Equal text means that loading took over the reference along with the password; a fresh
        // identifier would show up here as a difference.
        EXPECT_EQ(loaded.to_text(), text);

        // A new password replaces the item under the same reference.
        loaded.saved_password = HASH_2;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(loaded.save());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(our_items(), before + 1);
        EXPECT_NE(read_file(path).find("saved_password_encrypted=" + reference + "\n"), std::string::npos);
        EXPECT_EQ(load_saved_password(reference), HASH_2);

        // No longer remembered: the keyring forgets it too.
        loaded.remember_password = false;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(loaded.save());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(our_items(), before);
        // The shorter name is also the beginning of saved_password_encrypted, so this one search
        // rules out both the plain line and the reference line.
        EXPECT_EQ(read_file(path).find("saved_password"), std::string::npos);
    });
}

// With no Secret Service the store fails at once, the settings still save, and neither the password nor
// any stand-in for it reaches the file.
void check_keyring_unavailable(const std::string& path) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(store_saved_password(HASH_1), "");
    std::string err = testing::internal::GetCapturedStderr();
    // The limit shows that the failure comes back promptly and is not the end of a long wait for a
    // service that does not answer.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reason after the colon is left open, because this function runs in two different
    // environments.
    EXPECT_EQ(err.rfind("[crypto] libsecret store failed: ", 0), 0u) << err;

    ClientConfig c;
    c.settings_path = path;
    c.remember_password = true;
    c.saved_password = HASH_1;
    start = Clock::now();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.save());
    EXPECT_TRUE(c.save());
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    // Refused once; the same password is not offered again on every save.
    size_t failures = 0;
    for (size_t at = 0; (at = err.find("libsecret store failed", at)) != std::string::npos; ++at) ++failures;
    EXPECT_EQ(failures, 1u) << err;
    const std::string text = read_file(path);
    // The user's choice is still written although the password could not be stored.
    EXPECT_NE(text.find("remember_password=1\n"), std::string::npos);
    EXPECT_EQ(text.find("saved_password"), std::string::npos);
    EXPECT_EQ(text.find(HASH_1), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_EQ(load_saved_password("KEYRING:cred-0011223344556677"), "");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[crypto] libsecret lookup failed: ", 0), 0u) << err;
}

TEST(KeyringUnavailable, NoSessionBus) {
    TempDir dir;
    // The directory belongs to the parent and is captured by reference; it outlives the call
    // because run_in_child has to return the child's status first.
    EXPECT_EQ(run_in_child([&] { check_keyring_unavailable(dir.file("vyn_settings.ini")); },
                           zenth::test::no_session_bus_environment(dir), 15000),
              0);
}

TEST(KeyringUnavailable, BusWithoutSecretService) {
    // The false argument gives a bus on which no Secret Service runs, so here the connection works
    // and it is the service that is missing.
    KeyringSession bus_only(false);
    ASSERT_TRUE(bus_only.ok()) << bus_only.error();
    TempDir dir;
    EXPECT_EQ(run_in_child([&] { check_keyring_unavailable(dir.file("vyn_settings.ini")); }, bus_only.environment(),
                           15000),
              0);
}

// A value without the keyring prefix gives an empty password and no lookup. The second value is
// shorter than the prefix and the third is empty, so the prefix check has to cope with short
// input.
TEST(KeyringUnavailable, OlderInFileFormIsNotTrusted) {
    TempDir dir;
    EXPECT_EQ(run_in_child(
                  [] {
                      testing::internal::CaptureStderr();
                      EXPECT_EQ(load_saved_password("c2VjcmV0"), "");
                      EXPECT_EQ(load_saved_password("KEYRIN"), "");
                      EXPECT_EQ(load_saved_password(""), "");
                      const std::string err = testing::internal::GetCapturedStderr();
                      // There is no session bus here, so a lookup that did go out would leave a
                      // libsecret failure line in the captured text.
                      EXPECT_EQ(err.find("libsecret"), std::string::npos) << "the keyring was asked: " << err;
                  },
                  zenth::test::no_session_bus_environment(dir), 15000),
              0);
}

}  // namespace
}  // namespace zenth::client
